// The note selector: a `select` text such as "selected", "source:2 and pitch:A4" or
// "range:1.5s-3s and edited" turned into the ids of the notes it names, in time order.
// A pure function of the document and the text; no state, no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_model/document.h"

namespace zandrel_vocrest_commands::selector {

using NoteIds = std::vector<std::uint64_t>;

/// One parsed clause of a selector text.
struct Clause {
    enum class Kind : unsigned char { selected, all, ids, range, index, pitch, track, source, muted, edited };
    Kind kind = Kind::all;
    std::vector<std::uint64_t> numbers;   // ids or index positions
    double start = 0.0;                   // range bounds
    double end = 0.0;
    bool seconds = false;                 // range in seconds
    std::int32_t semitone = 0;            // pitch
    std::uint32_t id = 0;                 // track or source id
};

/// Parses a whole selector text; the first clause that does not parse gives the
/// invalid-arguments error "bad selector clause '{}'" with that clause, trimmed.
CmdResult<std::vector<Clause>> parse(std::string_view text);

/// The ids of the notes every clause admits, in candidate order (project start, then source
/// id, then stored order), each once. Potential notes are never candidates.
CmdResult<NoteIds> resolve(const zandrel_vocrest_model::Document& document, std::string_view text);
/// `resolve` of the text; without one the selection as stored when it is not empty, else "all".
CmdResult<NoteIds> resolve_or_all(const zandrel_vocrest_model::Document& document,
                                  const std::optional<std::string>& text);
/// `resolve` of the text, or of "selected" when there is none.
CmdResult<NoteIds> resolve_or_selected(const zandrel_vocrest_model::Document& document,
                                       const std::optional<std::string>& text);

/// The semitone a note is taken at: analysed centre plus pitch offset (32-bit sum) divided by
/// 100, rounded half away from zero, saturated to 32 bits; NaN gives 0.
std::int32_t semitone_of(const zandrel_vocrest_model::Note& note);

}  // namespace zandrel_vocrest_commands::selector
