// The pitch background (one band or line per visible semitone) and the beat and bar lines.
#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_model/harmony.h"
#include "zandrel_vocrest_ui/note_editor.h"
#include "zandrel_vocrest_ui/steps.h"

namespace zandrel_vocrest_ui::editor {
namespace {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::ChordSpan;

// Spans include their start and exclude their end, so with chords over beats 0 to 4 and 4 to 8,
// beat 4 gives the second. If spans overlap, the earlier entry wins, and a gap gives null. The
// pointer refers into document.chords and must not outlive a change to that list.
const ChordSpan* chord_at(const zandrel_vocrest_model::Document& document, double beat) {
    for (const ChordSpan& span : document.chords)
        if (span.start_beat <= beat && beat < span.end_beat) return &span;
    return nullptr;
}

bool in_scale(const zandrel_vocrest_model::Scale& scale, std::int32_t semitone) {
    return scale.degree_of(100.0 * semitone).has_value();
}

}  // namespace

// Chooses between the lit and the dark lane colour. The chord backgrounds need a beat with a chord
// under it; without one they fall through to the document scale, as does any background name not
// handled here.
bool lane_light(const Session& session, std::int32_t semitone, std::optional<double> beat) {
    const auto& document = session.document;
    const std::string& background = session.view.pitch_background;
    // The Euclidean remainder stays within 0 to 11 for semitones below zero as well: -1 becomes
    // 11, where the % operator would give -1 and index outside the table.
    const std::int64_t pitch_class = numeric::euclid_rem(static_cast<std::int64_t>(semitone), std::int64_t{12});
    if (background == "keyboard") {
        constexpr bool white[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
        return white[pitch_class];
    }
    const ChordSpan* chord = beat ? chord_at(document, *beat) : nullptr;
    if (background == "chord" && chord) {
        const auto classes = chord->chord.pitch_classes();
        return std::find(classes.begin(), classes.end(), static_cast<std::uint8_t>(pitch_class)) != classes.end();
    }
    if (background == "chord_scale" && chord) {
        // The key is looked up at the chord's start, not at the queried beat, so a lane keeps one
        // colour for the whole chord even if the key changes under it.
        std::optional<zandrel_vocrest_model::KeySpan> key;
        for (const auto& span : document.keys)
            if (span.start_beat <= chord->start_beat && chord->start_beat < span.end_beat) {
                key = span;
                break;
            }
        // A semitone of the chord scale is lit. For the others a known key settles it as dark,
        // while without a key the document scale below still gets a say.
        if (in_scale(zandrel_vocrest_model::chords::chord_scale(chord->chord, key), semitone)) return true;
        if (key) return false;
    }
    return in_scale(document.scale, semitone);
}

std::vector<BeatLine> beat_line_xs(const CanvasView& view, std::uint32_t beats_per_bar,
                                   const zandrel_vocrest_model::TempoMap& tempo) {
    std::vector<BeatLine> lines;
    const double b0 = tempo.sample_to_beat(view.start);
    const double b1 = tempo.sample_to_beat(view.start + view.length);
    // Lines at least 8 points apart and never more than 4000 of them, whatever the zoom.
    const toolkit::StepPlan plan = toolkit::plan_steps(b0, b1 - b0, 1.0, view.rect.width(), 10.0, 8.0, 4000);
    // At least 1, because this is the divisor of the remainder that picks out the bar lines.
    const auto per_bar = static_cast<std::int64_t>(std::max<std::uint32_t>(beats_per_bar, 1));
    lines.reserve(static_cast<std::size_t>(std::max<std::int64_t>(plan.count, 0)));
    for (std::int64_t k = 0; k < plan.count; ++k) {
        const auto index = toolkit::step_at(plan, k);
        if (!index) break;
        const std::int64_t beat = *index;
        const double sample = tempo.beat_to_sample(static_cast<double>(beat));
        // Bars are counted from beat 0. With four beats per bar, beats -4, 0 and 4 are bar lines
        // and beat 5 is not; the Euclidean remainder makes this hold before beat 0 too.
        lines.push_back({view.x_of(sample), numeric::euclid_rem(beat, per_bar) == 0});
    }
    return lines;
}

}  // namespace zandrel_vocrest_ui::editor
