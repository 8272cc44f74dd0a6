// The program's web-process extension: it keeps the main frame of a policed page from requesting an
// address that the top-level address rule refuses.
//
// Here, unlike in the program, the frame of a load is known: when the main frame starts a load, the
// page's address becomes the one it loads before its first request is sent, and each redirect of that
// request names the request it follows. So every main-frame main-resource request, redirects included,
// is judged on the spot by the same rule the shell applies, with the inputs the program sent for this
// page; frames inside an admitted page load as the page asks. A page that WebKit moved here from another
// web process, under an identifier the program does not know yet, is judged with the policy the program
// gave for such a page while its web views navigate. A refused request is sent nowhere, and so is every
// main-frame request of a page whose policy is unknown; the view of its page is told the verdict and the
// address, and carries the verdict out.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <webkit2/webkit-web-extension.h>

#include "context/navigation_rule.h"
#include "platform/gtk/web_extension/navigation_protocol.h"
#include "platform/gtk/web_extension/page_api.h"

namespace {

using platform::gtk::web_extension::PagePolicies;
using platform::gtk::web_extension::policies_from_variant;
using platform::gtk::web_extension::policy_for_page;
using platform::gtk::web_extension::POLICIES_MESSAGE;
using platform::gtk::web_extension::Refusal;
using platform::gtk::web_extension::REFUSAL_MESSAGE;
using platform::gtk::web_extension::refusal_to_variant;
using platform::gtk::web_extension::REFUSED_REQUEST_ADDRESS;

// The tables of this web process and the handlers that read them. Made once, when WebKit initialises
// the extension, and kept as long as the web process: WebKit never unloads an extension.
class RequestGuard {
public:
    RequestGuard(WebKitWebExtension* extension, GVariant* initial_policies)
    {
        take_policies(initial_policies);
        g_signal_connect(extension, "user-message-received", G_CALLBACK(on_user_message_received), this);
        g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), this);
    }
    RequestGuard(RequestGuard const&) = delete;
    RequestGuard& operator=(RequestGuard const&) = delete;

private:
    void take_policies(GVariant* variant)
    {
        // A message that is not a table changes nothing; the program only ever sends tables.
        if (auto table = policies_from_variant(variant))
            m_policies = std::move(*table);
    }

    static gboolean on_user_message_received(WebKitWebExtension*, WebKitUserMessage* message, gpointer data)
    {
        if (g_strcmp0(webkit_user_message_get_name(message), POLICIES_MESSAGE) != 0)
            return FALSE;
        static_cast<RequestGuard*>(data)->take_policies(webkit_user_message_get_parameters(message));
        return TRUE;
    }

    static void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer data)
    {
        g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), data);
    }

    [[nodiscard]] bool is_main_frame_request(WebKitWebPage* page, std::string_view uri, WebKitURIResponse* redirected_response) const
    {
        if (redirected_response) {
            auto known = m_main_requests.find(webkit_web_page_get_id(page));
            char const* from = webkit_uri_response_get_uri(redirected_response);
            return known != m_main_requests.end() && from && known->second == from;
        }
        char const* page_uri = webkit_web_page_get_uri(page);
        return page_uri && uri == page_uri;
    }

    [[nodiscard]] context::NavigationVerdict verdict_for(WebKitWebPage* page, std::string_view uri) const
    {
        auto const* policy = policy_for_page(m_policies, webkit_web_page_get_id(page));
        if (!policy)
            return context::NavigationVerdict::Refuse;
        if (!policy->policed)
            return context::NavigationVerdict::Load;
        return context::judge_top_level_address(uri, policy->inputs);
    }

    // The view carries the verdict out; the address was judged here, where its frame is known, and is
    // not judged again there.
    static void tell_view(WebKitWebPage* page, context::NavigationVerdict verdict, char const* uri)
    {
        auto* message = webkit_user_message_new(REFUSAL_MESSAGE, refusal_to_variant(Refusal { webkit_web_page_get_id(page), verdict, uri }));
        webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
    }

    static gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected_response, gpointer data)
    {
        auto& self = *static_cast<RequestGuard*>(data);
        char const* uri = webkit_uri_request_get_uri(request);
        if (!uri || !self.is_main_frame_request(page, uri, redirected_response))
            return FALSE;
        self.m_main_requests[webkit_web_page_get_id(page)] = uri;
        auto verdict = self.verdict_for(page, uri);
        if (verdict == context::NavigationVerdict::Load)
            return FALSE;
        tell_view(page, verdict, uri);
        webkit_uri_request_set_uri(request, REFUSED_REQUEST_ADDRESS);
        return FALSE;
    }

    PagePolicies m_policies;
    // The address of each page's main-frame request last judged, so that its redirects are known as such.
    std::unordered_map<std::uint64_t, std::string> m_main_requests;
};

}

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension, GVariant const* user_data)
{
    // The extension object owns the guard; WebKit keeps it for the life of the web process.
    auto guard = std::make_unique<RequestGuard>(extension, const_cast<GVariant*>(user_data));
    g_object_set_data_full(G_OBJECT(extension), "tenru-request-guard", guard.release(),
        [](gpointer owned) { delete static_cast<RequestGuard*>(owned); });
    platform::gtk::web_extension::install_page_api(extension);
}
