/*
 * Keeps each labelled window's size, position and four flags in a JSON state file, read once at
 * construction and rewritten after changes. attach restores a window's saved entry and connects
 * its signals; each signal calls capture, which updates the in-memory map and restarts a 400 ms
 * timer whose expiry calls flush. A heap-held Tracked record is the user data of every signal,
 * linking the window back to its store and label. Destroying a window or the store writes pending
 * changes at once, and the timer never outlives the store because flush removes it.
 */
#include "platform/gtk/window_state.h"

#include <algorithm>
#include <nlohmann/json.hpp>


namespace platform::gtk {

namespace {

// Changes come in bursts while the user drags or resizes; one write after they settle is enough.
constexpr guint SAVE_DELAY_MS = 400;
// X11 cannot place or size a window beyond this.
constexpr int COORDINATE_LIMIT = 32767;

// Gives nothing when the key is missing, is not an integer or lies outside [low, high]. For
// example, "width": 0 fails the low bound of 1 and "x": -40000 fails -32767.
std::optional<int> read_int(nlohmann::json const& object, char const* key, int low, int high)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer())
        return std::nullopt;
    // A number above the signed 64-bit range is held unsigned; read as signed it would wrap round to a
    // small value and pass the range test.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(high))
        return std::nullopt;
    // After the unsigned test, any remaining integer fits int64_t, so this read cannot wrap.
    auto value = found->get<std::int64_t>();
    if (value < low || value > high)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<bool> read_bool(nlohmann::json const& object, char const* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_boolean())
        return std::nullopt;
    return found->get<bool>();
}

std::optional<SavedWindowState> read_state(nlohmann::json const& object)
{
    if (!object.is_object())
        return std::nullopt;
    auto width = read_int(object, "width", 1, COORDINATE_LIMIT);
    auto height = read_int(object, "height", 1, COORDINATE_LIMIT);
    auto x = read_int(object, "x", -COORDINATE_LIMIT, COORDINATE_LIMIT);
    auto y = read_int(object, "y", -COORDINATE_LIMIT, COORDINATE_LIMIT);
    auto maximized = read_bool(object, "maximized");
    auto visible = read_bool(object, "visible");
    auto decorated = read_bool(object, "decorated");
    auto fullscreen = read_bool(object, "fullscreen");
    // One missing or invalid field drops the whole entry; other windows' entries are unaffected,
    // and extra keys are ignored.
    if (!width || !height || !x || !y || !maximized || !visible || !decorated || !fullscreen)
        return std::nullopt;
    return SavedWindowState { *width, *height, *x, *y, *maximized, *visible, *decorated, *fullscreen };
}

// True when any part of the saved rectangle overlaps any monitor. With one 1920x1080 monitor at
// the origin, a window saved at x = 5000 overlaps nothing, so restore skips the move. With no
// monitors the result is always false.
bool lies_on_a_monitor(GtkWindow* window, SavedWindowState const& state)
{
    auto* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkRectangle wanted { state.x, state.y, state.width, state.height };
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        if (gdk_rectangle_intersect(&wanted, &area, nullptr))
            return true;
    }
    return false;
}

}

SavedWindowStates parse_window_states(std::string_view text)
{
    SavedWindowStates states;
    // Parsing without exceptions turns malformed text into a discarded value rather than a throw,
    // giving an empty map.
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return states;
    for (auto const& [label, entry] : document.items()) {
        if (auto state = read_state(entry))
            states.emplace(label, *state);
    }
    return states;
}

std::string serialize_window_states(SavedWindowStates const& states)
{
    auto document = nlohmann::json::object();
    for (auto const& [label, state] : states) {
        document[label] = {
            { "width", state.width },
            { "height", state.height },
            { "x", state.x },
            { "y", state.y },
            { "maximized", state.maximized },
            { "visible", state.visible },
            { "decorated", state.decorated },
            { "fullscreen", state.fullscreen },
        };
    }
    // Labels are ours and valid UTF-8; the replacement handler keeps dump() from throwing regardless.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Owned through unique_ptr in m_windows, so its address stays fixed as the vector grows and can
// serve as signal user data.
struct WindowStateStore::Tracked {
    WindowStateStore* store { nullptr };
    GtkWindow* window { nullptr };
    std::string label;
};

WindowStateStore::WindowStateStore(std::optional<StateFile> file)
    : m_file(std::move(file))
{
    if (!m_file)
        return;
    // A file that cannot be read leaves the map empty, the same as a first run.
    if (auto text = m_file->read())
        m_states = parse_window_states(*text);
}

WindowStateStore::~WindowStateStore()
{
    // Handlers are disconnected first so no signal reaches a Tracked or store that is going away.
    // flush then also removes any pending timer.
    for (auto& tracked : m_windows)
        g_signal_handlers_disconnect_by_data(tracked->window, tracked.get());
    (void)flush();
}

void WindowStateStore::attach(GtkWindow* window, std::string label)
{
    auto tracked = std::make_unique<Tracked>();
    tracked->store = this;
    tracked->window = window;
    tracked->label = std::move(label);
    restore(*tracked);

    auto* data = tracked.get();
    // Ahead of the window's own handlers: GtkWindow ends the emission of both events, and GDK has
    // already taken in the new size, position and state by the time they are emitted.
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure_event), data);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state_event), data);
    g_signal_connect_after(window, "show", G_CALLBACK(on_visibility_changed), data);
    g_signal_connect_after(window, "hide", G_CALLBACK(on_visibility_changed), data);
    g_signal_connect(window, "notify::decorated", G_CALLBACK(on_decorated_changed), data);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), data);
    m_windows.push_back(std::move(tracked));
}

// Size and position are set before maximize and fullscreen, so the saved geometry is what the
// window returns to when it leaves those states. The visible flag is never applied here.
void WindowStateStore::restore(Tracked& tracked)
{
    auto found = m_states.find(tracked.label);
    if (found == m_states.end())
        return;
    auto const& state = found->second;
    gtk_window_set_decorated(tracked.window, state.decorated);
    gtk_window_resize(tracked.window, state.width, state.height);
    // A monitor that was unplugged since must not leave the window out of reach.
    if (lies_on_a_monitor(tracked.window, state))
        gtk_window_move(tracked.window, state.x, state.y);
    if (state.maximized)
        gtk_window_maximize(tracked.window);
    if (state.fullscreen)
        gtk_window_fullscreen(tracked.window);
}

GdkWindowState window_state_flags(GtkWindow* window)
{
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    // An unrealized window reports no flags, which capture reads as neither maximized, fullscreen
    // nor minimized.
    return gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState {};
}

void WindowStateStore::capture(Tracked& tracked)
{
    auto* widget = GTK_WIDGET(tracked.window);
    auto flags = window_state_flags(tracked.window);
    SavedWindowState now;
    now.visible = gtk_widget_get_visible(widget);
    now.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    now.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    now.decorated = gtk_window_get_decorated(tracked.window);
    bool minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // Only a shown, mapped window in none of the three special states has geometry worth
    // recording.
    bool normal = now.visible && gtk_widget_get_mapped(widget) && !now.maximized && !now.fullscreen && !minimized;
    if (normal) {
        gtk_window_get_size(tracked.window, &now.width, &now.height);
        gtk_window_get_position(tracked.window, &now.x, &now.y);
    }

    auto found = m_states.find(tracked.label);
    if (found == m_states.end()) {
        // Until the window has been on screen in its normal state there is no geometry worth keeping.
        if (!normal)
            return;
        m_states.emplace(tracked.label, now);
    } else {
        // Example: maximizing a window saved at 800x600 copies 800x600 and its position back into
        // now, so only the maximized flag differs from the stored entry.
        if (!normal) {
            now.width = found->second.width;
            now.height = found->second.height;
            now.x = found->second.x;
            now.y = found->second.y;
        }
        // Repeated configure events with unchanged values end here, with no write scheduled.
        if (found->second == now)
            return;
        found->second = now;
    }
    m_dirty = true;
    schedule_save();
}

void WindowStateStore::schedule_save()
{
    // Each change restarts the delay, so a burst of moves gives one write 400 ms after the last of
    // them.
    if (m_save_source != 0)
        g_source_remove(m_save_source);
    m_save_source = g_timeout_add(SAVE_DELAY_MS, on_save_timeout, this);
}

bool WindowStateStore::flush()
{
    if (m_save_source != 0) {
        g_source_remove(m_save_source);
        m_save_source = 0;
    }
    // Without a file nothing is written, yet success is reported.
    if (!m_dirty || !m_file)
        return true;
    // A failed write leaves m_dirty set, so the next flush tries again.
    if (m_file->write(serialize_window_states(m_states)).is_error())
        return false;
    m_dirty = false;
    return true;
}

void WindowStateStore::forget(Tracked* tracked)
{
    // Erasing the entry frees the Tracked; the caller must not use the pointer afterwards.
    std::erase_if(m_windows, [tracked](auto const& entry) { return entry.get() == tracked; });
}

gboolean WindowStateStore::on_configure_event(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* tracked = static_cast<Tracked*>(data);
    tracked->store->capture(*tracked);
    // FALSE lets the event go on to the window's own handlers.
    return FALSE;
}

gboolean WindowStateStore::on_window_state_event(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* tracked = static_cast<Tracked*>(data);
    tracked->store->capture(*tracked);
    return FALSE;
}

void WindowStateStore::on_visibility_changed(GtkWidget*, gpointer data)
{
    auto* tracked = static_cast<Tracked*>(data);
    tracked->store->capture(*tracked);
}

void WindowStateStore::on_decorated_changed(GObject*, GParamSpec*, gpointer data)
{
    auto* tracked = static_cast<Tracked*>(data);
    tracked->store->capture(*tracked);
}

void WindowStateStore::on_destroy(GtkWidget*, gpointer data)
{
    auto* tracked = static_cast<Tracked*>(data);
    // The store is read before forget frees the record that holds it.
    auto* store = tracked->store;
    // A destroyed window is not coming back in this run: keep its last state and write it now.
    g_signal_handlers_disconnect_by_data(tracked->window, tracked);
    store->forget(tracked);
    (void)store->flush();
}

gboolean WindowStateStore::on_save_timeout(gpointer data)
{
    auto* store = static_cast<WindowStateStore*>(data);
    // The source ends itself by returning G_SOURCE_REMOVE, so its id is cleared first and flush
    // does not try to remove it again.
    store->m_save_source = 0;
    (void)store->flush();
    return G_SOURCE_REMOVE;
}

}
