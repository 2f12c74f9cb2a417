// The rules upgrade: a project of an older rule set moves to rule set 7, with the settings of
// that set installed and each note's pitch analysis built again from its source's frames.
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/files.h"
#include "zandrel_vocrest_analysis/segment.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_file {

namespace json = zandrel_vocrest_json;
namespace segment = zandrel_vocrest_analysis::segment;
using zandrel_vocrest_model::Note;

namespace {

// The rule set that new documents get and that the upgrade moves to.
constexpr std::uint32_t current_rules = 7;

// A note that moves by more than this many cents at its worst frame is listed as changed.
constexpr double listed_change_cents = 1.0;

// The edited pitch of frame i as the render hears it, in cents.
double edited_pitch(const Note& note, std::size_t i) {
    const auto& analysed = note.analysed;
    const auto& scale = note.edits.pitch_curve_scale;
    const double drift = i < analysed.drift.size() ? static_cast<double>(analysed.drift[i]) : 0.0;
    const double curve = static_cast<double>(analysed.curve[i]);
    return static_cast<double>(analysed.centre_cents) + static_cast<double>(note.edits.pitch_offset_cents) +
           (curve - drift) * static_cast<double>(scale.modulation_pct) / 100.0 +
           drift * static_cast<double>(scale.drift_pct) / 100.0;
}

// The largest change of the edited pitch over the frames both curves hold, frames where
// either side has no pitch left out; 0 when no frame compares.
double largest_change(const Note& before, const Note& after) {
    const std::size_t frames = std::min(before.analysed.curve.size(), after.analysed.curve.size());
    double largest = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double old_pitch = edited_pitch(before, i);
        const double new_pitch = edited_pitch(after, i);
        if (!std::isfinite(old_pitch) || !std::isfinite(new_pitch)) continue;
        largest = std::max(largest, std::fabs(new_pitch - old_pitch));
    }
    return largest;
}

CmdResult<Value> upgrade_rules(Session& session, NoArgs) {
    auto& document = session.document;
    const std::uint32_t from = document.rules;
    if (from >= current_rules) return Value::object({{"rules", from}, {"upgraded", false}});

    document.rules = current_rules;
    document.prefs.pitch_naming = zandrel_vocrest_model::PitchNaming::offset;
    if (session.installed_rules != current_rules) {
        // A merge that fails keeps the installed settings.
        if (auto settings = Settings::effective(current_rules, session.settings_layers))
            session.install_settings(std::move(*settings));
    }
    const segment::SegmentConfig config = session.settings().detect.segment;

    json::Array changed;
    for (auto& source : document.sources) {
        const zandrel_vocrest_model::SharedAnalysis analysis = source.analysis;
        if (!analysis) continue;
        auto& notes = source.notes.edit();
        for (Note& note : notes) {
            const Note before = note;
            segment::rebuild_pitch(note, analysis->frames, config);
            if (largest_change(before, note) > listed_change_cents) changed.push_back(Value(note.id));
            ++note.revision;
        }
        segment::join_lead_in_drift(notes, analysis->frames, config);
    }
    return Value::object(
        {{"changed_notes", Value(std::move(changed))}, {"from", from}, {"rules", current_rules}, {"upgraded", true}});
}

}  // namespace

CommandSpec row_upgrade_rules() {
    return command<NoArgs>({.name = "file.upgrade_rules",
                            .doc = "Moves a project saved before round 7 to the current rule set: new defaults for "
                                   "detection, the macros and the render, and each note's pitch built again from its "
                                   "stored frames, keeping every span and edit. One undoable step; the result lists "
                                   "the notes whose render changes by more than 1 cent.",
                            .body = upgrade_rules, .undo = Undo::snapshot, .tempo = TempoEffect::keeps_origin});
}

}  // namespace zandrel_vocrest_commands::cmd_file
