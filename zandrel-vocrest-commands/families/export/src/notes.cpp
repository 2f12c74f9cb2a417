// export.notes: every note with its times, edited centre and name, as JSON.
#include <cmath>
#include <cstdio>
#include <string_view>

#include "common/export_common.h"
#include "zandrel_vocrest_commands/names.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_model/chord.h"

namespace zandrel_vocrest_commands::cmd_export {

namespace {

// Project seconds of a source sample: the sum in 64-bit integers, the division in doubles.
double project_seconds(const Document& document, std::int64_t sample, std::int64_t origin) {
    // With a rate of 48000, sample 24000 of a source whose origin is 72000 lies at 2.0 seconds.
    return static_cast<double>(zandrel_vocrest_model::add_positions(sample, origin)) /
           static_cast<double>(document.sample_rate);
}

// Goes through sources rather than clips, so a note is written once however many clips play its
// source. `export.midi` differs here: it repeats the notes for every clip.
CmdResult<Value> export_notes(Session& session, JsonOut args) {
    if (auto checked = check_out(args.out, util::FileKind::json); !checked) return cmd_fail(checked.error());
    const Document& document = session.document;
    const names::NameMap name_map = names::note_names(session);
    Array notes;
    for (const auto& source : document.sources) {
        // One origin serves the whole source, and every time written for its notes passes through
        // `seconds`, so they all share the same shift.
        const std::int64_t origin = document.source_origin(source.id);
        const auto seconds = [&](std::int64_t sample) { return project_seconds(document, sample, origin); };
        for (const Note& note : source.notes) {
            // Only muted notes and those that do not play as notes are left out. Unpitched ones
            // stay and carry `pitched` false, where `export.midi` drops them by the same
            // plausibility test.
            if (!sounds(note)) continue;
            const auto span = note.edited_span();
            Array sibilants;
            // Sibilants come from the analysis and are only moved by the origin, whereas the
            // note's span, onset and offset are the edited ones.
            for (const auto& sibilant : note.analysed.sibilants)
                sibilants.push_back(Value::array({seconds(sibilant.start), seconds(sibilant.end)}));
            // A note that the name map lacks is still exported, with an empty value as its name.
            const auto named = name_map.find(note.id);
            // Cents to semitones with the fraction kept: 6950 cents gives 69.5. The name is looked
            // up separately, not rounded from this number.
            const float midi = note.edited_centre_cents() / 100.0f;
            notes.push_back(Value::object({
                {"end", seconds(span.end)},
                {"id", note.id},
                {"midi", util::number(midi)},
                {"name", named == name_map.end() ? Value() : Value(named->second)},
                {"offset", seconds(note.edited_offset())},
                {"onset", seconds(note.edited_onset())},
                {"pitched", note.analysed.plausibility > 0.0f},
                {"sibilants", Value(std::move(sibilants))},
                {"source", source.id},
                {"start", seconds(span.start)},
            }));
        }
    }
    // Taken before the move in the next statement, which gives the array away.
    const std::uint64_t count = notes.size();
    const std::string text = zandrel_vocrest_json::write(Value(std::move(notes)), zandrel_vocrest_json::Style::pretty);
    if (auto written = write_text(args.out, text); !written) return cmd_fail(written.error());
    return Value::object({{"notes", count}, {"out", args.out}});
}

}  // namespace

CommandSpec row_notes() {
    return command<JsonOut>({.name = "export.notes",
                             .doc = "Export every note (start, end in seconds, `midi` the edited centre in semitones, "
                                    "`name` the semitone the note is called, scale aware) as JSON for segmentation "
                                    "tests.",
                             .body = export_notes});
}

}  // namespace zandrel_vocrest_commands::cmd_export
