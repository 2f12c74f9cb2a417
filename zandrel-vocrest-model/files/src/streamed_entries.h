// The large entries of a project or sidecar archive (a source's notes text, its detection
// block) written straight into the archive as they are made, so that their whole content is
// never held: only a few pieces of it, and its deflated bytes.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/detection_encoding.h"
#include "zandrel_vocrest_model/document_json.h"
#include "zandrel_vocrest_model/format_error.h"
#include "zandrel_vocrest_model/zip_archive.h"

namespace zandrel_vocrest_model::streamed_entries {

/// The pieces in which a notes text goes into its entry.
inline constexpr std::size_t text_piece_bytes = std::size_t{1} << 16;

/// A JSON object in pretty style whose leading keys `begin` writes, followed by the keys
/// "algorithm" and "notes" of `source`, as the content of an entry; a note that does not
/// serialise fails with `json`.
template <typename Begin>
zandrel_vocrest_math::Result<zip::StreamedEntry, FormatError> notes(const Source& source, Begin&& begin) {
    namespace json = zandrel_vocrest_json;
    zip::StreamedEntry entry;
    json::TextWriter writer(
        json::Style::pretty, [&entry](std::string_view text) { entry.write(text); }, text_piece_bytes);
    writer.begin_object();
    begin(writer);
    writer.key("algorithm");
    writer.string(json::Enum<Algorithm>::names[static_cast<std::size_t>(source.algorithm)]);
    if (auto written = serialize_notes_field(writer, "notes", source.notes.view()); !written)
        return zandrel_vocrest_math::fail(FormatError::json(std::move(written.error().message)));
    writer.end_object();
    writer.flush();
    return entry;
}

/// `analysis`'s detection block as the content of an entry; fails as `encode_detection` does.
inline zandrel_vocrest_math::Result<zip::StreamedEntry, FormatError> detection(const Analysis& analysis) {
    zip::StreamedEntry entry;
    if (auto encoded = encode_detection(analysis, entry.sink()); !encoded)
        return zandrel_vocrest_math::fail(std::move(encoded.error()));
    return entry;
}

}  // namespace zandrel_vocrest_model::streamed_entries
