#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::gtk {

// Writes one of our accelerator texts, such as "CmdOrCtrl+Shift+Z" or "CmdOrCtrl+=", the way GTK's
// accelerator tables take it: "<Control><Shift>z", "<Control>equal". The Command key of other
// desktops is Ctrl here. Absent when a part is not understood. Needs no display.
[[nodiscard]] std::optional<std::string> gtk_accelerator(std::string_view text);

}
