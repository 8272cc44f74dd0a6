/*
 * Decodes a page call's argument text into a Payload and writes an answer's JSON value back as
 * text.
 */
#include "platform/page_request.h"

#include "base/json_text.h"
#include "update/minisign.h"

namespace platform {

using nlohmann::json;

base::Result<Payload, std::string> read_call_arguments(std::string_view command, bool bytes, std::string_view text)
{
    if (bytes) {
        auto decoded = update::decode_base64(text);
        if (!decoded)
            return base::err("invalid byte payload for command " + std::string(command));
        return Payload(RawBytes(decoded->begin(), decoded->end()));
    }
    // With no callback and exceptions off, bad text yields a discarded value instead of throwing.
    auto parsed = json::parse(base::replace_lone_surrogate_escapes(text), nullptr, false);
    if (parsed.is_discarded())
        return base::err("invalid arguments for command " + std::string(command) + ": they are no JSON text");
    return Payload(std::move(parsed));
}

// Compact output, non-ASCII kept as UTF-8, ill-formed bytes replaced instead of throwing.
std::string answer_value_text(json const& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}
