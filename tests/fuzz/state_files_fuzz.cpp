// Feeds arbitrary bytes to the program's readers of its state files, each given the same bytes as the
// whole file: the company server ("server"), the zoom factor ("zoom") and the window geometry
// (".window-state.json"). The first two are read as at start-up, through the fake platform, from a
// scratch folder (set TMPDIR to a memory file system for speed). Besides crashes and sanitizer reports
// it stops on a restored value that the program could not have written itself. Run it with
// -detect_leaks=0: the grants that accumulate over the run would otherwise start a leak scan after
// every input.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "context/app_context.h"
#include "context/assets.h"
#include "fake/fake_platform.h"
#include "main/menu_zoom.h"
#include "main/server.h"
#include "main/states.h"
#include "platform/gtk/window_state.h"

namespace {

void fail(char const* what, std::string_view input, std::string_view detail)
{
    std::fprintf(stderr, "%s\n  input:  \"%.*s\"\n  detail: \"%.*s\"\n", what, static_cast<int>(input.size()), input.data(),
        static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void write_file(std::filesystem::path const& path, std::string_view bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void check_server(fake::FakeApp& app, std::filesystem::path const& folder, std::string_view input)
{
    write_file(folder / "server", input);
    auto restored = shell::restore_saved_server(app);
    auto held = app.states().state<shell::CustomServer>().origin.get();
    if (restored != held)
        fail("the restored server is not the one held", input, restored ? restored->serialize() : "(none)");
    if (!restored)
        return;
    auto text = restored->serialize();
    if (restored->scheme != "https" && restored->scheme != "http")
        fail("a restored server is neither https nor http", input, text);
    if (!restored->username.empty() || !restored->password.empty() || restored->query || restored->fragment)
        fail("a restored server keeps more than its origin", input, text);
    // What set_server would write for it reads back as the same server.
    auto again = shell::normalize_server_url(restored->serialize_origin());
    if (again.is_error() || *again != *restored)
        fail("the restored server's origin does not read back as itself", input, text);
}

void check_zoom(fake::FakeApp& app, std::filesystem::path const& folder, std::string_view input)
{
    write_file(folder / "zoom", input);
    auto window = app.add_window("main");
    shell::restore_zoom(app, *window);
    double level = app.states().state<shell::ZoomLevel>().level.get();
    bool on_a_step = false;
    for (double step : shell::ZOOM_LEVELS)
        on_a_step = on_a_step || std::fabs(level - step) < shell::ZOOM_TOLERANCE;
    if (!on_a_step)
        fail("a restored zoom factor matches no step", input, std::to_string(level));
    auto zooms = window->zooms();
    if (zooms.size() > 1 || (zooms.size() == 1 && zooms.front() != level))
        fail("the window is zoomed to another factor than the one restored", input, std::to_string(level));
}

void check_window_states(std::string_view input)
{
    auto states = platform::gtk::parse_window_states(input);
    for (auto const& [label, state] : states) {
        if (state.width < 1 || state.height < 1 || state.width > 32767 || state.height > 32767 || state.x < -32767
            || state.x > 32767 || state.y < -32767 || state.y > 32767)
            fail("a window state out of range is kept", input, label);
    }
    auto text = platform::gtk::serialize_window_states(states);
    if (platform::gtk::parse_window_states(text) != states)
        fail("the window states do not read back as written", input, text);
}

}

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    static fake::TemporaryFolder const scratch;
    std::string_view input(reinterpret_cast<char const*>(data), size);

    // One application over the built-in manifests and grants for the whole run, so that a restored server
    // is granted as at start-up; the access authority it builds is too costly to make for every input.
    // Grants accumulate, as they do in the program.
    static fake::FakeApp& granting = [] () -> fake::FakeApp& {
        std::unique_ptr<context::AppContext> place;
        context::build_app_context(place, context::embedded_asset_map());
        static fake::FakeApp app(std::move(place));
        app.paths().set_root(scratch.path() / "server");
        app.states().manage(std::make_shared<shell::CustomServer>());
        std::filesystem::create_directories(*app.paths().app_data_dir());
        return app;
    }();
    granting.states().state<shell::CustomServer>().origin.set(std::nullopt);
    check_server(granting, *granting.paths().app_data_dir(), input);

    // The zoom state is registered once per application, so each input gets a new one.
    fake::FakeApp app;
    app.paths().set_root(scratch.path() / "zoom");
    auto folder = *app.paths().app_data_dir();
    std::filesystem::create_directories(folder);
    check_zoom(app, folder, input);
    check_window_states(input);
    return 0;
}
