// The separation side of the note family: cutting a note in two, cutting trills at their
// turns, merging neighbours, the separation type and deleting (silencing) notes.
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "frame.h"
#include "zandrel_vocrest_commands/cmd_note.h"
#include "zandrel_vocrest_commands/split.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::Separation;

namespace {

// Splits, merges, retypes and silences notes. Both separating commands go through cut, which
// replaces one note by two neighbours in its source's list and reports their ids in a Cut, while
// merge leaves the joining to split::merge_notes. Changing the separation type and deleting only
// edit fields of existing notes, so those two leave the note lists at their length.
struct Cut {
    std::uint64_t left = 0;
    std::uint64_t right = 0;
};

// Cuts note `id` at source sample `position`; the right part takes the next note id.
CmdResult<Cut> cut(zandrel_vocrest_model::Document& document, std::uint64_t id, std::int64_t position, bool hard) {
    const std::uint64_t new_id = document.take_note_id();
    const auto found = document.find_note(id);
    if (!found) return invalid_args("no note " + std::to_string(id));
    auto source = util::source_mut(document, found->source);
    if (!source) return cmd_fail(std::move(source).error());
    auto& notes = (*source)->notes;
    // Dereferenced directly, relying on find_note having just placed this id in this source.
    const std::size_t index = *notes.index_of(id);
    const std::int64_t hop = split::frame_hop(**source);
    const Note& note = notes[index];
    // A full hop must remain beyond the cut on each side. With a hop of 256 and a span of 0 to
    // 1000, positions 257 to 743 pass; a note needs at least two hops plus two samples to have any
    // valid position.
    if (!(note.span.start + hop < position && position < note.span.end - hop))
        return invalid_args("separation position must be inside the note");
    // `note` refers into the list, so both halves are built before the list is edited: the
    // assignment overwrites that element and the insert can move it.
    auto halves = split::split_note(note, position, hop, new_id, hard);
    auto& list = notes.edit();
    list[index] = std::move(halves.left);
    // The right part goes directly behind the left one, which keeps the two adjacent in the list.
    // A cut at index 3 puts it at index 4 and moves later notes up by one.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(halves.right));
    return Cut{id, new_id};
}

}  // namespace

// Reduces the arguments to one id and one position, then leaves the split to cut. An explicit note
// with a position goes there without the search, so a wrong id is reported by cut.
CmdResult<Value> separate(Session& session, SeparateArgs args) {
    auto& document = session.document;
    std::uint64_t id = 0;
    std::int64_t position = 0;
    if (args.note && args.position) {
        id = *args.note;
        position = *args.position;
    } else if (args.seconds) {
        position = numeric::round_to<std::int64_t>(*args.seconds * static_cast<double>(document.sample_rate));
        bool found = false;
        for (const auto& source : document.sources) {
            for (const Note& note : source.notes) {
                // This test is wider than the one in cut: with a hop of 256 and a span of 0 to
                // 1000, position 100 selects the note here and is then refused there.
                if (note.span.start < position && position < note.span.end) {
                    id = note.id;
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
        if (!found) return invalid_args("no note contains " + zandrel_vocrest_json::format_f64(*args.seconds) + " s");
    } else {
        return invalid_args("give note and position, or seconds");
    }
    auto done = cut(document, id, position, args.hard.value_or(false));
    if (!done) return cmd_fail(std::move(done).error());
    return Value::object({{"left", Value(done->left)}, {"right", Value(done->right)}});
}

CmdResult<Value> separate_as_trills(Session& session, Select args) {
    auto ids = frame::resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    auto& document = session.document;
    zandrel_vocrest_json::Array created;
    for (std::uint64_t id : *ids) {
        const auto found = document.find_note(id);
        if (!found) continue;
        const auto* source = document.source(found->source);
        // For a source that is found, this is the same hop cut works out for its edge margin.
        const std::int64_t hop = source != nullptr ? split::frame_hop(*source) : split::default_hop;
        // The turns are found once on the whole note; each cut then goes into the newest part.
        const auto points = split::trill_points(*found->note, hop);
        std::uint64_t current = id;
        for (std::int64_t point : points) {
            auto done = cut(document, current, point, false);
            if (!done) return cmd_fail(std::move(done).error());
            // Each cut leaves the remaining turns in its right part, so the walk continues there
            // and the original id stays with the leftmost part.
            current = done->right;
            created.push_back(Value(current));
        }
    }
    return Value::object({{"created", Value(std::move(created))}});
}

CmdResult<Value> merge(Session& session, Select args) {
    auto ids = frame::resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    // Also guarantees that front() below has an element to read.
    if (ids->size() < 2) return invalid_args("select at least two adjacent notes");
    // The first id alone decides which source is handed to merge_notes, together with the whole id
    // list.
    auto owner = util::source_of(session.document, ids->front());
    if (!owner) return cmd_fail(std::move(owner).error());
    auto source = util::source_mut(session.document, *owner);
    if (!source) return cmd_fail(std::move(source).error());
    auto merged = split::merge_notes(**source, *ids);
    if (!merged) return cmd_fail(std::move(merged).error());
    return Value::object({{"merged", Value(*merged)}});
}

CmdResult<Value> set_separation_type(Session& session, SepType args) {
    // Parsed before the selection is resolved, so a bad kind is reported even when the selection
    // is bad too.
    std::optional<Separation> kind;   // none: toggle
    if (args.kind) {
        if (*args.kind == "soft") kind = Separation::soft;
        else if (*args.kind == "hard") kind = Separation::hard;
        else return invalid_args("bad kind " + *args.kind);
    }
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    return frame::each_note(session, *ids, [&](Note& note) {
        // A note with no separation before it has no type to change, so it keeps none even when a
        // kind is given. With the kind omitted, soft, hard and none become hard, soft and none.
        if (note.separation_before == Separation::none) return;
        if (kind) note.separation_before = *kind;
        else note.separation_before = note.separation_before == Separation::soft ? Separation::hard : Separation::soft;
    });
}

// Silences the notes instead of erasing them, so their ids can still be found afterwards.
CmdResult<Value> delete_notes(Session& session, Select args) {
    auto ids = frame::resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    auto& document = session.document;
    // A set makes the membership test cheap, as it runs for every note of every source and again
    // for the selection.
    const std::unordered_set<std::uint64_t> gone(ids->begin(), ids->end());
    for (auto& source : document.sources) {
        for (std::size_t k = 0; k < source.notes.size(); ++k) {
            if (!gone.contains(source.notes[k].id)) continue;
            // Silent notes keep their place in time; their audio is muted.
            Note& note = source.notes.mut(k);
            note.edits.muted = true;
            note.kind = NoteKind::silent;
            ++note.revision;
        }
    }
    // The silenced notes still exist, so their ids must be taken out of the selection explicitly
    // or they would stay selected.
    std::erase_if(document.selection, [&](std::uint64_t id) { return gone.contains(id); });
    return util::changed(*ids);
}

}  // namespace zandrel_vocrest_commands::cmd_note
