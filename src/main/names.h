#pragma once

#include <string_view>

// The shell's names that more than one of its files use: window labels and the environment it reads.
namespace shell {

// Background tasks look a window up by its label each time and do nothing when it is absent.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view PREVIEW_WINDOW_LABEL = "preview";

inline constexpr std::string_view DEV_URL_VARIABLE = "TENRU_DEV_URL";
inline constexpr std::string_view TRAFFIC_DEBUG_VARIABLE = "TENRU_TRAFFIC_DEBUG";

}
