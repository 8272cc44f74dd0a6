/*
 * Turns accelerator texts into GTK accelerator strings. parse_accelerator splits the text at each
 * "+" into modifiers, which modifier_named looks up ignoring case, and a final key, which
 * key_named names. gtk_accelerator joins the two parts, and gtk_accelerators adds one copy for
 * each twin key that twin_keys finds. Any part that is not understood fails the whole text, so
 * callers get nullopt or an empty list and never a partial accelerator.
 */
#include "platform/gtk/accelerator.h"

#include <array>
#include <charconv>

#include "base/ascii.h"

namespace platform::gtk {

namespace {

using base::equals_ignoring_ascii_case;
using base::to_ascii_lower;

// One row of a lookup table: our spelling, then GTK's.
struct Name {
    std::string_view ours;
    std::string_view gtk;
};

// Case is ignored, so "cmdorctrl" and "CMD" both give "<Control>", as every Command spelling does.
std::optional<std::string_view> modifier_named(std::string_view name)
{
    static constexpr std::array<Name, 12> modifiers { {
        { "CmdOrCtrl", "<Control>" },
        { "CommandOrControl", "<Control>" },
        { "Cmd", "<Control>" },
        { "Command", "<Control>" },
        { "Ctrl", "<Control>" },
        { "Control", "<Control>" },
        { "Shift", "<Shift>" },
        { "Alt", "<Alt>" },
        { "Option", "<Alt>" },
        { "AltGr", "<Mod5>" },
        { "Super", "<Super>" },
        { "Meta", "<Meta>" },
    } };
    for (auto const& modifier : modifiers) {
        if (equals_ignoring_ascii_case(modifier.ours, name))
            return modifier.gtk;
    }
    return std::nullopt;
}

std::optional<std::string> key_named(std::string_view key)
{
    // A letter or digit names its own key; GTK's key names for letters are the lower-case ones.
    if (key.size() == 1 && base::is_ascii_alphanumeric(key[0]))
        return std::string(1, to_ascii_lower(key[0]));
    // Other printable characters go by their key names.
    static constexpr std::array<Name, 21> characters { {
        { "=", "equal" },
        { "-", "minus" },
        { "+", "plus" },
        { ",", "comma" },
        { ".", "period" },
        { "/", "slash" },
        { "\\", "backslash" },
        { ";", "semicolon" },
        { "'", "apostrophe" },
        { "`", "grave" },
        { "[", "bracketleft" },
        { "]", "bracketright" },
        { "!", "exclam" },
        { "@", "at" },
        { "#", "numbersign" },
        { "$", "dollar" },
        { "%", "percent" },
        { "^", "asciicircum" },
        { "&", "ampersand" },
        { "*", "asterisk" },
        { " ", "space" },
    } };
    // Compared exactly; every entry is a single punctuation character or the space.
    for (auto const& named : characters) {
        if (named.ours == key)
            return std::string(named.gtk);
    }
    static constexpr std::array<Name, 20> keys { {
        { "Plus", "plus" },
        { "Space", "space" },
        { "Tab", "Tab" },
        { "Enter", "Return" },
        { "Return", "Return" },
        { "Esc", "Escape" },
        { "Escape", "Escape" },
        { "Backspace", "BackSpace" },
        { "Delete", "Delete" },
        { "Insert", "Insert" },
        { "Up", "Up" },
        { "Down", "Down" },
        { "Left", "Left" },
        { "Right", "Right" },
        { "Home", "Home" },
        { "End", "End" },
        { "PageUp", "Page_Up" },
        { "PageDown", "Page_Down" },
        { "Minus", "minus" },
        { "Equal", "equal" },
    } };
    // Case is ignored, so "pageup" gives "Page_Up"; "Plus" here lets a "+" key be spelled out
    // instead of written as "++".
    for (auto const& named : keys) {
        if (equals_ignoring_ascii_case(named.ours, key))
            return std::string(named.gtk);
    }
    // F1 to F24 are accepted, e.g. "F5" or "f12". "F0" and "F25" fail the range check, and "F1x"
    // fails because from_chars must consume everything after the letter.
    if (key.size() >= 2 && key.size() <= 3 && (key[0] == 'F' || key[0] == 'f')) {
        unsigned number = 0;
        auto const* end = key.data() + key.size();
        auto [rest, error] = std::from_chars(key.data() + 1, end, number);
        if (error == std::errc {} && rest == end && number >= 1 && number <= 24)
            return "F" + std::to_string(number);
    }
    return std::nullopt;
}

// An accelerator read apart: its modifiers in GTK's syntax, and its key's name.
struct Parsed {
    std::string modifiers;
    std::string key;
};

// Builds the modifiers in the order they are written: "CmdOrCtrl+Shift+Z" gives "<Control><Shift>"
// with the key "z".
std::optional<Parsed> parse_accelerator(std::string_view text)
{
    std::string modifiers;
    // The key is the last part; a "+" key is written as a trailing "++" or as "Plus".
    while (!text.empty()) {
        auto plus = text.find('+');
        // A missing, trailing or leading "+" means the rest is the key. For "Ctrl++", the second
        // pass sees "+" with plus at 0, and key_named maps it to "plus". "Ctrl+" alone fails,
        // since "Ctrl+" names no key.
        if (plus == std::string_view::npos || plus == text.size() - 1 || plus == 0) {
            auto key = key_named(text);
            if (!key)
                return std::nullopt;
            return Parsed { std::move(modifiers), std::move(*key) };
        }
        // The part before each "+" must be a modifier, so "Z+Ctrl" fails here.
        auto modifier = modifier_named(text.substr(0, plus));
        if (!modifier)
            return std::nullopt;
        // A modifier named twice is still one key held.
        if (modifiers.find(*modifier) == std::string::npos)
            modifiers += *modifier;
        // Drops the modifier and its "+" and leaves the rest for the next pass.
        text.remove_prefix(plus + 1);
    }
    // Reached only for empty input: a pass that would empty the text found its "+" last and
    // returned above.
    return std::nullopt;
}

// The other keys that type what a key does. GTK matches a shifted key by the character it gives, so
// "plus" is Ctrl+Shift+= wherever "+" sits on the "=" key; the keypad keys have names of their own.
struct Twin {
    std::string_view key;
    std::string_view twin;
};

// Every matching row is kept, so "equal" gives both "plus" and "KP_Add".
std::vector<std::string_view> twin_keys(std::string_view key)
{
    static constexpr std::array<Twin, 14> twins { {
        { "equal", "plus" },
        { "equal", "KP_Add" },
        { "plus", "KP_Add" },
        { "minus", "KP_Subtract" },
        { "0", "KP_0" },
        { "1", "KP_1" },
        { "2", "KP_2" },
        { "3", "KP_3" },
        { "4", "KP_4" },
        { "5", "KP_5" },
        { "6", "KP_6" },
        { "7", "KP_7" },
        { "8", "KP_8" },
        { "9", "KP_9" },
    } };
    std::vector<std::string_view> found;
    for (auto const& twin : twins) {
        if (twin.key == key)
            found.push_back(twin.twin);
    }
    return found;
}

}

std::optional<std::string> gtk_accelerator(std::string_view text)
{
    auto parsed = parse_accelerator(text);
    if (!parsed)
        return std::nullopt;
    return parsed->modifiers + parsed->key;
}

std::vector<std::string> gtk_accelerators(std::string_view text)
{
    auto parsed = parse_accelerator(text);
    if (!parsed)
        return {};
    // The written form comes first, then the twins: "CmdOrCtrl+=" gives "<Control>equal",
    // "<Control>plus" and "<Control>KP_Add".
    std::vector<std::string> accelerators { parsed->modifiers + parsed->key };
    for (auto twin : twin_keys(parsed->key))
        accelerators.push_back(parsed->modifiers + std::string(twin));
    return accelerators;
}

}
