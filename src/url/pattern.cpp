#include "url/pattern.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "url/host.h"
#include "url/percent_encoding.h"

namespace url {

namespace {

constexpr std::size_t COMPONENT_COUNT = 8;
constexpr std::string_view SPECIAL_SCHEMES[] = { "ftp", "file", "http", "https", "ws", "wss" };
constexpr std::string_view UNSUPPORTED_SYNTAX = "URL pattern syntax beyond fixed text, \"*\" and escaped characters is not supported";

using Error = std::string;

std::size_t index_of(PatternComponent component) { return static_cast<std::size_t>(component); }

// ---- Tokens ---------------------------------------------------------------------------------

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

std::size_t code_point_length(std::string_view input, std::size_t at)
{
    auto lead = static_cast<unsigned char>(input[at]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(length, input.size() - at);
}

bool is_name_code_point(unsigned char c, bool first)
{
    if (c >= 0x80)
        return true; // identifiers may use letters of any script
    if (base::is_ascii_alpha(c) || c == '_' || c == '$')
        return true;
    return !first && base::is_ascii_digit(c);
}

base::Result<std::vector<Token>, Error> tokenize(std::string_view input, TokenizePolicy policy)
{
    std::vector<Token> tokens;
    tokens.reserve(input.size() + 1);
    std::size_t index = 0;
    auto error_or_invalid = [&](std::size_t length) -> bool {
        if (policy == TokenizePolicy::Strict)
            return false;
        tokens.push_back({ TokenType::InvalidChar, index, input.substr(index, length) });
        index += length;
        return true;
    };
    while (index < input.size()) {
        char c = input[index];
        std::size_t length = code_point_length(input, index);
        switch (c) {
        case '*':
            tokens.push_back({ TokenType::Asterisk, index, input.substr(index, 1) });
            index += 1;
            continue;
        case '+':
        case '?':
            tokens.push_back({ TokenType::OtherModifier, index, input.substr(index, 1) });
            index += 1;
            continue;
        case '\\': {
            if (index + 1 >= input.size()) {
                if (!error_or_invalid(1))
                    return base::err(Error("URL pattern ends with a lone \"\\\""));
                continue;
            }
            std::size_t escaped_length = code_point_length(input, index + 1);
            tokens.push_back({ TokenType::EscapedChar, index, input.substr(index + 1, escaped_length) });
            index += 1 + escaped_length;
            continue;
        }
        case '{':
        case '}':
        case '(':
        case ')':
            // Groups and regular expressions are outside what this matcher understands.
            return base::err(Error(UNSUPPORTED_SYNTAX));
        case ':': {
            if (index + 1 < input.size() && is_name_code_point(static_cast<unsigned char>(input[index + 1]), true))
                return base::err(Error(UNSUPPORTED_SYNTAX)); // a named group
            if (!error_or_invalid(1))
                return base::err(Error("URL pattern has \":\" without a group name; write \"\\:\" for the character"));
            continue;
        }
        default:
            tokens.push_back({ TokenType::Char, index, input.substr(index, length) });
            index += length;
            continue;
        }
    }
    tokens.push_back({ TokenType::End, input.size(), {} });
    return tokens;
}

// ---- One component -------------------------------------------------------------------------

// Canonicalises the fixed text of a component the way the URL parser would write it.
using Encoder = base::Result<std::string, Error> (*)(std::string_view, bool special);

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

base::Result<std::string, Error> encode_userinfo(std::string_view value, bool)
{
    return percent_encode(value, PercentEncodeSet::Userinfo);
}

base::Result<std::string, Error> encode_hostname(std::string_view value, bool special)
{
    if (value.empty())
        return std::string {};
    auto host = parse_host(value, special ? HostSyntax::Domain : HostSyntax::Opaque);
    if (!host)
        return base::err(Error("invalid host in URL pattern: ") + std::string(to_text(host.error())));
    return std::move(*host);
}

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

struct Part {
    bool wildcard { false };
    std::string value; // the fixed text, or the prefix in front of the wildcard
};

struct CompiledComponent {
    std::vector<std::string> pieces; // fixed texts between the wildcards; one piece = no wildcard
    std::string text;
    bool any { false };

    [[nodiscard]] bool matches(std::string_view input) const
    {
        if (any)
            return true;
        if (pieces.size() == 1)
            return input == pieces.front();
        auto const& first = pieces.front();
        auto const& last = pieces.back();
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
    while (tokens[index].type != TokenType::End) {
        Token const* char_token = nullptr;
        if (tokens[index].type == TokenType::Char)
            char_token = &tokens[index++];
        if (tokens[index].type == TokenType::Asterisk) {
            ++index;
            std::string prefix = char_token ? std::string(char_token->value) : std::string {};
            if (!prefix.empty() && (prefix.size() != 1 || prefix.front() != prefix_code_point)) {
                pending_fixed += prefix;
                prefix.clear();
            }
            if (auto error = flush_pending())
                return base::err(*error);
            if (tokens[index].type == TokenType::OtherModifier || tokens[index].type == TokenType::Asterisk)
                return base::err(Error(UNSUPPORTED_SYNTAX)); // a modifier on the wildcard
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

// ---- The constructor string ----------------------------------------------------------------

using ComponentTexts = std::array<std::optional<std::string>, COMPONENT_COUNT>;

class ConstructorStringParser {
public:
    ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
        : m_input(input)
        , m_tokens(std::move(tokens))
    {
    }

    base::Result<ComponentTexts, Error> run();

private:
    enum class State {
        Init,
        Protocol,
        Authority,
        Username,
        Password,
        Hostname,
        Port,
        Pathname,
        Search,
        Hash,
        Done,
    };

    Token const& safe_token(std::size_t index) const { return index < m_tokens.size() ? m_tokens[index] : m_tokens.back(); }

    bool is_non_special_pattern_char(std::size_t index, char value) const
    {
        auto const& token = safe_token(index);
        if (token.value.size() != 1 || token.value.front() != value)
            return false;
        return token.type == TokenType::Char || token.type == TokenType::EscapedChar || token.type == TokenType::InvalidChar;
    }
    bool is_protocol_suffix() const { return is_non_special_pattern_char(m_token_index, ':'); }
    bool next_is_authority_slashes() const
    {
        return is_non_special_pattern_char(m_token_index + 1, '/') && is_non_special_pattern_char(m_token_index + 2, '/');
    }
    bool is_identity_terminator() const { return is_non_special_pattern_char(m_token_index, '@'); }
    bool is_password_prefix() const { return is_non_special_pattern_char(m_token_index, ':'); }
    bool is_port_prefix() const { return is_non_special_pattern_char(m_token_index, ':'); }
    bool is_pathname_start() const { return is_non_special_pattern_char(m_token_index, '/'); }
    bool is_hash_prefix() const { return is_non_special_pattern_char(m_token_index, '#'); }
    bool is_ipv6_open() const { return is_non_special_pattern_char(m_token_index, '['); }
    bool is_ipv6_close() const { return is_non_special_pattern_char(m_token_index, ']'); }
    bool is_search_prefix() const
    {
        if (is_non_special_pattern_char(m_token_index, '?'))
            return true;
        if (m_tokens[m_token_index].value != "?")
            return false;
        if (m_token_index == 0)
            return true;
        // A "?" after a wildcard modifies it instead of starting the query.
        return safe_token(m_token_index - 1).type != TokenType::Asterisk;
    }

    std::string make_component_string() const
    {
        auto start = safe_token(m_component_start).index;
        auto end = m_tokens[m_token_index].index;
        return std::string(m_input.substr(start, end - start));
    }

    static std::optional<std::size_t> component_of(State state)
    {
        switch (state) {
        case State::Protocol:
            return index_of(PatternComponent::Protocol);
        case State::Username:
            return index_of(PatternComponent::Username);
        case State::Password:
            return index_of(PatternComponent::Password);
        case State::Hostname:
            return index_of(PatternComponent::Hostname);
        case State::Port:
            return index_of(PatternComponent::Port);
        case State::Pathname:
            return index_of(PatternComponent::Pathname);
        case State::Search:
            return index_of(PatternComponent::Search);
        case State::Hash:
            return index_of(PatternComponent::Hash);
        default:
            return std::nullopt;
        }
    }

    void change_state(State new_state, std::size_t skip)
    {
        if (auto component = component_of(m_state))
            m_result[*component] = make_component_string();
        if (m_state != State::Init && new_state != State::Done) {
            bool before_host = m_state == State::Protocol || m_state == State::Authority || m_state == State::Username || m_state == State::Password;
            bool before_path = before_host || m_state == State::Hostname || m_state == State::Port;
            bool before_search = before_path || m_state == State::Pathname;
            auto& hostname = m_result[index_of(PatternComponent::Hostname)];
            auto& pathname = m_result[index_of(PatternComponent::Pathname)];
            auto& search = m_result[index_of(PatternComponent::Search)];
            if (before_host && (new_state == State::Port || new_state == State::Pathname || new_state == State::Search || new_state == State::Hash) && !hostname)
                hostname = std::string {};
            if (before_path && (new_state == State::Search || new_state == State::Hash) && !pathname)
                pathname = m_protocol_matches_special_scheme ? "/" : "";
            if (before_search && new_state == State::Hash && !search)
                search = std::string {};
        }
        m_state = new_state;
        m_token_index += skip;
        m_component_start = m_token_index;
        m_token_increment = 0;
    }

    void rewind()
    {
        m_token_index = m_component_start;
        m_token_increment = 0;
    }

    void rewind_and_set_state(State state)
    {
        rewind();
        m_state = state;
    }

    std::optional<Error> compute_protocol_matches_special_scheme()
    {
        auto protocol = compile_component(make_component_string(), encode_protocol, 0, false);
        if (!protocol)
            return protocol.error();
        m_protocol_matches_special_scheme = matches_a_special_scheme(*protocol);
        return std::nullopt;
    }

    std::string_view m_input;
    std::vector<Token> m_tokens;
    ComponentTexts m_result;
    std::size_t m_component_start { 0 };
    std::size_t m_token_index { 0 };
    std::size_t m_token_increment { 1 };
    int m_hostname_ipv6_bracket_depth { 0 };
    bool m_protocol_matches_special_scheme { false };
    State m_state { State::Init };
};

base::Result<ComponentTexts, Error> ConstructorStringParser::run()
{
    while (m_token_index < m_tokens.size()) {
        m_token_increment = 1;
        if (m_tokens[m_token_index].type == TokenType::End) {
            if (m_state == State::Init) {
                // No scheme anywhere: the whole text is a relative pattern.
                rewind();
                if (is_hash_prefix())
                    change_state(State::Hash, 1);
                else if (is_search_prefix())
                    change_state(State::Search, 1);
                else
                    change_state(State::Pathname, 0);
                m_token_index += m_token_increment;
                continue;
            }
            if (m_state == State::Authority) {
                rewind_and_set_state(State::Hostname);
                m_token_index += m_token_increment;
                continue;
            }
            change_state(State::Done, 0);
            break;
        }
        switch (m_state) {
        case State::Init:
            if (is_protocol_suffix())
                rewind_and_set_state(State::Protocol);
            break;
        case State::Protocol:
            if (is_protocol_suffix()) {
                if (auto error = compute_protocol_matches_special_scheme())
                    return base::err(*error);
                auto next_state = State::Pathname;
                std::size_t skip = 1;
                if (next_is_authority_slashes()) {
                    next_state = State::Authority;
                    skip = 3;
                } else if (m_protocol_matches_special_scheme) {
                    next_state = State::Authority;
                }
                change_state(next_state, skip);
            }
            break;
        case State::Authority:
            if (is_identity_terminator())
                rewind_and_set_state(State::Username);
            else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
                rewind_and_set_state(State::Hostname);
            break;
        case State::Username:
            if (is_password_prefix())
                change_state(State::Password, 1);
            else if (is_identity_terminator())
                change_state(State::Hostname, 1);
            break;
        case State::Password:
            if (is_identity_terminator())
                change_state(State::Hostname, 1);
            break;
        case State::Hostname:
            if (is_ipv6_open())
                ++m_hostname_ipv6_bracket_depth;
            else if (is_ipv6_close())
                --m_hostname_ipv6_bracket_depth;
            else if (is_port_prefix() && m_hostname_ipv6_bracket_depth == 0)
                change_state(State::Port, 1);
            else if (is_pathname_start())
                change_state(State::Pathname, 0);
            else if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Port:
            if (is_pathname_start())
                change_state(State::Pathname, 0);
            else if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Pathname:
            if (is_search_prefix())
                change_state(State::Search, 1);
            else if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Search:
            if (is_hash_prefix())
                change_state(State::Hash, 1);
            break;
        case State::Hash:
        case State::Done:
            break;
        }
        m_token_index += m_token_increment;
    }
    // A host without a port admits only the scheme's default port.
    if (m_result[index_of(PatternComponent::Hostname)] && !m_result[index_of(PatternComponent::Port)])
        m_result[index_of(PatternComponent::Port)] = std::string {};
    return m_result;
}

enum class Defaults {
    AsWritten,
    Grant,
};

}

struct UrlPattern::Compiled {
    std::array<CompiledComponent, COMPONENT_COUNT> components;
};

namespace {

base::Result<std::unique_ptr<UrlPattern::Compiled>, Error> compile_pattern(std::string_view input, Defaults defaults)
{
    if (!base::is_valid_utf8(input))
        return base::err(Error("URL pattern is not valid UTF-8"));
    auto tokens = tokenize(input, TokenizePolicy::Lenient);
    if (!tokens)
        return base::err(tokens.error());
    auto parsed = ConstructorStringParser(input, std::move(*tokens)).run();
    if (!parsed)
        return base::err(parsed.error());
    auto texts = std::move(*parsed);
    auto& protocol = texts[index_of(PatternComponent::Protocol)];
    if (!protocol)
        return base::err(Error("URL pattern has no scheme; relative patterns need a base URL, which is not supported"));

    if (defaults == Defaults::Grant) {
        auto to_wildcard_if = [&](PatternComponent component, auto&& condition) {
            auto& text = texts[index_of(component)];
            if (!text || condition(*text))
                text = "*";
        };
        to_wildcard_if(PatternComponent::Search, [](std::string const& text) { return text.empty(); });
        to_wildcard_if(PatternComponent::Hash, [](std::string const& text) { return text.empty(); });
        to_wildcard_if(PatternComponent::Pathname, [](std::string const& text) { return text.empty() || text == "/"; });
    }
    for (auto& text : texts) {
        if (!text)
            text = "*";
    }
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
    bool special = matches_a_special_scheme(components[index_of(PatternComponent::Protocol)]);
    if (auto error = compile_into(PatternComponent::Username, encode_userinfo, 0, special))
        return base::err(*error);
    if (auto error = compile_into(PatternComponent::Password, encode_userinfo, 0, special))
        return base::err(*error);
    auto const& hostname = *texts[index_of(PatternComponent::Hostname)];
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

std::string const& UrlPattern::pattern_text(PatternComponent component) const
{
    static std::string const empty;
    if (!m_compiled)
        return empty;
    return m_compiled->components[index_of(component)].text;
}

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
