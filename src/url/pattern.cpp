/*
 * Compiles a URL pattern constructor string into one matcher per component and tests parsed URLs
 * against them. compile_pattern gets the component texts from the pattern_syntax parser and turns
 * absent components into "*"; for grants it also widens an empty search, an empty hash and an
 * empty or root path. It compiles the protocol first, because whether it can match a special
 * scheme decides the host syntax, the path encoder and the path prefix. Each component is
 * tokenized strictly, its fixed text is canonicalised by an Encoder, and the result is kept as the
 * fixed pieces between wildcards plus regenerated pattern text. UrlPattern::matches checks each
 * component of a Url against those pieces.
 */
#include "url/pattern.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "url/host.h"
#include "url/pattern_syntax.h"
#include "url/percent_encoding.h"

namespace url {

using pattern_syntax::Error;
using pattern_syntax::parse_constructor_string;
using pattern_syntax::Token;
using pattern_syntax::tokenize;
using pattern_syntax::TokenizePolicy;
using pattern_syntax::TokenType;
using pattern_syntax::UNSUPPORTED_SYNTAX;

namespace {

// Schemes treated as special. A protocol pattern that matches any of them, such as "*" or "http*",
// makes the whole pattern special.
constexpr std::string_view SPECIAL_SCHEMES[] = { "ftp", "file", "http", "https", "ws", "wss" };

// Canonicalises the fixed text of a component the way the URL parser would write it.
using Encoder = base::Result<std::string, Error> (*)(std::string_view, bool special);

// The first character must be a letter; later ones may also be digits, "+", "-" or ".". Output is
// lowercased, so "HTTP" gives "http" and "1http" fails. Empty input gives empty output.
base::Result<std::string, Error> encode_protocol(std::string_view value, bool)
{
    std::string output;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        bool allowed = base::is_ascii_alpha(c) || (i > 0 && (base::is_ascii_digit(c) || c == '+' || c == '-' || c == '.'));
        if (!allowed)
            return base::err(Error("invalid scheme in URL pattern"));
        output.push_back(base::to_ascii_lower(c));
    }
    return output;
}

// Username and password share this percent-encode set.
base::Result<std::string, Error> encode_userinfo(std::string_view value, bool)
{
    return percent_encode(value, PercentEncodeSet::Userinfo);
}

// Empty text stays empty without going through parse_host. A special scheme parses the host as a
// domain and any other scheme as an opaque host. A failure's text is appended to the error.
base::Result<std::string, Error> encode_hostname(std::string_view value, bool special)
{
    if (value.empty())
        return std::string {};
    auto host = parse_host(value, special ? HostSyntax::Domain : HostSyntax::Opaque);
    if (!host)
        return base::err(Error("invalid host in URL pattern: ") + std::string(to_text(host.error())));
    return std::move(*host);
}

// Chosen when the host text opens with a bracket. It sees the fixed text with escapes already
// removed, so "[\:\:ABCD]" arrives as "[::ABCD]" and gives "[::abcd]". Only hex digits, brackets
// and colons pass.
base::Result<std::string, Error> encode_ipv6_hostname(std::string_view value, bool)
{
    std::string output;
    for (char c : value) {
        if (!base::is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':')
            return base::err(Error("invalid IPv6 host in URL pattern"));
        output.push_back(base::to_ascii_lower(c));
    }
    return output;
}

// Digits only. Empty text stays empty, which matches a URL with no port. The bound is checked
// after every digit, so the value never goes past 655359 before it is refused and the uint32
// cannot wrap. Leading zeros are dropped: "0080" gives "80".
base::Result<std::string, Error> encode_port(std::string_view value, bool)
{
    if (value.empty())
        return std::string {};
    std::uint32_t port = 0;
    for (char c : value) {
        if (!base::is_ascii_digit(c))
            return base::err(Error("invalid port in URL pattern"));
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        if (port > 65535)
            return base::err(Error("invalid port in URL pattern"));
    }
    return std::to_string(port);
}

base::Result<std::string, Error> encode_pathname(std::string_view value, bool)
{
    if (value.empty())
        return std::string {};
    // A fragment of a path is read as a path of its own; "/-" stands in front of one that does not
    // start with "/" and is taken off again afterwards.
    bool leading_slash = value.front() == '/';
    std::string text = "x-pattern://host";
    if (!leading_slash)
        text += "/-";
    // "?" and "#" are percent-encoded in advance so they stay in the path instead of starting a
    // query or fragment.
    for (char c : value) {
        if (c == '?')
            text += "%3F";
        else if (c == '#')
            text += "%23";
        else
            text.push_back(c);
    }
    auto parsed = basic_url_parse(text);
    if (!parsed)
        return base::err(Error("invalid path in URL pattern"));
    auto path = parsed->serialize_path();
    if (!leading_slash)
        path.erase(0, 2);
    return path;
}

// Used when the scheme cannot be special; only the C0-control set is percent-encoded.
base::Result<std::string, Error> encode_opaque_pathname(std::string_view value, bool)
{
    return percent_encode(value, PercentEncodeSet::C0Control);
}

base::Result<std::string, Error> encode_search(std::string_view value, bool)
{
    return percent_encode(value, PercentEncodeSet::Query);
}

base::Result<std::string, Error> encode_hash(std::string_view value, bool)
{
    return percent_encode(value, PercentEncodeSet::Fragment);
}

// A wildcard part carries in value the prefix character it kept, which may be empty.
struct Part {
    bool wildcard { false };
    std::string value; // the fixed text, or the prefix in front of the wildcard
};

// pieces are compared against input, text is the regenerated pattern, and any is set only for a
// bare "*".
struct CompiledComponent {
    std::vector<std::string> pieces; // fixed texts between the wildcards; one piece = no wildcard
    std::string text;
    bool any { false };

    // Anchors the first piece as a prefix and the last as a suffix, then finds each middle piece
    // leftmost in what remains. For example, pieces ["/app/", "x", ".js"] against "/app/ax/b.js":
    // the prefix and suffix fit, the window is "ax/b", and "x" is found at offset 1.
    [[nodiscard]] bool matches(std::string_view input) const
    {
        if (any)
            return true;
        if (pieces.size() == 1)
            return input == pieces.front();
        auto const& first = pieces.front();
        auto const& last = pieces.back();
        // The length test stops the prefix and suffix from sharing characters, so "ab" fails
        // against pieces ["ab", "b"] because 2 < 3.
        if (input.size() < first.size() + last.size() || !input.starts_with(first) || !input.ends_with(last))
            return false;
        auto window = input.substr(first.size(), input.size() - first.size() - last.size());
        // With "*" as the only wildcard, taking each middle piece at its first place is never wrong.
        for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
            auto at = window.find(pieces[i]);
            if (at == std::string_view::npos)
                return false;
            window.remove_prefix(at + pieces[i].size());
        }
        return true;
    }
};

std::string generate_pattern_text(std::vector<Part> const& parts, char prefix_code_point)
{
    std::string output;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto const& part = parts[i];
        if (!part.wildcard) {
            output += escape_pattern_string(part.value);
            continue;
        }
        Part const* previous = i > 0 ? &parts[i - 1] : nullptr;
        // A wildcard right after fixed text that ends in the prefix character needs braces, or it
        // would read back with that character as its prefix.
        bool needs_grouping = part.value.empty() && previous && !previous->wildcard && prefix_code_point
            && !previous->value.empty() && previous->value.back() == prefix_code_point;
        if (needs_grouping)
            output += '{';
        output += escape_pattern_string(part.value);
        bool plain_asterisk = !previous || !previous->wildcard || needs_grouping || !part.value.empty();
        output += plain_asterisk ? "*" : "(.*)";
        if (needs_grouping)
            output += '}';
    }
    return output;
}

base::Result<CompiledComponent, Error> compile_component(std::string_view input, Encoder encode, char prefix_code_point, bool special)
{
    auto tokenized = tokenize(input, TokenizePolicy::Strict);
    if (!tokenized)
        return base::err(tokenized.error());
    auto const& tokens = *tokenized;

    std::vector<Part> parts;
    std::string pending_fixed;
    // Encodes collected fixed text as one run, so encoders see whole runs rather than single
    // characters. An empty run adds no part.
    auto flush_pending = [&]() -> std::optional<Error> {
        if (pending_fixed.empty())
            return std::nullopt;
        auto encoded = encode(pending_fixed, special);
        if (!encoded)
            return encoded.error();
        parts.push_back({ false, std::move(*encoded) });
        pending_fixed.clear();
        return std::nullopt;
    };

    std::size_t index = 0;
    // tokenize always ends with an End token, which a Char never is, so stepping past a Char keeps
    // index in range.
    while (tokens[index].type != TokenType::End) {
        Token const* char_token = nullptr;
        if (tokens[index].type == TokenType::Char)
            char_token = &tokens[index++];
        if (tokens[index].type == TokenType::Asterisk) {
            ++index;
            std::string prefix = char_token ? std::string(char_token->value) : std::string {};
            // With prefix_code_point 0 no character equals it, so every character before "*"
            // becomes fixed text.
            if (!prefix.empty() && (prefix.size() != 1 || prefix.front() != prefix_code_point)) {
                pending_fixed += prefix;
                prefix.clear();
            }
            // Fixed text in front of the wildcard is flushed first so parts keep their input
            // order.
            if (auto error = flush_pending())
                return base::err(*error);
            if (tokens[index].type == TokenType::OtherModifier || tokens[index].type == TokenType::Asterisk)
                return base::err(Error(UNSUPPORTED_SYNTAX)); // a modifier on the wildcard
            // The kept prefix is encoded on its own, apart from the fixed run before it.
            if (!prefix.empty()) {
                auto encoded = encode(prefix, special);
                if (!encoded)
                    return base::err(encoded.error());
                prefix = std::move(*encoded);
            }
            parts.push_back({ true, std::move(prefix) });
            continue;
        }
        Token const* fixed_token = char_token;
        // An escaped character contributes only itself, so "\*" adds a literal asterisk to the
        // fixed text.
        if (!fixed_token && tokens[index].type == TokenType::EscapedChar)
            fixed_token = &tokens[index++];
        if (fixed_token) {
            pending_fixed += fixed_token->value;
            continue;
        }
        // A modifier after fixed text (or anything else left over) has no meaning here.
        return base::err(Error(UNSUPPORTED_SYNTAX));
    }
    if (auto error = flush_pending())
        return base::err(*error);

    CompiledComponent compiled;
    compiled.text = generate_pattern_text(parts, prefix_code_point);
    // Each wildcard appends its prefix to the current piece and then opens a new one, so n
    // wildcards give n + 1 pieces.
    compiled.pieces.emplace_back();
    for (auto const& part : parts) {
        compiled.pieces.back() += part.value;
        if (part.wildcard)
            compiled.pieces.emplace_back();
    }
    compiled.any = compiled.pieces.size() == 2 && compiled.pieces[0].empty() && compiled.pieces[1].empty();
    return compiled;
}

bool matches_a_special_scheme(CompiledComponent const& protocol)
{
    return std::any_of(std::begin(SPECIAL_SCHEMES), std::end(SPECIAL_SCHEMES), [&](std::string_view scheme) { return protocol.matches(scheme); });
}

// Handed to the constructor-string parser to decide whether an authority follows the scheme; the
// protocol text is compiled just for this test.
base::Result<bool, Error> protocol_is_special(std::string_view protocol_text)
{
    auto protocol = compile_component(protocol_text, encode_protocol, 0, false);
    if (!protocol)
        return base::err(protocol.error());
    return matches_a_special_scheme(*protocol);
}

// AsWritten keeps the parsed texts; Grant widens components that a remote URL leaves empty.
enum class Defaults {
    AsWritten,
    Grant,
};

}

// One CompiledComponent per PatternComponent, indexed by index_of.
struct UrlPattern::Compiled {
    std::array<CompiledComponent, PATTERN_COMPONENT_COUNT> components;
};

namespace {

// Fails on invalid UTF-8, on a tokenizer or parser error, on a missing scheme, or on any component
// that does not compile.
base::Result<std::unique_ptr<UrlPattern::Compiled>, Error> compile_pattern(std::string_view input, Defaults defaults)
{
    if (!base::is_valid_utf8(input))
        return base::err(Error("URL pattern is not valid UTF-8"));
    auto tokens = tokenize(input, TokenizePolicy::Lenient);
    if (!tokens)
        return base::err(tokens.error());
    auto parsed = parse_constructor_string(input, std::move(*tokens), protocol_is_special);
    if (!parsed)
        return base::err(parsed.error());
    auto texts = std::move(*parsed);
    auto& protocol = texts[index_of(PatternComponent::Protocol)];
    if (!protocol)
        return base::err(Error("URL pattern has no scheme; relative patterns need a base URL, which is not supported"));

    if (defaults == Defaults::Grant) {
        // Turns a component into "*" when it is absent or meets condition.
        auto to_wildcard_if = [&](PatternComponent component, auto&& condition) {
            auto& text = texts[index_of(component)];
            if (!text || condition(*text))
                text = "*";
        };
        to_wildcard_if(PatternComponent::Search, [](std::string const& text) { return text.empty(); });
        to_wildcard_if(PatternComponent::Hash, [](std::string const& text) { return text.empty(); });
        to_wildcard_if(PatternComponent::Pathname, [](std::string const& text) { return text.empty() || text == "/"; });
    }
    // Every other absent component matches anything. After this loop each text holds a value,
    // which the dereferences below rely on.
    for (auto& text : texts) {
        if (!text)
            text = "*";
    }
    // For example, if default_port gives 443 for the scheme and the port text is "443", the port
    // becomes empty and matches a URL whose port is elided. The comparison is made on the written
    // text.
    auto& port = texts[index_of(PatternComponent::Port)];
    // The scheme's default port is written as no port, as the parser leaves it in a URL.
    if (auto port_of_scheme = default_port(*protocol); port_of_scheme && *port == std::to_string(*port_of_scheme))
        port = std::string {};

    auto compiled = std::make_unique<UrlPattern::Compiled>();
    auto& components = compiled->components;
    auto compile_into = [&](PatternComponent component, Encoder encoder, char prefix, bool special) -> std::optional<Error> {
        auto result = compile_component(*texts[index_of(component)], encoder, prefix, special);
        if (!result)
            return result.error();
        components[index_of(component)] = std::move(*result);
        return std::nullopt;
    };

    if (auto error = compile_into(PatternComponent::Protocol, encode_protocol, 0, false))
        return base::err(*error);
    // Taken from the compiled protocol, so "*" counts as special. It picks domain parsing, the
    // path encoder and "/" as the path prefix for the components below.
    bool special = matches_a_special_scheme(components[index_of(PatternComponent::Protocol)]);
    if (auto error = compile_into(PatternComponent::Username, encode_userinfo, 0, special))
        return base::err(*error);
    if (auto error = compile_into(PatternComponent::Password, encode_userinfo, 0, special))
        return base::err(*error);
    auto const& hostname = *texts[index_of(PatternComponent::Hostname)];
    // Bracketed hosts, including an escaped "\[", go to the IPv6 encoder instead of parse_host.
    bool ipv6 = hostname.starts_with("[") || hostname.starts_with("{[") || hostname.starts_with("\\[");
    if (auto error = compile_into(PatternComponent::Hostname, ipv6 ? encode_ipv6_hostname : encode_hostname, 0, special))
        return base::err(*error);
    if (auto error = compile_into(PatternComponent::Port, encode_port, 0, special))
        return base::err(*error);
    if (auto error = compile_into(PatternComponent::Pathname, special ? encode_pathname : encode_opaque_pathname, special ? '/' : 0, special))
        return base::err(*error);
    if (auto error = compile_into(PatternComponent::Search, encode_search, 0, special))
        return base::err(*error);
    if (auto error = compile_into(PatternComponent::Hash, encode_hash, 0, special))
        return base::err(*error);
    return compiled;
}

}

UrlPattern::UrlPattern(std::unique_ptr<Compiled> compiled)
    : m_compiled(std::move(compiled))
{
}

UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

// Copies duplicate the compiled components. A moved-from source holds a null pointer and is copied
// as null.
UrlPattern::UrlPattern(UrlPattern const& other)
    : m_compiled(other.m_compiled ? std::make_unique<Compiled>(*other.m_compiled) : nullptr)
{
}

UrlPattern& UrlPattern::operator=(UrlPattern const& other)
{
    if (this != &other)
        m_compiled = other.m_compiled ? std::make_unique<Compiled>(*other.m_compiled) : nullptr;
    return *this;
}

base::Result<UrlPattern, std::string> UrlPattern::compile(std::string_view constructor_string)
{
    auto compiled = compile_pattern(constructor_string, Defaults::AsWritten);
    if (!compiled)
        return base::err(compiled.error());
    return UrlPattern(std::move(*compiled));
}

base::Result<UrlPattern, std::string> UrlPattern::compile_origin(std::string_view url_text)
{
    auto compiled = compile_pattern(url_text, Defaults::Grant);
    if (!compiled)
        return base::err(compiled.error());
    return UrlPattern(std::move(*compiled));
}

// An object emptied by a move matches nothing. Absent host, query and fragment are compared as the
// empty string, so a "" search pattern accepts both no query and an empty one. Port and path skip
// port_text and serialize_path when their pattern is a bare "*".
bool UrlPattern::matches(Url const& url) const
{
    if (!m_compiled)
        return false;
    auto const& c = m_compiled->components;
    auto component = [&](PatternComponent which) -> CompiledComponent const& { return c[index_of(which)]; };
    if (!component(PatternComponent::Protocol).matches(url.scheme))
        return false;
    if (!component(PatternComponent::Hostname).matches(url.host ? std::string_view(*url.host) : std::string_view {}))
        return false;
    if (!component(PatternComponent::Port).any && !component(PatternComponent::Port).matches(url.port_text()))
        return false;
    if (!component(PatternComponent::Username).matches(url.username) || !component(PatternComponent::Password).matches(url.password))
        return false;
    if (!component(PatternComponent::Pathname).any && !component(PatternComponent::Pathname).matches(url.serialize_path()))
        return false;
    if (!component(PatternComponent::Search).matches(url.query ? std::string_view(*url.query) : std::string_view {}))
        return false;
    return component(PatternComponent::Hash).matches(url.fragment ? std::string_view(*url.fragment) : std::string_view {});
}

// Without a compiled pattern, returns a reference to a static empty string.
std::string const& UrlPattern::pattern_text(PatternComponent component) const
{
    static std::string const empty;
    if (!m_compiled)
        return empty;
    return m_compiled->components[index_of(component)].text;
}

// Puts a backslash before each of + * ? : { } ( ) and \, so "a*b" gives "a\*b".
std::string escape_pattern_string(std::string_view input)
{
    std::string output;
    output.reserve(input.size() + 8);
    for (char c : input) {
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos)
            output.push_back('\\');
        output.push_back(c);
    }
    return output;
}

}
