#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "context/navigation_rule.h"
#include "url/url.h"

namespace platform {

struct Color {
    std::uint8_t red { 0 };
    std::uint8_t green { 0 };
    std::uint8_t blue { 0 };
    std::uint8_t alpha { 0xFF };
    bool operator==(Color const&) const = default;
};

struct LogicalSize {
    double width { 0 };
    double height { 0 };
    bool operator==(LogicalSize const&) const = default;
};

struct LogicalPosition {
    double x { 0 };
    double y { 0 };
    bool operator==(LogicalPosition const&) const = default;
};

// A rectangle in logical points.
struct LogicalRect {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };
    bool operator==(LogicalRect const&) const = default;
};

// Where the window's own title-bar buttons lie, in logical points. The button rectangles are in the
// window's coordinate system, as the native window reports them: the origin is the window's
// bottom-left corner and y grows upwards. A button the window does not have is absent.
struct WindowButtonLayout {
    LogicalSize frame; // the window's outer size
    double scale_factor { 1 }; // device pixels per logical point
    std::optional<LogicalRect> close;
    std::optional<LogicalRect> minimize;
    std::optional<LogicalRect> maximize;
    bool operator==(WindowButtonLayout const&) const = default;
};

// The first page of a web view: a path among the embedded assets, or an outside address.
struct AppPage {
    std::string path; // "index.html"
};
using PageTarget = std::variant<AppPage, url::Url>;

struct DownloadRequest {
    std::string url;
    std::filesystem::path destination; // the handler may replace it
    std::string suggested_name;        // the server's name for the file, as the web view proposes it
    // The handler made the destination as an empty file of its own, so that no other file can take the
    // name meanwhile: the web view may write over it, and over nothing else.
    bool destination_reserved { false };
};

struct DownloadFinished {
    std::string url;
    std::optional<std::filesystem::path> path; // the saved file; absent unless it succeeded
    bool success { false };
    std::filesystem::path destination; // where the download was to be written, whatever its outcome
};

class App;
class Window;

// The verdict on an address at the top level of the web view; the platform carries it out (loads it,
// drops it, or hands it to the opener), so the policy itself does nothing.
using NavigationPolicy = std::function<context::NavigationVerdict(url::Url const&)>;
// The top-level address rule's inputs as they are now; asked on the main thread.
using NavigationInputsSource = std::function<context::NavigationInputs()>;
// Asked when a download starts; returns whether it may go on.
using DownloadRequestHandler = std::function<bool(Window&, DownloadRequest&)>;
using DownloadFinishedHandler = std::function<void(Window&, DownloadFinished const&)>;

struct WindowSettings {
    std::string label;
    PageTarget page { AppPage { "index.html" } };
    std::string title;
    LogicalSize inner_size { 800, 600 };
    std::optional<LogicalSize> min_inner_size;
    std::optional<Color> window_background;
    std::optional<Color> webview_background;
    std::optional<std::string> user_agent;
    bool overlay_title_bar { false }; // transparent title bar laid over the web view
    bool hidden_title { false };      // the title is set but not drawn
    std::optional<LogicalPosition> window_buttons_position;
    // The top level of the web view shows only what the policy admits. The web process judges the
    // top level's requests by the same address rule with these inputs, and sees every change of them
    // before its next load. Both empty: no policy.
    NavigationPolicy on_navigation;
    NavigationInputsSource navigation_inputs;
    DownloadRequestHandler on_download;       // empty: the platform's default
    DownloadFinishedHandler on_download_done; // empty: nothing
};

enum class WindowEventKind {
    FocusGained,
    FocusLost,
    CloseRequested,
    Resized,
    Moved,
    Destroyed,
    ScaleChanged,
    FilesDropped,
    ThemeChanged,
};

struct WindowEvent {
    WindowEventKind kind;
    // Only for CloseRequested: set to keep the window.
    bool close_cancelled { false };
    void cancel_close() { close_cancelled = true; }
};

enum class RunEventKind {
    Ready,
    Reopen,
    ExitRequested,
    Exit,
    Other,
};

struct RunEvent {
    RunEventKind kind { RunEventKind::Other };
    bool has_visible_windows { false };
};

// A window with its one web view. Calls may come from any thread: actions are posted to the main
// thread without waiting, queries wait for its answer (and run at once on the main thread).
class Window {
public:
    virtual ~Window() = default;

    [[nodiscard]] virtual std::string const& label() const = 0;
    // The application the window belongs to; window-event handlers reach shared state through it.
    [[nodiscard]] virtual App& app() = 0;

    virtual bool show() = 0;
    virtual bool hide() = 0;
    virtual bool unminimize() = 0;
    virtual bool set_focus() = 0;
    [[nodiscard]] virtual base::Result<bool, std::string> is_visible() = 0;
    [[nodiscard]] virtual base::Result<bool, std::string> is_minimized() = 0;
    // Fails when the native window cannot be had (it is gone). Hidden and minimized windows still answer.
    [[nodiscard]] virtual base::Result<WindowButtonLayout, std::string> window_button_layout() = 0;

    virtual bool navigate(url::Url const&) = 0;
    // The URL the web view shows now, as text; absent when it cannot be had.
    [[nodiscard]] virtual std::optional<std::string> current_url() = 0;
    // Posted for evaluation; only a failure to post is reported.
    virtual bool evaluate_script(std::string script) = 0;
    virtual bool set_zoom(double factor) = 0;
    // Some count shows the badge, none clears it.
    virtual base::Status<std::string> set_badge_count(std::optional<std::int64_t> count) = 0;

    virtual bool start_dragging() = 0;
    virtual bool toggle_maximize() = 0;
};

}
