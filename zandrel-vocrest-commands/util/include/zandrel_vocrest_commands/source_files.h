// Where a source's audio file is looked for and found again: the places tried, in order, and
// the check of a file's content against the source's hash.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_model/source.h"

namespace zandrel_vocrest_commands::util {

/// Where a source's audio is looked for, in this order: the project folder joined with the
/// stored path (a relative path resolves there first), the stored path as stored (against the
/// working folder), the project folder's "audio" folder and the project folder itself, each
/// with the stored file name. Empty when the stored path has no file name.
std::vector<std::filesystem::path> candidates(const std::string& stored, const std::filesystem::path& folder);

/// How many of `candidates` name the stored path itself (the first two); the others find a file
/// of the same name elsewhere.
inline constexpr std::size_t candidates_by_path = 2;

/// True when `path` is an existing regular file whose bytes have exactly this SHA-256; an
/// unreadable file holds nothing.
bool holds(const std::filesystem::path& path, const std::string& sha256);

/// The first candidate that holds the source's content, or none.
std::optional<std::filesystem::path> find_audio(const zandrel_vocrest_model::Source& source,
                                                const std::filesystem::path& folder);

/// Why a source's audio was not found, for messages: "{file} differs from the recording the
/// project was made from" naming the first candidate that is a regular file, else "{stored
/// path} not found"; then " (searched {folders})", the candidates' folders each once in order
/// (the working folder as an absolute path).
std::string missing_audio_text(const zandrel_vocrest_model::Source& source, const std::filesystem::path& folder);

}  // namespace zandrel_vocrest_commands::util
