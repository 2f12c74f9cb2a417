// Note Leveling: every eligible note is measured, a mean level is formed, and each note's gain
// is rewritten so that quiet notes are raised and loud notes lowered toward that mean, each
// side by its own percentage. The measurement ignores the notes' current gains, so running it
// again gives the same gains.
#include <algorithm>
#include <cmath>

#include "common/macro_common.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_macro {

namespace {

// The arguments of one run. Each note uses one of the two percentages, picked by the side of the
// mean it lies on, so 0 on one side writes a gain of 0 dB there when the share curve is a straight
// line.
struct Level {
    selector::SelectText select;
    float raise_quiet_pct = 0.0f;
    float lower_loud_pct = 0.0f;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_macro

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_macro::Level> {
    using T = zandrel_vocrest_commands::cmd_macro::Level;
    static constexpr std::string_view name = "Level";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // Both percentages are required, so a caller has to state each side; leaving a side alone
    // takes an explicit 0.
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select),
        field("raise_quiet_pct", &T::raise_quiet_pct).required().range(0, 100).describe("Make quiet notes louder, 0 to 100 percent."),
        field("lower_loud_pct", &T::lower_loud_pct).required().range(0, 100).describe("Make loud notes quieter, 0 to 100 percent."));
};

namespace zandrel_vocrest_commands::cmd_macro {

namespace numeric = zandrel_vocrest_math::numeric;
namespace units = zandrel_vocrest_math::units;
using zandrel_vocrest_model::Note;
using tuning_settings::LevelLaw;
using tuning_settings::LevelMeasure;
using tuning_settings::MacroConfig;

namespace {

// What the second loop needs to know about a note once the mean is formed: its level to compare,
// and its length for the test that leaves short quiet notes alone.
struct Measurement {
    std::uint64_t note = 0;
    float level_db = 0.0f;
    double seconds = 0.0;
};

// The linear level of a note: its analysed energy or peak, or the RMS of the analysis's frame
// levels over its stable stretches (the energy when it has none to count).
float linear_level(const Session& session, std::uint32_t source_id, const Note& note, LevelMeasure measure) {
    switch (measure) {
        case LevelMeasure::energy: return note.analysed.energy;
        case LevelMeasure::peak: return note.analysed.peak;
        // Only this measure needs the frames, so it goes on to the walk below.
        case LevelMeasure::stable_rms: break;
    }
    const auto* source = session.document.source(source_id);
    if (!note.analysed.anatomy || source == nullptr || !source->analysis) return note.analysed.energy;
    const auto& levels = source->analysis->frames.rms;
    double sum = 0.0;
    std::size_t count = 0;
    for (const auto& span : note.analysed.anatomy->stable)
        for (std::uint64_t i = span.start; i < span.end; ++i) {
            // The stable spans count frames from the note's first frame, while the levels are
            // indexed over the whole source. With frame_start 200, a span from 10 to 12 reads
            // frames 210 and 211; the end is exclusive.
            const std::uint64_t frame = note.analysed.frame_start + i;
            // Ends the current span where the analysis runs out of frames; later spans are still
            // tried.
            if (frame >= levels.size()) break;
            // Squares are summed so that the mean is one of power: two frames at 0.3 and 0.4 give
            // the root of 0.125, about 0.354, not 0.35.
            sum += static_cast<double>(levels[frame]) * static_cast<double>(levels[frame]);
            ++count;
        }
    // Avoids a division by zero for a note without a countable stable frame.
    if (count == 0) return note.analysed.energy;
    return static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

float mean_level(std::vector<float> levels, LevelLaw law) {
    switch (law) {
        case LevelLaw::linear_mean: {
            double sum = 0.0;
            for (float level : levels) sum += units::db_to_gain(level);
            return units::gain_to_db(static_cast<float>(sum / static_cast<double>(levels.size())));
        }
        case LevelLaw::median_level:
            // A total order keeps the sort valid even if a level is NaN. With an even count the
            // upper of the two middle levels is taken, not their average.
            std::sort(levels.begin(), levels.end(), numeric::TotalLess{});
            return levels[levels.size() / 2];
        case LevelLaw::log_blend: {
            float sum = 0.0f;
            for (float level : levels) sum += level;
            return sum / static_cast<float>(levels.size());
        }
    }
    return 0.0f;
}

// The share of a correction applied at a percentage: percentage / 100 on a straight line, or
// the polyline through (0, 0) and the configured points, flat past the last.
double percent_factor(const MacroConfig& config, double percentage) {
    const double x = std::min(std::max(percentage, 0.0), 100.0);
    // The points must be in ascending order of percentage, since the search stops at the first
    // segment that ends at or after x.
    const auto& points = config.level_percent_points;
    if (points.empty()) return x / 100.0;
    // Below the first point the line starts at the origin. With points (50, 0.8) and (100, 1), 25
    // percent gives 0.4, and 75 percent, inside the segment, gives 0.9. A first point at 0 or
    // lower supplies its own value, which avoids dividing by zero.
    if (x <= points.front().first)
        return points.front().first <= 0.0 ? points.front().second : points.front().second * x / points.front().first;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const auto [x0, y0] = points[k];
        const auto [x1, y1] = points[k + 1];
        // Two points at the same percentage form a step: the later value is used and no division
        // is made.
        if (x <= x1) return x1 <= x0 ? y1 : y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    }
    return points.back().second;
}

CmdResult<Value> level(Session& session, Level args) {
    auto ids = macro_targets(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    auto& document = session.document;
    const MacroConfig& config = session.settings().macros;

    std::vector<Measurement> measured;
    for (std::uint64_t id : *ids) {
        const auto found = document.find_note(id);
        if (!found) continue;
        const Note& note = *found->note;
        // Muted notes and notes with a gain set by hand are neither changed nor counted, so they
        // do not pull the mean.
        if (!util::plays_as_note(note) || note.edits.muted || note.edits.gain_manual) continue;
        // Written as a negated comparison so that NaN is rejected as well as 0, which has no
        // finite level in decibels.
        if (!(note.analysed.energy > 0.0f)) continue;
        const float level = units::gain_to_db(linear_level(session, found->source, note, config.level_measure));
        const double seconds = static_cast<double>(note.span.length()) / document.sample_rate;
        measured.push_back({id, level, seconds});
    }
    // Comes before the first write, so a failed run changes nothing, and it protects the mean from
    // an empty list.
    if (measured.empty()) return failed("no notes to level");

    std::vector<float> levels;
    for (const Measurement& m : measured) levels.push_back(m.level_db);
    const float mean = mean_level(std::move(levels), config.level_law);
    document.applied_macros.level = zandrel_vocrest_model::AppliedLevel{args.raise_quiet_pct, args.lower_loud_pct};

    std::vector<std::uint64_t> changed;
    for (const Measurement& m : measured) {
        // Positive when the note is quieter than the mean. The values for loud notes are the
        // starting choice and are replaced below for quiet ones.
        const float d = mean - m.level_db;
        float percentage = args.lower_loud_pct;
        float slope = config.level_lower_slope;
        if (d > 0.0f) {
            // A short note far below the mean keeps its current gain and revision, though its
            // level has already counted toward the mean.
            if (m.seconds < config.short_quiet_seconds && d > config.short_quiet_db) continue;
            if (config.level_unvoiced_share > 0.0) {
                // The identifier was found in the first loop and no note has been removed since,
                // so the lookup succeeds.
                const auto* note = document.find_note(m.note)->note;
                const auto& curve = note->analysed.curve;
                if (!curve.empty()) {
                    const auto voiced = std::count_if(curve.begin(), curve.end(), [](float c) { return std::isfinite(c); });
                    // Non-finite curve values count as unvoiced. With 3 finite values out of 10
                    // and a configured share of 0.5, 0.3 is too low and the note is not raised. A
                    // note with no curve skips this test.
                    if (static_cast<double>(voiced) / static_cast<double>(curve.size()) < config.level_unvoiced_share)
                        continue;
                }
            }
            percentage = args.raise_quiet_pct;
            slope = config.level_raise_slope;
        }
        const float sign = d < 0.0f ? -1.0f : 1.0f;
        // The dead zone is taken off the distance, so the correction grows from 0 at its edge
        // without a jump. With a zone of 1 dB, a slope of 1, a straight percentage line and 50
        // percent, a note 5 dB too quiet gets +2 dB and one 5 dB too loud gets -2 dB. Inside the
        // zone the note gets 0 dB, replacing any earlier gain.
        const float correction = sign * std::max(std::fabs(d) - config.level_dead_zone_db, 0.0f) * slope;
        const float gain = std::isnan(d) ? d : static_cast<float>(correction * percent_factor(config, percentage));
        Note* note = document.find_note_mut(m.note);
        note->edits.gain_db = gain;
        note->revision += 1;
        changed.push_back(m.note);
    }
    Value result = util::changed(changed);
    // The mean as formed from the measured levels, before the new gains have any effect.
    result["mean_db"] = util::number(mean);
    return result;
}

}  // namespace

CommandSpec row_level() {
    return command<Level>({.name = "macro.level",
                           .doc = "Note Leveling: raise quiet notes and lower loud notes toward the mean level.",
                           .body = level, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_macro
