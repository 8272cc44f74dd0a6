#include "platform/gtk/navigation_guard.h"

#include "platform/gtk/uri_request.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/web_extension/navigation_protocol.h"
#include "platform/gtk/gtk_app_base.h"
#include "platform/page_rules.h"
#include "url/url.h"

namespace platform::gtk {

namespace {

using context::NavigationVerdict;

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

UserGesture gesture_of(WebKitNavigationAction* action)
{
    return webkit_navigation_action_is_user_gesture(action) ? UserGesture::Yes : UserGesture::No;
}

}

NavigationGuard::NavigationGuard(GtkAppBase& app, WebKitWebView* web_view, NavigationPolicy policy, NavigationInputsSource inputs)
    : m_app(app)
    , m_web_view(web_view)
    , m_page_id(webkit_web_view_get_page_id(web_view))
    , m_policy(std::move(policy))
    , m_inputs(std::move(inputs))
{
    if (is_policed()) {
        // A page restored from the back/forward cache comes back without a request or a response, so
        // nothing would judge it; without the cache a step back is a load like any other.
        webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(web_view), FALSE);
    }
    // The web process learns how to judge this page before the page's first load is asked for.
    (void)current_inputs();
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(web_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(web_view, "user-message-received", G_CALLBACK(on_user_message_received), this);
    g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(web_view, "notify::page-id", G_CALLBACK(on_page_id_changed), this);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), this);
}

NavigationGuard::~NavigationGuard()
{
    g_signal_handlers_disconnect_by_data(m_web_view, this);
    if (auto* context = WebContext::from(webkit_web_view_get_context(m_web_view)))
        context->forget_page(m_page_id);
}

context::NavigationInputs NavigationGuard::current_inputs()
{
    context::NavigationInputs inputs;
    if (is_policed())
        inputs = m_inputs();
    auto* context = WebContext::from(webkit_web_view_get_context(m_web_view));
    if (!context)
        return inputs;
    // A page that WebKit gave another identifier (in a web process of its own) is known by that one
    // from now on; until the program has sent it, that page's requests are refused.
    auto page_id = webkit_web_view_get_page_id(m_web_view);
    if (page_id != m_page_id) {
        context->forget_page(m_page_id);
        m_page_id = page_id;
    }
    // The table of the web context sends nothing when the page's entry is unchanged.
    context->set_page_policy(m_page_id, { is_policed(), inputs });
    return inputs;
}

void NavigationGuard::on_page_id_changed(GObject*, GParamSpec*, gpointer data)
{
    (void)static_cast<NavigationGuard*>(data)->current_inputs();
}

void NavigationGuard::set_navigating(bool navigating)
{
    m_navigating = navigating;
    (void)current_inputs();
    if (auto* context = WebContext::from(webkit_web_view_get_context(m_web_view)))
        context->set_navigating(m_page_id, navigating);
}

// Once a document is committed, its page is known by the identifier it has now, wherever WebKit put it.
void NavigationGuard::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<NavigationGuard*>(data)->set_navigating(false);
}

bool NavigationGuard::is_own_page(std::uint64_t page_id, WebKitWebView* web_view) const
{
    if (page_id == webkit_web_view_get_page_id(web_view))
        return true;
    // While it navigates, WebKit may be moving the page to a new web process under an identifier that
    // the view does not show yet; that one is no page of another web view of the program.
    auto* context = WebContext::from(webkit_web_view_get_context(web_view));
    return m_navigating && page_id != web_extension::NEXT_PAGE && context && !context->knows_page(page_id);
}

NavigationVerdict NavigationGuard::decide(std::string const& uri) const
{
    // An address our parser cannot read is refused, and means nothing to the desktop either.
    auto url = url::parse(uri);
    return url ? m_policy(*url) : NavigationVerdict::Refuse;
}

// New windows never open a web view of ours: the address goes the way of a refused one, to the
// desktop when it may have it with the gesture of the action, else nowhere.
void NavigationGuard::hand_to_opener(WebKitNavigationAction* action)
{
    (void)carry_out(NavigationVerdict::HandToDesktop, request_uri(webkit_navigation_action_get_request(action)), gesture_of(action));
}

bool NavigationGuard::carry_out(NavigationVerdict verdict, std::string const& uri, UserGesture gesture)
{
    switch (verdict) {
    case NavigationVerdict::Load:
        return true;
    case NavigationVerdict::Refuse:
        return false;
    case NavigationVerdict::HandToDesktop:
        // The window keeps its page; the desktop's handler gets the address instead, if it may have it
        // at all, whoever gave the verdict. Its outcome does not matter: the desktop may have no handler.
        if (context::may_hand_to_desktop(uri, gesture))
            (void)m_app.opener().open_url(uri);
        return false;
    }
    return false;
}

gboolean NavigationGuard::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto& self = *static_cast<NavigationGuard*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto uri = request_uri(webkit_navigation_action_get_request(action));
        if (asks_for_new_tab(action)) {
            self.hand_to_opener(action);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // Until its next document is committed, a page that WebKit moves to a new web process is judged
        // there as this one, with the inputs of now.
        self.set_navigating(true);
        if (!self.is_policed())
            return FALSE;
        // WebKit asks here for frames of every depth alike and does not say which frame a navigation is
        // for, so the top level cannot be judged here: a refusal would keep frames of other origins
        // from loading. The web process judges the main frame's requests instead, with the inputs it
        // is given now, before WebKit is answered. Addresses the web view does not load itself (mail,
        // phone, other programs' schemes) never make a request, so this is the one moment to ask about
        // them; only one that a person asked for may reach the desktop, so a frame cannot start a
        // program on its own.
        switch (step_for_navigation_request(uri, gesture_of(action))) {
        case NavigationRequestStep::Load:
            return FALSE;
        case NavigationRequestStep::AskPolicy:
            if (self.carry_out(self.decide(uri), uri, gesture_of(action)))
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
        self.hand_to_opener(action);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        auto* response = webkit_response_policy_decision_get_response(response_decision);
        // Nothing of a new top-level document is shown before this answer, and here WebKit does say
        // which frame it is for. A document that came without a request the extension could judge (a
        // blob or data address) or without the extension at all is judged here, and kept from the top
        // level when the rule refuses it. Nobody's gesture is known here: only a web address may still
        // go to the desktop.
        if (self.is_policed() && webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
            char const* response_uri = response ? webkit_uri_response_get_uri(response) : nullptr;
            std::string uri = response_uri ? response_uri : "";
            if (!self.carry_out(self.decide(uri), uri, UserGesture::No)) {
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

// The extension judged a main-frame request of this web view's page, sent it nowhere and tells its
// verdict; the page on screen stays. The verdict is carried out as it came, once, since the extension
// tells each refused request once. Nobody's gesture is known here, so only a web address may go to the
// desktop: a message, whatever it says, hands over nothing that the desktop may not have.
gboolean NavigationGuard::on_user_message_received(WebKitWebView* web_view, WebKitUserMessage* message, gpointer data)
{
    if (g_strcmp0(webkit_user_message_get_name(message), web_extension::REFUSAL_MESSAGE) != 0)
        return FALSE;
    auto& self = *static_cast<NavigationGuard*>(data);
    auto refusal = web_extension::refusal_from_variant(webkit_user_message_get_parameters(message));
    // WebKit gives a view only the messages of its own page; one that names another page, or comes for
    // a view without a policy, is no refusal of this view's and changes nothing.
    if (!refusal || !self.is_policed() || !self.is_own_page(refusal->page_id, web_view))
        return TRUE;
    (void)self.carry_out(refusal->verdict, refusal->address, UserGesture::No);
    return TRUE;
}

// A refused request was sent to the address that names nothing; its verdict came in its own message.
// The page on screen stays, with no error page over it.
gboolean NavigationGuard::on_load_failed(WebKitWebView*, WebKitLoadEvent, char const* failing_uri, GError*, gpointer)
{
    return g_strcmp0(failing_uri, web_extension::REFUSED_REQUEST_ADDRESS) == 0;
}

GtkWidget* NavigationGuard::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    auto& self = *static_cast<NavigationGuard*>(data);
    self.hand_to_opener(action);
    return nullptr;
}

}
