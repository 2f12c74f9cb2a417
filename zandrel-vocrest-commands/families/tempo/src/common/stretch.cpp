/*
 * Pairs each detected beat with a consecutive project beat, moves the edges of the notes through
 * that time map, then repairs notes that came out too short or overlapping. Anchors are relative
 * to the source's origin, as the note spans are. The results are stored as deltas from the
 * unedited span, so a second run replaces the earlier deltas instead of adding to them.
 */
#include "common/stretch.h"

#include "common/tempo_common.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_commands::cmd_tempo {

namespace num = zandrel_vocrest_math::numeric;

CmdResult<Value> auto_stretch_source(Session& session, std::uint32_t id) {
    const auto beats = single_beats(session, id);
    if (!beats || beats->empty()) return failed("the source has no detected beats");
    auto& document = session.document;
    const double origin = static_cast<double>(document.source_origin(id));
    const TempoMap& map = document.tempo;
    // The first detected beat goes to the nearest whole project beat and the others follow one by
    // one: a first beat at 3.6 gives 4, 5, 6.
    const double b0 = num::round_half_away(map.sample_to_beat(static_cast<double>(beats->front())));
    zandrel_vocrest_render::TimeMap time_map;
    time_map.anchors.reserve(beats->size());
    for (std::size_t i = 0; i < beats->size(); ++i)
        time_map.anchors.push_back({static_cast<double>((*beats)[i]) - origin,
                                    map.beat_to_sample(b0 + static_cast<double>(i)) - origin});

    auto* source = document.source_mut(id);
    auto& notes = source->notes;
    const std::size_t count = notes.size();
    for (std::size_t i = 0; i < count; ++i) {
        auto& note = notes.mut(i);
        const std::int64_t start = num::round_to<std::int64_t>(time_map.forward(static_cast<double>(note.span.start)));
        const std::int64_t end = num::round_to<std::int64_t>(time_map.forward(static_cast<double>(note.span.end)));
        note.edits.time.start_delta = start - note.span.start;
        note.edits.time.end_delta = end - note.span.end;
        note.revision += 1;
    }
    // One millisecond in whole samples, 44 at 44100 Hz.
    const std::int64_t least = source->sample_rate / 1000;
    for (std::size_t i = 0; i < count; ++i) {
        auto& note = notes.mut(i);
        const auto edited = note.edited_span();
        const std::int64_t start = edited.start;
        std::int64_t end = edited.end;
        if (end - start < least) {
            note.edits.time.end_delta = start + least - note.span.end;
            end = start + least;
        }
        // Pushing the next start later can make that note too short; its own turn in this
        // ascending loop then extends its end.
        if (i + 1 < count) {
            auto& next = notes.mut(i + 1);
            if (next.edited_span().start < end) next.edits.time.start_delta = end - next.span.start;
        }
    }
    return Value::object({{"beats", static_cast<std::uint64_t>(beats->size())}});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
