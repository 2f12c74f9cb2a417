// The end of the JSON texts that store a source's notes in an archive (a project's notes
// entries, a sidecar's header): the source's algorithm and its notes, then the closing brace.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/document_json.h"
#include "zandrel_vocrest_model/format_error.h"

namespace zandrel_vocrest_model::notes_text {

/// Writes the keys "algorithm" and "notes" of `source` into the object `writer` has open, closes
/// it and returns the whole text; a note that does not serialise fails with `json`.
inline zandrel_vocrest_math::Result<std::string, FormatError> end_with_notes(zandrel_vocrest_json::TextWriter& writer,
                                                                             const Source& source) {
    writer.key("algorithm");
    writer.string(zandrel_vocrest_json::Enum<Algorithm>::names[static_cast<std::size_t>(source.algorithm)]);
    if (auto notes = serialize_notes_field(writer, "notes", source.notes.view()); !notes)
        return zandrel_vocrest_math::fail(FormatError::json(std::move(notes.error().message)));
    writer.end_object();
    return writer.take();
}

}  // namespace zandrel_vocrest_model::notes_text
