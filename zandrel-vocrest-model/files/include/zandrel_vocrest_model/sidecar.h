// The analysis sidecar: one source's detection result and notes in a small ZIP file beside its
// audio file ("take.wav" gets "take.wav.zandrel-vocrest-analysis"), so that the same audio
// gets its analysis back without a new detection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/analysis.h"
#include "zandrel_vocrest_model/format_error.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_model/source.h"

namespace zandrel_vocrest_model {

inline constexpr std::string_view sidecar_suffix = ".zandrel-vocrest-analysis";
inline constexpr std::string_view sidecar_format = "zandrel-vocrest-analysis-1";

/// What a sidecar holds. The caller compares `sha256` with the source's before using it.
struct SidecarContents {
    std::string sha256;
    std::vector<Note> notes;
    std::optional<Analysis> analysis;
    Algorithm algorithm = Algorithm::melodic;
};

/// The sidecar's path: the audio path's text with ".zandrel-vocrest-analysis" appended.
std::filesystem::path sidecar_path(const std::filesystem::path& audio_path);

/// The sidecar's bytes for `source` (only read; a pending beat job is waited for).
zandrel_vocrest_math::Result<std::vector<std::uint8_t>, FormatError> save_sidecar(const Source& source);
/// The same bytes written as the file `path`, replaced safely (atomic_write) and handed to it in
/// pieces, never held whole; returns their number. Fails with the text of `save_sidecar`'s
/// error, touching no file, or as `atomic_write::write_file` does.
zandrel_vocrest_math::Result<std::uint64_t> save_sidecar_file(const Source& source, const std::filesystem::path& path);

/// The contents of a sidecar's bytes. Never compares the audio hash.
zandrel_vocrest_math::Result<SidecarContents, FormatError> load_sidecar(std::span<const std::uint8_t> bytes);

namespace sidecar {

/// The record of "sidecar.json". `format` is read but neither kept nor compared.
struct SidecarHeader {
    std::string format;
    std::string sha256;
    Algorithm algorithm = Algorithm::melodic;
    std::vector<Note> notes;
};

}  // namespace sidecar
}  // namespace zandrel_vocrest_model

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::sidecar::SidecarHeader> {
    using T = zandrel_vocrest_model::sidecar::SidecarHeader;
    static constexpr std::string_view name = "SidecarHeader";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("format", &T::format).required(),
                                                   field("sha256", &T::sha256).required(),
                                                   field("algorithm", &T::algorithm).required(),
                                                   field("notes", &T::notes).required());
};
