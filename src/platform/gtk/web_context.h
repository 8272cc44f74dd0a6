#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <webkit2/webkit2.h>

#include "context/assets.h"
#include "platform/app.h"
#include "platform/gtk/web_extension/verdict_protocol.h"
#include "platform/linux/gobject_ptr.h"

namespace platform::gtk {

using os::GObjectPtr;

// The one web context of the application: the web-process sandbox, website data in the
// application-data folder, the "tenru" scheme over the embedded assets, the download signals and the
// program's web-process extension. Made before the first web view, so the sandbox is on and the
// extension found before any web process starts.
class WebContext {
public:
    // The extension is looked for beside the running program's file.
    WebContext(App&, std::filesystem::path const& executable, std::optional<std::filesystem::path> app_data_dir);
    WebContext(WebContext const&) = delete;
    WebContext& operator=(WebContext const&) = delete;
    ~WebContext();

    [[nodiscard]] WebKitWebContext* get() const { return m_context.get(); }
    [[nodiscard]] static WebContext* from(WebKitWebContext*);

    // Tells every web process, before a navigation to `uri` goes on, whether the top-level policy
    // refuses it, so that its extension can keep the main frame from requesting it.
    void announce_navigation_verdict(std::string const& uri, bool refused);
    // Whether the latest verdict announced for `uri` was a refusal.
    [[nodiscard]] bool was_refused(std::string_view uri) const;

private:
    static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer);
    static void on_initialize_web_extensions(WebKitWebContext*, gpointer);

    App& m_app;
    GObjectPtr<WebKitWebContext> m_context;
    // The latest verdicts, for web processes that start later.
    web_extension::Verdicts m_verdicts;
};

// Serves "tenru://localhost/..." from the asset table.
void register_asset_scheme(WebKitWebContext*, context::AssetMap const&);

// Follows one download of a window's web view through its destination and end.
void watch_download(App&, WebKitDownload*);

}
