#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <glib.h>

// How a page's call travels from the web-process extension to its web view and how its answer comes
// back: one user message to the view per call, answered by that message's reply. The extension
// writes the calls and reads the answers; the program reads the calls and writes the answers.
namespace platform::gtk::web_extension {

// One call: its id (counted by the extension of the page's process), the command, whether the
// argument text is the base64 of a raw byte payload rather than JSON text, the argument text, and the
// URL of the document that made the call, read by the extension from the page's main frame.
inline constexpr char const PAGE_CALL_MESSAGE[] = "tenru-page-call";
inline constexpr char const PAGE_CALL_TYPE[] = "(tsbss)";
// The reply: whether the call resolved, and the JSON text of its value.
inline constexpr char const PAGE_ANSWER_TYPE[] = "(bs)";

struct PageCallMessage {
    std::uint64_t id { 0 };
    std::string command;
    bool bytes { false };
    std::string arguments;
    std::string document_url;
};

// A floating variant.
[[nodiscard]] inline GVariant* call_to_variant(std::uint64_t id, char const* command, bool bytes, char const* arguments,
    char const* document_url)
{
    return g_variant_new(PAGE_CALL_TYPE, static_cast<guint64>(id), command, bytes, arguments, document_url);
}

// Absent for a variant of another type: the extension only ever sends calls of this one.
[[nodiscard]] inline std::optional<PageCallMessage> call_from_variant(GVariant* variant)
{
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE(PAGE_CALL_TYPE)))
        return std::nullopt;
    guint64 id = 0;
    char const* command = nullptr;
    gboolean bytes = FALSE;
    char const* arguments = nullptr;
    char const* document_url = nullptr;
    g_variant_get(variant, "(t&sb&s&s)", &id, &command, &bytes, &arguments, &document_url);
    return PageCallMessage { id, command, bytes != FALSE, arguments, document_url };
}

// A floating variant. The text must be valid UTF-8 (a GVariant string is).
[[nodiscard]] inline GVariant* answer_to_variant(bool resolved, std::string const& value_json)
{
    return g_variant_new(PAGE_ANSWER_TYPE, resolved, value_json.c_str());
}

}
