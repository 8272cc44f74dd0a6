/*
 * Checks the TRY macro over base::Result. TRY yields the ok value, or returns the error from the
 * enclosing function unchanged, so the steps after it never run. It also moves a move-only value
 * out, and in a function returning base::Status it returns the same error text.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/result.h"

namespace {

// The value is the character minus '0', so '4' gives 4; any character outside '0' to '9' fails
// with a text that names it.
base::Result<int, std::string> parse_digit(char c)
{
    if (c < '0' || c > '9')
        return base::err(std::string("not a digit: ") + c);
    return c - '0';
}

// Two steps handed up with TRY; the second is not reached when the first fails.
base::Result<int, std::string> parse_two_digits(std::string const& text, int& steps)
{
    ++steps;
    auto tens = TRY(parse_digit(text.at(0)));
    ++steps;
    auto ones = TRY(parse_digit(text.at(1)));
    // For "42" this is 4 * 10 + 2 = 42.
    return tens * 10 + ones;
}

TEST(Try, yields_the_value_or_hands_the_first_failure_up_unchanged)
{
    struct Case {
        std::string text;
        int steps;
        std::optional<int> value;
        std::string error;
    };
    // steps shows how far parse_two_digits got: "x2" fails at the first TRY after one increment,
    // "4y" at the second after two.
    Case const cases[] {
        { "42", 2, 42, "" },
        { "x2", 1, std::nullopt, "not a digit: x" },
        { "4y", 2, std::nullopt, "not a digit: y" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        int steps = 0;
        auto result = parse_two_digits(c.text, steps);
        EXPECT_EQ(steps, c.steps);
        if (c.value) {
            ASSERT_TRUE(result.is_ok());
            EXPECT_EQ(*result, *c.value);
        } else {
            ASSERT_TRUE(result.is_error());
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

base::Result<std::unique_ptr<int>, std::string> boxed(bool fail)
{
    if (fail)
        return base::err(std::string("no box"));
    return std::make_unique<int>(7);
}

// A move-only value leaves through TRY whole, and a Status takes the same failure.
base::Status<std::string> unbox(bool fail, int& seen)
{
    auto box = TRY(boxed(fail));
    seen = *box;
    return base::Empty {};
}

TEST(Try, moves_a_move_only_value_out_and_works_in_a_status)
{
    int seen = 0;
    EXPECT_TRUE(unbox(false, seen).is_ok());
    EXPECT_EQ(seen, 7);
    auto failed = unbox(true, seen);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error(), "no box");
}

}
