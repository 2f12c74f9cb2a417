// A host's plug-in state read a piece at a time, as every binding reads it: a stream of the
// host's (VST3, CLAP) or an archive read from positions (ARA). The host's claims are not
// trusted: only what has come is held, in blocks that are neither cleared nor moved, so that a
// state that runs to the bound costs the bound and no more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zandrel_vocrest_plugin {

/// What one read of the host gave: `got` bytes (more than asked counts as asked), and whether
/// the state ended there (the host's read failed or reported its end).
struct StatePiece {
    std::size_t got = 0;
    bool ended = false;
};

/// The state's bytes, at most `limit`: `read(into, room)` is asked for at most `room` bytes
/// (never more than `piece`, never past `limit`) into `into`, until it ends, gives nothing or
/// the limit is reached. A caller tells a state that goes on past the limit by asking once more.
std::vector<std::uint8_t> read_state_blocks(const std::function<StatePiece(std::uint8_t* into, std::size_t room)>& read,
                                            std::uint64_t limit, std::size_t piece);

}  // namespace zandrel_vocrest_plugin
