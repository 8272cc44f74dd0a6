#pragma once

#include <cstdint>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "context/navigation_rule.h"
#include "platform/window.h"

namespace platform::gtk {

class GtkAppBase;

// The navigation of one web view: its policy decisions (navigations, new windows, responses), the
// requests its web-process extension refused, and the inputs that extension judges its top level with,
// there and in whatever web process WebKit moves the page to while it navigates. Every top-level
// verdict is the address rule's, given once where the address is known, and carried out here: load,
// drop, or hand to the opener, once per refusal. Without a policy the web view's pages are never
// judged.
class NavigationGuard {
public:
    // Main thread, before the web view's first load.
    NavigationGuard(GtkAppBase&, WebKitWebView*, NavigationPolicy, NavigationInputsSource);
    NavigationGuard(NavigationGuard const&) = delete;
    NavigationGuard& operator=(NavigationGuard const&) = delete;
    // Main thread, while the web view still lives.
    ~NavigationGuard();

private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean on_user_message_received(WebKitWebView*, WebKitUserMessage*, gpointer);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char const*, GError*, gpointer);
    static void on_page_id_changed(GObject*, GParamSpec*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);

    [[nodiscard]] bool is_policed() const { return m_policy && m_inputs; }
    // The inputs as they are now (none without a policy); the web processes are given them first
    // when they changed since they were last given them.
    [[nodiscard]] context::NavigationInputs current_inputs();
    // Tells the web context whether this web view is between a navigation and its next document.
    void set_navigating(bool);
    // The policy's verdict on a top-level address as the web view writes it; one that does not parse is
    // refused.
    [[nodiscard]] context::NavigationVerdict decide(std::string const& uri) const;
    // Carries a verdict on an address out: whether it loads; a refused address goes to the opener when
    // the verdict says so and may_hand_to_desktop lets it, with the gesture known of.
    [[nodiscard]] bool carry_out(context::NavigationVerdict, std::string const& uri, context::UserGesture);
    // A request for a new window or tab, carried out as a hand to the desktop.
    void hand_to_opener(WebKitNavigationAction*);
    // Whether a page identifier the web process names is this web view's page.
    [[nodiscard]] bool is_own_page(std::uint64_t page_id, WebKitWebView*) const;

    GtkAppBase& m_app;
    WebKitWebView* m_web_view { nullptr };
    std::uint64_t m_page_id { 0 };
    bool m_navigating { false };
    NavigationPolicy m_policy;
    NavigationInputsSource m_inputs;
};

}
