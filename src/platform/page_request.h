#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "platform/page_call.h"

// The texts of one page call as the page API sends them, and of its answer.
namespace platform {

// One call of the page API as the web view hands it over.
struct PageCallRequest {
    std::string command;
    bool bytes { false };   // the argument text is the base64 of a raw byte payload, else JSON text
    std::string arguments;
    std::string document_url; // of the document that made the call; empty when it is no page's own
};

// Reads the argument text of a call of this command: JSON text of any value and any depth, whose lone
// UTF-16 surrogate escapes are read as U+FFFD, or the base64 of raw bytes. The error is the rejection
// text of arguments that cannot be read at all.
[[nodiscard]] base::Result<Payload, std::string> read_call_arguments(std::string_view command, bool bytes, std::string_view text);

// The JSON text of an answer's value, as the page API reads it back: valid UTF-8 without a NUL whatever
// the value holds (ill-formed bytes become U+FFFD, control characters are escaped).
[[nodiscard]] std::string answer_value_text(nlohmann::json const& value);

}
