/*
 * Renders a stretch of one note by itself. `window_of` picks the middle of the note, and
 * `render_note_window` builds a time map, shift curves and a source view from a copy of that note
 * alone, then runs the psola engine once per channel. Neighbouring notes have no part in the
 * result.
 */
#include "zandrel_vocrest_render/monitor.h"

#include <algorithm>

#include "zandrel_vocrest_render/region_render.h"

namespace zandrel_vocrest_render::monitor {

using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;

SampleSpan window_of(const Note& note, std::int64_t max_length) {
    const std::int64_t d = note.span.length();
    // A note 1000..5000 with a maximum of 1000 gives 2500..3500, and a shorter note gives its full
    // length. The result is at least one sample long, even for an empty note.
    std::int64_t a = std::min(max_length, d);
    if (a < 2) a = 1;
    const std::int64_t start = zandrel_vocrest_model::add_positions(note.span.start, d > a ? (d - a) / 2 : 0);
    return SampleSpan{start, zandrel_vocrest_model::add_positions(start, a)};
}

std::vector<std::vector<float>> render_note_window(const SourceInput& input, const Note& note, std::int64_t start,
                                                   std::int64_t end, const RenderConfig& config, float extra_cents,
                                                   const Engines& engines) {
    // The time edits are cleared on a copy, while its other edits stay and the extra cents add to
    // its own offset.
    Note plain = note;
    plain.edits.time.handles.clear();
    plain.edits.time.start_delta = 0;
    plain.edits.time.end_delta = 0;
    plain.edits.time.attack_speed_pct = 0.0f;
    plain.edits.time.manual = false;
    plain.edits.pitch_offset_cents += extra_cents;

    const std::span<const Note> one(&plain, 1);
    const TimeMap time_map = timemap::build_with_frames(one, input.audio.sample_rate, config.timemap, nullptr);
    const Note* notes[] = {&plain};
    const ShiftCurves curves =
        pitch::shift_curves(notes, nullptr, input.frames, input.params, input.formant_cents, config.pitch);
    const std::vector<SampleSpan> sibilants = sibilant_spans(one);
    const psola::SourceView view(input.frames, sibilants);

    const GrainSettings grains = grain_settings(input.params, config.psola);

    // An empty or reversed range gives length 0 instead of wrapping around.
    const std::uint64_t length = end > start ? static_cast<std::uint64_t>(end - start) : 0;
    std::vector<std::vector<float>> out;
    out.reserve(input.audio.channels.size());
    for (const auto& channel : input.audio.channels) {
        std::vector<float> rendered = engines.psola({channel, view, time_map, curves, start, length, config.psola, grains});
        rendered.resize(length, 0.0f);
        out.push_back(std::move(rendered));
    }
    return out;
}

}  // namespace zandrel_vocrest_render::monitor
