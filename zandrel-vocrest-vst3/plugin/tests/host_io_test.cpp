#include "zandrel_vocrest_vst3/host_io.h"

#include <gtest/gtest.h>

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
    for (const Row& row : {Row{"Zandrel", 8, "Zandrel"}, Row{"Zandrel", 5, "Zand"}, Row{"", 4, ""},
                           Row{"ab\xc3\xa9", 4, "ab"}, Row{"ab\xc3\xa9", 5, "ab\xc3\xa9"}}) {
        char field[16];
        std::memset(field, 'Z', sizeof field);
        copy_cstring(row.text, field, row.capacity);
        EXPECT_EQ(std::string(field), row.expected) << row.text << " " << row.capacity;
    }
    struct WideRow {
        std::string text;
        std::size_t capacity;
        std::u16string expected;
    };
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
    EXPECT_EQ(read_stream(stream), stream.bytes);
    EXPECT_EQ(stream.requests.front(), 65536);

    // A failing read that still reports bytes keeps them; reading stops there.
    test::MemoryStream failing;
    failing.bytes = stream.bytes;
    failing.fail_after_calls = 1;
    failing.count_on_failure = 10;
    const auto got = read_stream(failing);
    ASSERT_EQ(got.size(), 65536u + 10u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), stream.bytes.begin()));

    // Short reads are fine: reading goes on until a read gives nothing.
    test::MemoryStream short_reads;
    short_reads.bytes = stream.bytes;
    short_reads.max_piece = 1000;
    EXPECT_EQ(read_stream(short_reads), stream.bytes);
}

TEST(Vst3Stream, WritesInPiecesOfAtMostOneMebibyte) {
    std::vector<std::uint8_t> bytes(0x100000 * 2 + 5);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
    test::MemoryStream stream;
    ASSERT_TRUE(write_stream(stream, bytes));
    EXPECT_EQ(stream.bytes, bytes);
    EXPECT_EQ(stream.requests, (std::vector<std::int32_t>{0x100000, 0x100000, 5}));

    // A partial write continues where it ended.
    test::MemoryStream partial;
    partial.max_piece = 300000;
    ASSERT_TRUE(write_stream(partial, bytes));
    EXPECT_EQ(partial.bytes, bytes);

    test::MemoryStream failing;
    failing.fail_after_calls = 1;
    EXPECT_FALSE(write_stream(failing, bytes));
    EXPECT_TRUE(write_stream(failing, {}));
}

}  // namespace
