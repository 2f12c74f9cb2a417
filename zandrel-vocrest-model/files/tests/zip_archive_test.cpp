#include "zandrel_vocrest_model/zip_archive.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <zlib.h>

#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace zandrel_vocrest_model::zip {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> two_entry_archive() {
    ZipWriter writer;
    EXPECT_TRUE(writer.add("project.json", bytes_of(std::string(1000, '{'))));
    EXPECT_TRUE(writer.add("notes/7.json", bytes_of("[]")));
    auto bytes = writer.finish();
    EXPECT_TRUE(bytes) << bytes.error().text();
    return *bytes;
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void put_le32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Offset of the first central directory record.
std::size_t central_directory(const std::vector<std::uint8_t>& b) {
    for (std::size_t i = 0; i + 4 <= b.size(); ++i)
        if (le32(b, i) == 0x02014b50) return i;
    return 0;
}

void put_le16(std::vector<std::uint8_t>& b, std::uint32_t value) {
    b.push_back(static_cast<std::uint8_t>(value));
    b.push_back(static_cast<std::uint8_t>(value >> 8));
}
void append_le32(std::vector<std::uint8_t>& b, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

struct PackedEntry {
    std::string name;
    std::vector<std::uint8_t> data;   // raw deflate at the strongest level, as a bomb is made
    std::uint32_t size = 0, crc = 0;
};

PackedEntry pack(std::string name, const std::vector<std::uint8_t>& content) {
    PackedEntry entry{std::move(name), std::vector<std::uint8_t>(compressBound(content.size()) + 64),
                      static_cast<std::uint32_t>(content.size()),
                      static_cast<std::uint32_t>(crc32_z(0, content.data(), content.size()))};
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    stream.next_in = const_cast<Bytef*>(content.data());
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = entry.data.data();
    stream.avail_out = static_cast<uInt>(entry.data.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    entry.data.resize(stream.total_out);
    deflateEnd(&stream);
    return entry;
}

// An archive of honestly declared entries, each deflated as hard as deflate goes.
std::vector<std::uint8_t> archive_of(const std::vector<PackedEntry>& entries) {
    std::vector<std::uint8_t> out, directory;
    for (const PackedEntry& e : entries) {
        const auto offset = static_cast<std::uint32_t>(out.size());
        for (std::vector<std::uint8_t>* b : {&out, &directory}) {
            const bool central = b == &directory;
            append_le32(*b, central ? 0x02014b50u : 0x04034b50u);
            if (central) put_le16(*b, 20);
            for (std::uint32_t v : {20u, 0u, 8u, 0u, 0x21u}) put_le16(*b, v);
            for (std::uint32_t v : {e.crc, static_cast<std::uint32_t>(e.data.size()), e.size}) append_le32(*b, v);
            put_le16(*b, static_cast<std::uint32_t>(e.name.size()));
            put_le16(*b, 0);
            if (central) {
                for (int i = 0; i < 3; ++i) put_le16(*b, 0);
                append_le32(*b, 0);
                append_le32(*b, offset);
            }
            b->insert(b->end(), e.name.begin(), e.name.end());
            if (!central) b->insert(b->end(), e.data.begin(), e.data.end());
        }
    }
    const auto directory_at = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    append_le32(out, 0x06054b50u);
    for (std::uint32_t v : {0u, 0u, static_cast<std::uint32_t>(entries.size()), static_cast<std::uint32_t>(entries.size())})
        put_le16(out, v);
    append_le32(out, static_cast<std::uint32_t>(directory.size()));
    append_le32(out, directory_at);
    put_le16(out, 0);
    return out;
}

// 128 MiB of white space after a brace deflates about 1000 to 1: a bomb, refused from its
// declared size before any of it is inflated (it was parsed to the end before). Alone it
// fails the whole archive; beside enough real data, the entry itself.
TEST(ZipArchiveTest, CompressionBombsAreRefusedFromTheirDeclaredSizes) {
    std::vector<std::uint8_t> space(std::size_t{128} << 20, ' ');
    space[0] = '{';
    const PackedEntry bomb = pack("project.json", space);
    ASSERT_GT(bomb.size / bomb.data.size(), 1000u);
    std::vector<std::uint8_t> noise(std::size_t{1} << 20);
    std::mt19937 random(7);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    const PackedEntry real = pack("detection/1.bin", noise);

    const auto alone = ZipArchive::open(archive_of({bomb}));
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error().kind, FormatError::Kind::malformed) << alone.error().text();
    EXPECT_NE(alone.error().text().find("more than real content packs"), std::string::npos) << alone.error().text();

    const auto bytes = archive_of({bomb, real});
    auto beside = ZipArchive::open(bytes);
    ASSERT_TRUE(beside) << beside.error().text();
    auto entry = EntryReader::open(*beside, "project.json");
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error().text(), "malformed: project.json declares " + std::to_string(bomb.size) + " bytes packed into " +
                                        std::to_string(bomb.data.size()) + ", more than real content packs");
    EXPECT_EQ(*read_entry(*beside, "detection/1.bin"), std::optional(noise));
}

// Entries that each declare under the size worth checking but together far more, at a ratio
// no real content packs into: the archive is refused from the sum of their declared sizes.
TEST(ZipArchiveTest, SmallBombsTogetherAreRefusedFromTheirDeclaredTotal) {
    std::vector<std::uint8_t> space(std::size_t{40} << 20, ' ');
    space[0] = '{';
    const PackedEntry one = pack("notes/1.json", space);
    ASSERT_LT(one.size, std::uint32_t{64} << 20);
    std::vector<PackedEntry> entries{one, one, one};
    entries[1].name = "notes/2.json";
    entries[2].name = "notes/3.json";
    const auto bytes = archive_of(entries);
    ASSERT_GT(std::uint64_t{3} * one.size / bytes.size(), 400u);
    const auto opened = ZipArchive::open(bytes);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, FormatError::Kind::malformed) << opened.error().text();
    EXPECT_NE(opened.error().text().find("more than real content packs"), std::string::npos) << opened.error().text();
}

// A padded project: entries of 300 MB declared over 1 MiB each pack under the ratio a bomb
// needs, yet together pass what any project inflates to. Refused from the declared sizes,
// naming the entry that crosses the bound; nothing is inflated (the bytes are no deflate).
TEST(ZipArchiveTest, PaddedEntriesPastTheInflatedBoundAreRefusedFromTheirDeclaredTotal) {
    std::vector<PackedEntry> entries;
    for (int i = 1; i <= 4; ++i)
        entries.push_back({"notes/" + std::to_string(i) + ".json", std::vector<std::uint8_t>(std::size_t{1} << 20), 300'000'000, 0});
    const auto bytes = archive_of(entries);
    ASSERT_LT(std::uint64_t{4} * 300'000'000 / bytes.size(), 400u);
    const auto opened = ZipArchive::open(bytes);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), "malformed: notes/4.json takes the archive past " + std::to_string(max_inflated_bytes) +
                                         " bytes inflated, more than a project or sidecar holds");
    // Three of them stay under it.
    entries.pop_back();
    EXPECT_TRUE(ZipArchive::open(archive_of(entries)));
}

TEST(ZipArchiveTest, WritesDeflatedEntriesInOrderWithAFixedDate) {
    const auto bytes = two_entry_archive();
    EXPECT_EQ(bytes, two_entry_archive());   // no time of saving inside
    auto archive = ZipArchive::open(bytes);
    ASSERT_TRUE(archive) << archive.error().text();
    EXPECT_EQ(archive->names(), (std::vector<std::string>{"project.json", "notes/7.json"}));
    // Local header: method 8 at offset 8, time 0 and date 0x0021 at offset 10.
    EXPECT_EQ(le32(bytes, 0), 0x04034b50u);
    EXPECT_EQ(bytes[8], 8u);
    EXPECT_EQ(le32(bytes, 10), 0x00210000u);
    auto entry = read_entry(*archive, "project.json");
    ASSERT_TRUE(entry && entry->has_value());
    EXPECT_EQ(**entry, bytes_of(std::string(1000, '{')));
}

// Long entries are deflated in pieces side by side and laid end to end as one stream: read
// back whole at every length around the piece boundaries, the same bytes on one thread or
// many, and repeats that cross a boundary still found (each piece sees the bytes before it).
TEST(ZipArchiveTest, LongEntriesReadBackWholeWhateverTheThreadCount) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> period(20000);
    for (auto& b : period) b = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> repeating;
    while (repeating.size() < 3'600'000) repeating.insert(repeating.end(), period.begin(), period.end());
    std::vector<std::uint8_t> noise(1'000'003);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    const std::size_t piece = std::size_t{1} << 18;
    std::vector<std::vector<std::uint8_t>> contents{repeating, noise};
    for (std::size_t length : {piece - 1, piece, piece + 1, 2 * piece, 3 * piece + 7})
        contents.emplace_back(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(length));
    for (const auto& content : contents) {
        SCOPED_TRACE(content.size());
        std::vector<std::vector<std::uint8_t>> archives;
        for (std::size_t threads : {1u, 8u}) {
            ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(threads));
            ZipWriter writer;
            ASSERT_TRUE(writer.add("detection/1.bin", content));
            auto bytes = writer.finish();
            ASSERT_TRUE(bytes) << bytes.error().text();
            archives.push_back(std::move(*bytes));
        }
        ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(0));
        EXPECT_EQ(archives[0], archives[1]);
        auto archive = ZipArchive::open(archives[0]);
        ASSERT_TRUE(archive) << archive.error().text();
        auto entry = read_entry(*archive, "detection/1.bin");
        ASSERT_TRUE(entry && entry->has_value());
        EXPECT_TRUE(**entry == content);
    }
    // 3.6 MB of a 20 kB pattern: a few tens of kB when every piece refers back into the one
    // before; each piece starting cold would add its first 20 kB again, over 250 kB in all.
    ZipWriter writer;
    ASSERT_TRUE(writer.add("notes/1.json", repeating));
    EXPECT_LT(writer.finish()->size(), 120'000u);
}

// Content given in pieces of any length (empty ones, single bytes, exactly a deflate piece,
// pieces straddling their boundaries, all at once) packs into the bytes of the whole content
// added at once, whatever the thread count (which sets how many pieces are deflated at a time).
TEST(ZipArchiveTest, StreamedEntriesGiveTheBytesOfTheWholeContent) {
    std::mt19937 rng(11);
    const std::size_t piece = std::size_t{1} << 18;
    std::vector<std::uint8_t> noise(40 * piece + 5);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng() % 7);   // compresses, and refers back
    struct Chunking {
        const char* name;
        std::vector<std::size_t> lengths;   // repeated until the content is given
    };
    const Chunking chunkings[] = {{"all at once", {}},
                                  {"single bytes", {1}},
                                  {"exactly a piece", {piece}},
                                  {"straddling pieces, with empty writes", {piece - 1, 0, 3, piece + 2, 0}},
                                  {"odd lengths", {65536, 7, 1000003}}};
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, piece - 1, piece, piece + 1, 2 * piece, 17 * piece,
                               17 * piece + 1, noise.size()}) {
        const std::span<const std::uint8_t> content(noise.data(), length);
        for (std::size_t threads : {1u, 8u}) {
            ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(threads));
            ZipWriter whole;
            ASSERT_TRUE(whole.add("a.json", std::string(content.begin(), content.end())));
            ASSERT_TRUE(whole.add("b.bin", bytes_of("tail")));
            const auto expected = whole.finish();
            ASSERT_TRUE(expected);
            for (const Chunking& chunking : chunkings) {
                if (chunking.lengths == std::vector<std::size_t>{1} && length > 2 * piece + 1) continue;
                SCOPED_TRACE(std::string(chunking.name) + ", " + std::to_string(length) + " bytes, " +
                             std::to_string(threads) + " threads");
                StreamedEntry entry;
                const ByteSink sink = entry.sink();
                if (chunking.lengths.empty()) sink(content);
                for (std::size_t at = 0, k = 0; !chunking.lengths.empty() && at < length; ++k) {
                    const std::size_t take = std::min(chunking.lengths[k % chunking.lengths.size()], length - at);
                    if (k % 2 == 0)   // as bytes and as text by turns
                        sink(content.subspan(at, take));
                    else
                        entry.write(std::string_view(reinterpret_cast<const char*>(content.data() + at), take));
                    at += take;
                }
                ZipWriter streamed;
                ASSERT_TRUE(streamed.add("a.json", std::move(entry)));
                ASSERT_TRUE(streamed.add("b.bin", bytes_of("tail")));
                // Handed on in pieces, the archive is the same as returned whole.
                auto total = streamed.seal();
                ASSERT_TRUE(total);
                std::vector<std::uint8_t> laid_out;
                std::size_t pieces = 0;
                streamed.write_to([&](std::span<const std::uint8_t> bytes) {
                    laid_out.insert(laid_out.end(), bytes.begin(), bytes.end());
                    ++pieces;
                });
                EXPECT_EQ(*total, laid_out.size());
                EXPECT_GT(pieces, 3u);
                EXPECT_TRUE(laid_out == *expected);
            }
        }
    }
    ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(0));
}

// General-purpose flag bit 11 says the name is UTF-8; readers that look at either header
// (local or central) must see it on a non-ASCII name, and only there.
TEST(ZipArchiveTest, NonAsciiNamesCarryTheUtf8FlagInBothHeaders) {
    for (const std::string name : {"notes/1.json", "notes/caf\xc3\xa9.json"}) {
        SCOPED_TRACE(name);
        ZipWriter writer;
        ASSERT_TRUE(writer.add(name, bytes_of("[]")));
        const auto bytes = *writer.finish();
        const std::uint32_t expected = name == "notes/1.json" ? 0u : 0x0800u;
        EXPECT_EQ(le32(bytes, 6) & 0xFFFFu, expected);                       // local header, offset 6
        EXPECT_EQ(le32(bytes, central_directory(bytes) + 8) & 0xFFFFu, expected);   // central, offset 8
        auto archive = ZipArchive::open(bytes);
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->names(), std::vector<std::string>{name});
    }
}

// Another ZIP reader (Python's zipfile) lists our entries, checks their checksums and sees
// the fixed date.
TEST(ZipArchiveTest, AnotherReaderAcceptsOurArchives) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not installed";
    const zandrel_vocrest_testing::TempFolder scratch("zv-zip");
    const auto path = scratch.path / "two.zip";
    const auto bytes = two_entry_archive();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const std::string command = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                                "assert z.testzip() is None; "
                                "print(','.join(i.filename + '@' + str(i.date_time[:3]) for i in z.infolist()))\" '" +
                                path.string() + "'";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[512];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    EXPECT_EQ(output, "project.json@(1980, 1, 1),notes/7.json@(1980, 1, 1)\n");
}

TEST(ZipArchiveTest, FindsEntriesByTheirExactName) {
    const auto bytes = two_entry_archive();
    auto archive = ZipArchive::open(bytes);
    ASSERT_TRUE(archive);
    for (const char* absent : {"Project.json", "project.json ", "notes/07.json", "notes"}) {
        SCOPED_TRACE(absent);
        auto entry = read_entry(*archive, absent);
        ASSERT_TRUE(entry);
        EXPECT_FALSE(entry->has_value());
    }
    EXPECT_EQ(read_entry(*archive, "notes/7.json")->value(), bytes_of("[]"));
}

TEST(ZipArchiveTest, EmptyArchiveOpens) {
    ZipWriter writer;
    auto bytes = writer.finish();
    ASSERT_TRUE(bytes);
    auto archive = ZipArchive::open(*bytes);
    ASSERT_TRUE(archive) << archive.error().text();
    EXPECT_TRUE(archive->names().empty());
}

TEST(ZipArchiveTest, RefusesWhatIsNotAnArchive) {
    for (const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>{}, bytes_of("not a zip file at all")}) {
        auto archive = ZipArchive::open(bytes);
        ASSERT_FALSE(archive);
        EXPECT_EQ(archive.error().kind, FormatError::Kind::zip);
    }
}

TEST(ZipArchiveTest, EntryDeclaredAbove2GiBIsTooLarge) {
    auto bytes = two_entry_archive();
    const std::size_t cd = central_directory(bytes);
    ASSERT_NE(cd, 0u);
    put_le32(bytes, cd + 24, 0x80000001u);   // uncompressed size of the first entry
    auto archive = ZipArchive::open(bytes);
    ASSERT_TRUE(archive) << archive.error().text();
    auto entry = read_entry(*archive, "project.json");
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error().text(), "malformed: project.json too large");
}

TEST(ZipArchiveTest, DamagedEntriesFailWithTheirKind) {
    const auto good = two_entry_archive();
    const std::size_t cd = central_directory(good);
    struct Case {
        const char* name;
        std::size_t at;
        std::uint32_t value;
        std::optional<FormatError::Kind> kind;
        const char* text = nullptr;
    };
    const Case cases[] = {
        // A tiny entry that claims almost 2 GiB, more than its compressed bytes can become: refused
        // before anything is inflated or allocated.
        {"declares 2 GiB", cd + 24, 0x7FFFFFFFu, FormatError::Kind::io, "io: project.json is shorter than its header says"},
        {"wrong checksum", cd + 16, 0x12345678u, FormatError::Kind::io},
        // The facility finds this one when it reads, as an input error or an archive error.
        {"local header lengths past the end", 26, 0xFFFFFFFFu, std::nullopt},
        {"unknown method", cd + 10, 0x00000063u, FormatError::Kind::zip},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto bytes = good;
        if (row.at == cd + 10) {
            bytes[row.at] = 0x63;   // method 99 in the central record
            bytes[row.at + 1] = 0;
        } else {
            put_le32(bytes, row.at, row.value);
        }
        auto archive = ZipArchive::open(bytes);
        if (!archive) {
            EXPECT_EQ(archive.error().kind, FormatError::Kind::zip);
            continue;
        }
        auto entry = read_entry(*archive, "project.json");
        ASSERT_FALSE(entry);
        if (row.kind) {
            EXPECT_EQ(entry.error().kind, *row.kind) << entry.error().text();
        }
        if (row.text) {
            EXPECT_EQ(entry.error().text(), row.text);
        }
    }
}

// An entry whose data run past the size it declares (a crafted bomb: a few kilobytes of deflate
// that unpack to 16 MiB under a declared 100 bytes) fails as soon as the data pass that size.
TEST(ZipArchiveTest, DataBeyondTheDeclaredSizeFailsAtOnce) {
    ZipWriter writer;
    EXPECT_TRUE(writer.add("project.json", std::vector<std::uint8_t>(std::size_t{16} << 20, 'a')));
    auto bytes = *writer.finish();
    ASSERT_LT(bytes.size(), std::size_t{1} << 20);
    const std::size_t cd = central_directory(bytes);
    put_le32(bytes, 22, 100);        // local header's uncompressed size
    put_le32(bytes, cd + 24, 100);   // and the central record's
    auto archive = ZipArchive::open(bytes);
    ASSERT_TRUE(archive) << archive.error().text();
    auto entry = read_entry(*archive, "project.json");
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error().text(), "io: project.json is longer than its header says");
}

}  // namespace
}  // namespace zandrel_vocrest_model::zip
