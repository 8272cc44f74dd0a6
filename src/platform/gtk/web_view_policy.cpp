#include "platform/gtk/gtk_app.h"
#include "platform/gtk/gtk_window.h"
#include "platform/page_rules.h"

// The web view's navigation signals: the top-level policy, requests for new windows and tabs.
namespace platform::gtk {

namespace {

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
// judged here, as soon as the main frame starts (or is redirected to) a load. A refused load is
// stopped before anything of it is shown, and reaches the opener even when its server never answers.
void GtkWindowImpl::on_load_changed_for_policy(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto& self = *static_cast<GtkWindowImpl*>(data);
    if (!self.m_settings.on_navigation)
        return;
    if (event == WEBKIT_LOAD_COMMITTED) {
        self.m_refused_uri.clear();
        return;
    }
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED)
        return;
    char const* uri = webkit_web_view_get_uri(view);
    if (!uri || !is_loaded_in_web_view(uri))
        return;
    if (!allows_navigation(self.m_settings.on_navigation, uri)) {
        self.m_refused_uri = uri;
        webkit_web_view_stop_loading(view);
    }
}

GtkWidget* GtkWindowImpl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    auto& self = *static_cast<GtkWindowImpl*>(data);
    hand_to_opener(self.m_app, request_uri(webkit_navigation_action_get_request(action)));
    return nullptr;
}

}
