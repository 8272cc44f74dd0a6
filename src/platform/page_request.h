#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/result.h"

// The texts that travel between the bridge's script world and the native side. The script world
// reads none of them: it puts the load's token and the document's URL before each request of the page
// API and hands each answer back as it is, so every request is read, and every answer written, here.
namespace platform {

// The two document events between the page API and the bridge's script world, named here alone: the
// scripts write the placeholders, and fill_bridge_event_names puts the names in their place.
inline constexpr std::string_view BRIDGE_REQUEST_EVENT = "__tenru_bridge_request";
inline constexpr std::string_view BRIDGE_RESPONSE_EVENT = "__tenru_bridge_response";
inline constexpr std::string_view BRIDGE_REQUEST_PLACEHOLDER = "@BRIDGE_REQUEST_EVENT@";
inline constexpr std::string_view BRIDGE_RESPONSE_PLACEHOLDER = "@BRIDGE_RESPONSE_EVENT@";

// The script with every placeholder of an event name replaced by the name; the rest stays as it is.
[[nodiscard]] std::string fill_bridge_event_names(std::string_view script);

// "hello\n<document url>": a new document asks for its token.
struct BridgeHello {
    std::string document_url;
};

// "invoke\n<token>\n<document url>\n<id> <call>": one call of the page API, whose <call> is the JSON
// text of {"command", "args"} or {"command", "bytes"}.
struct BridgeInvoke {
    std::string token;
    std::string document_url;
    std::string id; // the page API's call id: decimal digits without a leading zero, at most 2^53 - 1
    std::string call;
};

using BridgeMessage = std::variant<BridgeHello, BridgeInvoke>;

// Absent for a text that is neither form, or a call without an id: there is nobody to answer then.
[[nodiscard]] std::optional<BridgeMessage> read_bridge_message(std::string_view text);

// A raw byte payload as the page API sends it, in base64.
struct Base64Payload {
    std::string text;
};

struct CallRequest {
    std::string command;
    std::variant<nlohmann::json, Base64Payload> arguments;
};

// Reads the JSON text of one call. Lone UTF-16 surrogates are read as U+FFFD, and nesting of any
// depth is read; the error is the rejection text of a call that cannot be read at all.
[[nodiscard]] base::Result<CallRequest, std::string> read_call_request(std::string_view call);

// The answer to the call with this id, as the page API reads it.
[[nodiscard]] std::string answer_text(std::string_view id, bool ok, nlohmann::json const& value);

}
