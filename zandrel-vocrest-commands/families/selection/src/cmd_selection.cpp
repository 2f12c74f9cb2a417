/*
 * Computes new note selections and publishes them as commands. A command body works out a list of
 * ids, either by resolving a selector text or by walking the document's notes with a test, and
 * hands it to replace. That function keeps the old selection as the last one, stores the new list
 * and builds the answer. Errors return before replace is reached, so a failed command changes
 * neither list. The table in specs ties the bodies to their public names.
 */
#include "zandrel_vocrest_commands/cmd_selection.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "zandrel_vocrest_commands/selector.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_selection {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;
using Ids = std::vector<std::uint64_t>;

// Takes the ids by value, so a caller may pass a copy of a list the document itself holds. They
// are stored as given, with no check for duplicates or for notes that do not exist. With 1, 2
// selected, replacing by 3 leaves 1, 2 as the last selection and answers {"selection":[3]}.
Value replace(Document& document, Ids ids) {
    zandrel_vocrest_json::Array list;
    list.reserve(ids.size());
    for (std::uint64_t id : ids) list.push_back(Value(id));
    // The old selection has to move out before the new one is stored, and the answer is built
    // above because ids is emptied by the second move.
    document.last_selection = std::move(document.selection);
    document.selection = std::move(ids);
    return Value::object({{"selection", Value(std::move(list))}});
}

namespace {

// Shared path for commands whose result is just what a selector text names. A text that does not
// resolve passes its error on.
CmdResult<Value> resolved(Session& session, std::string_view text) {
    auto ids = selector::resolve(session.document, text);
    if (!ids) return cmd_fail(std::move(ids).error());
    return replace(session.document, std::move(*ids));
}

CmdResult<Value> set(Session& session, Sel args) { return resolved(session, args.select); }

CmdResult<Value> add(Session& session, Sel args) {
    auto ids = selector::resolve(session.document, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    Ids next = session.document.selection;
    // Seeded with the current ids, so insert reports true just for notes not selected yet. This
    // also drops repeats within the resolved list.
    std::unordered_set<std::uint64_t> present(next.begin(), next.end());
    for (std::uint64_t id : *ids)
        if (present.insert(id).second) next.push_back(id);
    return replace(session.document, std::move(next));
}

// Filters the current selection, so the remaining notes keep their order. Ids that are named but
// not selected have no effect: taking 2, 9 from 5, 2, 7 leaves 5, 7.
CmdResult<Value> remove(Session& session, Sel args) {
    auto ids = selector::resolve(session.document, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    const std::unordered_set<std::uint64_t> gone(ids->begin(), ids->end());
    Ids next;
    for (std::uint64_t id : session.document.selection)
        if (!gone.contains(id)) next.push_back(id);
    return replace(session.document, std::move(next));
}

CmdResult<Value> clear(Session& session, NoArgs) { return replace(session.document, {}); }

CmdResult<Value> all(Session& session, NoArgs) { return resolved(session, "all"); }

// Takes the notes "all" resolves to, less the selected ones. The result follows the resolver's
// order, not the order in which notes were selected.
CmdResult<Value> invert(Session& session, NoArgs) {
    auto ids = selector::resolve(session.document, "all");
    if (!ids) return cmd_fail(std::move(ids).error());
    const std::unordered_set<std::uint64_t> selected(session.document.selection.begin(),
                                                     session.document.selection.end());
    Ids next;
    for (std::uint64_t id : *ids)
        if (!selected.contains(id)) next.push_back(id);
    return replace(session.document, std::move(next));
}

// The notes of the document, in document order, kept by `keep(note)`.
template <typename Keep>
Ids in_document_order(const Document& document, Keep keep) {
    // Goes source by source and through the notes as they are stored. The test also gets the
    // source's origin, because note spans count from there and must be shifted before they are
    // compared with project time.
    Ids ids;
    for (const auto& source : document.sources) {
        const std::int64_t origin = document.source_origin(source.id);
        for (const Note& note : source.notes)
            if (keep(note, origin)) ids.push_back(note.id);
    }
    return ids;
}

// Says how a candidate's semitone must relate to the selected ones: equal, equal in some octave,
// or a fifth above in some octave.
enum class PitchTest : unsigned char { same_note, same_class, fifth_class };

// The Euclidean remainder stays within 0 to 11 for negative semitones too, so -1 gives 11 and
// matches 59. For the fifth, 60 gives 67 modulo 12, which is 7.
std::int64_t pitch_key(PitchTest test, std::int64_t semitone) {
    switch (test) {
        case PitchTest::same_note: return semitone;
        case PitchTest::same_class: return numeric::euclid_rem<std::int64_t>(semitone, 12);
        case PitchTest::fifth_class: return numeric::euclid_rem<std::int64_t>(semitone + 7, 12);
    }
    return semitone;
}

// Collects the semitones of the selected notes and keeps every note that matches one of them.
CmdResult<Value> by_pitch(Session& session, PitchTest test) {
    std::unordered_set<std::int64_t> wanted;
    for (std::uint64_t id : session.document.selection)
        if (auto found = session.document.find_note(id)) wanted.insert(pitch_key(test, selector::semitone_of(*found->note)));
    // Tests the keys found and not the selection, so a selection whose ids no longer name notes is
    // refused as well.
    if (wanted.empty()) return failed("nothing selected");
    // The shift by a fifth belongs to the selected side alone. A selected 60 asks for class 7, and
    // the candidate 67 has the plain class 7, so it matches. Shifting the candidates too would
    // cancel the fifth and find the same class again.
    const PitchTest own = test == PitchTest::same_note ? PitchTest::same_note : PitchTest::same_class;
    return replace(session.document, in_document_order(session.document, [&](const Note& note, std::int64_t) {
                       return wanted.contains(pitch_key(own, selector::semitone_of(note)));
                   }));
}

CmdResult<Value> same_note(Session& session, NoArgs) { return by_pitch(session, PitchTest::same_note); }
CmdResult<Value> same_pc(Session& session, NoArgs) { return by_pitch(session, PitchTest::same_class); }
CmdResult<Value> fifth(Session& session, NoArgs) { return by_pitch(session, PitchTest::fifth_class); }

// Gives the beat within its bar at which the note's edited start falls. The start is first moved
// to project time, since tempo and time signatures are looked up there.
double position_in_bar(const Document& document, const Note& note, std::int64_t origin) {
    const double sample = static_cast<double>(zandrel_vocrest_model::add_positions(origin, note.edited_span().start));
    return document.time_signatures.beat_to_bar(document.tempo.sample_to_beat(sample)).beat;
}

CmdResult<Value> same_beat(Session& session, NoArgs) {
    const Document& document = session.document;
    std::vector<double> positions;
    for (std::uint64_t id : document.selection)
        if (auto found = document.find_note(id))
            positions.push_back(position_in_bar(document, *found->note, document.source_origin(found->source)));
    if (positions.empty()) return failed("nothing selected");
    // The binary search below needs the positions in ascending order.
    std::sort(positions.begin(), positions.end());
    return replace(session.document, in_document_order(document, [&](const Note& note, std::int64_t origin) {
                       const double p = position_in_bar(document, note, origin);
                       // The nearest collected positions lie on either side of p.
                       auto above = std::lower_bound(positions.begin(), positions.end(), p);
                       // The limit is strict, so a note exactly 0.125 beat away does not match.
                       // With 0 and 2 collected, 1.9 finds 2 here at a distance of 0.1, while 2.1
                       // runs off the end and is matched by the next test.
                       if (above != positions.end() && std::fabs(*above - p) < 0.125) return true;
                       if (above != positions.begin() && std::fabs(*(above - 1) - p) < 0.125) return true;
                       return false;
                   }));
}

// The notes whose project span overlaps the locator range, both ends strict, in candidate
// order. Filtering "all" rather than resolving a "range:" text keeps a locator start below 0
// working (its minus sign would be read as the range's separator).
CmdResult<Value> between_locators(Session& session, NoArgs) {
    // Spans are shifted by their source's origin before comparing. With locators at 1000 and 2000,
    // a note ending at 1000 stays out and one ending at 1001 gets in.
    const Document& document = session.document;
    if (!document.locators) return failed("no locators set");
    const double start = static_cast<double>(document.locators->start);
    const double end = static_cast<double>(document.locators->end);
    auto ids = selector::resolve(document, "all");
    if (!ids) return cmd_fail(std::move(ids).error());
    Ids next;
    for (std::uint64_t id : *ids) {
        // The lookup is used untested, which relies on "all" naming notes that this document
        // holds.
        const auto found = document.find_note(id);
        const auto span = found->note->edited_span();
        const double o = static_cast<double>(document.source_origin(found->source));
        if (end > static_cast<double>(span.start) + o && o + static_cast<double>(span.end) > start) next.push_back(id);
    }
    return replace(session.document, std::move(next));
}

// The copy is needed because replace overwrites last_selection on its way. The two lists therefore
// change places, and running the command twice returns to the start.
CmdResult<Value> restore_last(Session& session, NoArgs) {
    return replace(session.document, Ids(session.document.last_selection));
}

// The reference is the first id in selection order, which need not be the earliest note. It is
// selected again itself, as are notes that start together with it.
CmdResult<Value> following(Session& session, NoArgs) {
    const Document& document = session.document;
    if (document.selection.empty()) return failed("nothing selected");
    auto found = document.find_note(document.selection.front());
    if (!found) return failed("no note");
    // Uses the unedited start on both sides. Notes of one source share an origin, so none has to
    // be added.
    const std::int64_t first = found->note->span.start;
    Ids next;
    for (const Note& note : document.source(found->source)->notes)
        if (note.span.start >= first) next.push_back(note.id);
    return replace(session.document, std::move(next));
}

CmdResult<Value> lasso(Session& session, Lasso args) {
    // With add, the old selection stays in front and the notes found are appended without repeats.
    // Otherwise the list starts empty.
    Ids next = args.add ? session.document.selection : Ids{};
    std::unordered_set<std::uint64_t> present(next.begin(), next.end());
    const Ids inside = in_document_order(session.document, [&](const Note& note, std::int64_t origin) {
        const auto span = note.edited_span();
        const double o = static_cast<double>(origin);
        const float p = note.analysed.centre_cents + note.edits.pitch_offset_cents;
        return static_cast<double>(span.start) + o < args.end && o + static_cast<double>(span.end) > args.start &&
               args.pitch_low <= p && p <= args.pitch_high;
    });
    for (std::uint64_t id : inside)
        if (present.insert(id).second) next.push_back(id);
    return replace(session.document, std::move(next));
}

// Gathers the notes that overlap the reference in time and lie less than 50 cents from it, then
// selects the one after it. Repeated calls can so step through notes stacked on each other.
CmdResult<Value> rotate_hidden(Session& session, NoArgs) {
    const Document& document = session.document;
    if (document.selection.empty()) return failed("nothing selected");
    const std::uint64_t reference = document.selection.front();
    auto found = document.find_note(reference);
    if (!found) return failed("no note");
    const auto span = found->note->edited_span();
    const float p = found->note->analysed.centre_cents + found->note->edits.pitch_offset_cents;
    Ids group = in_document_order(document, [&](const Note& note, std::int64_t) {
        const auto other = note.edited_span();
        const float p2 = note.analysed.centre_cents + note.edits.pitch_offset_cents;
        return other.start < span.end && span.start < other.end && std::fabs(p2 - p) < 50.0f;
    });
    // A note with an empty span or no pitch may have no group at all: nothing lies hidden
    // under it, and the selection stays as it is.
    if (group.empty()) return failed("no hidden notes");
    // Sorting by id gives the steps an order that does not depend on where the notes are stored.
    // In the group 4, 7, 9 the note 7 leads to 9, and 9 wraps round to 4.
    std::sort(group.begin(), group.end());
    const auto at = std::find(group.begin(), group.end(), reference);
    // A reference with an empty span fails the overlap test against itself and can be missing from
    // the group, so the end iterator must not be turned into an index.
    const std::size_t j = at == group.end() ? 0 : static_cast<std::size_t>(at - group.begin());
    return replace(session.document, Ids{group[(j + 1) % group.size()]});
}

}  // namespace

// The type given to cmd is the argument type the body receives, so an entry and its function have
// to agree on Sel, NoArgs or Lasso.
std::vector<CommandSpec> specs() {
    return {
        cmd<Sel>("selection.set", "Select the notes named by a selector, replacing the selection.", set, false),
        cmd<Sel>("selection.add", "Add the notes named by a selector to the selection (Shift click).", add, false),
        cmd<Sel>("selection.remove", "Remove the notes named by a selector from the selection.", remove, false),
        cmd<NoArgs>("selection.clear", "Clear the selection.", clear, false),
        cmd<NoArgs>("selection.all", "Select All.", all, false),
        cmd<NoArgs>("selection.invert", "Invert Note Selection.", invert, false),
        cmd<NoArgs>("selection.following",
                    "Select Following Notes (every note after the first selected one in its source).", following,
                    false),
        cmd<NoArgs>("selection.same_note", "Select Same Note (same pitch as a selected note).", same_note, false),
        cmd<NoArgs>("selection.same_note_all_octaves", "Select Same Note in All Octaves.", same_pc, false),
        cmd<NoArgs>("selection.fifth_all_octaves",
                    "Select Fifth in All Octaves (the fifth above the selected notes' pitch class).", fifth, false),
        cmd<NoArgs>("selection.same_beat_all_bars", "Select Same Beat in All Bars.", same_beat, false),
        cmd<NoArgs>("selection.between_locators", "Select Notes Between Locators.", between_locators, false),
        cmd<NoArgs>("selection.restore_last", "Restore Last Selection.", restore_last, false),
        cmd<Lasso>("selection.lasso",
                   "Select notes inside a rectangle of time (project samples) and pitch (cents). `add` keeps the "
                   "selection.",
                   lasso, false),
        cmd<NoArgs>("selection.rotate_hidden",
                    "Rotate and Select Hidden Notes: select the next note hidden under another note at the same time "
                    "and pitch.",
                    rotate_hidden, false),
    };
}

}  // namespace zandrel_vocrest_commands::cmd_selection
