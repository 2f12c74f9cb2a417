// What the binding exchanges with a host besides audio: texts written into the host's fixed
// fields, the state stream read and written in pieces, channel names given as UTF-16, and the
// binding's trace lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_vst3/abi.h"

namespace zandrel_vocrest_vst3 {

/// `text` cut to `capacity - 1` bytes and zero-terminated in `field` (nothing when the
/// capacity is 0). A cut never splits a UTF-8 sequence.
void copy_cstring(std::string_view text, char* field, std::size_t capacity) noexcept;
/// `text` (UTF-8) as UTF-16, cut to `capacity - 1` code units (never inside a surrogate pair)
/// and zero-terminated.
void copy_wstring(std::string_view text, char16_t* field, std::size_t capacity) noexcept;
/// UTF-16 units as UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::span<const char16_t> units);

inline constexpr std::int32_t read_piece = 65536;
inline constexpr std::int32_t write_piece = 0x100000;

/// The whole stream as bytes: pieces of 64 KiB until a read fails or gives 0 or fewer bytes. A
/// failed read that still reports bytes keeps them. A stream that goes on past the longest
/// project container the reader takes (`max_container_bytes`) is refused as soon as a byte
/// beyond it arrives; that byte is never held.
zandrel_vocrest_math::Result<std::vector<std::uint8_t>> read_stream(abi::IBStream& stream);
/// The same with `limit` in place of the longest container.
zandrel_vocrest_math::Result<std::vector<std::uint8_t>> read_stream(abi::IBStream& stream, std::uint64_t limit);
/// `bytes` written in pieces of at most 1 MiB; false when a write fails or writes nothing.
bool write_stream(abi::IBStream& stream, std::span<const std::uint8_t> bytes);

/// Appends `line` and a line feed to the file named by ZANDREL_VOCREST_ARA_TRACE (read once),
/// opening and closing it for each line; does nothing without the variable; ignores failures.
void trace(std::string_view line) noexcept;
/// Writes `line` and a line feed on standard error while ZANDREL_VOCREST_HOST_TRACE is set.
void host_trace(std::string_view line) noexcept;

}  // namespace zandrel_vocrest_vst3
