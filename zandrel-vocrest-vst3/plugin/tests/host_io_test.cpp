/*
 * Checks the helpers that carry text and state across the host boundary. Strings are copied into
 * fixed fields that have to stay terminated and hold no half character. Streams are read and
 * written in pieces through test::MemoryStream, which records the size of each request and can be
 * told to fail, shorten its transfers or go on without end. The expected request sizes are part of
 * what is tested.
 */
#include "zandrel_vocrest_vst3/host_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_host.h"

namespace {

using namespace zandrel_vocrest_vst3;

TEST(Vst3Text, FixedFieldsAreCutAndZeroTerminated) {
    struct Row {
        std::string text;
        std::size_t capacity;
        std::string expected;
    };
    // The capacity includes the terminator. With 4, three bytes are left, which would split the
    // two-byte last character, so the copy stops at "ab"; with 5 it fits whole.
    for (const Row& row : {Row{"Zandrel", 8, "Zandrel"}, Row{"Zandrel", 5, "Zand"}, Row{"", 4, ""},
                           Row{"ab\xc3\xa9", 4, "ab"}, Row{"ab\xc3\xa9", 5, "ab\xc3\xa9"}}) {
        char field[16];
        // Filled with a visible letter so that a missing terminator shows up as extra text.
        std::memset(field, 'Z', sizeof field);
        copy_cstring(row.text, field, row.capacity);
        EXPECT_EQ(std::string(field), row.expected) << row.text << " " << row.capacity;
    }
    struct WideRow {
        std::string text;
        std::size_t capacity;
        std::u16string expected;
    };
    // Capacity counts UTF-16 units here. The note symbol takes two of them, so it is dropped whole
    // at capacity 3 and fits at 4. A byte that is not UTF-8 becomes U+FFFD.
    for (const WideRow& row : {WideRow{"Output", 128, u"Output"}, WideRow{"Output", 4, u"Out"},
                               WideRow{"\xc3\xa9t\xc3\xa9", 8, u"\u00e9t\u00e9"}, WideRow{"a\xf0\x9f\x8e\xb5", 3, u"a"},
                               WideRow{"a\xf0\x9f\x8e\xb5", 4, u"a\U0001F3B5"}, WideRow{"x\xff", 8, u"x\uFFFD"}}) {
        char16_t field[16];
        std::fill(std::begin(field), std::end(field), u'Z');
        copy_wstring(row.text, field, row.capacity);
        EXPECT_EQ(std::u16string(field), row.expected) << row.text << " " << row.capacity;
    }
}

TEST(Vst3Stream, ReadsInPiecesUntilTheStreamEndsOrFails) {
    test::MemoryStream stream;
    stream.bytes.resize(200000);
    for (std::size_t i = 0; i < stream.bytes.size(); ++i) stream.bytes[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(read_stream(stream).value(), stream.bytes);
    EXPECT_EQ(stream.requests.front(), 65536);

    // A failing read that still reports bytes keeps them; reading stops there.
    test::MemoryStream failing;
    failing.bytes = stream.bytes;
    // The first call gives a full 65536 bytes, the second fails but reports 10, which makes the
    // length expected below.
    failing.fail_after_calls = 1;
    failing.count_on_failure = 10;
    const auto got = read_stream(failing).value();
    ASSERT_EQ(got.size(), 65536u + 10u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), stream.bytes.begin()));

    // Short reads are fine: reading goes on until a read gives nothing.
    test::MemoryStream short_reads;
    short_reads.bytes = stream.bytes;
    short_reads.max_piece = 1000;
    EXPECT_EQ(read_stream(short_reads).value(), stream.bytes);

    // A state longer than one of the blocks the reader gathers in comes out whole and in order.
    test::MemoryStream long_state;
    long_state.bytes.resize((std::size_t{33} << 20) + 5);
    // i * 7 alone repeats every 256 bytes, so exchanged blocks would look the same. Adding the
    // mebibyte number makes each of them differ.
    for (std::size_t i = 0; i < long_state.bytes.size(); ++i) long_state.bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 20));
    EXPECT_TRUE(read_stream(long_state).value() == long_state.bytes);
}

TEST(Vst3Stream, AStreamThatGoesOnPastTheLimitIsRefusedAtTheFirstByteBeyond) {
    // 3 * 65536 + 1000 = 197608, the number in the message. It is no multiple of the piece size,
    // so the last piece has to be shortened.
    constexpr std::uint64_t limit = 3 * 65536 + 1000;
    test::MemoryStream endless;
    endless.endless = true;
    const auto refused = read_stream(endless, limit);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the state goes on past 197608 bytes, more than any project holds");
    EXPECT_EQ(endless.handed, limit + 1) << "nothing is asked for past the first byte beyond the limit";
    EXPECT_EQ(endless.requests.back(), 1);

    // A stream of exactly the limit is the longest state there is: it is read whole.
    test::MemoryStream longest;
    // The request past the limit gets nothing here, which is how a full state is told from one
    // that is too long.
    longest.bytes.assign(limit, 0x33);
    const auto read = read_stream(longest, limit);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->size(), limit);
}

TEST(Vst3Stream, WritesInPiecesOfAtMostOneMebibyte) {
    std::vector<std::uint8_t> bytes(0x100000 * 2 + 5);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
    test::MemoryStream stream;
    ASSERT_TRUE(write_stream(stream, bytes));
    EXPECT_EQ(stream.bytes, bytes);
    // 2097157 bytes go out as two full pieces of 1048576 and a rest of 5.
    EXPECT_EQ(stream.requests, (std::vector<std::int32_t>{0x100000, 0x100000, 5}));

    // A partial write continues where it ended.
    test::MemoryStream partial;
    partial.max_piece = 300000;
    ASSERT_TRUE(write_stream(partial, bytes));
    EXPECT_EQ(partial.bytes, bytes);

    test::MemoryStream failing;
    failing.fail_after_calls = 1;
    EXPECT_FALSE(write_stream(failing, bytes));
    // Writing no bytes succeeds even on a stream that has already failed.
    EXPECT_TRUE(write_stream(failing, {}));
}

}  // namespace
