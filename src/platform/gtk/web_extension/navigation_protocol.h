#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <glib.h>

#include "context/navigation_rule.h"
#include "url/url.h"

// What the program tells its web-process extension about the top level of its pages, and how the
// extension tells it back which address it kept from being requested.
namespace platform::gtk::web_extension {

// How one web page's top level is judged: by the address rule with these inputs, or not at all.
struct PagePolicy {
    bool policed { false };
    context::NavigationInputs inputs;
    bool operator==(PagePolicy const&) const = default;
};

// Every web page of the program by its page identifier, which a page keeps when WebKit moves it to
// another web process. A page that is missing is one whose policy has not arrived.
using PagePolicies = std::unordered_map<std::uint64_t, PagePolicy>;

// A user message of this name carries the whole table; a new web process starts with it as its
// initialisation data. One entry: page id, policed, server origin ("" for none), development mode,
// development host, whether the development address has a port, that port.
inline constexpr char const POLICIES_MESSAGE[] = "tenru-page-policies";
inline constexpr char const POLICIES_TYPE[] = "a(tbsbsbq)";

[[nodiscard]] inline GVariant* policies_to_variant(PagePolicies const& policies)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE(POLICIES_TYPE));
    for (auto const& [page_id, policy] : policies) {
        auto const& inputs = policy.inputs;
        auto server = inputs.server ? inputs.server->serialize() : std::string {};
        auto const& development = inputs.development;
        g_variant_builder_add(&builder, "(tbsbsbq)", static_cast<guint64>(page_id), policy.policed, server.c_str(),
            development.has_value(), development ? development->host.c_str() : "",
            development && development->port.has_value(), static_cast<guint16>(development && development->port ? *development->port : 0));
    }
    return g_variant_builder_end(&builder);
}

// The table a variant carries; absent when it is not one. An entry whose server origin does not parse
// is left out, so that page refuses every top-level request.
[[nodiscard]] inline std::optional<PagePolicies> policies_from_variant(GVariant* variant)
{
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE(POLICIES_TYPE)))
        return std::nullopt;
    PagePolicies policies;
    GVariantIter iter;
    g_variant_iter_init(&iter, variant);
    guint64 page_id = 0;
    gboolean policed = FALSE;
    char const* server = nullptr;
    gboolean has_development = FALSE;
    char const* development_host = nullptr;
    gboolean has_development_port = FALSE;
    guint16 development_port = 0;
    while (g_variant_iter_next(&iter, "(tb&sb&sbq)", &page_id, &policed, &server, &has_development, &development_host,
        &has_development_port, &development_port)) {
        PagePolicy policy;
        policy.policed = policed;
        if (*server) {
            policy.inputs.server = url::parse(server);
            if (!policy.inputs.server)
                continue;
        }
        if (has_development) {
            policy.inputs.development = context::DevelopmentAddress { development_host, std::nullopt };
            if (has_development_port)
                policy.inputs.development->port = development_port;
        }
        policies[page_id] = std::move(policy);
    }
    return policies;
}

// A refused request of the main frame is sent to this scheme instead, with the refused address after
// it: no server, no handler, so its load fails at once and the page on screen stays, and the program
// learns which address it was. (A request cancelled outright would load an empty page instead.)
inline constexpr std::string_view REFUSED_REQUEST_PREFIX = "tenru-refused:";

// The refused address that such a request names.
[[nodiscard]] inline std::optional<std::string> refused_request_target(std::string_view uri)
{
    if (!uri.starts_with(REFUSED_REQUEST_PREFIX))
        return std::nullopt;
    return std::string(uri.substr(REFUSED_REQUEST_PREFIX.size()));
}

// The folder of the extension beside the program in the build tree, and relative to the program's
// folder once installed.
inline constexpr char const BUILD_TREE_FOLDER[] = "web-extensions";
inline constexpr char const INSTALLED_FOLDER[] = "../lib/tenru-desktop/web-extensions";

}
