/*
 * Turns a second launch's arguments and folder into one byte string and back: encode_handover
 * writes the mark, then the argument count and every field behind a four-byte length through
 * put_u32, and decode_handover reads them in the same order through take_u32 and take_text.
 */
#include "platform/linux/handover_message.h"

#include <cstdint>

namespace platform::os {

namespace {

constexpr std::string_view MAGIC = "tenru-handover-1\n";

void put_u32(std::string& out, std::uint32_t value)
{
    // Least significant byte first, so 0x0102 becomes the bytes 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::optional<std::uint32_t> take_u32(std::string_view& in)
{
    if (in.size() < 4)
        return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    // Each reader shrinks the view it was given, so the view itself is the read position for the
    // next field.
    in.remove_prefix(4);
    return value;
}

std::optional<std::string> take_text(std::string_view& in)
{
    auto length = take_u32(in);
    // A length past the remaining bytes means a cut-off message, which is refused before anything
    // is copied.
    if (!length || *length > in.size())
        return std::nullopt;
    std::string text(in.substr(0, *length));
    in.remove_prefix(*length);
    return text;
}

}

std::string encode_handover(std::vector<std::string> const& arguments, std::string const& working_directory)
{
    std::string out(MAGIC);
    put_u32(out, static_cast<std::uint32_t>(arguments.size()));
    for (auto const& argument : arguments) {
        put_u32(out, static_cast<std::uint32_t>(argument.size()));
        out += argument;
    }
    put_u32(out, static_cast<std::uint32_t>(working_directory.size()));
    out += working_directory;
    return out;
}

std::optional<Handover> decode_handover(std::string_view bytes)
{
    if (!bytes.starts_with(MAGIC))
        return std::nullopt;
    bytes.remove_prefix(MAGIC.size());
    auto count = take_u32(bytes);
    // Every argument takes at least its four length bytes, which bounds the count before we reserve.
    if (!count || *count > bytes.size() / 4)
        return std::nullopt;
    Handover handover;
    handover.arguments.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto argument = take_text(bytes);
        if (!argument)
            return std::nullopt;
        handover.arguments.push_back(std::move(*argument));
    }
    auto folder = take_text(bytes);
    // Bytes left after the folder mean the input is not exactly one message, so it is refused.
    if (!folder || !bytes.empty())
        return std::nullopt;
    handover.working_directory = std::move(*folder);
    return handover;
}

}
