// The program's web-process extension: it keeps the main frame of a policed page from requesting an
// address that the top-level address rule refuses.
//
// Here, unlike in the program, the frame of a load is known: when the main frame starts a load, the
// page's address becomes the one it loads before its first request is sent, and each redirect of that
// request names the request it follows. So every main-frame main-resource request, redirects included,
// is judged on the spot by the same rule the shell applies, with the inputs the program sent for this
// page; frames inside an admitted page load as the page asks. A refused request is sent nowhere, and
// so is every main-frame request of a page whose policy has not arrived.

#include <cstdint>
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
using platform::gtk::web_extension::POLICIES_MESSAGE;
using platform::gtk::web_extension::REFUSED_REQUEST_PREFIX;

// Both live as long as the web process; WebKit never unloads an extension.
PagePolicies* policies = nullptr;
// The address of each page's main-frame request last judged, so that its redirects are known as such.
std::unordered_map<std::uint64_t, std::string>* main_requests = nullptr;

void take_policies(GVariant* variant)
{
    // A message that is not a table changes nothing; the program only ever sends tables.
    if (auto table = policies_from_variant(variant))
        *policies = std::move(*table);
}

gboolean on_user_message_received(WebKitWebExtension*, WebKitUserMessage* message, gpointer)
{
    if (g_strcmp0(webkit_user_message_get_name(message), POLICIES_MESSAGE) != 0)
        return FALSE;
    take_policies(webkit_user_message_get_parameters(message));
    return TRUE;
}

bool is_main_frame_request(WebKitWebPage* page, std::string_view uri, WebKitURIResponse* redirected_response)
{
    auto page_id = webkit_web_page_get_id(page);
    if (redirected_response) {
        auto known = main_requests->find(page_id);
        char const* from = webkit_uri_response_get_uri(redirected_response);
        return known != main_requests->end() && from && known->second == from;
    }
    char const* page_uri = webkit_web_page_get_uri(page);
    return page_uri && uri == page_uri;
}

bool admits(WebKitWebPage* page, std::string_view uri)
{
    auto found = policies->find(webkit_web_page_get_id(page));
    if (found == policies->end())
        return false;
    if (!found->second.policed)
        return true;
    return context::judge_top_level_address(uri, found->second.inputs) == context::NavigationVerdict::Load;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected_response, gpointer)
{
    char const* uri = webkit_uri_request_get_uri(request);
    if (!uri || !is_main_frame_request(page, uri, redirected_response))
        return FALSE;
    (*main_requests)[webkit_web_page_get_id(page)] = uri;
    if (admits(page, uri))
        return FALSE;
    auto elsewhere = std::string(REFUSED_REQUEST_PREFIX) + uri;
    webkit_uri_request_set_uri(request, elsewhere.c_str());
    return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension, GVariant const* user_data)
{
    policies = new PagePolicies;
    main_requests = new std::unordered_map<std::uint64_t, std::string>;
    take_policies(const_cast<GVariant*>(user_data));
    g_signal_connect(extension, "user-message-received", G_CALLBACK(on_user_message_received), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    platform::gtk::web_extension::install_page_api(extension);
}
