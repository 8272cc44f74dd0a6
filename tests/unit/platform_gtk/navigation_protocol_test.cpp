#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gtk/web_extension/navigation_protocol.h"

namespace {

using platform::gtk::web_extension::PagePolicies;
using platform::gtk::web_extension::PagePolicy;
using platform::gtk::web_extension::policies_from_variant;
using platform::gtk::web_extension::policies_to_variant;
using platform::gtk::web_extension::policy_for_next_page;
using platform::gtk::web_extension::policy_for_page;
using platform::gtk::web_extension::NEXT_PAGE;
using platform::gtk::web_extension::Refusal;
using platform::gtk::web_extension::refusal_from_variant;
using platform::gtk::web_extension::refusal_to_variant;

// The web process judges with exactly what the program sent: a lost field there would admit or refuse
// the wrong addresses.
TEST(NavigationProtocol, page_policies_arrive_as_they_were_sent)
{
    PagePolicies sent;
    sent[1] = PagePolicy { true, { url::parse("https://corp.example:8443"), context::DevelopmentAddress { "127.0.0.1", 8899 } } };
    sent[2] = PagePolicy { true, { std::nullopt, context::DevelopmentAddress { "", std::nullopt } } };
    sent[3] = PagePolicy { true, {} };
    // The largest identifier survives too.
    sent[UINT64_MAX] = PagePolicy { false, {} };
    auto* variant = g_variant_ref_sink(policies_to_variant(sent));
    auto received = policies_from_variant(variant);
    g_variant_unref(variant);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(*received, sent);
}

TEST(NavigationProtocol, anything_but_a_table_is_no_table)
{
    EXPECT_FALSE(policies_from_variant(nullptr).has_value());
    auto* other = g_variant_ref_sink(g_variant_new("a(sb)", nullptr));
    EXPECT_FALSE(policies_from_variant(other).has_value());
    g_variant_unref(other);
}

// A server origin that does not parse leaves its page out, so that page refuses every top-level request.
TEST(NavigationProtocol, a_page_whose_server_does_not_parse_is_left_out)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(tbsbsbq)"));
    g_variant_builder_add(&builder, "(tbsbsbq)", guint64 { 7 }, TRUE, "https://exa mple.com", FALSE, "", FALSE, guint16 { 0 });
    auto* variant = g_variant_ref_sink(g_variant_builder_end(&builder));
    auto received = policies_from_variant(variant);
    g_variant_unref(variant);
    ASSERT_TRUE(received.has_value());
    EXPECT_TRUE(received->empty());
}

// A page that WebKit moved to a new web process is judged as the navigating views' page, the main
// window's policy first; with no view navigating, a page nobody knows has no policy and every main-frame
// request of it is refused.
TEST(NavigationProtocol, a_page_nobody_knows_is_judged_only_while_a_view_navigates)
{
    PagePolicy const main { true, { url::parse("https://corp.example"), std::nullopt } };
    PagePolicy const preview { false, {} };
    PagePolicies policies { { 1, main }, { 2, preview } };
    EXPECT_EQ(policy_for_page(policies, 1), &policies.at(1));
    EXPECT_EQ(policy_for_page(policies, 2), &policies.at(2));
    EXPECT_EQ(policy_for_page(policies, 3), nullptr);

    EXPECT_FALSE(policy_for_next_page(std::vector<PagePolicy> {}).has_value());
    EXPECT_EQ(policy_for_next_page(std::vector { preview }), preview);
    EXPECT_EQ(policy_for_next_page(std::vector { preview, main }), main);
    EXPECT_EQ(policy_for_next_page(std::vector { main, preview }), main);

    policies[NEXT_PAGE] = main;
    EXPECT_EQ(policy_for_page(policies, 3), &policies.at(NEXT_PAGE));
    EXPECT_EQ(policy_for_page(policies, 2), &policies.at(2));
}

// The view carries out what the web process said of an address: a refusal must arrive with its verdict
// and address exactly as sent, odd bytes of the address included.
TEST(NavigationProtocol, refusals_arrive_as_they_were_sent)
{
    Refusal const sent[] {
        { 7, context::NavigationVerdict::HandToDesktop, "https://elsewhere.example/a?b=c#d" },
        { UINT64_MAX, context::NavigationVerdict::Refuse, "blob:http://127.0.0.1:8898/0b1c" },
        { 1, context::NavigationVerdict::Refuse, "" },
        { 2, context::NavigationVerdict::HandToDesktop, "http://\xed\x95\x9c.example/%00?\t" },
    };
    for (auto const& refusal : sent) {
        SCOPED_TRACE(refusal.address);
        auto* variant = g_variant_ref_sink(refusal_to_variant(refusal));
        auto received = refusal_from_variant(variant);
        g_variant_unref(variant);
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(*received, refusal);
    }
}

// Nothing but a refusal reads as one: no other shape, and no verdict that would load the address or
// that the protocol does not name. A Load given to the encoder still goes as a plain refusal.
TEST(NavigationProtocol, only_a_refusal_reads_as_one)
{
    EXPECT_FALSE(refusal_from_variant(nullptr).has_value());
    GVariant* const others[] {
        g_variant_new("(tbs)", guint64 { 1 }, TRUE, "https://elsewhere.example/"),
        g_variant_new("(ts)", guint64 { 1 }, "https://elsewhere.example/"),
        g_variant_new("(tysb)", guint64 { 1 }, guchar { 2 }, "https://elsewhere.example/", TRUE),
    };
    for (auto* other : others) {
        g_variant_ref_sink(other);
        EXPECT_FALSE(refusal_from_variant(other).has_value()) << g_variant_get_type_string(other);
        g_variant_unref(other);
    }
    for (guchar verdict : { guchar { 0 }, guchar { 3 }, guchar { 255 } }) {
        SCOPED_TRACE(int { verdict });
        auto* unknown = g_variant_ref_sink(g_variant_new("(tys)", guint64 { 1 }, verdict, "https://elsewhere.example/"));
        EXPECT_FALSE(refusal_from_variant(unknown).has_value());
        g_variant_unref(unknown);
    }
    auto* load = g_variant_ref_sink(refusal_to_variant(Refusal { 1, context::NavigationVerdict::Load, "https://elsewhere.example/" }));
    auto received = refusal_from_variant(load);
    g_variant_unref(load);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->verdict, context::NavigationVerdict::Refuse);
}

}
