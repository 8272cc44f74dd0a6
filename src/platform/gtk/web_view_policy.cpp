#include "platform/gtk/gtk_window.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/window_host.h"
#include "platform/gtk/web_extension/verdict_protocol.h"
#include "platform/page_rules.h"

// The web view's navigation signals: the top-level policy, requests for new windows and tabs.
namespace platform::gtk {

namespace {

using web_extension::refused_request_target;

std::string request_uri(WebKitURIRequest* request)
{
    char const* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

// A primary-button link click with Ctrl or Shift asks for a new tab, unless Alt or a Command-like
// key is held too.
bool asks_for_new_tab(WebKitNavigationAction* action)
{
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
        return false;
    if (webkit_navigation_action_get_mouse_button(action) != GDK_BUTTON_PRIMARY)
        return false;
    auto modifiers = webkit_navigation_action_get_modifiers(action);
    if (modifiers & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK))
        return false;
    return (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
}

bool is_attachment(WebKitURIResponse* response)
{
    auto* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    char const* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    return disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

// New windows never open a web view of ours: web, mail and phone addresses go to the desktop.
void hand_to_opener(App& app, std::string const& uri)
{
    if (opens_outside(uri))
        (void)app.opener().open_url(uri); // best effort: the desktop may have no handler
}

}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto& self = *static_cast<GtkWindowImpl*>(data);
    auto const& on_navigation = self.m_settings.on_navigation;
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto uri = request_uri(webkit_navigation_action_get_request(action));
        if (asks_for_new_tab(action)) {
            hand_to_opener(self.m_app, uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (!on_navigation)
            return FALSE;
        // WebKit asks here for frames of every depth alike and does not say which frame a request is
        // for. Addresses the web view does not load itself (mail, phone, other programs' schemes)
        // never start a load, so this is the one moment to ask about them; only one that a person
        // asked for may reach the desktop, so a frame cannot start a program on its own.
        auto gesture = webkit_navigation_action_is_user_gesture(action) ? UserGesture::Yes : UserGesture::No;
        switch (step_for_navigation_request(uri, gesture)) {
        case NavigationRequestStep::Load:
            // If this is the top level's, a refusal must be known in the web process before the
            // request is made; its extension sees which frame loads what.
            if (auto const& verdict = self.m_settings.navigation_verdict) {
                if (auto* context = WebContext::from(webkit_web_view_get_context(self.m_web_view)))
                    context->announce_navigation_verdict(uri, !allows_navigation(verdict, uri));
            }
            return FALSE;
        case NavigationRequestStep::AskPolicy:
            if (allows_navigation(on_navigation, uri))
                return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case NavigationRequestStep::Drop:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        hand_to_opener(self.m_app, request_uri(webkit_navigation_action_get_request(action)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        auto* response = webkit_response_policy_decision_get_response(response_decision);
        if (on_navigation && webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
            char const* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
            // Refused when its load started: already handed to the opener, so only dropped here.
            if (uri && !self.m_refused_uri.empty() && self.m_refused_uri == uri) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            // The binding answer: nothing of the new page is committed before this decision.
            if (!allows_navigation(on_navigation, uri ? uri : "")) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        // WebKit's own choice would drop what it cannot show; a browser saves it instead.
        if (is_attachment(response) || !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
            webkit_policy_decision_download(decision);
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}

// WebKit asks its navigation policy for frames of every depth alike, so the top-level address is
// judged here, as soon as the main frame starts (or is redirected to) a load. The web view reports
// the new address only after the load has started, so it is judged when the address changes during
// the load. A refused load is stopped before anything of it is shown, and reaches the opener even
// when its server never answers; the web-process extension has kept its request from being sent.
void GtkWindowImpl::on_load_changed_for_policy(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto& self = *static_cast<GtkWindowImpl*>(data);
    if (!self.m_settings.on_navigation)
        return;
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        self.m_provisional = true;
        self.judge_provisional_uri();
        return;
    case WEBKIT_LOAD_REDIRECTED:
        self.judge_provisional_uri();
        return;
    case WEBKIT_LOAD_COMMITTED:
        self.m_refused_uri.clear();
        self.m_provisional = false;
        return;
    case WEBKIT_LOAD_FINISHED:
        self.m_provisional = false;
        return;
    }
}

void GtkWindowImpl::on_uri_changed_for_policy(GObject*, GParamSpec*, gpointer data)
{
    auto& self = *static_cast<GtkWindowImpl*>(data);
    // Only a load's address; a page that changes its own address in place is not judged again.
    if (self.m_settings.on_navigation && self.m_provisional)
        self.judge_provisional_uri();
}

void GtkWindowImpl::judge_provisional_uri()
{
    char const* current = webkit_web_view_get_uri(m_web_view);
    if (!current)
        return;
    std::string uri = current;
    // The extension sent the request nowhere and says which address it was; only an address that
    // was announced as refused is taken from it, and the policy is asked about it as about any other.
    if (auto refused = refused_request_target(uri)) {
        auto* context = WebContext::from(webkit_web_view_get_context(m_web_view));
        if (!context || !context->was_refused(*refused)) {
            webkit_web_view_stop_loading(m_web_view);
            return;
        }
        uri = std::move(*refused);
    }
    if (!is_loaded_in_web_view(uri) || m_refused_uri == uri)
        return;
    if (!allows_navigation(m_settings.on_navigation, uri)) {
        m_refused_uri = uri;
        webkit_web_view_stop_loading(m_web_view);
    }
}

// A refused load ends in a failure; the page on screen stays, with no error page over it.
gboolean GtkWindowImpl::on_load_failed_for_policy(WebKitWebView*, WebKitLoadEvent, char const* failing_uri, GError*, gpointer data)
{
    auto& self = *static_cast<GtkWindowImpl*>(data);
    if (!self.m_settings.on_navigation || !failing_uri)
        return FALSE;
    std::string_view failing(failing_uri);
    return refused_request_target(failing) || (!self.m_refused_uri.empty() && failing == self.m_refused_uri);
}

GtkWidget* GtkWindowImpl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    auto& self = *static_cast<GtkWindowImpl*>(data);
    hand_to_opener(self.m_app, request_uri(webkit_navigation_action_get_request(action)));
    return nullptr;
}

}
