#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <webkit2/webkit2.h>

#include "platform/app.h"
#include "platform/gtk/web_extension/navigation_protocol.h"
#include "platform/glib/gobject_ptr.h"

namespace platform::gtk {

using glib::GObjectPtr;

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

    // How the extension judges the top level of a web view's page from now on. A change reaches every
    // web process before anything that is sent to one after it; a web process started later begins
    // with the whole table.
    void set_page_policy(std::uint64_t page_id, web_extension::PagePolicy);
    void forget_page(std::uint64_t page_id);
    // Whether the web view showing that page is navigating: from a navigation it is asked about until
    // its next document is committed. Meanwhile WebKit may move its page to a new web process under an
    // identifier that nobody knows yet, which is then judged with this page's policy.
    void set_navigating(std::uint64_t page_id, bool navigating);
    // Whether that identifier is a page of one of the program's web views, as last told.
    [[nodiscard]] bool knows_page(std::uint64_t page_id) const { return m_page_policies.contains(page_id); }

private:
    static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer);
    static void on_initialize_web_extensions(WebKitWebContext*, gpointer);

    App& m_app;
    GObjectPtr<WebKitWebContext> m_context;
    // Sends the table as it is now, when it differs from the one sent last.
    void send_page_policies();
    [[nodiscard]] web_extension::PagePolicies table() const;

    web_extension::PagePolicies m_page_policies;
    std::set<std::uint64_t> m_navigating;
    web_extension::PagePolicies m_sent;
};

// Follows one download of a window's web view through its destination and end (download_signals.cpp:
// it needs the windows, which need this header, so it has no header of its own).
void watch_download(App&, WebKitDownload*);

}
