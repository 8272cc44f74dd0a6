// Feeds arbitrary bytes to the readers of what the update check fetches or is configured with: the
// manifest, a version text and the updater settings. Besides crashes and sanitizer reports it stops on a
// version order that is not an order, and on a manifest read as offering a version it does not hold.

#include <array>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "update/manifest.h"
#include "update/semver.h"

namespace {

void fail(char const* what, std::string_view input)
{
    std::fprintf(stderr, "%s\n  input: \"%.*s\"\n", what, static_cast<int>(input.size()), input.data());
    std::abort();
}

std::strong_ordering reversed(std::strong_ordering order)
{
    if (order == std::strong_ordering::less)
        return std::strong_ordering::greater;
    if (order == std::strong_ordering::greater)
        return std::strong_ordering::less;
    return order;
}

void check_version(std::string_view input)
{
    static std::array<update::SemanticVersion, 6> const others = [] {
        std::array<update::SemanticVersion, 6> versions;
        std::array<char const*, 6> const texts { "0.1.8", "0.1.9-rc.1", "0.1.9", "1.0.0-alpha.beta", "1.0.0+build.7", "18446744073709551615.0.0" };
        for (std::size_t i = 0; i < texts.size(); ++i)
            versions[i] = update::parse_semantic_version(texts[i]).value();
        return versions;
    }();
    auto version = update::parse_semantic_version(input);
    if (!version)
        return;
    if (update::compare_semantic_versions(*version, *version) != std::strong_ordering::equal)
        fail("a version does not equal itself", input);
    for (auto const& other : others) {
        if (update::compare_semantic_versions(*version, other) != reversed(update::compare_semantic_versions(other, *version)))
            fail("the version order is not antisymmetric", input);
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    check_version(input);

    if (auto manifest = update::parse_update_manifest(input)) {
        auto again = update::parse_semantic_version(manifest->version_text);
        if (!again || *again != manifest->version)
            fail("the manifest's version is not the version its text reads as", input);
        if (!update::starts_with_https(manifest->url))
            fail("the manifest offers a package that is not at an https address", input);
        (void)update::offers_update(*manifest, update::parse_semantic_version("0.1.8").value());
        (void)update::check_release_comment(*manifest, "tenru-desktop");
    }

    auto settings = nlohmann::json::parse(input, nullptr, false);
    if (!settings.is_discarded()) {
        if (auto read = update::read_updater_settings(settings); read && !update::starts_with_https(read->endpoint))
            fail("the updater settings name an endpoint that is not https", input);
    }
    return 0;
}
