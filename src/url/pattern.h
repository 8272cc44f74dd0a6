#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/pattern_component.h"
#include "url/url.h"

namespace url {

// A compiled URL pattern over the eight components. Only fixed text, the full wildcard "*" and
// escaped characters are understood; every other pattern syntax is refused at compile time.
class UrlPattern {
public:
    // Compiles a constructor string ("https://example.com/app/*").
    [[nodiscard]] static base::Result<UrlPattern, std::string> compile(std::string_view constructor_string);

    // Compiles a grant's remote URL: a host without port gives the empty port; an absent or empty
    // query or fragment and an absent, empty or "/" path become "*"; user name and password match anything.
    [[nodiscard]] static base::Result<UrlPattern, std::string> compile_origin(std::string_view url_text);

    [[nodiscard]] bool matches(Url const&) const;

    // A component as canonical pattern text, e.g. "/app/*" or "[\\:\\:1]"; "*" matches anything.
    [[nodiscard]] std::string const& pattern_text(PatternComponent) const;

    UrlPattern(UrlPattern&&) noexcept;
    UrlPattern& operator=(UrlPattern&&) noexcept;
    UrlPattern(UrlPattern const&);
    UrlPattern& operator=(UrlPattern const&);
    ~UrlPattern();

    struct Compiled;

private:
    explicit UrlPattern(std::unique_ptr<Compiled>);
    std::unique_ptr<Compiled> m_compiled;
};

// Escapes every character that pattern syntax reserves, so the text matches only itself.
[[nodiscard]] std::string escape_pattern_string(std::string_view);

}
