// Feeds arbitrary bytes to the bridge's reader as one page call (a flag byte, then the command name,
// a NUL and the argument text), and writes the answers that the bridge gives to what it read. Besides
// crashes and sanitizer reports it stops on an answer that the page API could not read back as
// written: the answer travels to the web process as a GVariant string (so it must be valid UTF-8
// without a NUL), and the page API reads it with JSON.parse.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "platform/page_request.h"

namespace {

using nlohmann::json;

void fail(char const* what, std::string_view input, std::string_view answer)
{
    std::fprintf(stderr, "%s\n  input:  \"%.*s\"\n  answer: \"%.*s\"\n", what, static_cast<int>(input.size()), input.data(),
        static_cast<int>(answer.size()), answer.data());
    std::abort();
}

void check_answer(std::string_view input, json const& value)
{
    auto text = platform::answer_value_text(value);
    if (text.find('\0') != std::string::npos || !base::is_valid_utf8(text))
        fail("answer does not travel as a string of UTF-8", input, text);
    auto read = json::parse(text, nullptr, false);
    if (read.is_discarded())
        fail("answer is no JSON text", input, text);
    // Texts that were valid UTF-8 arrive unchanged.
    if (value.is_string() && base::is_valid_utf8(value.get_ref<std::string const&>()) && read != value)
        fail("answer's value differs", input, text);
}

}

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string_view input(reinterpret_cast<char const*>(data), size);
    bool bytes = (data[0] & 1) != 0;
    auto rest = input.substr(1);
    auto end = rest.find('\0');
    auto command = std::string(rest.substr(0, end));
    auto arguments = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);

    auto payload = platform::read_call_arguments(command, bytes, arguments);
    if (payload.is_error()) {
        check_answer(input, payload.error());
        return 0;
    }
    // The texts of the answers that carry the page's own command name back, and a result.
    check_answer(input, "Command " + command + " not allowed by ACL");
    check_answer(input, "Command " + command + " not found");
    check_answer(input, command);
    check_answer(input, nullptr);
    if (auto const* value = std::get_if<json>(&payload.value()); value && value->is_object()) {
        for (auto const& [key, item] : value->items()) {
            if (item.is_string())
                check_answer(input, item);
        }
    }
    return 0;
}
