#include "platform/gtk/gtk_window.h"

#include <cmath>

#include "context/assets.h"
#include "platform/glib/gobject_ptr.h"
#include "platform/linux/launcher_badge.h"
#include "platform/gtk/navigation_guard.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/gtk_app_base.h"
#include "platform/gtk/x11_time.h"
#include "platform/gtk/window_state.h"

namespace platform::gtk {

using glib::GObjectPtr;

namespace {

constexpr char const* WINDOW_KEY = "tenru-window";

std::string css_colour(Color const& colour)
{
    char text[64];
    std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.4f)", colour.red, colour.green, colour.blue, colour.alpha / 255.0);
    return text;
}

GdkRGBA gdk_colour(Color const& colour)
{
    return GdkRGBA { colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0 };
}

void add_css(GtkWidget* widget, std::string const& css)
{
    auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider.get()),
        GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

constexpr int RESIZE_EDGE = 4;
constexpr char const* OVERLAY_TITLE_BAR_CLASS = "tenru-overlay-title-bar";
constexpr char const* FRAMELESS_WINDOW_CLASS = "tenru-frameless";

struct ResizeEdge {
    GdkWindowEdge edge;
    GtkAlign horizontal;
    GtkAlign vertical;
    char const* cursor;
};

gboolean on_resize_edge_press(GtkWidget* strip, GdkEventButton* event, gpointer data)
{
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(strip));
    if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS || gtk_window_is_maximized(window))
        return FALSE;
    auto edge = static_cast<GdkWindowEdge>(GPOINTER_TO_INT(data));
    gtk_window_begin_resize_drag(window, edge, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
        static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

void on_resize_edge_realize(GtkWidget* strip, gpointer data)
{
    auto cursor = GObjectPtr<GdkCursor>::adopt(gdk_cursor_new_from_name(gtk_widget_get_display(strip), static_cast<char const*>(data)));
    if (!cursor)
        return;
    // The window takes a reference of its own.
    gdk_window_set_cursor(gtk_widget_get_window(strip), cursor.get());
}

void add_resize_edges(GtkWidget* overlay)
{
    static constexpr ResizeEdge edges[] = {
        { GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, "n-resize" },
        { GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, "s-resize" },
        { GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, "w-resize" },
        { GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, "e-resize" },
        { GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, "nw-resize" },
        { GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, "ne-resize" },
        { GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, "sw-resize" },
        { GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, "se-resize" },
    };
    for (auto const& edge : edges) {
        GtkWidget* strip = gtk_event_box_new();
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(strip), FALSE);
        gtk_widget_set_halign(strip, edge.horizontal);
        gtk_widget_set_valign(strip, edge.vertical);
        bool corner = edge.horizontal != GTK_ALIGN_FILL && edge.vertical != GTK_ALIGN_FILL;
        gtk_widget_set_size_request(strip, edge.horizontal == GTK_ALIGN_FILL ? -1 : RESIZE_EDGE * (corner ? 2 : 1),
            edge.vertical == GTK_ALIGN_FILL ? -1 : RESIZE_EDGE * (corner ? 2 : 1));
        g_signal_connect(strip, "button-press-event", G_CALLBACK(on_resize_edge_press), GINT_TO_POINTER(edge.edge));
        g_signal_connect_after(strip, "realize", G_CALLBACK(on_resize_edge_realize), const_cast<char*>(edge.cursor));
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), strip);
    }
}

// The toolkit takes the focus from a window when a popup of ours grabs the keyboard (a menu, a list
// box, a drag), and only then: while we hold a grab, the focus moving elsewhere is not reported.
FocusTarget focus_target(GtkWidget* widget)
{
    auto* display = gtk_widget_get_display(widget);
    auto* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    return keyboard && gdk_display_device_is_grabbed(display, keyboard) ? FocusTarget::OwnGrab : FocusTarget::Elsewhere;
}

int to_pixels(double logical) { return static_cast<int>(std::lround(logical)); }

struct TitleButtons {
    GtkWidget* close { nullptr };
    GtkWidget* minimize { nullptr };
    GtkWidget* maximize { nullptr };
};

// The header bar makes its window buttons itself and keeps them among its internal children, so
// they are found by their style classes rather than by anything we packed.
void collect_title_buttons(GtkWidget* widget, gpointer data)
{
    auto& found = *static_cast<TitleButtons*>(data);
    auto* style = gtk_widget_get_style_context(widget);
    if (GTK_IS_BUTTON(widget) && gtk_style_context_has_class(style, "titlebutton")) {
        if (!gtk_widget_get_visible(widget))
            return;
        if (gtk_style_context_has_class(style, "close") && !found.close)
            found.close = widget;
        else if (gtk_style_context_has_class(style, "minimize") && !found.minimize)
            found.minimize = widget;
        else if (gtk_style_context_has_class(style, "maximize") && !found.maximize)
            found.maximize = widget;
        return;
    }
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), collect_title_buttons, data);
}

// The widget whose top-left corner is the window's as the user sees it: its title bar, else its
// content. A window that draws its own decorations keeps an invisible border (shadow, resize grips)
// around both, and a hidden toplevel gives up its own allocation, so neither the toplevel's
// coordinates nor its allocation can serve.
GtkWidget* frame_corner_widget(GtkWindow* window)
{
    GtkWidget* title_bar = gtk_window_get_titlebar(window);
    if (title_bar && gtk_widget_get_visible(title_bar))
        return title_bar;
    return gtk_bin_get_child(GTK_BIN(window));
}

}

GtkWindowImpl::GtkWindowImpl(GtkAppBase& app, WindowSettings settings)
    : m_app(app)
    , m_label(settings.label)
    , m_settings(std::move(settings))
{
}

GtkWindowImpl::~GtkWindowImpl() = default;

App& GtkWindowImpl::app() { return m_app; }

void install_window_styles()
{
    // The overlay title bar lies over the page: no background or frame of its own, and buttons
    // that stay legible over the dark window colour.
    static constexpr char const CSS[] = R"CSS(
window.tenru-frameless, window.tenru-frameless decoration { margin: 0; padding: 0; border: none; border-radius: 0; box-shadow: none; }
headerbar.tenru-overlay-title-bar { background: none; border: none; box-shadow: none; padding: 0; margin: 0; min-height: 0; }
headerbar.tenru-overlay-title-bar button { color: #d6d8dc; background: none; border: none; box-shadow: none; margin-top: 0; margin-bottom: 0; }
headerbar.tenru-overlay-title-bar button:hover { background-color: rgba(255, 255, 255, 0.12); }
)CSS";
    auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), CSS, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider.get()),
        GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

std::shared_ptr<GtkWindowImpl> GtkWindowImpl::create(GtkAppBase& app, WebContext& web_context, WindowSettings settings)
{
    std::shared_ptr<GtkWindowImpl> window(new GtkWindowImpl(app, std::move(settings)));
    window->build_widgets(web_context);
    return window;
}

GtkWindowImpl* GtkWindowImpl::from_web_view(WebKitWebView* view)
{
    return static_cast<GtkWindowImpl*>(g_object_get_data(G_OBJECT(view), WINDOW_KEY));
}

void GtkWindowImpl::build_widgets(WebContext& web_context)
{
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // A window of the application: the application's accelerators work in it.
    gtk_window_set_application(m_window, m_app.application());
    gtk_window_set_title(m_window, m_settings.title.c_str());
    gtk_window_set_default_size(m_window, to_pixels(m_settings.inner_size.width), to_pixels(m_settings.inner_size.height));
    if (m_settings.window_background)
        add_css(GTK_WIDGET(m_window), "window { background-color: " + css_colour(*m_settings.window_background) + "; }");

    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    m_web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", web_context.get(),
        "user-content-manager", manager.get(),
        nullptr));
    g_object_set_data(G_OBJECT(m_web_view), WINDOW_KEY, this);
    m_bridge = m_app.make_page_bridge(*this, manager.get());

    auto* web_settings = webkit_web_view_get_settings(m_web_view);
    if (m_settings.user_agent)
        webkit_settings_set_user_agent(web_settings, m_settings.user_agent->c_str());
    if (m_settings.webview_background) {
        auto colour = gdk_colour(*m_settings.webview_background);
        webkit_web_view_set_background_color(m_web_view, &colour);
    }

    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(m_web_view));
    if (m_settings.min_inner_size) {
        // The content may not shrink below the minimum; the window's own limits follow from it, so
        // width and height are held apart and in logical units.
        gtk_widget_set_size_request(overlay, to_pixels(m_settings.min_inner_size->width), to_pixels(m_settings.min_inner_size->height));
    }
    gtk_container_add(GTK_CONTAINER(m_window), overlay);
    m_navigation = std::make_unique<NavigationGuard>(m_app, m_web_view, m_settings.on_navigation, m_settings.navigation_inputs);

    // The page starts loading as soon as its view is policed and in its window: the web process starts
    // meanwhile, while the title bar and the menu are built. Nothing of the window is shown before the
    // loop runs, so the order changes nothing on screen.
    gtk_widget_show(GTK_WIDGET(m_web_view));
    gtk_widget_show(overlay);
    load_first_page();

    build_title_bar(overlay);
    attach_menu();

    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in_event), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_out_event), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure_event), this);
    g_signal_connect(m_window, "notify::scale-factor", G_CALLBACK(on_scale_factor_changed), this);

    gtk_widget_show_all(overlay);
    // The keys go to the page from the start; the window would otherwise give its first focusable
    // widget, the menu button, the focus when it first shows.
    gtk_widget_grab_focus(GTK_WIDGET(m_web_view));
}

void GtkWindowImpl::build_title_bar(GtkWidget* overlay)
{
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    m_title_bar = bar;
    m_menu_slot = gtk_menu_button_new();
    gtk_button_set_image(GTK_BUTTON(m_menu_slot), gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
    gtk_widget_set_no_show_all(m_menu_slot, TRUE);
    // A click opens the menu without taking the focus from the page, and once the menu is closed,
    // however it was opened, the page has the keys again. Tab still reaches the button, as it does
    // every button.
    gtk_widget_set_focus_on_click(m_menu_slot, FALSE);
    g_signal_connect(m_menu_slot, "toggled", G_CALLBACK(on_menu_button_toggled), this);

    if (!m_settings.overlay_title_bar) {
        gtk_header_bar_set_title(GTK_HEADER_BAR(bar), m_settings.title.c_str());
        gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), m_menu_slot);
        gtk_window_set_titlebar(m_window, bar);
        gtk_widget_show_all(bar);
        return;
    }

    // The overlay title bar: the web view fills the whole window and our own header bar, transparent
    // and holding only the window buttons and the menu button, lies over its top-left corner. The
    // window draws its own decorations, with an empty, hidden title-bar widget and no frame or
    // shadow around the content, so its size is the web view's; thin strips along its edges keep it
    // resizable.
    GtkWidget* no_title_strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_no_show_all(no_title_strip, TRUE);
    gtk_window_set_titlebar(m_window, no_title_strip);
    gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(m_window)), FRAMELESS_WINDOW_CLASS);
    add_resize_edges(overlay);

    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), "close,minimize,maximize:");
    if (!m_settings.hidden_title)
        gtk_header_bar_set_title(GTK_HEADER_BAR(bar), m_settings.title.c_str());
    else
        gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar), gtk_label_new(nullptr));
    gtk_header_bar_pack_start(GTK_HEADER_BAR(bar), m_menu_slot);
    gtk_widget_set_halign(bar, GTK_ALIGN_START);
    gtk_widget_set_valign(bar, GTK_ALIGN_START);
    gtk_style_context_add_class(gtk_widget_get_style_context(bar), OVERLAY_TITLE_BAR_CLASS);
    if (auto position = m_settings.window_buttons_position) {
        gtk_widget_set_margin_start(bar, to_pixels(position->x));
        gtk_widget_set_margin_top(bar, to_pixels(position->y));
    }
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar);
    gtk_widget_show_all(bar);
}

void GtkWindowImpl::load_first_page()
{
    if (auto const* page = std::get_if<AppPage>(&m_settings.page)) {
        auto uri = std::string(context::INTERNAL_ORIGIN) + "/" + page->path;
        webkit_web_view_load_uri(m_web_view, uri.c_str());
        return;
    }
    auto uri = std::get<url::Url>(m_settings.page).serialize();
    webkit_web_view_load_uri(m_web_view, uri.c_str());
}

void GtkWindowImpl::attach_menu()
{
    if (is_destroyed() || !m_menu_slot)
        return;
    m_app.attach_menu(*this, m_menu_slot);
}

void GtkWindowImpl::emit(WindowEventKind kind, bool* close_cancelled)
{
    auto callback = m_app.callbacks().window_event;
    if (!callback)
        return;
    WindowEvent event { kind };
    // Keep the window alive for the callback even if it drops the last other reference.
    auto self = shared_from_this();
    callback(*self, event);
    if (close_cancelled)
        *close_cancelled = event.close_cancelled;
}

bool GtkWindowImpl::run_action(void (*action)(GtkWindowImpl&))
{
    if (m_app.is_main_thread()) {
        if (is_destroyed())
            return false;
        action(*this);
        return true;
    }
    m_app.main_thread().run_action([self = shared_from_this(), action] {
        if (!self->is_destroyed())
            action(*self);
    });
    return true;
}

bool GtkWindowImpl::show()
{
    return run_action([](GtkWindowImpl& self) { gtk_widget_show(GTK_WIDGET(self.m_window)); });
}

bool GtkWindowImpl::hide()
{
    return run_action([](GtkWindowImpl& self) { gtk_widget_hide(GTK_WIDGET(self.m_window)); });
}

bool GtkWindowImpl::unminimize()
{
    return run_action([](GtkWindowImpl& self) { gtk_window_deiconify(self.m_window); });
}

bool GtkWindowImpl::set_focus()
{
    return run_action([](GtkWindowImpl& self) {
        gtk_window_present_with_time(self.m_window, focus_time(self.m_window));
    });
}

base::Result<bool, std::string> GtkWindowImpl::query_flag(bool (*flag)(GtkWindowImpl&))
{
    auto answer = m_app.main_thread().run_query<std::optional<bool>>([self = shared_from_this(), flag]() -> std::optional<bool> {
        if (self->is_destroyed())
            return std::nullopt;
        return flag(*self);
    });
    if (!answer)
        return base::err(std::string("the window is gone"));
    return *answer;
}

base::Result<bool, std::string> GtkWindowImpl::is_visible()
{
    return query_flag([](GtkWindowImpl& self) { return gtk_widget_get_visible(GTK_WIDGET(self.m_window)) != FALSE; });
}

base::Result<bool, std::string> GtkWindowImpl::is_minimized()
{
    return query_flag([](GtkWindowImpl& self) { return (window_state_flags(self.m_window) & GDK_WINDOW_STATE_ICONIFIED) != 0; });
}

base::Result<WindowButtonLayout, std::string> GtkWindowImpl::window_button_layout()
{
    auto answer = m_app.main_thread().run_query<std::optional<WindowButtonLayout>>(
        [self = shared_from_this()]() -> std::optional<WindowButtonLayout> {
            if (self->is_destroyed())
                return std::nullopt;
            return self->measure_window_buttons();
        });
    if (!answer)
        return base::err(std::string("the window is gone"));
    return *answer;
}

WindowButtonLayout GtkWindowImpl::measure_window_buttons() const
{
    WindowButtonLayout layout;
    int width = 0;
    int height = 0;
    // The size without the invisible border; in logical pixels, as every GTK size is.
    gtk_window_get_size(m_window, &width, &height);
    layout.frame = { static_cast<double>(width), static_cast<double>(height) };
    layout.scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
    if (!m_title_bar)
        return layout;

    TitleButtons buttons;
    collect_title_buttons(m_title_bar, &buttons);
    GtkWidget* corner = frame_corner_widget(m_window);
    auto rect_of = [&](GtkWidget* button) -> std::optional<LogicalRect> {
        int left = 0;
        int top = 0;
        if (!button || !corner || !gtk_widget_translate_coordinates(button, corner, 0, 0, &left, &top))
            return std::nullopt;
        GtkAllocation allocation;
        gtk_widget_get_allocation(button, &allocation);
        // The layout counts y from the window's bottom edge upwards.
        return LogicalRect { static_cast<double>(left), layout.frame.height - top - allocation.height,
            static_cast<double>(allocation.width), static_cast<double>(allocation.height) };
    };
    layout.close = rect_of(buttons.close);
    layout.minimize = rect_of(buttons.minimize);
    layout.maximize = rect_of(buttons.maximize);
    return layout;
}

bool GtkWindowImpl::navigate(url::Url const& url)
{
    auto self = shared_from_this();
    m_app.main_thread().run_action([self, uri = url.serialize()] {
        if (!self->is_destroyed())
            webkit_web_view_load_uri(self->m_web_view, uri.c_str());
    });
    return !m_app.is_main_thread() || !is_destroyed();
}

std::optional<std::string> GtkWindowImpl::current_url()
{
    auto self = shared_from_this();
    return m_app.main_thread().run_query<std::optional<std::string>>([self]() -> std::optional<std::string> {
        if (self->is_destroyed())
            return std::nullopt;
        char const* uri = webkit_web_view_get_uri(self->m_web_view);
        if (!uri)
            return std::nullopt;
        return std::string(uri);
    });
}

bool GtkWindowImpl::evaluate_script(std::string script)
{
    auto self = shared_from_this();
    m_app.main_thread().run_action([self, script = std::move(script)] {
        if (self->is_destroyed())
            return;
        // The main world, as the page's own scripts see it; the result is not wanted.
        webkit_web_view_evaluate_javascript(self->m_web_view, script.c_str(), static_cast<gssize>(script.size()),
            nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    return !m_app.is_main_thread() || !is_destroyed();
}

bool GtkWindowImpl::set_zoom(double factor)
{
    if (!(factor > 0))
        return false;
    auto self = shared_from_this();
    m_app.main_thread().run_action([self, factor] {
        if (!self->is_destroyed())
            webkit_web_view_set_zoom_level(self->m_web_view, factor);
    });
    return !m_app.is_main_thread() || !is_destroyed();
}

base::Status<std::string> GtkWindowImpl::set_badge_count(std::optional<std::int64_t> count)
{
    return m_app.badge().set_count(count);
}

bool GtkWindowImpl::start_dragging()
{
    auto drag = [](GtkWindowImpl& self) -> bool {
        if (self.is_destroyed())
            return false;
        auto* display = gtk_widget_get_display(GTK_WIDGET(self.m_window));
        auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(self.m_window));
        if (!pointer || !gdk_window)
            return false;
        gint x = 0;
        gint y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        GdkModifierType state {};
        gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &state);
        // The request comes a moment after the press; when the button is already up, a move started
        // now would follow the pointer until the next click.
        if (!(state & GDK_BUTTON1_MASK))
            return false;
        gtk_window_begin_move_drag(self.m_window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
        return true;
    };
    if (m_app.is_main_thread())
        return drag(*this);
    m_app.main_thread().run_action([self = shared_from_this(), drag] { (void)drag(*self); });
    return true;
}

bool GtkWindowImpl::toggle_maximize()
{
    return run_action([](GtkWindowImpl& self) {
        if (window_state_flags(self.m_window) & GDK_WINDOW_STATE_MAXIMIZED)
            gtk_window_unmaximize(self.m_window);
        else
            gtk_window_maximize(self.m_window);
    });
}

gboolean GtkWindowImpl::on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    auto& self = *static_cast<GtkWindowImpl*>(data);
    bool cancelled = false;
    self.emit(WindowEventKind::CloseRequested, &cancelled);
    return cancelled ? TRUE : FALSE;
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer data)
{
    auto& self = *static_cast<GtkWindowImpl*>(data);
    auto keep = self.shared_from_this();
    // This object may go as soon as the handler returns, while the toolkit destroys the web view
    // and the rest of the window only after it: none of their handlers may reach it from here on.
    g_signal_handlers_disconnect_by_data(self.m_web_view, &self);
    g_signal_handlers_disconnect_by_data(self.m_window, &self);
    if (self.m_menu_slot)
        g_signal_handlers_disconnect_by_data(self.m_menu_slot, &self);
    g_object_set_data(G_OBJECT(self.m_web_view), WINDOW_KEY, nullptr);
    // The window's actions refer to this object; they go before it does.
    gtk_widget_insert_action_group(GTK_WIDGET(self.m_window), "win", nullptr);
    self.m_bridge.reset();
    self.m_navigation.reset();
    self.m_window = nullptr;
    self.m_web_view = nullptr;
    self.m_menu_slot = nullptr;
    self.m_title_bar = nullptr;
    self.emit(WindowEventKind::Destroyed);
    self.m_app.forget_window(self);
}

gboolean GtkWindowImpl::on_focus_in_event(GtkWidget*, GdkEvent*, gpointer data)
{
    auto& self = *static_cast<GtkWindowImpl*>(data);
    if (auto kind = self.m_focus.focus_in())
        self.emit(*kind);
    return FALSE;
}

gboolean GtkWindowImpl::on_focus_out_event(GtkWidget* widget, GdkEvent*, gpointer data)
{
    auto& self = *static_cast<GtkWindowImpl*>(data);
    if (auto kind = self.m_focus.focus_out(focus_target(widget)))
        self.emit(*kind);
    return FALSE;
}

gboolean GtkWindowImpl::on_configure_event(GtkWidget*, GdkEvent* event, gpointer data)
{
    auto& self = *static_cast<GtkWindowImpl*>(data);
    auto const& configure = event->configure;
    bool resized = configure.width != self.m_last_width || configure.height != self.m_last_height;
    bool moved = configure.x != self.m_last_x || configure.y != self.m_last_y;
    self.m_last_width = configure.width;
    self.m_last_height = configure.height;
    self.m_last_x = configure.x;
    self.m_last_y = configure.y;
    if (resized)
        self.emit(WindowEventKind::Resized);
    if (moved && !self.is_destroyed())
        self.emit(WindowEventKind::Moved);
    return FALSE;
}

void GtkWindowImpl::on_scale_factor_changed(GObject*, GParamSpec*, gpointer data)
{
    static_cast<GtkWindowImpl*>(data)->emit(WindowEventKind::ScaleChanged);
}

void GtkWindowImpl::on_menu_button_toggled(GtkToggleButton* button, gpointer data)
{
    auto& self = *static_cast<GtkWindowImpl*>(data);
    // The menu closes before the chosen item runs, so a page that the item opens finds the keys with
    // its own document already.
    if (!gtk_toggle_button_get_active(button) && !self.is_destroyed())
        gtk_widget_grab_focus(GTK_WIDGET(self.m_web_view));
}

}
