#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gtk {

// Writes one of our accelerator texts, such as "CmdOrCtrl+Shift+Z" or "CmdOrCtrl+=", the way GTK's
// accelerator tables take it: "<Control><Shift>z", "<Control>equal". The Command key of other
// desktops is Ctrl here. Absent when a part is not understood. Needs no display.
[[nodiscard]] std::optional<std::string> gtk_accelerator(std::string_view text);

// Every accelerator that takes the item's keys: the one written, which the menu shows, first; then the
// other keys that type the same, with the same modifiers. The "=" key's shifted "+" stands beside "="
// (the customary Ctrl+plus for zooming in is Ctrl+Shift+= on most layouts), and the keypad's +, - and
// digits beside the main keyboard's. Empty when the text is not understood.
[[nodiscard]] std::vector<std::string> gtk_accelerators(std::string_view text);

}
