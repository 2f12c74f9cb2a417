// Small text rules the telemetry modules share: ASCII trimming and lower-casing, cutting a
// text to a number of characters, and reading and replacing the service's own small files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "zandrel_vocrest_math/user_file.h"

namespace zandrel_vocrest_telemetry::text_util {

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

inline std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

inline std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

/// The first `count` characters of UTF-8 text (a byte that starts no character counts as one).
inline std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t index = 0, seen = 0;
    while (index < text.size() && seen < count) {
        ++index;
        while (index < text.size() && (static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) ++index;
        ++seen;
    }
    return std::string(text.substr(0, index));
}

/// The largest of the service's own files that is read whole (consent, id, breadcrumb).
inline constexpr std::uint64_t own_file_limit = std::uint64_t{1} << 20;

/// The whole content of one of the service's own files: only a regular file is read (a
/// symbolic link planted there is refused, like a FIFO or a device), up to `own_file_limit`.
zandrel_vocrest_math::Result<std::string, zandrel_vocrest_math::user_file::FileError> read_file(
    const std::filesystem::path& path);

/// Replaces the file at `path` with `text`: written to a fresh temporary file beside it, then
/// renamed over the path, so a symbolic link there is replaced itself, never written through.
/// False when it could not be written (the previous file stays).
bool replace_file(const std::filesystem::path& path, std::string_view text);

}  // namespace zandrel_vocrest_telemetry::text_util
