#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::os {

// What a second launch hands to the running instance: its arguments and its working folder, byte for
// byte (neither needs to be text).
struct Handover {
    std::vector<std::string> arguments;
    std::string working_directory;
};

// Arguments and a folder name fit easily; anything larger is not one of our launches.
constexpr std::size_t MAX_HANDOVER_BYTES = 1 << 20;
// The running instance's answer once it has taken a hand-over; the launch waits for it before it ends.
constexpr std::string_view HANDOVER_RECEIPT = "ok";

// The wire form of one hand-over, shared by both ends: a fixed mark, then the count of arguments, each
// argument and the folder, every count and length as four bytes, least significant first.
[[nodiscard]] std::string encode_handover(std::vector<std::string> const& arguments, std::string const& working_directory);
// Refuses anything that is not exactly one whole message of that form.
[[nodiscard]] std::optional<Handover> decode_handover(std::string_view bytes);

}
