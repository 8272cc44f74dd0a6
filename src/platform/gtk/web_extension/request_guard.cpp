// The program's web-process extension: it keeps the main frame of every page from requesting an
// address that the navigation policy refuses for the top level.
//
// The policy is the shell's and runs in the program. Before a navigation of any frame goes on, the
// program tells every web process its verdict for the address as a top-level one (WebKit asks the
// program about navigations of all frames alike and does not say which frame one is for). Here the
// frame is known: when the main frame starts a load, the page's address becomes the one it loads,
// before its first request is sent. That request, and only that one, is sent nowhere when the verdict
// was a refusal, so frames of other origins inside an admitted page still load. The program still
// hands the address to the desktop and stops the load when it starts; this only keeps the request
// from leaving.

#include <string>
#include <string_view>

#include <webkit2/webkit-web-extension.h>

#include "platform/gtk/web_extension/verdict_protocol.h"

namespace {

using platform::gtk::web_extension::REFUSED_REQUEST_PREFIX;
using platform::gtk::web_extension::Verdicts;
using platform::gtk::web_extension::VERDICT_MESSAGE;
using platform::gtk::web_extension::VERDICTS_TYPE;
using platform::gtk::web_extension::VERDICT_TYPE;

// Lives as long as the web process; WebKit never unloads an extension.
Verdicts* verdicts = nullptr;

void read_verdicts(GVariant* list)
{
    if (!list || !g_variant_is_of_type(list, G_VARIANT_TYPE(VERDICTS_TYPE)))
        return;
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    char const* uri = nullptr;
    gboolean refused = FALSE;
    while (g_variant_iter_next(&iter, "(&sb)", &uri, &refused))
        verdicts->set(uri, refused);
}

gboolean on_user_message_received(WebKitWebExtension*, WebKitUserMessage* message, gpointer)
{
    if (g_strcmp0(webkit_user_message_get_name(message), VERDICT_MESSAGE) != 0)
        return FALSE;
    auto* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(VERDICT_TYPE)))
        return TRUE;
    char const* uri = nullptr;
    gboolean refused = FALSE;
    g_variant_get(parameters, "(&sb)", &uri, &refused);
    verdicts->set(uri, refused);
    return TRUE;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected_response, gpointer)
{
    // A redirect is judged by the program when the main frame reports it, before it is followed.
    if (redirected_response)
        return FALSE;
    char const* uri = webkit_uri_request_get_uri(request);
    char const* page_uri = webkit_web_page_get_uri(page);

    if (!uri || !page_uri || std::string_view(uri) != page_uri || !verdicts->refuses(uri))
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
    verdicts = new Verdicts;
    read_verdicts(const_cast<GVariant*>(user_data));
    g_signal_connect(extension, "user-message-received", G_CALLBACK(on_user_message_received), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
