/*
 * Carries text and state bytes between the plug-in's own types and the fixed fields, UTF-16
 * strings and streams of the host interface. The two copy functions fill a fixed-size field and
 * cut it only between whole characters; utf16_to_utf8 goes the other way. State is read in pieces
 * up to a byte limit and written in pieces until the stream has taken the last byte or refuses
 * one. The two trace functions pass single lines on, host_trace only when its environment variable
 * is set.
 */
#include "zandrel_vocrest_vst3/host_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "zandrel_vocrest_ara/controller.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_model/project_container.h"
#include "zandrel_vocrest_plugin/state_blocks.h"

namespace zandrel_vocrest_vst3 {

void copy_cstring(std::string_view text, char* field, std::size_t capacity) noexcept {
    if (capacity == 0) return;
    // One byte is kept for the terminator. "aé" is 3 bytes, so a capacity of 3 gives n = 2;
    // text[2] is the second byte of "é", n drops to 1 and the field holds "a".
    std::size_t n = std::min(text.size(), capacity - 1);
    // Step back over continuation bytes so the field never ends inside a sequence.
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0) std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

namespace {

// Decodes one code point of well-formed UTF-8 at `i` (the text is repaired first).
std::uint32_t next_code(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many continuation bytes follow. For E2 82 AC that is 2: the code
    // grows from 0x02 to 0x82 to 0x20AC, six bits at a time.
    int extra = b0 < 0x80 ? 0 : b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
    std::uint32_t code = extra == 0 ? b0 : extra == 1 ? (b0 & 0x1F) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x07);
    ++i;
    for (int k = 0; k < extra && i < text.size(); ++k, ++i) code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return code;
}

}  // namespace

// The capacity counts char16_t units, not bytes, and includes the terminator.
void copy_wstring(std::string_view text, char16_t* field, std::size_t capacity) noexcept {
    if (capacity == 0) return;
    std::size_t out = 0;
    try {
        const std::string clean = zandrel_vocrest_math::text::utf8_or_replaced(text);
        std::size_t i = 0;
        while (i < clean.size()) {
            const std::uint32_t code = next_code(clean, i);
            if (code >= 0x10000) {
                // A pair goes in whole or not at all: with a capacity of 3 and one unit written, 1
                // + 2 > 2 ends the copy.
                if (out + 2 > capacity - 1) break;
                // U+1F600 gives v = 0xF600, whose upper ten bits make 0xD83D and lower ten 0xDE00.
                const std::uint32_t v = code - 0x10000;
                field[out++] = static_cast<char16_t>(0xD800 + (v >> 10));
                field[out++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
            } else {
                if (out + 1 > capacity - 1) break;
                field[out++] = static_cast<char16_t>(code);
            }
        }
    } catch (...) {
    }
    // Also reached after an exception: the repair can throw before the first unit is written, and
    // the field is then an empty string.
    field[out] = u'\0';
}

std::string utf16_to_utf8(std::span<const char16_t> units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            zandrel_vocrest_math::text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            // A surrogate without its partner has no UTF-8 form, so U+FFFD takes its place, one
            // for each stray unit.
            zandrel_vocrest_math::text::append_utf8(out, 0xFFFD);
        } else {
            zandrel_vocrest_math::text::append_utf8(out, u);
        }
    }
    return out;
}

zandrel_vocrest_math::Result<std::vector<std::uint8_t>> read_stream(abi::IBStream& stream) {
    return read_stream(stream, zandrel_vocrest_model::max_container_bytes);
}

zandrel_vocrest_math::Result<std::vector<std::uint8_t>> read_stream(abi::IBStream& stream, std::uint64_t limit) {
    auto piece_of = [&stream](std::uint8_t* into, std::size_t room) {
        std::int32_t got = 0;
        const abi::tresult result = stream.read(into, static_cast<std::int32_t>(room), &got);
        // A negative count is taken as 0, and a count of 0 or a result other than kResultOk marks
        // the last piece.
        return zandrel_vocrest_plugin::StatePiece{got > 0 ? static_cast<std::size_t>(got) : 0,
                                                  result != abi::kResultOk || got <= 0};
    };
    std::vector<std::uint8_t> bytes = zandrel_vocrest_plugin::read_state_blocks(piece_of, limit, read_piece);
    if (bytes.size() == limit) {
        // At the limit one more byte is asked for, into a byte of its own: it tells a stream
        // that ends there from one that goes on.
        std::uint8_t beyond = 0;
        if (piece_of(&beyond, 1).got > 0)
            return zandrel_vocrest_math::fail("the state goes on past " + std::to_string(limit) +
                                              " bytes, more than any project holds");
    }
    return bytes;
}

bool write_stream(abi::IBStream& stream, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto piece = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - done, write_piece));
        std::int32_t written = 0;
        // The stream's signature takes a non-const buffer; it only reads from it.
        void* data = const_cast<std::uint8_t*>(bytes.data() + done);
        // A stream that takes nothing counts as failed; otherwise the loop would never end.
        if (stream.write(data, piece, &written) != abi::kResultOk || written <= 0) return false;
        // A short write continues from where it stopped. The reported count is capped at the piece
        // offered, so a larger one cannot skip bytes that were never handed over.
        done += std::min<std::size_t>(static_cast<std::size_t>(written), static_cast<std::size_t>(piece));
    }
    return true;
}

void trace(std::string_view line) noexcept { zandrel_vocrest_ara::trace(line); }

void host_trace(std::string_view line) noexcept {
    if (std::getenv("ZANDREL_VOCREST_HOST_TRACE") == nullptr) return;
    // A string_view need not end in a zero byte, so the length goes in as the precision, which
    // printf expects as an int.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace zandrel_vocrest_vst3
