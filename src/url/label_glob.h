/*
 * Holds a window-label glob made by compile; matches compares exactly when the pattern has none of
 * '*', '?', '[' or backslash, and otherwise uses fnmatch.
 */
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace url {

// A case-sensitive glob over window labels, compiled once.
class LabelGlob {
public:
    [[nodiscard]] static base::Result<LabelGlob, std::string> compile(std::string_view pattern);
    [[nodiscard]] bool matches(std::string_view label) const;
    [[nodiscard]] std::string const& text() const { return m_text; }

private:
    explicit LabelGlob(std::string text, bool literal)
        : m_text(std::move(text))
        , m_literal(literal)
    {
    }
    std::string m_text;
    bool m_literal { false };
};

}
