// Checks that a document holds only numbers its JSON form can carry, before it is written.
#pragma once

#include <string_view>

#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/analysis.h"
#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_model {

/// Fails with "non-finite number in {field}" for the first float of the document that is NaN
/// or infinite (for example "sources[0].notes[3].edits.gain_db"), in writing order. Such a value
/// would be written as null, which the readers refuse, so a saved project would no longer
/// open. Only the elements of a note's `curve` and `drift` may be non-finite: those lists
/// store NaN as null and read null back as NaN.
zandrel_vocrest_math::Result<void> check_finite(const Document& document);
/// The same check for one note (field names relative to the note).
zandrel_vocrest_math::Result<void> check_finite(const Note& note);
/// The same check for the parts of an analysis that are stored as JSON metadata (events,
/// sibilants, chords, keys, beats, params); the binary frame lists may hold NaN.
zandrel_vocrest_math::Result<void> check_finite(const Analysis& analysis);

/// Fails with "text that is not utf-8 in {field}" for the first text of the document (names,
/// paths, hashes, step names, preferences, the quantize reference) that is not well-formed
/// UTF-8, in writing order. The reader refuses such text, so a saved project would no longer
/// open; `serialize` runs this check before it writes anything.
zandrel_vocrest_math::Result<void> check_text(const Document& document);
using zandrel_vocrest_math::text::is_utf8;

/// `value` itself when finite, else "non-finite number in {field}": for code that computes a
/// number (a gain from a level ratio, a shift from a measured pitch) before storing it in a record.
zandrel_vocrest_math::Result<double> require_finite(double value, std::string_view field);

}  // namespace zandrel_vocrest_model
