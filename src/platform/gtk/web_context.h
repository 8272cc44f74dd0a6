#pragma once

#include <filesystem>
#include <optional>

#include <webkit2/webkit2.h>

#include "context/assets.h"
#include "platform/linux/gobject_ptr.h"

namespace platform::gtk {

using os::GObjectPtr;

class GtkApp;

// The one web context of the application: the web-process sandbox, website data in the
// application-data folder, the "tenru" scheme over the embedded assets and the download signals.
// Made before the first web view, so the sandbox is on before any web process starts.
class WebContext {
public:
    WebContext(GtkApp&, std::optional<std::filesystem::path> app_data_dir);
    WebContext(WebContext const&) = delete;
    WebContext& operator=(WebContext const&) = delete;
    ~WebContext();

    [[nodiscard]] WebKitWebContext* get() const { return m_context.get(); }

private:
    static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer);

    GtkApp& m_app;
    GObjectPtr<WebKitWebContext> m_context;
};

// Serves "tenru://localhost/..." from the asset table.
void register_asset_scheme(WebKitWebContext*, context::AssetMap const&);

// Follows one download of a window's web view through its destination and end.
void watch_download(GtkApp&, WebKitDownload*);

}
