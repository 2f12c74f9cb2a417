// How a program of ours asks the C library to hold its heap: large blocks mapped on their own,
// so that what a long job frees goes back to the system at once.
#pragma once

#include <cstddef>

namespace zandrel_vocrest_math::memory {

/// Blocks of at least this many bytes are mapped on their own.
inline constexpr std::size_t own_mapping_bytes = std::size_t{1} << 20;

/// From now on every block of `own_mapping_bytes` or more is mapped on its own and unmapped
/// when freed. By default the C library raises that bound to the size of each such block
/// freed (up to 32 MiB), so that the buffers of a long job, once freed, stay in the per-thread
/// arenas of the threads that made them and the process keeps the sum of all of them. For a
/// program's `main` only (never a library loaded into a host). Returns false where the C
/// library does not take the setting.
bool map_large_blocks_on_their_own();

}  // namespace zandrel_vocrest_math::memory
