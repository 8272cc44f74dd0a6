#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/window_focus.h"
#include "platform/window.h"

namespace platform::gtk {

class NavigationGuard;
class PageBridge;
class WebContext;
class GtkAppBase;

// The styles our windows share; installed once, after the display is open.
void install_window_styles();

// A GtkWindow with its one WebKitWebView. Widgets are touched on the main thread only; calls from
// other threads are posted there. After the window is destroyed every operation reports failure.
class GtkWindowImpl final : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
public:
    // Main thread. Builds the widgets and the web view; the caller shows the window.
    [[nodiscard]] static std::shared_ptr<GtkWindowImpl> create(GtkAppBase&, WebContext&, WindowSettings);
    ~GtkWindowImpl() override;

    [[nodiscard]] std::string const& label() const override { return m_label; }
    [[nodiscard]] App& app() override;
    [[nodiscard]] GtkAppBase& host() { return m_app; }

    bool show() override;
    bool hide() override;
    bool unminimize() override;
    bool set_focus() override;
    [[nodiscard]] base::Result<bool, std::string> is_visible() override;
    [[nodiscard]] base::Result<bool, std::string> is_minimized() override;
    [[nodiscard]] base::Result<WindowButtonLayout, std::string> window_button_layout() override;

    bool navigate(url::Url const&) override;
    [[nodiscard]] std::optional<std::string> current_url() override;
    bool evaluate_script(std::string script) override;
    bool set_zoom(double factor) override;
    base::Status<std::string> set_badge_count(std::optional<std::int64_t> count) override;

    bool start_dragging() override;
    bool toggle_maximize() override;

    // Main thread only.
    [[nodiscard]] GtkWindow* gtk_window() const { return m_window; }
    [[nodiscard]] WebKitWebView* web_view() const { return m_web_view; }
    [[nodiscard]] WindowSettings const& settings() const { return m_settings; }
    [[nodiscard]] bool is_destroyed() const { return m_window == nullptr; }
    // The window menu's button and the window's actions follow the application menu.
    void attach_menu();
    // The window that owns a web view, for signals that only name the web view.
    [[nodiscard]] static GtkWindowImpl* from_web_view(WebKitWebView*);

private:
    GtkWindowImpl(GtkAppBase&, WindowSettings);
    void build_widgets(WebContext&);
    void build_title_bar(GtkWidget* overlay);
    void load_first_page();
    bool run_action(void (*action)(GtkWindowImpl&));
    [[nodiscard]] base::Result<bool, std::string> query_flag(bool (*flag)(GtkWindowImpl&));
    [[nodiscard]] WindowButtonLayout measure_window_buttons() const;
    void emit(WindowEventKind, bool* close_cancelled = nullptr);

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer);
    static void on_destroy(GtkWidget*, gpointer);
    static gboolean on_focus_in_event(GtkWidget*, GdkEvent*, gpointer);
    static gboolean on_focus_out_event(GtkWidget*, GdkEvent*, gpointer);
    static gboolean on_configure_event(GtkWidget*, GdkEvent*, gpointer);
    static void on_scale_factor_changed(GObject*, GParamSpec*, gpointer);
    static void on_menu_button_toggled(GtkToggleButton*, gpointer);

    GtkAppBase& m_app;
    std::string m_label;
    WindowSettings m_settings;
    GtkWindow* m_window { nullptr };
    WebKitWebView* m_web_view { nullptr };
    GtkWidget* m_menu_slot { nullptr };
    GtkWidget* m_title_bar { nullptr }; // the header bar that holds the window buttons
    WindowFocus m_focus;
    std::unique_ptr<PageBridge> m_bridge;
    std::unique_ptr<NavigationGuard> m_navigation;
    int m_last_width { 0 };
    int m_last_height { 0 };
    int m_last_x { 0 };
    int m_last_y { 0 };
};

}
