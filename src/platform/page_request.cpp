#include "platform/page_request.h"

#include <cstdint>

#include "base/ascii.h"
#include "base/json_text.h"

namespace platform {

namespace {

using nlohmann::json;

// The page API counts its calls with a script number, exact up to 2^53 - 1. The answer writes the id
// back as a JSON number that the page reads as such a number, so an id it could not read back as the
// same digits (a leading zero is no JSON at all, a larger number is rounded) would lose its answer
// while the command still ran.
constexpr std::uint64_t MAX_CALL_ID = (std::uint64_t { 1 } << 53) - 1;
constexpr std::size_t MAX_ID_DIGITS = 16;

// Cuts the text at the first line break; the rest is what follows it.
std::optional<std::string_view> take_line(std::string_view& rest)
{
    auto end = rest.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    auto line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return line;
}

bool is_call_id(std::string_view id)
{
    if (id.empty() || id.size() > MAX_ID_DIGITS || (id.size() > 1 && id.front() == '0'))
        return false;
    std::uint64_t value = 0;
    for (char c : id) {
        if (!base::is_ascii_digit(c))
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= MAX_CALL_ID;
}

}

std::string fill_bridge_event_names(std::string_view script)
{
    std::string filled;
    filled.reserve(script.size());
    while (!script.empty()) {
        auto at = script.find('@');
        filled += script.substr(0, at);
        if (at == std::string_view::npos)
            break;
        script.remove_prefix(at);
        if (script.starts_with(BRIDGE_REQUEST_PLACEHOLDER)) {
            filled += BRIDGE_REQUEST_EVENT;
            script.remove_prefix(BRIDGE_REQUEST_PLACEHOLDER.size());
        } else if (script.starts_with(BRIDGE_RESPONSE_PLACEHOLDER)) {
            filled += BRIDGE_RESPONSE_EVENT;
            script.remove_prefix(BRIDGE_RESPONSE_PLACEHOLDER.size());
        } else {
            filled += '@';
            script.remove_prefix(1);
        }
    }
    return filled;
}

std::optional<BridgeMessage> read_bridge_message(std::string_view text)
{
    auto rest = text;
    auto kind = take_line(rest);
    if (!kind)
        return std::nullopt;
    if (*kind == "hello")
        return BridgeHello { std::string(rest) };
    if (*kind != "invoke")
        return std::nullopt;
    auto token = take_line(rest);
    auto document_url = token ? take_line(rest) : std::nullopt;
    if (!document_url)
        return std::nullopt;
    auto space = rest.find(' ');
    if (space == std::string_view::npos || !is_call_id(rest.substr(0, space)))
        return std::nullopt;
    return BridgeInvoke { std::string(*token), std::string(*document_url), std::string(rest.substr(0, space)),
        std::string(rest.substr(space + 1)) };
}

base::Result<CallRequest, std::string> read_call_request(std::string_view call)
{
    auto parsed = json::parse(base::replace_lone_surrogate_escapes(call), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return base::err(std::string("invalid page call: its text is not a JSON object"));
    auto command = parsed.find("command");
    if (command == parsed.end() || !command->is_string())
        return base::err(std::string("invalid page call: it names no command"));
    CallRequest request { command->get<std::string>(), json::object() };
    if (auto bytes = parsed.find("bytes"); bytes != parsed.end() && bytes->is_string())
        request.arguments = Base64Payload { bytes->get<std::string>() };
    else if (auto args = parsed.find("args"); args != parsed.end())
        // Moved, not copied: copying a deeply nested value would recurse once per level.
        request.arguments = std::move(*args);
    return request;
}

std::string answer_text(std::string_view id, bool ok, json const& value)
{
    std::string text = "{\"id\":";
    text += id;
    text += ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"value\":";
    text += value.dump(-1, ' ', false, json::error_handler_t::replace);
    text += '}';
    return text;
}

}
