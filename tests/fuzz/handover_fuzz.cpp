// Feeds arbitrary bytes to the reader of the message that a second launch hands to the running
// instance over its socket. Besides crashes and sanitizer reports it stops on a message that is read
// although it is not exactly the one whole message its contents encode to.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/handover_message.h"

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto handover = platform::os::decode_handover(input);
    if (!handover)
        return 0;
    if (platform::os::encode_handover(handover->arguments, handover->working_directory) != input) {
        std::fprintf(stderr, "a hand-over is read that does not encode back to its bytes (%zu bytes)\n", input.size());
        std::abort();
    }
    return 0;
}
