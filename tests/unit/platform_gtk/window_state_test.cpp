/*
 * Tests the saved window states file: a JSON object that maps each window name to its size,
 * position and four flags. Serialized states must parse back unchanged. Parsing drops each damaged
 * entry on its own and keeps its good neighbours. Text that is not a JSON object gives no windows
 * at all.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/gtk/window_state.h"

namespace {

using platform::gtk::parse_window_states;
using platform::gtk::SavedWindowState;
using platform::gtk::serialize_window_states;

// A complete, valid entry. The negative y shows that coordinates may be below zero.
constexpr char const* GOOD = R"({"x": 10, "y": -20, "width": 800, "height": 600, "maximized": true,
    "visible": false, "decorated": true, "fullscreen": false})";

TEST(WindowState, file_round_trips_every_window)
{
    // Brace order is width, height, x, y, then maximized, visible, decorated and fullscreen, as
    // the check at the end of the next test confirms.
    platform::gtk::SavedWindowStates states {
        { "main", SavedWindowState { 1360, 860, 100, 50, false, true, true, false } },
        { "preview", SavedWindowState { 980, 740, -5, 0, true, false, false, true } },
    };
    // Serializing and then parsing gives back an equal map, negative x included.
    EXPECT_EQ(parse_window_states(serialize_window_states(states)), states);
}

TEST(WindowState, damaged_entries_are_dropped_one_by_one)
{
    struct Case {
        std::string text;
        bool main_kept;
    };
    // Refused entries include missing fields, a number given as text, a fractional width, a zero
    // width, out-of-range positions and sizes, a number where a boolean belongs, and an array
    // instead of an object.
    Case const cases[] = {
        { std::string(R"({"main": )") + GOOD + "}", true },
        { R"({"main": {"x": 10, "y": 20, "width": 800, "height": 600}})", false },
        { R"({"main": {"x": "10", "y": 20, "width": 800, "height": 600, "maximized": true, "visible": true, "decorated": true, "fullscreen": false}})", false },
        { R"({"main": {"x": 10, "y": 20, "width": 800.5, "height": 600, "maximized": true, "visible": true, "decorated": true, "fullscreen": false}})", false },
        { R"({"main": {"x": 10, "y": 20, "width": 0, "height": 600, "maximized": true, "visible": true, "decorated": true, "fullscreen": false}})", false },
        // Beyond what X11 can place, and beyond a 32-bit int.
        { R"({"main": {"x": 40000, "y": 20, "width": 800, "height": 600, "maximized": true, "visible": true, "decorated": true, "fullscreen": false}})", false },
        { R"({"main": {"x": 10, "y": 20, "width": 800, "height": 4294967296, "maximized": true, "visible": true, "decorated": true, "fullscreen": false}})", false },
        // Beyond the signed 64-bit range: read modulo 2^64 they would be -10 and -32767, both in range.
        { R"({"main": {"x": 18446744073709551606, "y": 20, "width": 800, "height": 600, "maximized": true, "visible": true, "decorated": true, "fullscreen": false}})", false },
        { R"({"main": {"x": 10, "y": 18446744073709518849, "width": 800, "height": 600, "maximized": true, "visible": true, "decorated": true, "fullscreen": false}})", false },
        { R"({"main": {"x": 10, "y": 9223372036854775808, "width": 800, "height": 600, "maximized": true, "visible": true, "decorated": true, "fullscreen": false}})", false },
        { R"({"main": {"x": 10, "y": 20, "width": 800, "height": 600, "maximized": 1, "visible": true, "decorated": true, "fullscreen": false}})", false },
        { R"({"main": [1, 2, 3]})", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // Drops the case's opening brace and splices the rest after a good "preview" entry,
        // forming one object that holds both keys.
        auto states = parse_window_states(std::string(R"({"preview": )") + GOOD + ", " + c.text.substr(1));
        EXPECT_EQ(states.count("preview"), 1u) << "a damaged neighbour does not take the good entry with it";
        EXPECT_EQ(states.count("main"), c.main_kept ? 1u : 0u);
    }
    auto kept = parse_window_states(std::string(R"({"main": )") + GOOD + "}");
    // GOOD's fields land in the brace order width, height, x, y, maximized, visible, decorated,
    // fullscreen.
    EXPECT_EQ(kept.at("main"), (SavedWindowState { 800, 600, 10, -20, true, false, true, false }));
}

TEST(WindowState, text_that_is_not_a_json_object_gives_no_windows)
{
    // Empty text, a cut-off object, other JSON types, and trailing text after an object all give
    // an empty map rather than an error.
    for (auto const* text : { "", "{", "[]", "null", "\"main\"", "{\"main\": 1} trailing" }) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(parse_window_states(text).empty());
    }
}

}
