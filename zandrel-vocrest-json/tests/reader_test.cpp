// The reader: syntax error texts with their positions, nesting limit, number kinds, strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "zandrel_vocrest_json/json.h"

namespace zj = zandrel_vocrest_json;

namespace {

// Gives one string for either outcome, so a text that parses when it should fail shows up as an
// "ok: " mismatch with the value that was read.
std::string error_of(std::string_view text) {
    auto v = zj::parse(text);
    return v ? "ok: " + zj::write(*v) : v.error().message;
}

// The same text pulled in pieces of at most `piece` bytes.
zj::TextReader streamed(std::string_view text, std::size_t piece) {
    // The source keeps its place in `at`, which is why the lambda is mutable. It holds only a
    // view, so the text must outlive the reader.
    return zj::TextReader(zj::TextReader::TextSource([text, piece, at = std::size_t{0}](std::span<char> into) mutable {
        // The smallest of the piece size, the room offered and what is left. At the end of the
        // text this is 0, which tells the reader that nothing more will come.
        const std::size_t n = std::min({piece, into.size(), text.size() - at});
        std::copy_n(text.data() + at, n, into.data());
        at += n;
        return n;
    }));
}

// parse_value stops after one value, so finish() is needed to catch what follows it: "[1] 2"
// parses as [1] and fails only there. The result has the same form as that of error_of, so the two
// can be compared directly.
std::string streamed_error_of(std::string_view text, std::size_t piece) {
    zj::TextReader reader = streamed(text, piece);
    auto v = reader.parse_value();
    if (!v) return v.error().message;
    if (auto finished = reader.finish(); !finished) return finished.error().message;
    return "ok: " + zj::write(*v);
}

struct ErrorCase {
    const char* text;
    const char* message;
};

}  // namespace

TEST(ReaderTest, SyntaxErrorTextsAndPositions) {
    const ErrorCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"nulx", "expected ident at line 1 column 4"},
        {"x", "expected value at line 1 column 1"},
        {"\"a\\x\"", "invalid escape at line 1 column 4"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"01", "invalid number at line 1 column 2"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.e", "invalid number at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"\"\\uDC00\"", "lone surrogate \\udc00 in hex escape at line 1 column 7"},
        {"\"\\uD800\\u0041\"", "lone surrogate \\ud800 in hex escape at line 1 column 13"},
        {"\"\\uD800\"", "lone surrogate \\ud800 in hex escape at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1] 2", "trailing characters at line 1 column 5"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        // Lines count from 1; the column counts bytes up to the fault and is 0 right after a
        // line feed.
        {"[\n1,\n  x]", "expected value at line 3 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(error_of(row.text), row.message);
        // A text pulled in pieces fails in the same place, wherever the pieces end.
        for (const std::size_t piece : {1, 2, 3, 5}) EXPECT_EQ(streamed_error_of(row.text, piece), row.message);
        // Reading a text through without building it fails alike.
        auto member = zj::member_text(row.text, "a");
        ASSERT_FALSE(member);
        // Some rows, such as {"a":1,}, hold the wanted member before the fault and must still
        // fail, so member_text has to read to the end of the text and may not return at the first
        // match.
        EXPECT_EQ(member.error().message, row.message);
    }
}

TEST(ReaderTest, MemberTextIsTheTopLevelMemberAsWritten) {
    // An empty `member` means that the text is valid but has no such member at the top level; this
    // is not an error. Otherwise it is the exact source text, quotes and escapes included: the
    // 30-digit number keeps all its digits, and of two `id` keys the last one counts.
    struct Case {
        const char* text;
        std::optional<std::string_view> member;
    } cases[] = {
        {R"({"id": 123456789012345678901234567890 , "b":[{"id":1}]})", "123456789012345678901234567890"},
        {R"({"id":1,"id":"a\"b"})", R"("a\"b")"},
        {R"({"b":{"id":2}})", std::nullopt},
        {R"([{"id":2}])", std::nullopt},
        {"7", std::nullopt},
        {R"({"id":{"x":[1,2,{}]}})", R"({"x":[1,2,{}]})"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        auto member = zj::member_text(row.text, "id");
        ASSERT_TRUE(member) << member.error().message;
        EXPECT_EQ(*member, row.member);
    }
}

TEST(ReaderTest, StreamedTextReadsAsTheWholeText) {
    // The text holds a surrogate pair, a two-byte character, escapes and a 20-digit number, so the
    // small pieces end in the middle of each of them.
    const std::string text =
        " {\n  \"a\": [1, -2, 3.5e-3, 18446744073709551616, true, null],\n  \"b\": \"\\ud83c\\udfb5 \\\"x\\\" \xc3\xa9\",\n"
        "  \"c\": {\"d\": [[], {}], \"e\": -0}\n}\n ";
    const std::string whole = error_of(text);
    // Without this check, two equal error messages would pass for a successful read in the loop
    // below.
    ASSERT_EQ(whole.substr(0, 4), "ok: ");
    for (const std::size_t piece : {1, 2, 3, 7, 64}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(streamed_error_of(text, piece), whole);
    }
    // Positions keep counting across the pieces that were dropped behind the reader.
    std::string long_text = "[";
    for (int i = 0; i < 100000; ++i) long_text += "1,      \n";
    long_text += "x]";
    EXPECT_EQ(streamed_error_of(long_text, 4096), "expected value at line 100001 column 1");
    EXPECT_EQ(streamed_error_of(long_text, 4096), error_of(long_text));
}

TEST(ReaderTest, NestingStopsAtThe128thLevel) {
    // 127 open arrays are the deepest nesting accepted; the 128th opening bracket is refused, and
    // the error below points at that bracket.
    const std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(zj::parse(ok));
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 128");
    const std::string objects = [] {
        std::string s;
        for (int i = 0; i < 128; ++i) s += "{\"a\":";
        return s + "1" + std::string(128, '}');
    }();
    // Each level adds the 5 bytes {"a": to the text, so the 128th brace is at column 127 * 5 + 1 =
    // 636. Objects count toward the same limit as arrays.
    EXPECT_EQ(error_of(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(ReaderTest, NumbersKeepTheKindTheyWereWrittenIn) {
    struct Row {
        const char* text;
        zj::Value::Kind kind;
        const char* written;
    };
    // The rows sit on both sides of each limit: 2^64 - 1 is still unsigned and 2^64 a float, -2^63
    // is still signed and one less a float. "-0" is a float because an integer would lose its
    // sign. 1e-400 is too small for a double and reads as 0.0, whereas 1e400 is an error.
    const Row rows[] = {
        {"0", zj::Value::Kind::uint64, "0"},
        {"18446744073709551615", zj::Value::Kind::uint64, "18446744073709551615"},
        {"18446744073709551616", zj::Value::Kind::float64, "1.8446744073709552e19"},
        {"-1", zj::Value::Kind::int64, "-1"},
        {"-9223372036854775808", zj::Value::Kind::int64, "-9223372036854775808"},
        {"-9223372036854775809", zj::Value::Kind::float64, "-9.223372036854776e18"},
        {"-0", zj::Value::Kind::float64, "-0.0"},
        {"6.0", zj::Value::Kind::float64, "6.0"},
        {"1E2", zj::Value::Kind::float64, "100.0"},
        {"1e-400", zj::Value::Kind::float64, "0.0"},
        {"0.30000000000000004", zj::Value::Kind::float64, "0.30000000000000004"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto v = zj::parse(row.text);
        ASSERT_TRUE(v) << v.error().message;
        EXPECT_EQ(v->kind(), row.kind);
        EXPECT_EQ(zj::write(*v), row.written);
    }
}

TEST(ReaderTest, StringsDecodeEscapesAndSurrogatePairs) {
    // A raw string, so the parser itself sees the backslashes and has to decode them.
    auto v = zj::parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20ac", "\ud83c\udfb5", "plain é"])");
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(v->at(0).as_string(), "\"\\/\b\f\n\r\t");
    EXPECT_EQ(v->at(1).as_string(), "\xc3\xa9\xe2\x82\xac");
    // The pair d83c dfb5 joins into one code point: 0x10000 + (0x3c << 10) + 0x3b5 = 0x1f3b5, four
    // bytes in UTF-8. Encoding the halves separately would give invalid UTF-8.
    EXPECT_EQ(v->at(2).as_string(), "\xf0\x9f\x8e\xb5");
    EXPECT_EQ(v->at(3).as_string(), "plain \xc3\xa9");
}

TEST(ReaderTest, RepeatedKeyKeepsTheLastValueAndWhiteSpaceIsFree) {
    auto v = zj::parse(" \r\n\t{ \"a\" : 1 , \"a\" : [ ] , \"b\" : { } } \n");
    ASSERT_TRUE(v) << v.error().message;
    // The second `a` replaces the first although the kind changes from number to array, and the
    // written text keeps none of the white space.
    EXPECT_EQ(zj::write(*v), R"({"a":[],"b":{}})");
}
