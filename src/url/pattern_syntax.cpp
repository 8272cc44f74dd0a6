/*
 * Turns pattern text into tokens and splits a constructor string into its component texts.
 * tokenize classifies each code point, refuses groups, regular expressions and named groups, and
 * always ends the list with an End token at input.size(). The Lenient policy keeps a stray ":" or
 * a trailing "\" as InvalidChar so the parser can use them as delimiters. ConstructorStringParser
 * walks those tokens as a state machine. Each change of state stores the raw input slice from the
 * component's first token to the current one, escapes included, for later strict compilation;
 * components never reached stay absent.
 */
#include "url/pattern_syntax.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/utf8.h"

namespace url::pattern_syntax {

namespace {

// The length comes from the lead byte alone: below 0x80 one byte, below 0xE0 two, below 0xF0
// three, otherwise four. It is capped at the bytes left so substr never runs past the end.
std::size_t code_point_length(std::string_view input, std::size_t at)
{
    auto lead = static_cast<unsigned char>(input[at]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(length, input.size() - at);
}

// Any byte of 0x80 or above counts, so a ":" before a non-ASCII byte reads as a named group.
bool is_name_code_point(unsigned char c, bool first)
{
    if (c >= 0x80)
        return true; // identifiers may use letters of any script
    if (base::is_ascii_alpha(c) || c == '_' || c == '$')
        return true;
    return !first && base::is_ascii_digit(c);
}

// Reads the tokens one by one, moves between states at delimiters, and rewinds to re-read a
// component once a later delimiter shows what kind it is.
class ConstructorStringParser {
public:
    ConstructorStringParser(std::string_view input, std::vector<Token> tokens, SpecialSchemeTest is_special_scheme)
        : m_input(input)
        , m_tokens(std::move(tokens))
        , m_is_special_scheme(is_special_scheme)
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

    // An index past the end gives the last token, which is End when the tokens come from tokenize,
    // so lookahead never reads out of range.
    Token const& safe_token(std::size_t index) const { return index < m_tokens.size() ? m_tokens[index] : m_tokens.back(); }

    // A delimiter must be a one-byte Char, EscapedChar or InvalidChar token. So "\/" still
    // separates components, while "*" and modifiers never do.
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

    // Slices the input at token byte offsets. An EscapedChar's index is its backslash, so the text
    // keeps the backslash and re-tokenizes the same way.
    std::string make_component_string() const
    {
        auto start = safe_token(m_component_start).index;
        auto end = m_tokens[m_token_index].index;
        return std::string(m_input.substr(start, end - start));
    }

    // Init, Authority and Done store no text.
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
        // Saves the text of the component that is ending.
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
        // skip steps over the delimiter, for example 3 past "://". Zeroing m_token_increment stops
        // run() from stepping again, so the new component starts exactly at m_token_index.
        m_token_index += skip;
        m_component_start = m_token_index;
        m_token_increment = 0;
    }

    // Returns to the component's first token so it is read again under another state.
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

    // Asks the callback about the text before ":". An error from compiling that text ends parsing.
    std::optional<Error> compute_protocol_matches_special_scheme()
    {
        auto special = m_is_special_scheme(make_component_string());
        if (!special)
            return special.error();
        m_protocol_matches_special_scheme = *special;
        return std::nullopt;
    }

    std::string_view m_input;
    std::vector<Token> m_tokens;
    SpecialSchemeTest m_is_special_scheme;
    ComponentTexts m_result;
    std::size_t m_component_start { 0 };
    std::size_t m_token_index { 0 };
    // Set to 1 at each turn of the loop; state changes and rewinds zero it.
    std::size_t m_token_increment { 1 };
    // Counts unclosed "[" in the host, so a ":" inside an IPv6 literal is not read as the port
    // delimiter.
    int m_hostname_ipv6_bracket_depth { 0 };
    bool m_protocol_matches_special_scheme { false };
    State m_state { State::Init };
};

base::Result<ComponentTexts, Error> ConstructorStringParser::run()
{
    while (m_token_index < m_tokens.size()) {
        m_token_increment = 1;
        // At End, Init means no ":" was seen and Authority means no delimiter closed it; both
        // rewind and re-read. Any other state stores its text and stops.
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
            // The first ":" anywhere marks a scheme, and reading restarts from token 0 as
            // Protocol.
            if (is_protocol_suffix())
                rewind_and_set_state(State::Protocol);
            break;
        case State::Protocol:
            if (is_protocol_suffix()) {
                if (auto error = compute_protocol_matches_special_scheme())
                    return base::err(*error);
                auto next_state = State::Pathname;
                std::size_t skip = 1;
                // Without "//", a scheme the callback calls special still gets an authority after
                // skipping only ":"; any other scheme goes straight to the path.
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
            // Authority only looks ahead. An "@" shows the text so far was user info, and a path,
            // query or hash start shows it was the host; both rewind to re-read it.
            if (is_identity_terminator())
                rewind_and_set_state(State::Username);
            else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
                rewind_and_set_state(State::Hostname);
            break;
        case State::Username:
            // The first ":" splits the user name from the password.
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
            // A ":" opens the port only outside brackets, so "[\:\:1]:8080" puts "8080" in the
            // port. The "/" stays in the pathname (skip 0), while "?" and "#" are dropped (skip
            // 1).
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

}

// Strict is used for each component and Lenient for the whole constructor string. There is at most
// one token per byte plus End, hence the reserve.
base::Result<std::vector<Token>, Error> tokenize(std::string_view input, TokenizePolicy policy)
{
    std::vector<Token> tokens;
    tokens.reserve(input.size() + 1);
    std::size_t index = 0;
    // Under Strict, reports failure without adding a token. Under Lenient, records length bytes as
    // InvalidChar and moves on.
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
            // The token's value is the escaped code point alone, while its index stays at the
            // backslash.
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
            // A ":" followed by a name start is a named group and is refused under both policies;
            // ":id" fails, while "\:" is fine.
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
    // End carries input.size() as its index, so a component slice that reaches End takes the rest
    // of the input.
    tokens.push_back({ TokenType::End, input.size(), {} });
    return tokens;
}

base::Result<ComponentTexts, Error> parse_constructor_string(std::string_view input, std::vector<Token> tokens, SpecialSchemeTest is_special_scheme)
{
    return ConstructorStringParser(input, std::move(tokens), is_special_scheme).run();
}

}
