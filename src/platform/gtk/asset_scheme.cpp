#include "platform/gtk/asset_scheme.h"

#include <gio/gio.h>

#include "platform/glib/gobject_ptr.h"

namespace platform::gtk {

using glib::GBytesPtr;
using glib::GCharPtr;
using glib::GErrorPtr;
using glib::GObjectPtr;

namespace {

std::string content_type_for(context::AssetResponse const& response)
{
    if (response.is_html)
        return "text/html";
    GCharPtr guessed(g_content_type_guess(response.key.c_str(), response.body.data(), response.body.size(), nullptr));
    if (guessed) {
        GCharPtr mime(g_content_type_get_mime_type(guessed.get()));
        if (mime)
            return mime.get();
    }
    return "application/octet-stream";
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto const& assets = *static_cast<context::AssetMap const*>(data);
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    auto response = context::resolve_asset_request(assets, uri ? uri : "");
    if (response.is_error()) {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, response.error().c_str()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    auto content_type = content_type_for(*response);
    auto length = static_cast<gint64>(response->body.size());
    // The body moves into the GBytes; the stream and the bytes free it when WebKit is done.
    auto* body = new std::vector<std::uint8_t>(std::move(response->body));
    GBytesPtr bytes(g_bytes_new_with_free_func(body->data(), body->size(),
        [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, body));
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    webkit_uri_scheme_request_finish(request, stream.get(), length, content_type.c_str());
}

}

void register_asset_scheme(WebKitWebContext* context, context::AssetMap const& assets)
{
    auto scheme = std::string(::context::INTERNAL_SCHEME);
    // The asset table lives in the application context for the whole run.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_asset_request, const_cast<context::AssetMap*>(&assets), nullptr);
    // The program's own pages have every command, so only the program opens them: at start, from the
    // View menu, as a reload. No page of another scheme may navigate to one or show one in a frame, or
    // a frame of anyone's could stage the company-server form and have its answer trusted as the
    // person's; the program's own pages may still move among themselves.
    webkit_security_manager_register_uri_scheme_as_display_isolated(webkit_web_context_get_security_manager(context), scheme.c_str());
}

}
