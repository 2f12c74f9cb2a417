/*
 * Holds the steps that selection commands share: storing a new selection, resolving a selector
 * text into one, and matching notes by pitch. The last two end in replace, so the previous
 * selection is kept as the last one. If they fail, they return before it and the document stays as
 * it was.
 */
#include "common/selection.h"

#include <unordered_set>

#include "zandrel_vocrest_commands/selector.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_selection {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

Value replace(Document& document, Ids ids) {
    zandrel_vocrest_json::Array list;
    list.reserve(ids.size());
    for (std::uint64_t id : ids) list.push_back(Value(id));
    // Must come before the next line, which would otherwise destroy the old selection.
    document.last_selection = std::move(document.selection);
    document.selection = std::move(ids);
    return Value::object({{"selection", Value(std::move(list))}});
}

CmdResult<Value> resolved(Session& session, std::string_view text) {
    auto ids = selector::resolve(session.document, text);
    if (!ids) return cmd_fail(std::move(ids).error());
    return replace(session.document, std::move(*ids));
}

namespace {

// The remainder is never negative, so -1 falls in class 11.
std::int64_t pitch_key(PitchTest test, std::int64_t semitone) {
    switch (test) {
        case PitchTest::same_note: return semitone;
        case PitchTest::same_class: return numeric::euclid_rem<std::int64_t>(semitone, 12);
        case PitchTest::fifth_class: return numeric::euclid_rem<std::int64_t>(semitone + 7, 12);
    }
    return semitone;
}

}  // namespace

CmdResult<Value> by_pitch(Session& session, PitchTest test) {
    std::unordered_set<std::int64_t> wanted;
    for (std::uint64_t id : session.document.selection)
        if (auto found = session.document.find_note(id)) wanted.insert(pitch_key(test, selector::semitone_of(*found->note)));
    // Selected ids that name no note add no key, so they can end up here too.
    if (wanted.empty()) return failed("nothing selected");
    // Candidates use the unshifted class: a selected 60 asks for 7, which 67 has and 60 has not.
    const PitchTest own = test == PitchTest::same_note ? PitchTest::same_note : PitchTest::same_class;
    return replace(session.document, in_document_order(session.document, [&](const Note& note, std::int64_t) {
                       return wanted.contains(pitch_key(own, selector::semitone_of(note)));
                   }));
}

}  // namespace zandrel_vocrest_commands::cmd_selection
