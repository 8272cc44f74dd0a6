#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "platform/state_file.h"

namespace platform::gtk {

// What is kept of one window. Size and position are those of the window in its normal state: while
// it is maximized, fullscreen, minimized or hidden they keep their last normal values, so leaving
// that state again returns to them.
struct SavedWindowState {
    int width { 0 };
    int height { 0 };
    int x { 0 };
    int y { 0 };
    bool maximized { false };
    bool visible { true };
    bool decorated { true };
    bool fullscreen { false };
    bool operator==(SavedWindowState const&) const = default;
};

using SavedWindowStates = std::map<std::string, SavedWindowState>;

// The window's state as the windowing system last reported it; none before the window is realized.
[[nodiscard]] GdkWindowState window_state_flags(GtkWindow*);

// The file's JSON form, one object per window label. Entries that are damaged or out of range are
// dropped one by one; text that is not a JSON object gives no entries at all.
[[nodiscard]] SavedWindowStates parse_window_states(std::string_view text);
[[nodiscard]] std::string serialize_window_states(SavedWindowStates const&);

// Keeps the state of every attached window in ".window-state.json" in the application-data folder.
// Main thread only.
class WindowStateStore {
public:
    static constexpr std::string_view FILE_NAME = ".window-state.json";

    // Without a file (no application-data folder) nothing is restored or saved.
    explicit WindowStateStore(std::optional<StateFile> file);
    WindowStateStore(WindowStateStore const&) = delete;
    WindowStateStore& operator=(WindowStateStore const&) = delete;
    // Writes what is still pending.
    ~WindowStateStore();

    // Call before the window is first shown: restores what was saved under the label and follows the
    // window's changes from then on. A saved hidden state never hides a window that is being opened.
    void attach(GtkWindow*, std::string label);
    // Writes the file now if anything changed since the last write.
    bool flush();

private:
    struct Tracked;
    void restore(Tracked&);
    void capture(Tracked&);
    void schedule_save();
    void forget(Tracked*);

    static gboolean on_configure_event(GtkWidget*, GdkEvent*, gpointer);
    static gboolean on_window_state_event(GtkWidget*, GdkEvent*, gpointer);
    static void on_visibility_changed(GtkWidget*, gpointer);
    static void on_decorated_changed(GObject*, GParamSpec*, gpointer);
    static void on_destroy(GtkWidget*, gpointer);
    static gboolean on_save_timeout(gpointer);

    std::optional<StateFile> m_file;
    SavedWindowStates m_states;
    std::vector<std::unique_ptr<Tracked>> m_windows;
    guint m_save_source { 0 };
    bool m_dirty { false };
};

}
