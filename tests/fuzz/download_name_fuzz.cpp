// Feeds arbitrary bytes to the naming of downloads, as a name that a page announced or an address
// carried: the safe name, then its numbered forms under several byte limits. Besides crashes and
// sanitizer reports it stops on a name that could not be saved as one file of the folder.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "main/downloads.h"

namespace {

void fail(char const* what, std::string_view input, std::string_view name)
{
    std::fprintf(stderr, "%s\n  input: \"%.*s\"\n  name:  \"%.*s\"\n", what, static_cast<int>(input.size()), input.data(),
        static_cast<int>(name.size()), name.data());
    std::abort();
}

// One plain name directly in the folder: not empty, no separator or NUL, neither "." nor "..".
bool is_one_file_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

}

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto name = shell::safe_download_name(input);
    if (!is_one_file_name(name) || name.starts_with('.') || name.ends_with('.'))
        fail("the safe name is not one plain file name", input, name);

    // Each leaves room for the number beside a name, as every folder's limit does.
    constexpr std::array<std::size_t, 3> limits { 12, 100, shell::DEFAULT_NAME_MAX - shell::PARTIAL_DOWNLOAD_SUFFIX.size() };
    constexpr std::array<std::uint64_t, 3> numbers { 0, 1, 12345 };
    for (auto limit : limits) {
        for (auto n : numbers) {
            auto numbered = shell::numbered_download_name(name, n, limit);
            if (numbered.size() > limit)
                fail("a numbered name is longer than its limit", input, numbered);
            if (!is_one_file_name(numbered))
                fail("a numbered name is not one plain file name", input, numbered);
            if (n == 0 && name.size() <= limit && numbered != name)
                fail("a name that fits is changed", input, numbered);
        }
    }
    return 0;
}
