#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "url/pattern_component.h"

// The text side of URL patterns: the tokenizer and the parser that cuts a constructor string into its
// components. Compiling and matching the components is url/pattern.cpp's.
namespace url::pattern_syntax {

inline constexpr std::string_view UNSUPPORTED_SYNTAX = "URL pattern syntax beyond fixed text, \"*\" and escaped characters is not supported";

using Error = std::string;

enum class TokenType {
    Char,
    EscapedChar,
    OtherModifier,
    Asterisk,
    InvalidChar,
    End,
};

struct Token {
    TokenType type;
    std::size_t index;
    std::string_view value;
};

enum class TokenizePolicy {
    Strict,
    Lenient,
};
// Cuts the text into tokens; the strict policy refuses characters that only a lenient reading lets stand.
[[nodiscard]] base::Result<std::vector<Token>, Error> tokenize(std::string_view input, TokenizePolicy policy);

// The text of each component the constructor string names; absent where it names none.
using ComponentTexts = std::array<std::optional<std::string>, PATTERN_COMPONENT_COUNT>;

// Whether a protocol component's text matches one of the special schemes; the parser needs the answer
// for the path it fills in, and only the component compiler can give it.
using SpecialSchemeTest = base::Result<bool, Error> (*)(std::string_view protocol_text);

[[nodiscard]] base::Result<ComponentTexts, Error> parse_constructor_string(std::string_view input, std::vector<Token> tokens, SpecialSchemeTest);

}
