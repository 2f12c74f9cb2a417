// chords.fit_notes (Chord Grid): the selected notes snap to the chord scale of the chord at
// each note, through `note.quantize_pitch` with chord snapping.
#include <algorithm>

#include "common/analyze_args.h"
#include "zandrel_vocrest_commands/cmd_note.h"
#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/selector.h"

namespace zandrel_vocrest_commands::cmd_chords {

namespace {

// Works by setting the document up for another command and calling that command's handler: chord
// snapping on, the wanted notes selected, then `note.quantize_pitch` with no arguments.
CmdResult<Value> fit_notes(Session& session, Analyze args) {
    auto& document = session.document;
    const auto snap_before = document.prefs.pitch_snap;
    const auto selection_before = document.selection;
    // Whatever happens below, the user's snap preference and selection come back.
    struct Restore {
        zandrel_vocrest_model::Document& document;
        zandrel_vocrest_model::PitchSnap snap;
        // A reference to the local `selection_before`, which is declared before `restore` and so
        // still exists when the destructor copies it back.
        const std::vector<std::uint64_t>& selection;
        ~Restore() {
            document.prefs.pitch_snap = snap;
            document.selection = selection;
        }
    } restore{document, snap_before, selection_before};
    document.prefs.pitch_snap = zandrel_vocrest_model::PitchSnap::chord;
    // Without a selector the user's current selection stays in place and is what gets snapped. A
    // selector that fails to resolve returns early, and `restore` still puts the snap preference
    // back.
    if (args.select) {
        auto ids = selector::resolve(document, *args.select);
        if (!ids) return cmd_fail(std::move(ids).error());
        document.selection = std::move(*ids);
    }
    // Built once, on the first call; the iterator found below points into this lasting vector.
    static const std::vector<CommandSpec> note_commands = cmd_note::specs();
    const auto quantize = std::find_if(note_commands.begin(), note_commands.end(),
                                       [](const CommandSpec& spec) { return spec.name == "note.quantize_pitch"; });
    if (quantize == note_commands.end()) return Value();
    return quantize->handler(session, Value::object());
}

}  // namespace

CommandSpec row_fit_notes() {
    return command<Analyze>(
        {.name = "chords.fit_notes",
         .doc = "Chord Grid: snap the selected notes' pitches to the chord scale of the chord at each note.",
         .body = fit_notes,
         .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_chords
