/*
 * Reads typed command arguments out of a page call and builds the rejection text sent back when
 * they are wrong. argument_value finds the key in the call's JSON object payload, and
 * read_text_argument and read_i64_argument check the value's type. Each read_args specialisation
 * calls them field by field and stops at the first error. Every message goes through rejection,
 * while unexpected and invalid_type name the value found in place of the one wanted.
 */
#include "main/arguments.h"

#include <limits>
#include <variant>

namespace shell {

namespace {

using Json = nlohmann::json;

// Example: key "count" of command "set_badge" with reason R gives "invalid args `count` for
// command `set_badge`: R".
std::string rejection(platform::PageCall const& call, std::string_view key, std::string const& reason)
{
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += call.command;
    text += "`: ";
    text += reason;
    return text;
}

// Never throws, whatever bytes a string holds.
std::string dump(Json const& value)
{
    // Output is compact with no ASCII escaping, and invalid UTF-8 bytes become U+FFFD instead of
    // raising.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// How a JSON reader names the value it found instead of the one it wanted.
std::string unexpected(Json const& value)
{
    // Strings come out already quoted by dump, while numbers and booleans are wrapped in
    // backticks. For example, 1.5 gives "floating point `1.5`".
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "boolean `" + dump(value) + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + dump(value) + "`";
    case Json::value_t::number_float:
        return "floating point `" + dump(value) + "`";
    case Json::value_t::string:
        return "string " + dump(value);
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    case Json::value_t::discarded:
        return "discarded value";
    }
    VERIFY_NOT_REACHED();
}

// Example: a JSON string "5" wanted as i64 gives "invalid type: string "5", expected i64".
std::string invalid_type(Json const& value, std::string_view expected)
{
    return "invalid type: " + unexpected(value) + ", expected " + std::string(expected);
}

// The value of the key, or the rejection text for a byte payload, a payload that is no object or a missing key.
base::Result<Json const*, std::string> argument_value(platform::PageCall const& call, std::string_view key)
{
    // A byte payload has no keys at all, so it gets its own message rather than the missing-key
    // one.
    if (std::holds_alternative<platform::RawBytes>(call.payload)) {
        return base::err(rejection(call, key,
            "command " + call.command + " expected a value for key " + std::string(key) + " but the IPC call used a bytes payload"));
    }
    auto const& arguments = std::get<Json>(call.payload);
    // A JSON payload that is not an object, such as an array or null, is reported as missing the
    // key. The returned pointer refers into the call's payload and lives as long as the call.
    if (arguments.is_object()) {
        if (auto it = arguments.find(key); it != arguments.end())
            return &*it;
    }
    return base::err(rejection(call, key, "command " + call.command + " missing required key " + std::string(key)));
}

}

base::Result<std::string, std::string> read_text_argument(platform::PageCall const& call, std::string_view key)
{
    Json const& json = *TRY(argument_value(call, key));
    if (!json.is_string())
        return base::err(rejection(call, key, invalid_type(json, "a string")));
    return json.get_ref<std::string const&>();
}

base::Result<std::int64_t, std::string> read_i64_argument(platform::PageCall const& call, std::string_view key)
{
    Json const& json = *TRY(argument_value(call, key));
    // In nlohmann, is_number_integer is also true for unsigned numbers, so the unsigned case must
    // come first or a large value would be converted as if it fit. Example: 9223372036854775808 is
    // one above the signed maximum and is refused, -3 is stored signed and taken as is, and 5.0 is
    // a float and fails the type check.
    if (json.is_number_unsigned()) {
        // The JSON reader keeps non-negative integers unsigned; those above the signed range are refused.
        auto unsigned_value = json.get<std::uint64_t>();
        if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return base::err(rejection(call, key, "invalid value: integer `" + dump(json) + "`, expected i64"));
        return static_cast<std::int64_t>(unsigned_value);
    }
    if (json.is_number_integer())
        return json.get<std::int64_t>();
    return base::err(rejection(call, key, invalid_type(json, "i64")));
}

// The records of one text field share one reader.
template<typename Args>
base::Result<Args, std::string> read_one_text(platform::PageCall const& call, std::string_view key)
{
    // An Args type whose only field is one string is built from the value of that single key.
    return Args { TRY(read_text_argument(call, key)) };
}

template<>
base::Result<SetBadgeArgs, std::string> read_args(platform::PageCall const& call)
{
    return SetBadgeArgs { TRY(read_i64_argument(call, "count")) };
}

template<>
base::Result<NotifyMsgArgs, std::string> read_args(platform::PageCall const& call)
{
    // Read in this order, so a page missing both learns of the title first.
    auto title = TRY(read_text_argument(call, "title"));
    auto body = TRY(read_text_argument(call, "body"));
    return NotifyMsgArgs { std::move(title), std::move(body) };
}

template<>
base::Result<OpenExternalArgs, std::string> read_args(platform::PageCall const& call) { return read_one_text<OpenExternalArgs>(call, "url"); }
template<>
base::Result<OpenPreviewArgs, std::string> read_args(platform::PageCall const& call) { return read_one_text<OpenPreviewArgs>(call, "url"); }
template<>
base::Result<ExpectDownloadArgs, std::string> read_args(platform::PageCall const& call) { return read_one_text<ExpectDownloadArgs>(call, "name"); }
template<>
base::Result<SetServerArgs, std::string> read_args(platform::PageCall const& call) { return read_one_text<SetServerArgs>(call, "url"); }

}
