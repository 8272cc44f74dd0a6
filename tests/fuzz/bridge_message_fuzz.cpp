// Feeds arbitrary bytes to the bridge's reader as the text of one page message, and writes the
// answers that the bridge gives to what it read. Besides crashes and sanitizer reports it stops on an
// answer that the page API could not read back as written: the answer travels to the page as a C
// string (so it must be valid UTF-8 without a NUL), and the page API reads it with JSON.parse and
// finds its call by the id, which it reads as a double.

#include <cmath>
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

void check_answer(std::string_view input, std::string const& id, bool ok, json const& value)
{
    auto text = platform::answer_text(id, ok, value);
    if (text.find('\0') != std::string::npos || !base::is_valid_utf8(text))
        fail("answer does not travel as a C string of UTF-8", input, text);
    auto read = json::parse(text, nullptr, false);
    if (read.is_discarded() || !read.is_object())
        fail("answer is not a JSON object", input, text);
    auto read_id = read.find("id");
    if (read_id == read.end() || !read_id->is_number())
        fail("answer has no numeric id", input, text);
    // The page API holds its ids as doubles; the id must read back as the very digits it sent.
    double as_double = read_id->get<double>();
    if (as_double != std::floor(as_double) || std::to_string(static_cast<unsigned long long>(as_double)) != id)
        fail("answer's id does not read back as the call's id", input, text);
    auto read_ok = read.find("ok");
    if (read_ok == read.end() || !read_ok->is_boolean() || read_ok->get<bool>() != ok)
        fail("answer's outcome differs", input, text);
    auto read_value = read.find("value");
    if (read_value == read.end())
        fail("answer has no value", input, text);
    // Texts that were valid UTF-8 arrive unchanged.
    if (value.is_string() && base::is_valid_utf8(value.get_ref<std::string const&>()) && *read_value != value)
        fail("answer's value differs", input, text);
}

}

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto message = platform::read_bridge_message(input);
    if (!message)
        return 0;
    auto const* invoke = std::get_if<platform::BridgeInvoke>(&*message);
    if (!invoke)
        return 0;

    auto request = platform::read_call_request(invoke->call);
    if (request.is_error()) {
        check_answer(input, invoke->id, false, request.error());
        return 0;
    }
    // The texts of the answers that carry the page's own command name back, and a result.
    auto const& command = request->command;
    check_answer(input, invoke->id, false, "Command " + command + " not allowed by ACL");
    check_answer(input, invoke->id, false, "Command " + command + " not found");
    check_answer(input, invoke->id, true, command);
    check_answer(input, invoke->id, true, nullptr);
    if (auto const* arguments = std::get_if<json>(&request->arguments); arguments && arguments->is_object()) {
        for (auto const& [key, value] : arguments->items()) {
            if (value.is_string())
                check_answer(input, invoke->id, true, value);
        }
    }
    return 0;
}
