#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

struct MenuItem {
    std::string id;
    std::string text;
    std::optional<std::string> accelerator; // "CmdOrCtrl+R"
    bool enabled { true };
};

struct MenuSeparator { };

struct Submenu;

using MenuEntry = std::variant<MenuItem, MenuSeparator, Submenu>;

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
