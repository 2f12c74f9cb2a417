/*
 * Exercises Result and Error through GoogleTest. A small digit parser supplies both outcomes for
 * the first test; the others build their results directly. Together they cover reading either
 * side, moving values out, the void form, aborting on the wrong side, and chaining causes.
 */
#include "zandrel_vocrest_math/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using zandrel_vocrest_math::Error;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

Result<int> parse_digit(char c) {
    // The std::string wrapper makes + append the character; on a bare literal it would offset the
    // pointer by the character's code.
    if (c < '0' || c > '9') return fail(std::string("not a digit ") + c);
    return c - '0';
}

TEST(Result, CarriesValueOrError) {
    auto good = parse_digit('7');
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 7);
    auto bad = parse_digit('x');
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "not a digit x");
    EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, SameValueAndErrorTypeAndMoveOnly) {
    Result<std::string, std::string> a = std::string("value");
    // Both sides are std::string here, so the Unexpected wrapper is what selects the error side.
    Result<std::string, std::string> b = zandrel_vocrest_math::Unexpected<std::string>{"error"};
    EXPECT_TRUE(a.has_value());
    EXPECT_FALSE(b.has_value());
    EXPECT_EQ(b.error(), "error");

    Result<std::unique_ptr<int>> owned = std::make_unique<int>(4);
    // unique_ptr cannot be copied, so value() must be called on an rvalue to move the pointer out.
    std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 4);
}

TEST(Result, VoidResult) {
    Result<void> done;
    EXPECT_TRUE(done);
    Result<void> failed = fail("disk full");
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), Error("disk full"));
}

TEST(Result, ReadingTheWrongSideIsAContractBreach) {
    Result<int> bad = fail("no source 7");
    Result<int> good = 3;
    Result<void> failed = fail("disk full");
    Result<void> done;
    // Each death statement runs in a child process, and the pattern is matched against its stderr.
    EXPECT_DEATH((void)bad.value(), "value of a failed result");
    EXPECT_DEATH((void)*bad, "value of a failed result");
    EXPECT_DEATH((void)good.error(), "error of a successful result");
    EXPECT_DEATH(failed.value(), "value of a failed result");
    EXPECT_DEATH((void)done.error(), "error of a successful result");
}

TEST(Result, ContextBecomesTheMessageAndTheErrorItsCause) {
    Error inner("expected value at line 1 column 2");
    Error outer = std::move(inner).caused("--args is not JSON");
    EXPECT_EQ(outer.message, "--args is not JSON");
    EXPECT_EQ(outer.causes, std::vector<std::string>{"expected value at line 1 column 2"});
    Error top = std::move(outer).caused("settings file a.json");
    // Causes run newest first. The extra parentheses stop the macro from splitting its arguments
    // at the comma inside the braces.
    EXPECT_EQ(top.causes, (std::vector<std::string>{"--args is not JSON", "expected value at line 1 column 2"}));
}

}  // namespace
