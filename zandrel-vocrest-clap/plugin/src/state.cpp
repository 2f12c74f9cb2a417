/*
 * Frames a project's bytes for a host's save and load streams: eight length bytes, lowest first,
 * then the payload. Writing builds one buffer and pushes it out until the host has taken it whole;
 * reading decodes the length, refuses one above the container limit, then gathers the payload
 * piece by piece. Both directions accept partial transfers and turn a short or failed one into a
 * failed answer.
 */
#include <algorithm>
#include <array>
#include <string>

#include "zandrel_vocrest_clap/plugin.h"
#include "zandrel_vocrest_model/project_container.h"
#include "zandrel_vocrest_plugin/state_blocks.h"

namespace zandrel_vocrest_clap::state {

namespace {

// Reads up to `size` bytes into `into`, stopping early when the stream ends or fails; answers
// how many came.
std::uint64_t read_up_to(const abi::IStream& stream, std::uint8_t* into, std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        const std::int64_t got = stream.read(&stream, into + done, size - done);
        // A count larger than the request also ends the loop; adding it would push `done` past
        // `size` and out of the buffer.
        if (got <= 0 || static_cast<std::uint64_t>(got) > size - done) break;
        done += static_cast<std::uint64_t>(got);
    }
    return done;
}

}  // namespace

bool write(const abi::OStream& stream, std::span<const std::uint8_t> bytes) {
    if (stream.write == nullptr) return false;
    std::vector<std::uint8_t> buffer(8 + bytes.size());
    const std::uint64_t length = bytes.size();
    // A length of 300 becomes 0x2C, 0x01 and six zero bytes, whatever the machine's byte order.
    for (int i = 0; i < 8; ++i) buffer[i] = static_cast<std::uint8_t>(length >> (8 * i));
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + 8);
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::int64_t wrote = stream.write(&stream, buffer.data() + done, buffer.size() - done);
        if (wrote <= 0 || static_cast<std::uint64_t>(wrote) > buffer.size() - done) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

zandrel_vocrest_math::Result<std::vector<std::uint8_t>> read(const abi::IStream& stream) {
    using zandrel_vocrest_math::fail;
    constexpr std::uint64_t limit = zandrel_vocrest_model::max_container_bytes;
    if (stream.read == nullptr) return fail("the host's state stream cannot be read");
    std::array<std::uint8_t, 8> head{};
    if (read_up_to(stream, head.data(), head.size()) != head.size()) return fail("the state ends inside its length");
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i) length |= std::uint64_t{head[i]} << (8 * i);
    if (length > limit)
        return fail("the state claims " + std::to_string(length) + " bytes, more than any project holds (" +
                    std::to_string(limit) + ")");
    // The claim is not trusted: only what has come is held.
    std::vector<std::uint8_t> bytes = zandrel_vocrest_plugin::read_state_blocks(
        [&stream](std::uint8_t* into, std::size_t room) {
            // A piece shorter than the room offered is flagged as the last one.
            const std::uint64_t got = read_up_to(stream, into, room);
            return zandrel_vocrest_plugin::StatePiece{static_cast<std::size_t>(got), got != room};
        },
        length, read_piece);
    // With a length of 10 and 7 bytes received, this fails with "after 7 of its 10 bytes".
    if (bytes.size() != length)
        return fail("the state ends after " + std::to_string(bytes.size()) + " of its " + std::to_string(length) + " bytes");
    return bytes;
}

}  // namespace zandrel_vocrest_clap::state
