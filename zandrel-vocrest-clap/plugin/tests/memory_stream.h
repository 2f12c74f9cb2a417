// A host's state stream over a byte vector, for the tests that play the host: the input side
// hands out at most `piece` bytes per call, the output side takes at most `piece` per call or
// fails every write.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zandrel_vocrest_clap/abi.h"

namespace zandrel_vocrest_clap::test {

struct MemoryStream {
    std::vector<std::uint8_t> data;
    std::size_t cursor = 0;
    std::uint64_t piece = UINT64_MAX;
    bool fail_writes = false;

    abi::IStream in{this, [](const abi::IStream* s, void* buffer, std::uint64_t size) -> std::int64_t {
                        auto& self = *static_cast<MemoryStream*>(s->ctx);
                        const std::size_t n = std::min<std::uint64_t>({size, self.piece, self.data.size() - self.cursor});
                        if (n > 0) std::memcpy(buffer, self.data.data() + self.cursor, n);
                        self.cursor += n;
                        return static_cast<std::int64_t>(n);
                    }};
    abi::OStream out{this, [](const abi::OStream* s, const void* buffer, std::uint64_t size) -> std::int64_t {
                         auto& self = *static_cast<MemoryStream*>(s->ctx);
                         if (self.fail_writes) return -1;
                         const std::size_t n = std::min<std::uint64_t>(size, self.piece);
                         const auto* p = static_cast<const std::uint8_t*>(buffer);
                         self.data.insert(self.data.end(), p, p + n);
                         return static_cast<std::int64_t>(n);
                     }};

    MemoryStream() = default;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
};

}  // namespace zandrel_vocrest_clap::test
