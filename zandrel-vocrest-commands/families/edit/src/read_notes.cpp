// edit.read_notes: every detail of the chosen notes, as JSON.
#include <cmath>

#include "common/edit_args.h"
#include "zandrel_vocrest_commands/names.h"
#include "zandrel_vocrest_commands/selector.h"
#include "zandrel_vocrest_math/units.h"

namespace zandrel_vocrest_commands::cmd_edit {

namespace json = zandrel_vocrest_json;
using zandrel_vocrest_model::Note;

namespace {

// The switch has no default, which lets compilers that check enum switches point out an enumerator
// added later. The return after it covers a value outside the enumerators.
std::string_view kind_name(zandrel_vocrest_model::NoteKind kind) {
    switch (kind) {
        case zandrel_vocrest_model::NoteKind::active: return "active";
        case zandrel_vocrest_model::NoteKind::potential: return "potential";
        case zandrel_vocrest_model::NoteKind::silent: return "silent";
    }
    return "active";
}

std::string_view separation_name(zandrel_vocrest_model::Separation separation) {
    switch (separation) {
        case zandrel_vocrest_model::Separation::none: return "none";
        case zandrel_vocrest_model::Separation::soft: return "soft";
        case zandrel_vocrest_model::Separation::hard: return "hard";
    }
    return "none";
}

// Puts analysed and edited values side by side, so a reader can see what the edits changed. Spans
// are samples within the source: a note analysed at 1000 with a start delta of 200 shows `start`
// 1000 and `edited_start` 1200. Floats go in as they are; `read_notes` replaces non-finite ones
// afterwards.
Value read_out(const Note& note, std::uint32_t source, const names::NameMap& name_map) {
    const float edited_centre = note.edited_centre_cents();
    const auto edited = note.edited_span();
    const std::int32_t name = names::name_of(name_map, note);
    return Value::object({
        {"centre_cents", note.analysed.centre_cents},
        {"edited_centre_cents", edited_centre},
        {"edited_end", edited.end},
        {"edited_offset", note.edited_offset()},
        {"edited_onset", note.edited_onset()},
        {"edited_start", edited.start},
        {"edits", json::to_value(note.edits)},
        {"end", note.span.end},
        {"energy", note.analysed.energy},
        {"id", note.id},
        {"kind", kind_name(note.kind)},
        {"name", zandrel_vocrest_math::units::midi_name(name)},
        {"offset", note.offset()},
        {"onset", note.onset()},
        {"separation_before", separation_name(note.separation_before)},
        {"sibilants", json::to_value(note.analysed.sibilants)},
        {"source", source},
        {"start", note.span.start},
    });
}

// Non-finite floats become null, as every value written from a record.
Value finite_or_null(Value value) {
    // `if_f64` gives a null pointer when the value holds no double, so other kinds of value pass
    // through unchanged. JSON has no way to write NaN or infinity.
    if (const double* d = value.if_f64(); d != nullptr && !std::isfinite(*d)) return Value();
    return value;
}

// Differs from `copy` in its fallback, which is all notes and not the selection. It also accepts
// notes from several sources, which is why each entry carries its source id, and an empty list of
// ids gives an empty array.
CmdResult<Value> read_notes(Session& session, Select args) {
    const auto& document = session.document;
    auto ids = selector::resolve_or_all(document, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    // The names the MIDI export and Correct Pitch use: scale-aware, on the reference pitch.
    const names::NameMap name_map = names::note_names(session);
    json::Array notes;
    for (std::uint64_t id : *ids) {
        const auto found = document.find_note(id);
        // An id that finds no note is skipped, so the result can be shorter than the list of ids;
        // match entries by their `id`, not by position.
        if (!found) continue;
        Value out = read_out(*found->note, found->source, name_map);
        // Replaces the value under its existing key, so a note whose centre is NaN still has
        // `centre_cents`, set to null.
        out["centre_cents"] = finite_or_null(out["centre_cents"]);
        out["edited_centre_cents"] = finite_or_null(out["edited_centre_cents"]);
        out["energy"] = finite_or_null(out["energy"]);
        notes.push_back(std::move(out));
    }
    return Value(std::move(notes));
}

}  // namespace

CommandSpec row_read_notes() {
    return command<Select>({.name = "edit.read_notes",
                            .doc = "Read the note model of the selected (or all) notes as JSON.",
                            .body = read_notes,
                            .changes = Changes::session});
}

}  // namespace zandrel_vocrest_commands::cmd_edit
