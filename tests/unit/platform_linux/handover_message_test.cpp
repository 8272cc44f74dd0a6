/*
 * Tests the handover message codec. Arguments and a working folder are encoded into bytes and
 * decoded back byte for byte. Messages that are cut short, extended, carry a wrong leading marker,
 * or announce an impossible argument count decode to nothing.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/handover_message.h"

namespace {

using platform::os::decode_handover;
using platform::os::encode_handover;

TEST(HandoverMessage, keeps_arguments_and_folder_byte_for_byte)
{
    // Covers an empty argument, an embedded NUL (kept by the length-10 constructor), bytes that
    // are not valid UTF-8, and non-ASCII text.
    std::vector<std::string> const arguments = { "tenru-desktop", "", std::string("nul\0inside", 10), "\xff\xfe not text", "한글" };
    auto decoded = decode_handover(encode_handover(arguments, "/home/u/폴더"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->arguments, arguments);
    EXPECT_EQ(decoded->working_directory, "/home/u/폴더");

    auto empty = decode_handover(encode_handover({}, ""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->arguments.empty());
    EXPECT_EQ(empty->working_directory, "");
}

TEST(HandoverMessage, refuses_cut_short_padded_and_foreign_messages)
{
    auto const whole = encode_handover({ "tenru-desktop", "--flag" }, "/tmp");
    // Every cut-short message is refused, never read past its end.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(decode_handover(std::string_view(whole).substr(0, length)));
    }
    // A single trailing byte is also refused, so the message must end exactly where its content
    // does.
    EXPECT_FALSE(decode_handover(whole + "x"));
    auto foreign = whole;
    // Changing the first byte breaks the leading marker.
    foreign[0] = 'T';
    EXPECT_FALSE(decode_handover(foreign));
}

TEST(HandoverMessage, an_impossible_count_is_refused_before_anything_is_reserved)
{
    auto message = encode_handover({}, "");
    // For an empty message, the argument count sits eight bytes before the end, right after the
    // marker.
    auto const magic_length = message.size() - 8;
    // Four billion arguments announced in a message of a few bytes.
    message.replace(magic_length, 4, std::string("\xff\xff\xff\xff", 4));
    EXPECT_FALSE(decode_handover(message));
}

}
