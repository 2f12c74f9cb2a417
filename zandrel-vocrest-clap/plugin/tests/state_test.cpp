// The state stream: an 8-byte little-endian length, then the project bytes; read in pieces as
// they arrive, whatever the length claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "zandrel_vocrest_clap/plugin.h"

namespace zandrel_vocrest_clap {
namespace {

using Bytes = test::MemoryStream;

// Builds a stream whose length prefix and body size are set apart, so the prefix can lie:
// claim(100, 99) is 107 bytes long, 8 of prefix and 99 of body. The prefix is laid over the 0x5a
// filler, which stays as the body.
std::vector<std::uint8_t> claim(std::uint64_t length, std::size_t body) {
    std::vector<std::uint8_t> bytes(8 + body, 0x5a);
    // The low byte goes first: 0x40000001 becomes 01 00 00 40 and four zero bytes.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
    return bytes;
}

TEST(ClapState, RoundTripsTheLengthAndTheBytes) {
    struct Case {
        std::size_t size;
        std::uint64_t piece;
    };
    // The sizes cover an empty project, a tiny one in pieces of one byte, and one that ends 17
    // bytes past three read pieces.
    for (const Case c : {Case{0, UINT64_MAX}, Case{5, 1}, Case{3 * state::read_piece + 17, 4099}}) {
        std::vector<std::uint8_t> project(c.size);
        // Seven is odd, so the pattern runs through all 256 byte values before it repeats; i = 37
        // gives 259, stored as 3.
        for (std::size_t i = 0; i < project.size(); ++i) project[i] = static_cast<std::uint8_t>(i * 7);
        Bytes stream;
        stream.piece = c.piece;
        ASSERT_TRUE(state::write(stream.out, project)) << c.size;
        ASSERT_EQ(stream.data.size(), 8 + c.size);
        EXPECT_EQ(stream.data[0], static_cast<std::uint8_t>(c.size));
        EXPECT_EQ(stream.data[1], static_cast<std::uint8_t>(c.size >> 8));
        // Holds for sizes below 2^24, whose bits all lie in the first three bytes of the length.
        EXPECT_TRUE(std::all_of(stream.data.begin() + 3, stream.data.begin() + 8, [](auto b) { return b == 0; }));
        const auto back = state::read(stream.in);
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(*back, project) << c.size;
    }
}

TEST(ClapState, RefusesTruncatedAndOversizedClaims) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"no length", {}, "ends inside its length"},
        {"half a length", {1, 0, 0, 0}, "ends inside its length"},
        {"fewer bytes than claimed", claim(100, 99), "ends after 99 of its 100 bytes"},
        // A claim up to the longest project container the reader takes (1 GiB + 16 MiB) is read,
        // not refused up front, and never allocated whole; a longer one is refused before a byte
        // past the length.
        {"above 1 GiB", claim(0x40000001u, 10), "ends after 10 of its 1073741825 bytes"},
        {"the longest container", claim(1090519040u, 10), "ends after 10 of its 1090519040 bytes"},
        {"one byte more", claim(1090519041u, 10), "claims 1090519041 bytes, more than any project holds (1090519040)"},
        {"the longest ZIP archive", claim(0xFFFFFFFEu, 10), "more than any project holds"},
        {"a length near 2^64", claim(UINT64_MAX, 0), "more than any project holds"},
    };
    for (const Case& c : cases) {
        Bytes stream;
        stream.data = c.bytes;
        // Three does not divide eight, so pieces of this size end inside the length as well as
        // inside the body.
        stream.piece = 3;
        const auto read = state::read(stream.in);
        ASSERT_FALSE(read) << c.what;
        EXPECT_NE(read.error().message.find(c.error), std::string::npos) << c.what << ": " << read.error().message;
        // The expected text picks the cases checked here, the last three of the table: a refusal
        // must leave the cursor right after the 8-byte length. A new row for a refused length
        // needs "more than" in its text to be checked too.
        if (std::string(c.error).find("more than") != std::string::npos) {
            EXPECT_EQ(stream.cursor, 8u) << c.what << ": read past the refused length";
        }
    }
}

TEST(ClapState, FailsWithoutStreamFunctionsOrWhenAWriteFails) {
    Bytes stream;
    stream.fail_writes = true;
    EXPECT_FALSE(state::write(stream.out, std::vector<std::uint8_t>{1, 2, 3}));
    abi::OStream no_write{nullptr, nullptr};
    // Even an empty project has a length to write, so a missing write function must fail here as
    // well.
    EXPECT_FALSE(state::write(no_write, {}));
    abi::IStream no_read{nullptr, nullptr};
    EXPECT_FALSE(state::read(no_read));
}

}  // namespace
}  // namespace zandrel_vocrest_clap
