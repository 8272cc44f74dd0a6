// Feeds arbitrary bytes to the URL parser and the pattern compiler. Besides crashes and sanitizer
// reports it stops on a serialisation that does not read back as itself.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/label_glob.h"
#include "url/pattern.h"
#include "url/url.h"

namespace {

// Prints the failing check, the input and the two compared texts (the second is empty where only
// one matters), then aborts so that the fuzzer keeps the input as a crash.
void fail(char const* what, std::string_view input, std::string_view first, std::string_view second)
{
    std::fprintf(stderr, "%s\n  input:  \"%.*s\"\n  first:  \"%.*s\"\n  second: \"%.*s\"\n", what, static_cast<int>(input.size()), input.data(),
        static_cast<int>(first.size()), first.data(), static_cast<int>(second.size()), second.data());
    std::abort();
}

// Parses the input against base, or alone when base is nullptr, and requires its serialisation to
// be a fixed point: the text parses with no base, serialises to the same text and compares equal
// to the first record. Inputs that do not parse are skipped.
void check_round_trip(std::string_view input, url::Url const* base)
{
    auto parsed = url::basic_url_parse(input, base);
    if (!parsed)
        return;
    auto href = parsed->serialize();
    // Parsed with no base, so the href must stand on its own as an absolute URL.
    auto again = url::parse(href);
    if (!again)
        fail("serialisation does not parse", input, href, "");
    if (again->serialize() != href)
        fail("serialisation reads back differently", input, href, again->serialize());
    if (*again != *parsed)
        fail("serialisation reads back as another record", input, href, again->serialize());
    // The getters and the origin must cope with whatever the parser produced.
    (void)parsed->serialize_origin();
    (void)parsed->host_and_port();
    (void)parsed->last_path_segment();
    (void)parsed->port_or_default();
    // set_port works on a copy so that the record used by the grant check below stays as parsed;
    // the first eight input bytes serve as an arbitrary port text, and its result is ignored.
    url::Url copy = *parsed;
    (void)copy.set_port(input.substr(0, 8));

    // A grant made from this URL's origin, with its host escaped, must admit the URL itself.
    if (parsed->serialize_origin() != "null" && parsed->scheme != "blob") {
        // Escaping the host keeps pattern characters in it literal; a port is appended only when
        // the record holds one, so a default port that the parser left out stays out.
        std::string origin = parsed->scheme + "://" + url::escape_pattern_string(parsed->host_text());
        if (parsed->port)
            origin += ":" + std::to_string(*parsed->port);
        for (auto const& grant : { origin, origin + "/*" }) {
            auto pattern = url::UrlPattern::compile_origin(grant);
            if (!pattern)
                fail("origin pattern does not compile", input, grant, pattern.error());
            if (!pattern->matches(*parsed))
                fail("origin pattern does not match its own URL", input, grant, href);
        }
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);

    // Built once for the whole run: a special URL with credentials, port, query and fragment, a
    // file URL with a drive letter, a non-special hierarchical URL and an opaque-path URL.
    static url::Url const bases[] = {
        url::parse("https://user:pw@example.com:8080/a/b/c?q#f").value(),
        url::parse("file:///C:/dir/file").value(),
        url::parse("non-special://host/x/y").value(),
        url::parse("about:blank").value(),
    };
    check_round_trip(input, nullptr);
    for (auto const& base : bases)
        check_round_trip(input, &base);

    // The whole input is also compiled as a pattern, an origin pattern and a label glob; these
    // only have to not crash, and what they match is ignored.
    auto pattern = url::UrlPattern::compile(input);
    auto origin_pattern = url::UrlPattern::compile_origin(input);
    if (auto parsed = url::parse(input)) {
        if (pattern)
            (void)pattern->matches(*parsed);
        if (origin_pattern)
            (void)origin_pattern->matches(*parsed);
    }
    if (auto glob = url::LabelGlob::compile(input))
        (void)glob->matches("main");
    return 0;
}
