// ZIP archives made by hand for the loading tests: each entry's text is a prefix, a long run of
// spaces and a suffix, deflated as it is generated, so that an entry of gigabytes costs a few
// megabytes to build and to hold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

namespace zandrel_vocrest_model::padded_archive {

// Describes one entry whose inflated text is the prefix, then `spaces` space characters, then the
// suffix: {"a", "{", 3, "}"} stands for the five characters `{   }`. The run is held as a count,
// so a gigabyte of text costs nothing here.
struct PaddedEntry {
    std::string name;
    std::string prefix;
    std::uint64_t spaces = 0;
    std::string suffix;
};

// Writes the low 16 bits, low byte first as ZIP wants: 0x1234 becomes 34 12. Higher bits are
// dropped without notice.
inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Takes 64 bits so that sizes can be passed uncast, but writes the low four bytes; a size of 4 GiB
// or more would wrap, hence the limit on entries.
inline void put32(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

/// The archive's bytes; entries deflated, in the order given, sizes below 4 GiB.
inline std::vector<std::uint8_t> padded_archive(std::span<const PaddedEntry> entries) {
    struct Packed {
        std::vector<std::uint8_t> data;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
    };
    std::vector<Packed> packed;
    const std::string spaces(1 << 20, ' ');
    for (const PaddedEntry& entry : entries) {
        Packed p;
        z_stream stream{};
        // Negative window bits give raw deflate with no zlib header or trailer, the form ZIP
        // entries hold; the checksum is kept apart in `crc`.
        deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        std::vector<std::uint8_t> out(1 << 16);
        // Runs one piece through the checksum, the size count and the compressor. The first two
        // cover the text before deflating, as the headers need. zlib counts input in a 32-bit
        // field, so a piece must stay below 4 GiB.
        auto feed = [&](const char* data, std::size_t n, int flush) {
            p.crc = static_cast<std::uint32_t>(crc32_z(p.crc, reinterpret_cast<const Bytef*>(data), n));
            p.size += n;
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
            stream.avail_in = static_cast<uInt>(n);
            // A full output buffer means deflate may have more to give, so the loop goes on until
            // a call leaves room.
            do {
                stream.next_out = out.data();
                stream.avail_out = static_cast<uInt>(out.size());
                deflate(&stream, flush);
                p.data.insert(p.data.end(), out.data(), out.data() + (out.size() - stream.avail_out));
            } while (stream.avail_out == 0);
        };
        feed(entry.prefix.data(), entry.prefix.size(), Z_NO_FLUSH);
        // The same 1 MiB block is fed again and again: 2.5 MiB of spaces go in as 1, 1 and 0.5
        // MiB. With no spaces the loop does nothing.
        for (std::uint64_t left = entry.spaces; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, spaces.size()));
            feed(spaces.data(), n, Z_NO_FLUSH);
            left -= n;
        }
        // Called for an empty suffix too, because Z_FINISH is what closes the deflate stream.
        feed(entry.suffix.data(), entry.suffix.size(), Z_FINISH);
        deflateEnd(&stream);
        packed.push_back(std::move(p));
    }
    std::vector<std::uint8_t> zip;
    std::vector<std::uint32_t> offsets;
    // Writes the 26 bytes that a local header and a directory record have in common, so the two
    // cannot disagree on sizes or checksum.
    auto shared = [&](const PaddedEntry& e, const Packed& p) {
        put16(zip, 20);
        put16(zip, 0);
        put16(zip, 8);   // deflate
        put16(zip, 0);
        // A DOS date counts month and day from 1, so the lowest valid value is 1 << 5 | 1, with
        // the year field at 0.
        put16(zip, 0x21);
        put32(zip, p.crc);
        put32(zip, p.data.size());
        put32(zip, p.size);
        put16(zip, static_cast<std::uint32_t>(e.name.size()));
        put16(zip, 0);
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Taken before the local header is written, since the directory record must point at that
        // header's first byte.
        offsets.push_back(static_cast<std::uint32_t>(zip.size()));
        put32(zip, 0x04034b50);
        shared(entries[i], packed[i]);
        zip.insert(zip.end(), entries[i].name.begin(), entries[i].name.end());
        zip.insert(zip.end(), packed[i].data.begin(), packed[i].data.end());
    }
    const std::size_t directory = zip.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put32(zip, 0x02014b50);
        // A directory record has one version field more than a local header, ahead of the shared
        // part.
        put16(zip, 20);
        shared(entries[i], packed[i]);
        for (int k = 0; k < 3; ++k) put16(zip, 0);
        put32(zip, 0);
        put32(zip, offsets[i]);
        zip.insert(zip.end(), entries[i].name.begin(), entries[i].name.end());
    }
    const std::size_t directory_size = zip.size() - directory;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    // The count goes in twice, for this disk and for the whole archive; being 16 bits wide it
    // holds at most 65535 entries.
    put16(zip, static_cast<std::uint32_t>(entries.size()));
    put16(zip, static_cast<std::uint32_t>(entries.size()));
    put32(zip, directory_size);
    put32(zip, directory);
    put16(zip, 0);
    return zip;
}

}  // namespace zandrel_vocrest_model::padded_archive
