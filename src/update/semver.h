#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace update {

struct SemanticVersion {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::vector<std::string> pre_release;
    std::vector<std::string> build;
    bool operator==(SemanticVersion const&) const = default;
};

// Reads "MAJOR.MINOR.PATCH[-PRE.RELEASE][+BUILD.META]" exactly: no leading zeros in numbers, no empty
// identifiers, no blanks. The error names what was wrong and where.
[[nodiscard]] base::Result<SemanticVersion, std::string> parse_semantic_version(std::string_view);

// Orders two versions by precedence: build metadata takes no part, and a pre-release comes before the
// release it leads up to.
[[nodiscard]] std::strong_ordering compare_semantic_versions(SemanticVersion const&, SemanticVersion const&);

}
