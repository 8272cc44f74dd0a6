#include "platform/gtk/accelerator.h"

#include <array>
#include <charconv>
#include <string>

namespace platform::gtk {

namespace {

std::string lower_ascii(std::string_view text)
{
    std::string lower(text);
    for (auto& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::optional<GdkModifierType> modifier_named(std::string const& name)
{
    struct Modifier {
        std::string_view name;
        GdkModifierType mask;
    };
    static constexpr std::array<Modifier, 12> modifiers { {
        { "cmdorctrl", GDK_CONTROL_MASK },
        { "commandorcontrol", GDK_CONTROL_MASK },
        { "cmd", GDK_CONTROL_MASK },
        { "command", GDK_CONTROL_MASK },
        { "ctrl", GDK_CONTROL_MASK },
        { "control", GDK_CONTROL_MASK },
        { "shift", GDK_SHIFT_MASK },
        { "alt", GDK_MOD1_MASK },
        { "option", GDK_MOD1_MASK },
        { "altgr", GDK_MOD5_MASK },
        { "super", GDK_SUPER_MASK },
        { "meta", GDK_META_MASK },
    } };
    for (auto const& modifier : modifiers) {
        if (modifier.name == name)
            return modifier.mask;
    }
    return std::nullopt;
}

std::optional<guint> key_named(std::string_view key)
{
    // A single character names its own key.
    if (g_utf8_strlen(key.data(), static_cast<gssize>(key.size())) == 1) {
        gunichar character = g_utf8_get_char(key.data());
        guint keyval = gdk_unicode_to_keyval(g_unichar_tolower(character));
        if (keyval == (character | 0x01000000))
            return std::nullopt;
        return keyval;
    }
    struct Key {
        std::string_view name;
        guint keyval;
    };
    static constexpr std::array<Key, 20> keys { {
        { "plus", GDK_KEY_plus },
        { "space", GDK_KEY_space },
        { "tab", GDK_KEY_Tab },
        { "enter", GDK_KEY_Return },
        { "return", GDK_KEY_Return },
        { "esc", GDK_KEY_Escape },
        { "escape", GDK_KEY_Escape },
        { "backspace", GDK_KEY_BackSpace },
        { "delete", GDK_KEY_Delete },
        { "insert", GDK_KEY_Insert },
        { "up", GDK_KEY_Up },
        { "down", GDK_KEY_Down },
        { "left", GDK_KEY_Left },
        { "right", GDK_KEY_Right },
        { "home", GDK_KEY_Home },
        { "end", GDK_KEY_End },
        { "pageup", GDK_KEY_Page_Up },
        { "pagedown", GDK_KEY_Page_Down },
        { "minus", GDK_KEY_minus },
        { "equal", GDK_KEY_equal },
    } };
    auto lower = lower_ascii(key);
    for (auto const& named : keys) {
        if (named.name == lower)
            return named.keyval;
    }
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
        unsigned number = 0;
        auto const* end = lower.data() + lower.size();
        auto [rest, error] = std::from_chars(lower.data() + 1, end, number);
        if (error == std::errc {} && rest == end && number >= 1 && number <= 24)
            return GDK_KEY_F1 + (number - 1);
    }
    return std::nullopt;
}

}

std::optional<Accelerator> parse_accelerator(std::string_view text)
{
    Accelerator accelerator;
    // The key is the last part; a "+" key is written as a trailing "++" or as "Plus".
    while (!text.empty()) {
        auto plus = text.find('+');
        if (plus == std::string_view::npos || plus == text.size() - 1 || plus == 0) {
            auto key = (plus == 0 && text.size() == 1) ? std::string_view("+") : text;
            auto keyval = key_named(key);
            if (!keyval)
                return std::nullopt;
            accelerator.key = *keyval;
            return accelerator;
        }
        auto modifier = modifier_named(lower_ascii(text.substr(0, plus)));
        if (!modifier)
            return std::nullopt;
        accelerator.modifiers = static_cast<GdkModifierType>(accelerator.modifiers | *modifier);
        text.remove_prefix(plus + 1);
    }
    return std::nullopt;
}

}
