#include "platform/gtk/web_context.h"

#include "platform/gtk/gtk_app.h"

namespace platform::gtk {

namespace {

GObjectPtr<WebKitWebsiteDataManager> make_data_manager(std::optional<std::filesystem::path> const& app_data_dir)
{
    if (!app_data_dir)
        return GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    auto data = (*app_data_dir / "webkit").string();
    auto cache = (*app_data_dir / "webkit-cache").string();
    return GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
}

}

WebContext::WebContext(GtkApp& app, std::optional<std::filesystem::path> app_data_dir)
    : m_app(app)
{
    auto data_manager = make_data_manager(app_data_dir);
    m_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    // The hosted page is remote content; its process gets no more of the system than it needs. This
    // must happen before the first web view exists, which is why the context is made here.
    webkit_web_context_set_sandbox_enabled(m_context.get(), TRUE);
    register_asset_scheme(m_context.get(), *app.context().assets);
    g_signal_connect(m_context.get(), "download-started", G_CALLBACK(on_download_started), this);
}

WebContext::~WebContext()
{
    g_signal_handlers_disconnect_by_data(m_context.get(), this);
}

void WebContext::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    auto& self = *static_cast<WebContext*>(data);
    watch_download(self.m_app, download);
}

}
