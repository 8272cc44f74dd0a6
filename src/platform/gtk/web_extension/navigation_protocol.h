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
// extension tells the view which address it kept from being requested.
namespace platform::gtk::web_extension {

// How one web page's top level is judged: by the address rule with these inputs, or not at all.
struct PagePolicy {
    bool policed { false };
    context::NavigationInputs inputs;
    bool operator==(PagePolicy const&) const = default;
};

// Every web page of the program by its page identifier. A page that is missing is one whose policy has
// not arrived.
using PagePolicies = std::unordered_map<std::uint64_t, PagePolicy>;

// WebKit may move a page to a new web process under a new identifier while it navigates (a response
// with a Cross-Origin-Opener-Policy does so), and the program learns that identifier only when the
// page's new document is committed, after its first request was sent. WebKit gives no page identifier
// 0, so the table's entry under it is the policy for such a page: present only while a web view of the
// program is navigating, and the main window's policy whenever it is one of them.
inline constexpr std::uint64_t NEXT_PAGE = 0;

// The policy that judges a page's top level: its own, else the one for a page that WebKit is moving;
// none at all (every main-frame request refused) when neither is there.
[[nodiscard]] inline PagePolicy const* policy_for_page(PagePolicies const& policies, std::uint64_t page_id)
{
    if (auto found = policies.find(page_id); found != policies.end())
        return &found->second;
    if (auto next = policies.find(NEXT_PAGE); next != policies.end())
        return &next->second;
    return nullptr;
}

// Of the policies of the web views that are navigating now, the one for a page that WebKit is moving:
// a policed one before one that is not, since the page may be any of theirs. None when no view is
// navigating.
template<typename Policies>
[[nodiscard]] std::optional<PagePolicy> policy_for_next_page(Policies const& navigating)
{
    std::optional<PagePolicy> chosen;
    for (PagePolicy const& policy : navigating) {
        if (!chosen || (policy.policed && !chosen->policed))
            chosen = policy;
    }
    return chosen;
}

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

// A refused main-frame request is sent nowhere, and the web process tells the view of its page which
// address it refused and what the rule said of it, in a user message of this name: page id, verdict,
// address.
inline constexpr char const REFUSAL_MESSAGE[] = "tenru-navigation-refused";
inline constexpr char const REFUSAL_TYPE[] = "(tys)";

struct Refusal {
    std::uint64_t page_id { 0 };
    context::NavigationVerdict verdict { context::NavigationVerdict::Refuse };
    std::string address;
    bool operator==(Refusal const&) const = default;
};

namespace detail {
inline constexpr guchar REFUSE = 1;
inline constexpr guchar HAND_TO_DESKTOP = 2;
}

// A floating variant. Load is no refusal and is never sent; were it given, it would go as a plain
// refusal, the safe reading.
[[nodiscard]] inline GVariant* refusal_to_variant(Refusal const& refusal)
{
    auto verdict = refusal.verdict == context::NavigationVerdict::HandToDesktop ? detail::HAND_TO_DESKTOP : detail::REFUSE;
    return g_variant_new("(tys)", static_cast<guint64>(refusal.page_id), verdict, refusal.address.c_str());
}

// The refusal a variant carries; absent when it is not one, or names a verdict that is not a refusal.
[[nodiscard]] inline std::optional<Refusal> refusal_from_variant(GVariant* variant)
{
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE(REFUSAL_TYPE)))
        return std::nullopt;
    guint64 page_id = 0;
    guchar verdict = 0;
    char const* address = nullptr;
    g_variant_get(variant, "(ty&s)", &page_id, &verdict, &address);
    Refusal refusal { page_id, context::NavigationVerdict::Refuse, address };
    switch (verdict) {
    case detail::REFUSE:
        return refusal;
    case detail::HAND_TO_DESKTOP:
        refusal.verdict = context::NavigationVerdict::HandToDesktop;
        return refusal;
    default:
        return std::nullopt;
    }
}

// The request itself goes to this address instead, which names nothing: no server, no handler, so its
// load fails at once and the page on screen stays, with no error page over it. (A request cancelled
// outright in the web process replaces the page with an empty one.)
inline constexpr char const REFUSED_REQUEST_ADDRESS[] = "tenru-refused:";

// The folder of the extension beside the program in the build tree, and relative to the program's
// folder once installed.
inline constexpr char const BUILD_TREE_FOLDER[] = "web-extensions";
inline constexpr char const INSTALLED_FOLDER[] = "../lib/tenru-desktop/web-extensions";

}
