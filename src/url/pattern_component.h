#pragma once

#include <cstddef>

namespace url {

// The eight components of a URL pattern, in the order in which a pattern holds them.
enum class PatternComponent {
    Protocol,
    Username,
    Password,
    Hostname,
    Port,
    Pathname,
    Search,
    Hash,
};

inline constexpr std::size_t PATTERN_COMPONENT_COUNT = 8;

[[nodiscard]] inline std::size_t index_of(PatternComponent component) { return static_cast<std::size_t>(component); }

}
