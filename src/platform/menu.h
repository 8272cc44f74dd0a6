#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// An item of the shell's own: activating it is reported as a menu event with its id.
struct MenuItem {
    std::string id;
    std::string text;
    std::optional<std::string> accelerator; // "CmdOrCtrl+R"
    bool enabled { true };
};

// What the platform's default menu offers besides the shell's items; the platform carries these out
// itself and never reports them as menu events.
enum class StandardAction {
    About,
    Quit,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Minimize,
    Maximize,
    CloseWindow,
};

// An item of the platform's default menu; its accelerator is the platform's own.
struct StandardItem {
    StandardAction action;
    std::string text;
    bool enabled { true };
};

struct MenuSeparator { };

struct Submenu;

using MenuEntry = std::variant<MenuItem, MenuSeparator, Submenu, StandardItem>;

struct Submenu {
    std::string title;
    bool enabled { true };
    std::vector<MenuEntry> entries;
};

// The application menu as plain data; the platform draws it and reports activated items by id.
struct Menu {
    std::vector<MenuEntry> entries;
};

struct MenuEvent {
    std::string id;
};

}
