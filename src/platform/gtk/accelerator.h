#pragma once

#include <optional>
#include <string_view>

#include <gdk/gdk.h>

namespace platform::gtk {

struct Accelerator {
    guint key { 0 };
    GdkModifierType modifiers { static_cast<GdkModifierType>(0) };
};

// Reads an accelerator text such as "CmdOrCtrl+Shift+Z" or "CmdOrCtrl+=". The Command key of
// other desktops is Ctrl here. Absent when a part is not understood.
[[nodiscard]] std::optional<Accelerator> parse_accelerator(std::string_view text);

}
