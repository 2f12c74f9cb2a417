// The generic value: building, access, number kinds, key order, number text.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_json/json.h"

namespace zj = zandrel_vocrest_json;

// Pins down how the generic value stores, converts, compares and prints data, which the codecs and
// the writer build on. Numbers keep one of three kinds (unsigned, signed, floating point), and
// that kind decides both equality and text. Reads are lenient: a wrong index, key or type gives
// null or a zero value and not an error. The later tests turn to number text, where doubles and
// floats each get their shortest round-trip digits, and to the wording used for values in error
// messages.
TEST(ValueTest, BuildsAndReadsBack) {
    zj::Value v = zj::Value::object({{"b", "x"}, {"a", 1}, {"list", zj::Value::array({1, -2, 2.5, nullptr})}});
    EXPECT_EQ(v["a"].as_u64(), 1u);
    EXPECT_EQ(v["b"].as_string(), "x");
    EXPECT_EQ(v["list"].at(1).as_i64(), -2);
    EXPECT_TRUE(v["list"].at(3).is_null());
    EXPECT_TRUE(v["list"].at(9).is_null());          // out of range reads as null
    EXPECT_EQ(v.find("missing"), nullptr);
    // The const reference selects the const form of the index operator; the non-const form creates
    // members, as the assignments to built further down show.
    const zj::Value& c = v;
    EXPECT_TRUE(c["missing"].is_null());             // const access does not insert
    // Still the three members given at the start, so neither lookup of "missing" added one.
    EXPECT_EQ(v.size(), 3u);

    zj::Value built;
    built["z"] = 1;
    built["a"]["nested"] = true;                     // null becomes an object
    built["list"].push_back("first");               // null becomes an array
    // "z" was set first but is written last: an object keeps its keys sorted, not in order of
    // insertion.
    EXPECT_EQ(zj::write(built), R"({"a":{"nested":true},"list":["first"],"z":1})");
}

TEST(ValueTest, IntegersKeepTheirKindBySign) {
    // The sign of the number picks the kind, not the C++ type: 5 is a signed int here and is still
    // stored as unsigned. That is what lets 1 and 1u compare equal below.
    EXPECT_TRUE(zj::Value(5).is_u64());
    EXPECT_TRUE(zj::Value(-5).is_i64());
    // The largest 64-bit unsigned number, which neither a signed integer nor a double could hold
    // exactly.
    EXPECT_TRUE(zj::Value(std::uint64_t{18446744073709551615u}).is_u64());
    EXPECT_TRUE(zj::Value(5.0).is_f64());
    // Equality is by kind: an integer never equals a float of the same value.
    EXPECT_NE(zj::Value(1), zj::Value(1.0));
    EXPECT_EQ(zj::Value(1), zj::Value(1u));
    EXPECT_EQ(zj::Value::array({1, "a"}), zj::Value::array({1, "a"}));
    EXPECT_NE(zj::Value::array({1, "a"}), zj::Value::array({1, "b"}));
}

TEST(ValueTest, ConversionsSaturate) {
    // 2^63 is one more than the largest signed 64-bit number, so it is clamped and does not wrap
    // round to a negative one.
    EXPECT_EQ(zj::Value(std::uint64_t{1} << 63).as_i64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(zj::Value(-3).as_u64(), 0u);
    // NaN has no nearest integer to clamp to and reads as 0.
    EXPECT_EQ(zj::Value(std::nan("")).as_i64(), 0);
    EXPECT_EQ(zj::Value(1e300).as_i64(), std::numeric_limits<std::int64_t>::max());
    // A value of another type converts to zero without an error, so callers that care must check
    // the kind first.
    EXPECT_EQ(zj::Value("x").as_f64(), 0.0);
}

TEST(ValueTest, FloatsAreWidenedExactly) {
    EXPECT_EQ(zj::Value(0.1f).as_f64(), static_cast<double>(0.1f));
    // Once widened, the number is printed as a double, so the float's rounding error becomes
    // visible. format_f32 is the way to get "0.1" for the same float.
    EXPECT_EQ(zj::write(zj::Value(0.1f)), "0.10000000149011612");
    EXPECT_EQ(zj::write(zj::Value(0.07f)), "0.07000000029802322");
}

TEST(ValueTest, ObjectKeysInByteOrderLastDuplicateWins) {
    // Bytes compare as unsigned: "B" is 0x42, "a" 0x61, "b" 0x62 and the two-byte character starts
    // with 0xc3, so it comes last. Compared as signed char it would come first. The second "b"
    // replaces the value of the first and adds no entry, leaving four members.
    zj::Object o = zj::Object::from_members({{"b", 1}, {"B", 2}, {"a", 3}, {"\xc3\xa9", 4}, {"b", 5}});
    std::vector<std::string> keys;
    for (const auto& m : o) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b", "\xc3\xa9"}));
    EXPECT_EQ(o.find("b")->as_u64(), 5u);
    EXPECT_TRUE(o.erase("a"));
    EXPECT_FALSE(o.erase("a"));
    EXPECT_EQ(o.size(), 3u);
}

struct FloatTextCase {
    const char* name;
    double number;
    const char* text;
};

TEST(ValueTest, DoubleText) {
    // Whole numbers keep a ".0" so they read back as floating point and not as integers. Sixteen
    // digits before the point are still written plainly, while 1e16 switches to an exponent, which
    // carries neither a plus sign nor padding zeros. NaN and infinity become null because JSON has
    // no spelling for them.
    const FloatTextCase cases[] = {
        {"whole", 440.0, "440.0"},
        {"fraction", 0.1, "0.1"},
        {"negative zero", -0.0, "-0.0"},
        {"zero", 0.0, "0.0"},
        {"large plain", 1e16, "1e16"},
        {"largest plain", 1234567890123456.0, "1234567890123456.0"},
        {"huge", 1e21, "1e21"},
        {"huge with digits", 1.5e300, "1.5e300"},
        {"small plain", 0.0001, "0.0001"},
        {"small exponent", 1e-7, "1e-7"},
        {"tiny", 5e-324, "5e-324"},
        {"max", 1.7976931348623157e308, "1.7976931348623157e308"},
        {"negative", -2.5, "-2.5"},
        {"nan", std::nan(""), "null"},
        {"infinity", std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zj::format_f64(row.number), row.text);
    }
}

// Values with a short exact decimal form (float-sized values, binary fractions, integers) take
// a quicker way to their text; it must give the same shortest round-trip digits as any other
// value: the text reads back as the same double and has as many significant digits as the
// standard library's shortest form.
TEST(ValueTest, DoubleTextIsShortestAndRoundTripsForShortDecimals) {
    // Hand-picked values: long whole numbers, powers of two with exact decimals, and small
    // magnitudes near the change to exponent form.
    std::vector<double> values = {999999999999999.0, 1e15, 123456789012345.0, 0.5, 0.0625, 1.0 / 1024.0,
                                  std::ldexp(1.0, -22), std::ldexp(3.0, -23), std::ldexp(1.0, 49), 6523.4521484375,
                                  -0.00048828125, 0.00001, 1e-5, 12345678.875, 33554432.5};
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    std::uint64_t state = 7;
    const auto next = [&] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // Dropping the low 11 of 64 bits leaves 53, as many as a double's significand holds, so
        // the conversion below is exact.
        return state >> 11;
    };
    for (int i = 0; i < 4000; ++i) {
        // The divisor is 2^53, which puts unit in the range from 0 up to but not including 1.
        const double unit = static_cast<double>(next()) / 9007199254740992.0;
        // Scales run from 2^-40 to 2^39, so both plain and exponent forms come up.
        const double scale = std::ldexp(1.0, static_cast<int>(next() % 80) - 40);
        // One value of each sort per round: a float-sized one, a binary fraction with at most 12
        // binary places, and an arbitrary double that needs the general way.
        values.push_back(static_cast<double>(static_cast<float>((unit - 0.5) * scale)));
        values.push_back(static_cast<double>(next() % 100000) / 4096.0);
        values.push_back((unit - 0.5) * scale);
    }
    // Reduces a number's text to its significant digits so that different layouts can be compared:
    // "440.0" and "4.4e+02" both give "44". Zero gives an empty string from either source.
    const auto significant = [](std::string_view text) {
        std::string digits;
        // Without an exponent, find returns npos and substr takes the whole text.
        for (char c : text.substr(0, text.find('e')))
            if (c >= '0' && c <= '9') digits += c;
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
        return digits;
    };
    for (double x : values) {
        // Hexadecimal form shows the exact bits of the failing value, which a rounded decimal
        // could hide.
        SCOPED_TRACE(::testing::Message() << std::hexfloat << x);
        const std::string text = zj::format_f64(x);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
        char reference[64];
        // to_chars writes no terminating zero, so the length has to come from the returned end
        // pointer.
        const char* end = std::to_chars(reference, reference + sizeof reference, x, std::chars_format::scientific).ptr;
        EXPECT_EQ(significant(text), significant(std::string_view(reference, static_cast<std::size_t>(end - reference)))) << text;
    }
    // The loop compares digits and value but not the layout, so these lines fix the exact spelling
    // of a few.
    EXPECT_EQ(zj::format_f64(999999999999999.0), "999999999999999.0");
    EXPECT_EQ(zj::format_f64(6523.4521484375), "6523.4521484375");
    EXPECT_EQ(zj::format_f64(-0.00048828125), "-0.00048828125");
    EXPECT_EQ(zj::format_f64(std::ldexp(1.0, -22)), "2.384185791015625e-7");
}

TEST(ValueTest, FloatTextAtItsOwnWidth) {
    // The digits need only tell this float from its neighbouring floats, so "0.1" is enough where
    // the widened double needed seventeen digits.
    EXPECT_EQ(zj::format_f32(0.1f), "0.1");
    EXPECT_EQ(zj::format_f32(0.07f), "0.07");
    EXPECT_EQ(zj::format_f32(440.0f), "440.0");
    EXPECT_EQ(zj::format_f32(3.4028235e38f), "3.4028235e38");
    EXPECT_EQ(zj::format_f32(1e-7f), "1e-7");
    EXPECT_EQ(zj::format_f32(std::numeric_limits<float>::quiet_NaN()), "null");
}

TEST(ValueTest, NarrowingToFloatRoundsAndOverflowsToInfinity) {
    EXPECT_EQ(zj::narrow_to_f32(0.1), 0.1f);
    EXPECT_EQ(zj::narrow_to_f32(1e39), std::numeric_limits<float>::infinity());
    EXPECT_EQ(zj::narrow_to_f32(-1e39), -std::numeric_limits<float>::infinity());
    // Just above the largest float but below the halfway point it stays finite.
    EXPECT_EQ(zj::narrow_to_f32(3.4028235e38 * (1 + 1e-9)), std::numeric_limits<float>::max());
    // Exactly halfway to the next power of two the tie goes to even, which is infinity.
    const double halfway = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
    // The largest float is 2^128 - 2^104, so adding 2^103 lands midway between it and 2^128. One
    // double closer to zero, tested below, rounds back to the largest float.
    EXPECT_EQ(zj::narrow_to_f32(halfway), std::numeric_limits<float>::infinity());
    EXPECT_EQ(zj::narrow_to_f32(-halfway), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(zj::narrow_to_f32(std::nextafter(halfway, 0.0)), std::numeric_limits<float>::max());
    EXPECT_TRUE(std::isnan(zj::narrow_to_f32(std::nan(""))));
}

TEST(ValueTest, DescriptionsOfUnexpectedValues) {
    EXPECT_EQ(zj::describe(zj::Value()), "null");
    EXPECT_EQ(zj::describe(zj::Value(true)), "boolean `true`");
    EXPECT_EQ(zj::describe(zj::Value(-1)), "integer `-1`");
    // The ".0" stays, so a message can tell the float 6.0 from the integer 6.
    EXPECT_EQ(zj::describe(zj::Value(6.0)), "floating point `6.0`");
    EXPECT_EQ(zj::describe(zj::Value("a\"b\\c\n\x01")), "string \"a\\\"b\\\\c\\n\\u{1}\"");
    // Arrays and objects are named by kind only, which keeps messages short whatever they contain.
    EXPECT_EQ(zj::describe(zj::Value::array()), "sequence");
    EXPECT_EQ(zj::describe(zj::Value::object()), "map");
}
