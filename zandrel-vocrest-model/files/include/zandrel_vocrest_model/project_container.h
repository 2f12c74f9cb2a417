// The project container: a whole document as one ZIP archive in memory. "project.json" holds
// the document without its note lists, "notes/{id}.json" each source's notes and
// "detection/{id}.bin" each analysed source's detection encoding.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/detection_encoding.h"
#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_model/format_error.h"
#include "zandrel_vocrest_model/zip_archive.h"

namespace zandrel_vocrest_model {

/// The extension of project files.
inline constexpr std::string_view project_file_extension = ".zandrel-vocrest";

/// The most bytes of a container the reader takes: what its entries may inflate to
/// (`zip::max_inflated_bytes`, 1 GiB) and 16 MiB for the archive's own bytes, 1 GiB + 16 MiB
/// (1,090,519,040 bytes). Deflate adds to what it cannot shrink at most 1/3277 of it (zlib's
/// bound, 0.32 MiB over 1 GiB) and a few bytes to each 256 KiB piece the writer flushes (under
/// 0.1 MiB); each entry's two headers take 76 bytes and twice its name ("detection/{id}.bin" is
/// the longest, at most 24 bytes), so the 65,535 entries an archive may have take at most
/// 7.8 MiB. The writer makes no longer container; a state or archive handed over by a host is
/// refused as soon as it passes this.
inline constexpr std::uint64_t max_container_bytes = zip::max_inflated_bytes + (std::uint64_t{16} << 20);

/// The container's bytes for `document`, which is only read (a pending beat job of an
/// analysis is waited for). Touches no file. Refuses what `load_project` would refuse: a
/// document rate outside the supported ones ("malformed: bad sample rate {n}", sample_rate.h)
/// and numbers the records cannot hold.
zandrel_vocrest_math::Result<std::vector<std::uint8_t>, FormatError> save_project(const Document& document);
/// The same bytes written as the file `path`, replaced safely (atomic_write) and handed to it in
/// pieces, never held whole; returns their number. Fails with the text of `save_project`'s
/// error, touching no file, or as `atomic_write::write_file` does.
zandrel_vocrest_math::Result<std::uint64_t> save_project_file(const Document& document, const std::filesystem::path& path);

/// A new document from a container's bytes, with each source's notes and analysis. Touches no
/// file; nothing partial is returned on failure. A document rate outside the supported ones is
/// "malformed: bad sample rate {n}". Stored values outside the commands' ranges are held to
/// them (`hold_stored_values`), and the text naming each is added to `held` when given.
/// `kept` says which frame lists each source's analysis keeps (detection_encoding.h): a
/// document kept in part serves a render, and fails to save.
zandrel_vocrest_math::Result<Document, FormatError> load_project(std::span<const std::uint8_t> bytes,
                                                                 std::vector<std::string>* held = nullptr,
                                                                 KeptFrames kept = KeptFrames::all);
/// The same for the container in the file at `path`, read as its entries are read: the
/// file's bytes are never all held. The file must not change while it is read (a save replaces
/// a project's file whole, leaving the one being read as it was).
zandrel_vocrest_math::Result<Document, FormatError> load_project_file(const std::filesystem::path& path,
                                                                      std::vector<std::string>* held = nullptr,
                                                                      KeptFrames kept = KeptFrames::all);

/// The number of points of the project tempo map as the container stores it: reading a map
/// gives one stored without points an anchor, so only this tells that the file had none.
/// Fails as `load_project` does on a damaged or missing "project.json".
zandrel_vocrest_math::Result<std::size_t, FormatError> stored_tempo_points(std::span<const std::uint8_t> bytes);

namespace project_container {

/// The record of a notes entry. Only `notes` is used on loading; the other two are checked.
struct NotesFile {
    std::uint32_t source = 0;
    Algorithm algorithm = Algorithm::melodic;
    std::vector<Note> notes;
};

}  // namespace project_container
}  // namespace zandrel_vocrest_model

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::project_container::NotesFile> {
    using T = zandrel_vocrest_model::project_container::NotesFile;
    static constexpr std::string_view name = "NotesFile";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(field("source", &T::source).required(),
                                                   field("algorithm", &T::algorithm).required(),
                                                   field("notes", &T::notes).required());
};
