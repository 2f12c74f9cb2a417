/*
 * Collects a state of unknown length through a reader callback into 16 MiB blocks, then joins them
 * into one vector of exact size. Full blocks stay where they are while more are added, so bytes
 * are copied just once, at the join. Reading ends when the reader reports the end, yields nothing,
 * or `limit` is reached.
 */
#include "zandrel_vocrest_plugin/state_blocks.h"

#include <algorithm>
#include <memory>

namespace zandrel_vocrest_plugin {

std::vector<std::uint8_t> read_state_blocks(const std::function<StatePiece(std::uint8_t* into, std::size_t room)>& read,
                                            std::uint64_t limit, std::size_t piece) {
    // Only a state that ends is joined into one buffer.
    constexpr std::size_t block_size = std::size_t{16} << 20;
    struct Block {
        // Left uninitialised: only the first `size` bytes hold data.
        std::unique_ptr<std::uint8_t[]> data{new std::uint8_t[block_size]};
        std::size_t size = 0;
    };
    std::vector<Block> blocks;
    std::uint64_t total = 0;
    while (total < limit) {
        if (blocks.empty() || blocks.back().size == block_size) blocks.emplace_back();
        Block& block = blocks.back();
        // At least 1, since a piece of 0 counts as 1. With limit 100, total 90 and piece 64 it is
        // 10.
        const auto room = static_cast<std::size_t>(
            std::min<std::uint64_t>({limit - total, std::max<std::size_t>(piece, 1), block_size - block.size}));
        const StatePiece given = read(block.data.get() + block.size, room);
        const std::size_t kept = std::min(given.got, room);
        block.size += kept;
        total += kept;
        if (given.ended || kept == 0) break;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(total));
    for (Block& block : blocks) {
        bytes.insert(bytes.end(), block.data.get(), block.data.get() + block.size);
        // Frees each block once copied, so memory falls during the join.
        block.data.reset();
    }
    return bytes;
}

}  // namespace zandrel_vocrest_plugin
