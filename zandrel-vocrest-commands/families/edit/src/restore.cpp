// edit.restore: Restore Original for one aspect of the chosen notes.
#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_commands/selector.h"
#include "zandrel_vocrest_commands/util.h"

namespace zandrel_vocrest_commands::cmd_edit {

namespace {

// The aspect stays free text here, so a misspelt name passes argument reading and is caught only
// when `restore_aspect` finds no branch for it.
struct Restore {
    selector::SelectText select;
    std::string aspect;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_edit

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_edit::Restore> {
    using T = zandrel_vocrest_commands::cmd_edit::Restore;
    static constexpr std::string_view name = "Restore";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select), field("aspect", &T::aspect).required());
};

namespace zandrel_vocrest_commands::cmd_edit {

using zandrel_vocrest_model::NoteEdits;
using zandrel_vocrest_model::Separation;

namespace {

// Puts one aspect of a note's edits back to neutral; false for an unknown aspect name.
bool restore_aspect(zandrel_vocrest_model::Note& note, std::string_view aspect) {
    NoteEdits& e = note.edits;
    // A default-built NoteEdits serves as the neutral state, so branches that copy from it follow
    // the struct's own defaults, while the others write their neutral values out.
    const NoteEdits neutral;
    // The manual flag goes with the offset, so a restored pitch no longer counts as set by hand.
    // Shared by "pitch" and the narrower "pitch_centers".
    auto pitch_centres = [&] { e.pitch_offset_cents = 0.0f; e.pitch_manual = false; };
    // Amplitude includes the mute and the transition, so restoring it also unmutes the note; fades
    // and sibilant balance are left to their own aspects.
    auto amplitude = [&] { e.gain_db = 0.0f; e.gain_manual = false; e.muted = false; e.amplitude_transition.reset(); };
    if (aspect == "pitch") {
        pitch_centres();
        e.pitch_curve_scale = neutral.pitch_curve_scale;
        e.pitch_transition.reset();
    } else if (aspect == "pitch_centers") {
        pitch_centres();
    } else if (aspect == "modulation") {
        // Only this half of the curve scale changes; a drift of 50 stays 50, whereas "pitch"
        // resets the whole scale.
        e.pitch_curve_scale.modulation_pct = 100.0f;
    } else if (aspect == "drift") {
        e.pitch_curve_scale.drift_pct = 100.0f;
    } else if (aspect == "pitch_transitions") {
        e.pitch_transition.reset();
    } else if (aspect == "formants") {
        e.formant_cents = 0.0f;
        e.formant_transition.reset();
    } else if (aspect == "formant_transitions") {
        e.formant_transition.reset();
    } else if (aspect == "amplitude") {
        amplitude();
    } else if (aspect == "amplitude_transitions") {
        e.amplitude_transition.reset();
    } else if (aspect == "fades") {
        e.fade_in.reset();
        e.fade_out.reset();
    } else if (aspect == "sibilant_balance") {
        e.sibilant_balance_pct = 0.0f;
    } else if (aspect == "unmute") {
        e.muted = false;
    } else if (aspect == "timing") {
        // Replaces the whole time record, including the handles and attack speed that the next two
        // aspects reset singly.
        e.time = neutral.time;
    } else if (aspect == "time_handles") {
        e.time.handles.clear();
    } else if (aspect == "attack_speeds") {
        e.time.attack_speed_pct = 0.0f;
    } else if (aspect == "all" || aspect == "all_file") {
        // The assignment is not an edit to be undone here: it is moved out first because the next
        // line overwrites the whole record, then put back.
        auto assignment = std::move(e.assignment);
        e = neutral;
        e.assignment = std::move(assignment);
        // The separation lies outside `edits`, so the reset above misses it. Only a note that
        // began soft is set back to soft; others keep the separation they have.
        if (note.began_soft) note.separation_before = Separation::soft;
    } else {
        return false;
    }
    return true;
}

CmdResult<Value> restore(Session& session, Restore args) {
    // "all_file" takes every note and ignores the `select` argument; every other aspect, "all"
    // included, works on the chosen notes.
    auto ids = args.aspect == "all_file" ? selector::resolve(session.document, "all")
                                         : selector::resolve_or_selected(session.document, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    if (ids->empty()) return failed("no notes selected");
    bool known = true;
    for (std::uint64_t id : *ids) {
        auto* note = session.document.find_note_mut(id);
        if (note == nullptr) continue;
        // The call stands before `&& known` so that it runs for each note; the other way round,
        // one false result would skip the rest.
        known = restore_aspect(*note, args.aspect) && known;
        ++note->revision;
    }
    if (!known) return invalid_args("unknown aspect " + args.aspect);
    return util::changed(*ids);
}

}  // namespace

CommandSpec row_restore() {
    return command<Restore>({.name = "edit.restore",
                             .doc = "Restore Original for one aspect of notes: pitch, pitch_centers, modulation, "
                                    "drift, pitch_transitions, formants, formant_transitions, amplitude, "
                                    "amplitude_transitions, fades, sibilant_balance, unmute, timing, time_handles, "
                                    "attack_speeds, all, all_file.",
                             .body = restore, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_edit
