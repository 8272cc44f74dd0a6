/*
 * Parses URL text into a Url record with a single-pass state machine: basic_url_parse trims bytes
 * up to 0x20 from both ends, removes tabs and line breaks, replaces ill-formed UTF-8, then runs a
 * Parser that visits one input position per loop turn. Each State judges the character at the
 * pointer and may step the pointer back, so the next state re-reads that character, or forward to
 * skip one. Scheme, userinfo, host, port and path-segment text gather in one shared buffer that
 * each state clears before handing off. A base URL, when given, supplies the parts a relative
 * input leaves out. The first error stops parsing and is returned as a ParseError.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <cstdint>
#include <cstring>

#include "base/ascii.h"
#include "base/utf8.h"
#include "url/host.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace url {

namespace {

// One value per parsing step. A state that hands the current character to another state decrements
// the pointer, so the loop's increment lands on the same character again.
enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// Returned by at for any position past the input, so states test for the end with the same int
// they use for characters; being negative, it equals no byte value.
constexpr int END_OF_INPUT = -1;

using base::equals_ignoring_ascii_case;
using base::is_ascii_alpha;
using base::is_ascii_alphanumeric;
using base::is_ascii_digit;
using base::to_ascii_lower;

// Accepts either ':' or '|' after the letter, e.g. "C|" and "c:"; Path rewrites '|' to ':' when
// the letter is the first segment of a file path.
bool is_windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

// Only the colon form counts, which is the form stored segments have after Path rewrites them, so
// shorten_path and FileSlash test stored segments with this.
bool is_normalized_windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && is_ascii_alpha(text[0]) && text[1] == ':';
}

// A drive letter counts only when it is the whole text or is followed by '/', '\\', '?' or '#':
// "C:/x" qualifies, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view text)
{
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2)))
        return false;
    if (text.size() == 2)
        return true;
    char third = text[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// The length and first-byte checks reject most segments before the case-insensitive compare; ".",
// "%2e" and "%2E" count.
bool is_single_dot_segment(std::string_view segment)
{
    if (segment.empty() || segment.size() > 3 || (segment[0] != '.' && segment[0] != '%'))
        return false;
    return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

// Matches the four spellings of ".." with either dot percent-encoded, case-insensitively, e.g.
// ".%2E"; lengths outside 2 to 6 cannot be any of them.
bool is_double_dot_segment(std::string_view segment)
{
    if (segment.size() < 2 || segment.size() > 6 || (segment[0] != '.' && segment[0] != '%'))
        return false;
    return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") || equals_ignoring_ascii_case(segment, "%2e.")
        || equals_ignoring_ascii_case(segment, "%2e%2e");
}

// Drops the last segment, except that a file URL whose only segment is a normalised drive letter
// keeps it, so ".." cannot climb above "C:"; an empty path stays empty.
void shorten_path(Url& url)
{
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0]))
        return;
    if (!url.path.empty())
        url.path.pop_back();
}

// Bytes that end a run of ordinary characters, one bit for each state that takes runs.
enum RunEnd : unsigned char {
    ENDS_AUTHORITY = 1,
    ENDS_HOST = 2,
    ENDS_PATH = 4,
    BACKSLASH = 8, // ends every run of a special URL
};

// Built at compile time. A byte is ordinary in a state when its entry has none of the bits that
// state asks for: ':' carries only ENDS_HOST, so it ends a host run but stays inside authority and
// path runs.
constexpr auto RUN_ENDS = [] {
    std::array<unsigned char, 256> ends {};
    for (unsigned char c : std::string_view("@/?#"))
        ends[c] |= ENDS_AUTHORITY;
    for (unsigned char c : std::string_view(":[]/?#"))
        ends[c] |= ENDS_HOST;
    for (unsigned char c : std::string_view("/?#"))
        ends[c] |= ENDS_PATH;
    ends['\\'] |= BACKSLASH;
    return ends;
}();

// Matches every byte from 0x00 to 0x20; bytes of 0x80 and up are compared as unsigned, so they are
// not matched.
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_ascii_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Holds the state of one parse and writes straight into the caller's Url, which must outlive it.
// run continues from whatever pointer, buffer and flags remain, so each parse needs a fresh
// Parser.
class Parser {
public:
    Parser(std::string_view input, Url const* base, Url& url)
        : m_input(input)
        , m_base(base)
        , m_url(url)
    {
    }

    // Fills in the URL given to the constructor; an error leaves it half-filled.
    std::optional<ParseError> run();

private:
    // Widens through unsigned char so high bytes read as 128 to 255 and never collide with
    // END_OF_INPUT.
    int at(std::size_t index) const { return index < m_input.size() ? static_cast<unsigned char>(m_input[index]) : END_OF_INPUT; }
    // The text after the pointer, or empty when the pointer is on the last character or past it.
    std::string_view remaining() const { return m_pointer + 1 < m_input.size() ? m_input.substr(m_pointer + 1) : std::string_view {}; }
    // The text from the pointer on; File and FileSlash test it for a leading drive letter.
    std::string_view rest_from_pointer() const { return m_pointer < m_input.size() ? m_input.substr(m_pointer) : std::string_view {}; }

    // Ordinary characters come in runs; the states that only collect or encode them take a whole
    // run at once and leave the pointer on its last character. The character at the pointer is
    // always taken: the state has already judged it.
    template<typename IsOrdinary>
    std::string_view take_run(IsOrdinary is_ordinary)
    {
        // Starts one past the pointer because the current character is already accepted. In Path
        // at the 'a' of "ab/c", the run is "ab" and the pointer stops on 'b', so the loop's
        // increment lands on '/'.
        std::size_t end = m_pointer + 1;
        while (end < m_input.size() && is_ordinary(static_cast<unsigned char>(m_input[end])))
            ++end;
        auto run = m_input.substr(m_pointer, end - m_pointer);
        m_pointer = end - 1;
        return run;
    }

    std::string_view m_input;
    Url const* m_base;
    Url& m_url;
    State m_state { State::SchemeStart };
    // Collects scheme letters, the authority text, the host, the port digits or the current path
    // segment, depending on the state; each state clears it when it hands off.
    std::string m_buffer;
    // Set by the first '@'; each later '@' puts "%40" in front of the buffer, so the earlier at
    // sign becomes part of the userinfo.
    bool m_at_sign_seen { false };
    // True after '[' until ']', so a colon inside an IPv6 literal is not taken as the port
    // separator.
    bool m_inside_brackets { false };
    // Set at the first ':' of the userinfo; every later byte, later colons included, goes to the
    // password.
    bool m_password_token_seen { false };
    // Index of the current character. Set to size_t(-1) to restart, which the loop's increment
    // wraps to 0.
    std::size_t m_pointer { 0 };
    // Built digit by digit and checked against 65535 after each digit, so it cannot grow past
    // about ten times that.
    std::uint32_t m_port_value { 0 };
};

std::optional<ParseError> Parser::run()
{
    Url& url = m_url;
    Url const* base = m_base;
    // Mirrors url.is_special() and is refreshed wherever the scheme is set, since many states
    // branch on it.
    bool special = false;

    // Each turn handles one position. The end-of-input position is visited too, so states can
    // finish pending work when c is END_OF_INPUT.
    for (;; ++m_pointer) {
        int c = at(m_pointer);
        switch (m_state) {
        case State::SchemeStart:
            if (is_ascii_alpha(c)) {
                m_buffer.push_back(to_ascii_lower(c));
                m_state = State::Scheme;
            } else {
                m_state = State::NoScheme;
                --m_pointer;
            }
            break;

        case State::Scheme:
            if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                // Takes the rest of the scheme letters at once, lowercased: "HTTP:" gives "http".
                for (char letter : take_run([](int x) { return is_ascii_alphanumeric(x) || x == '+' || x == '-' || x == '.'; }))
                    m_buffer.push_back(to_ascii_lower(letter));
            } else if (c == ':') {
                // Copied rather than moved, so the buffer keeps its storage for the later states.
                url.scheme.assign(m_buffer);
                m_buffer.clear();
                special = url.is_special();
                // file is tested first, so a file scheme never reaches the branches for other
                // special schemes.
                if (url.scheme == "file") {
                    m_state = State::File;
                } else if (special && base && base->scheme == url.scheme) {
                    // The base has the same special scheme: "http:foo" against an http base
                    // resolves relative to it, unless "//" follows.
                    m_state = State::SpecialRelativeOrAuthority;
                } else if (special) {
                    m_state = State::SpecialAuthoritySlashes;
                } else if (remaining().starts_with('/')) {
                    m_state = State::PathOrAuthority;
                    ++m_pointer;
                } else {
                    // Anything else, e.g. "mailto:x", gets an opaque path held as a single
                    // segment.
                    url.path.assign(1, std::string {});
                    url.has_opaque_path = true;
                    m_state = State::OpaquePath;
                }
            } else {
                // Not a scheme after all: start over without one.
                m_buffer.clear();
                m_state = State::NoScheme;
                // size_t(-1) wraps to 0 at the loop's increment, and the end check below skips
                // this value, so parsing restarts from the first character.
                m_pointer = static_cast<std::size_t>(-1);
            }
            break;

        case State::NoScheme:
            // Without a base, or when the base has an opaque path, only a bare fragment can be
            // resolved.
            if (!base || (base->has_opaque_path && c != '#'))
                return ParseError::RelativeUrlWithoutBase;
            // "#top" against "mailto:x" copies scheme, path and query and starts a new, empty
            // fragment.
            if (base->has_opaque_path && c == '#') {
                url.scheme = base->scheme;
                special = url.is_special();
                url.path = base->path;
                url.has_opaque_path = true;
                url.query = base->query;
                url.fragment = std::string {};
                m_state = State::Fragment;
            } else if (base->scheme != "file") {
                m_state = State::Relative;
                --m_pointer;
            } else {
                m_state = State::File;
                --m_pointer;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            // "//" after a special scheme equal to the base's means a new authority; the pointer
            // skips the second slash.
            if (c == '/' && remaining().starts_with('/')) {
                m_state = State::SpecialAuthorityIgnoreSlashes;
                ++m_pointer;
            } else {
                m_state = State::Relative;
                --m_pointer;
            }
            break;

        case State::PathOrAuthority:
            if (c == '/') {
                m_state = State::Authority;
            } else {
                m_state = State::Path;
                --m_pointer;
            }
            break;

        // Without a following slash every part comes from the base, and the input then replaces
        // the query, the fragment or the path.
        case State::Relative:
            url.scheme = base->scheme;
            special = url.is_special();
            if (c == '/' || (special && c == '\\')) {
                m_state = State::RelativeSlash;
            } else {
                url.username = base->username;
                url.password = base->password;
                url.host = base->host;
                url.port = base->port;
                url.path = base->path;
                url.query = base->query;
                if (c == '?') {
                    url.query = std::string {};
                    m_state = State::Query;
                } else if (c == '#') {
                    url.fragment = std::string {};
                    m_state = State::Fragment;
                } else if (c != END_OF_INPUT) {
                    url.query.reset();
                    shorten_path(url);
                    m_state = State::Path;
                    --m_pointer;
                }
            }
            break;

        case State::RelativeSlash:
            // A second slash, or a backslash for special URLs, starts an authority; otherwise the
            // path is absolute but credentials, host and port come from the base.
            if (special && (c == '/' || c == '\\')) {
                m_state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                m_state = State::Authority;
            } else {
                url.username = base->username;
                url.password = base->password;
                url.host = base->host;
                url.port = base->port;
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::SpecialAuthoritySlashes:
            if (c == '/' && remaining().starts_with('/')) {
                m_state = State::SpecialAuthorityIgnoreSlashes;
                ++m_pointer;
            } else {
                // Missing slashes are tolerated: "http:example.com" still reaches Authority, with
                // the character re-read there.
                m_state = State::SpecialAuthorityIgnoreSlashes;
                --m_pointer;
            }
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            // Skips any number of further slashes and backslashes.
            if (c != '/' && c != '\\') {
                m_state = State::Authority;
                --m_pointer;
            }
            break;

        case State::Authority:
            // The buffer holds everything read since the last '@' or the authority's start; on '@'
            // it is split into username and password at the first ':'.
            if (c == '@') {
                // For "a@b@h", the username already holds "a" and the buffer "b"; the buffer
                // becomes "%40b" and is encoded into the username after "a".
                if (m_at_sign_seen)
                    m_buffer.insert(0, "%40");
                m_at_sign_seen = true;
                for (char code_point : m_buffer) {
                    if (code_point == ':' && !m_password_token_seen) {
                        m_password_token_seen = true;
                        continue;
                    }
                    append_percent_encoded(m_password_token_seen ? url.password : url.username,
                        static_cast<unsigned char>(code_point), PercentEncodeSet::Userinfo);
                }
                m_buffer.clear();
            } else if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (m_at_sign_seen && m_buffer.empty())
                    return ParseError::MissingHost;
                m_pointer -= m_buffer.size() + 1;
                m_buffer.clear();
                m_state = State::Host;
            } else {
                auto ends = static_cast<unsigned char>(ENDS_AUTHORITY | (special ? BACKSLASH : 0));
                m_buffer.append(take_run([ends](int x) { return (RUN_ENDS[static_cast<std::size_t>(x)] & ends) == 0; }));
            }
            break;

        case State::Host:
            // A colon outside brackets ends the host; an empty host before ':' fails for every
            // scheme.
            if (c == ':' && !m_inside_brackets) {
                if (m_buffer.empty())
                    return ParseError::MissingHost;
                auto host = parse_host(m_buffer, special ? HostSyntax::Domain : HostSyntax::Opaque);
                if (!host)
                    return host.error();
                url.host = std::move(*host);
                m_buffer.clear();
                m_state = State::Port;
            } else if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                --m_pointer;
                if (special && m_buffer.empty())
                    return ParseError::MissingHost;
                auto host = parse_host(m_buffer, special ? HostSyntax::Domain : HostSyntax::Opaque);
                if (!host)
                    return host.error();
                url.host = std::move(*host);
                m_buffer.clear();
                m_state = State::PathStart;
            } else if (c == '[' || c == ']') {
                m_inside_brackets = c == '[';
                m_buffer.push_back(static_cast<char>(c));
            } else {
                auto ends = static_cast<unsigned char>(ENDS_HOST | (special ? BACKSLASH : 0));
                m_buffer.append(take_run([ends](int x) { return (RUN_ENDS[static_cast<std::size_t>(x)] & ends) == 0; }));
            }
            break;

        case State::Port:
            // "65536" fails on its last digit: 6553 * 10 + 6 is past 65535.
            if (is_ascii_digit(c)) {
                m_buffer.push_back(static_cast<char>(c));
                m_port_value = m_port_value * 10 + static_cast<std::uint32_t>(c - '0');
                // Whatever follows, a port past 65535 fails; stopping here also keeps the sum from wrapping.
                if (m_port_value > 65535)
                    return ParseError::InvalidPort;
            } else if (c == END_OF_INPUT || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (!m_buffer.empty()) {
                    auto default_for_scheme = default_port(url.scheme);
                    if (default_for_scheme && *default_for_scheme == m_port_value)
                        url.port.reset();
                    else
                        url.port = static_cast<std::uint16_t>(m_port_value);
                    m_buffer.clear();
                }
                m_state = State::PathStart;
                --m_pointer;
            } else {
                // Any other character, such as a letter, makes the port invalid.
                return ParseError::InvalidPort;
            }
            break;

        // A file URL always gets a host, empty unless set later; with a file base, input that is
        // not a slash inherits host, path and query as in Relative.
        case State::File:
            url.scheme = "file";
            special = true;
            url.host = std::string {};
            if (c == '/' || c == '\\') {
                m_state = State::FileSlash;
            } else if (base && base->scheme == "file") {
                url.host = base->host;
                url.path = base->path;
                url.query = base->query;
                if (c == '?') {
                    url.query = std::string {};
                    m_state = State::Query;
                } else if (c == '#') {
                    url.fragment = std::string {};
                    m_state = State::Fragment;
                } else if (c != END_OF_INPUT) {
                    url.query.reset();
                    // Input starting with a drive letter, e.g. "C:/x", replaces the base path
                    // outright instead of resolving against it.
                    if (!starts_with_windows_drive_letter(rest_from_pointer()))
                        shorten_path(url);
                    else
                        url.path.clear();
                    m_state = State::Path;
                    --m_pointer;
                }
            } else {
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                m_state = State::FileHost;
            } else {
                if (base && base->scheme == "file") {
                    url.host = base->host;
                    if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base->path.empty()
                        && is_normalized_windows_drive_letter(base->path[0]))
                        url.path.push_back(base->path[0]);
                }
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::FileHost:
            // Characters are gathered one at a time here rather than in runs, until a slash,
            // backslash, '?', '#' or the end.
            if (c == END_OF_INPUT || c == '/' || c == '\\' || c == '?' || c == '#') {
                --m_pointer;
                if (is_windows_drive_letter(m_buffer)) {
                    // A drive letter is a path, not a host; the buffer carries over into the path.
                    m_state = State::Path;
                } else if (m_buffer.empty()) {
                    url.host = std::string {};
                    m_state = State::PathStart;
                } else {
                    auto host = parse_host(m_buffer, HostSyntax::Domain);
                    if (!host)
                        return host.error();
                    if (*host == "localhost")
                        host->clear();
                    url.host = std::move(*host);
                    m_buffer.clear();
                    m_state = State::PathStart;
                }
            } else {
                m_buffer.push_back(static_cast<char>(c));
            }
            break;

        case State::PathStart:
            // Special URLs always have a path: a leading slash or backslash is consumed, anything
            // else is re-read in Path.
            if (special) {
                m_state = State::Path;
                if (c != '/' && c != '\\')
                    --m_pointer;
            } else if (c == '?') {
                url.query = std::string {};
                m_state = State::Query;
            } else if (c == '#') {
                url.fragment = std::string {};
                m_state = State::Fragment;
            } else if (c != END_OF_INPUT) {
                m_state = State::Path;
                if (c != '/')
                    --m_pointer;
            }
            break;

        case State::Path:
            // A segment ends at a slash, a backslash for special URLs, '?', '#' or the end; the
            // buffer holds it already percent-encoded.
            if (c == END_OF_INPUT || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
                bool slash = c == '/' || (special && c == '\\');
                // ".." drops the last segment; when it ends the path it also leaves an empty
                // segment, so "/a/b/.." gives [a, ""].
                if (is_double_dot_segment(m_buffer)) {
                    shorten_path(url);
                    if (!slash)
                        url.path.emplace_back();
                } else if (is_single_dot_segment(m_buffer) && !slash) {
                    url.path.emplace_back();
                } else if (!is_single_dot_segment(m_buffer)) {
                    // A drive letter as the first segment of a file path is normalised: "C|"
                    // becomes "C:".
                    if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(m_buffer))
                        m_buffer[1] = ':';
                    // The first append reserves room for four segments, so short paths grow their
                    // vector once.
                    if (url.path.capacity() == 0)
                        url.path.reserve(4);
                    url.path.emplace_back(m_buffer);
                }
                m_buffer.clear();
                if (c == '?') {
                    url.query = std::string {};
                    m_state = State::Query;
                } else if (c == '#') {
                    url.fragment = std::string {};
                    m_state = State::Fragment;
                }
            } else {
                // The run stops at '/', '?', '#' and, for special URLs, '\\'; it is
                // percent-encoded with the path set as it is added.
                auto ends = static_cast<unsigned char>(ENDS_PATH | (special ? BACKSLASH : 0));
                append_percent_encoded(m_buffer, take_run([ends](int x) { return (RUN_ENDS[static_cast<std::size_t>(x)] & ends) == 0; }),
                    PercentEncodeSet::Path);
            }
            break;

        case State::OpaquePath:
            if (c == '?') {
                url.query = std::string {};
                m_state = State::Query;
            } else if (c == '#') {
                url.fragment = std::string {};
                m_state = State::Fragment;
            } else if (c == ' ') {
                // A space right before the query or fragment would be lost on re-parsing, so it is escaped.
                auto next = at(m_pointer + 1);
                url.path[0].append(next == '?' || next == '#' ? "%20" : " ");
            } else if (c != END_OF_INPUT) {
                // Spaces are kept out of runs, so each one reaches the branch above and is checked
                // against the character after it.
                append_percent_encoded(url.path[0], take_run([](int x) { return x != '?' && x != '#' && x != ' '; }), PercentEncodeSet::C0Control);
            }
            break;

        case State::Query:
            if (c == '#') {
                url.fragment = std::string {};
                m_state = State::Fragment;
            } else if (c != END_OF_INPUT) {
                // Everything up to '#' is taken in one run; special URLs encode with their own
                // query set.
                append_percent_encoded(*url.query, take_run([](int x) { return x != '#'; }), special ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query);
            }
            break;

        case State::Fragment:
            // The fragment runs to the end of input, so a single run takes all of it.
            if (c != END_OF_INPUT)
                append_percent_encoded(*url.fragment, take_run([](int) { return true; }), PercentEncodeSet::Fragment);
            break;
        }

        // Stops once the end-of-input position has been handled; size_t(-1) is excluded because it
        // must first wrap to 0 at the increment.
        if (m_pointer != static_cast<std::size_t>(-1) && m_pointer >= m_input.size())
            break;
    }
    return std::nullopt;
}

}

// Every enumerator returns inside the switch; the final return covers a value outside the
// enumeration.
std::string_view to_text(ParseError error)
{
    switch (error) {
    case ParseError::InvalidUrl:
        return "invalid URL";
    case ParseError::RelativeUrlWithoutBase:
        return "relative URL without a base";
    case ParseError::MissingHost:
        return "empty host";
    case ParseError::InvalidHostCharacter:
        return "invalid character in host";
    case ParseError::InvalidDomainCharacter:
        return "invalid domain character";
    case ParseError::IdnaError:
        return "invalid international domain name";
    case ParseError::InvalidIpv4Address:
        return "invalid IPv4 address";
    case ParseError::InvalidIpv6Address:
        return "invalid IPv6 address";
    case ParseError::InvalidPort:
        return "invalid port number";
    }
    return "invalid URL";
}

base::Result<Url, ParseError> basic_url_parse(std::string_view input, Url const* base)
{
    while (!input.empty() && is_c0_control_or_space(input.front()))
        input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back()))
        input.remove_suffix(1);

    // One pass, eight bytes at a time, finds both rare cases: a tab or line break, a non-ASCII byte.
    constexpr std::uint64_t ONES = 0x0101010101010101;
    // ORing every byte together and then testing each byte's top bit finds any byte of 0x80 or
    // above.
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;
    // XOR turns each byte equal to byte into zero, and (x - ONES) & ~x sets a high bit when some
    // byte is zero; stray borrow bits can appear only when a true zero exists, so the any-match
    // answer is exact.
    auto has_byte = [](std::uint64_t word, unsigned char byte) {
        std::uint64_t x = word ^ (ONES * byte);
        return (x - ONES) & ~x & HIGH_BITS;
    };
    std::uint64_t any_high = 0;
    std::uint64_t any_tab_or_newline = 0;
    std::size_t index = 0;
    // Whole 8-byte words first, read with memcpy so their alignment does not matter; the tail loop
    // handles the last 0 to 7 bytes.
    for (; index + 8 <= input.size(); index += 8) {
        std::uint64_t word;
        std::memcpy(&word, input.data() + index, 8);
        any_high |= word;
        any_tab_or_newline |= has_byte(word, '\t') | has_byte(word, '\n') | has_byte(word, '\r');
    }
    for (; index < input.size(); ++index) {
        any_high |= static_cast<unsigned char>(input[index]);
        any_tab_or_newline |= is_ascii_tab_or_newline(input[index]);
    }
    bool has_tab_or_newline = any_tab_or_newline != 0;
    bool has_non_ascii = (any_high & HIGH_BITS) != 0;
    std::string cleaned;
    // Only when a tab or line break was seen is a copy made without them; otherwise input still
    // views the caller's text.
    if (has_tab_or_newline) {
        cleaned.reserve(input.size());
        std::copy_if(input.begin(), input.end(), std::back_inserter(cleaned), [](char c) { return !is_ascii_tab_or_newline(c); });
        input = cleaned;
    }
    // The parser works on scalar values; ill-formed UTF-8 becomes U+FFFD first.
    if (has_non_ascii && !base::is_valid_utf8(input)) {
        cleaned = base::replace_invalid_utf8(input);
        input = cleaned;
    }
    // The record is parsed in place inside the result, so a parsed URL is never moved on its way out.
    base::Result<Url, ParseError> result { Url {} };
    // Any error replaces the half-filled URL with the error value.
    if (auto error = Parser(input, base, result.value()).run())
        result = base::err(*error);
    return result;
}

std::optional<Url> parse(std::string_view input, Url const* base)
{
    // Drops the error reason for callers that only need to know whether parsing worked.
    auto result = basic_url_parse(input, base);
    if (!result)
        return std::nullopt;
    return std::move(result).value();
}

}
