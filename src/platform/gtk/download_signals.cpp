#include <filesystem>

#include "platform/app.h"
#include "platform/glib/gobject_ptr.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/uri_request.h"
#include "platform/gtk/web_context.h"

namespace platform::gtk {

using glib::GCharPtr;

namespace {

// What one download remembers between its signals. Attached to the download, so it goes with it.
struct DownloadWatch {
    App* app { nullptr };
    std::weak_ptr<Window> window;
    std::string url;
    bool failed { false };
    std::filesystem::path destination;
};

// This API generation names destinations by file URI; paths are what the handlers speak.
std::optional<std::filesystem::path> destination_path(WebKitDownload* download)
{
    char const* destination = webkit_download_get_destination(download);
    if (!destination || !*destination)
        return std::nullopt;
    if (g_str_has_prefix(destination, "file:")) {
        GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
        if (!path)
            return std::nullopt;
        return std::filesystem::path(path.get());
    }
    return std::filesystem::path(destination);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_filename, gpointer data)
{
    auto& watch = *static_cast<DownloadWatch*>(data);
    auto window = watch.window.lock();
    auto* impl = static_cast<GtkWindowImpl*>(window.get());
    // Only a handler can choose a name that is free: WebKit refuses to write over a taken one and, as it
    // cleans up after that failure, removes the file that had the name. A view without one gets no downloads.
    if (!impl || !impl->settings().on_download) {
        webkit_download_cancel(download);
        return TRUE;
    }
    auto const& paths = watch.app->paths();
    DownloadRequest request { watch.url, paths.download_dir().value_or(paths.temp_dir()), suggested_filename ? suggested_filename : "" };
    if (!impl->settings().on_download(*impl, request)) {
        webkit_download_cancel(download);
        return TRUE;
    }
    GCharPtr uri(g_filename_to_uri(request.destination.c_str(), nullptr, nullptr));
    if (!uri) {
        webkit_download_cancel(download);
        return TRUE;
    }
    watch.destination = request.destination;
    // The handler made the destination and its partial file itself, empty, so that no one else's file can
    // hold the name; those two are the only files WebKit may write over.
    webkit_download_set_allow_overwrite(download, request.destination_reserved ? TRUE : FALSE);
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data)
{
    // WebKit reports "finished" after "failed"; the outcome is told once, there.
    static_cast<DownloadWatch*>(data)->failed = true;
}

void on_finished(WebKitDownload* download, gpointer data)
{
    auto& watch = *static_cast<DownloadWatch*>(data);
    auto window = watch.window.lock();
    auto* impl = static_cast<GtkWindowImpl*>(window.get());
    if (!impl || !impl->settings().on_download_done)
        return;
    DownloadFinished finished { watch.url, watch.failed ? std::nullopt : destination_path(download), !watch.failed, watch.destination };
    impl->settings().on_download_done(*impl, finished);
}

}

void watch_download(App& app, WebKitDownload* download)
{
    auto* view = webkit_download_get_web_view(download);
    auto* impl = view ? GtkWindowImpl::from_web_view(view) : nullptr;
    if (!impl)
        return;
    auto* watch = new DownloadWatch { &app, impl->weak_from_this(), request_uri(webkit_download_get_request(download)), false, {} };
    g_object_set_data_full(G_OBJECT(download), "tenru-download-watch", watch,
        [](gpointer owned) { delete static_cast<DownloadWatch*>(owned); });
    // The download frees the watch only when it is finalised, after its handlers are gone.
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), watch);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), watch);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), watch);
}

}
