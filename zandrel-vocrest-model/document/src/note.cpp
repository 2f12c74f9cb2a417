#include "zandrel_vocrest_model/note.h"

#include <algorithm>

namespace zandrel_vocrest_model {

std::int64_t Note::onset() const {
    std::int64_t o = analysed.onset.value_or(span.start);
    o = std::min(o, span.end);
    o = std::max(o, span.start);
    return o;
}

std::int64_t Note::offset() const {
    return std::max(onset(), analysed.offset.value_or(span.end));
}

SampleSpan Note::edited_span() const {
    const std::int64_t s = add_positions(span.start, edits.time.start_delta);
    std::int64_t e = add_positions(span.end, edits.time.end_delta);
    if (e < s) e = s;
    return SampleSpan{s, e};
}

bool NoteEdits::is_identity() const {
    return pitch_offset_cents == 0.0f && pitch_curve_scale.modulation_pct == 100.0f &&
           pitch_curve_scale.drift_pct == 100.0f && !pitch_transition && formant_cents == 0.0f &&
           !formant_transition && time.start_delta == 0 && time.end_delta == 0 &&
           time.handles.empty() && time.attack_speed_pct == 0.0f &&
           !assignment.forced_pitch_cents && gain_db == 0.0f && !muted && !fade_in && !fade_out &&
           sibilant_balance_pct == 0.0f && !amplitude_transition;
}

bool NoteEdits::gain_only() const {
    const bool sound_or_time_neutral =
        pitch_offset_cents == 0.0f && pitch_curve_scale.modulation_pct == 100.0f &&
        pitch_curve_scale.drift_pct == 100.0f && !pitch_transition && formant_cents == 0.0f &&
        !formant_transition && time.start_delta == 0 && time.end_delta == 0 &&
        time.handles.empty() && time.attack_speed_pct == 0.0f && !assignment.forced_pitch_cents;
    if (!sound_or_time_neutral) return false;
    return !(gain_db == 0.0f) || muted || fade_in.has_value() || fade_out.has_value() ||
           !(sibilant_balance_pct == 0.0f) || amplitude_transition.has_value();
}

}  // namespace zandrel_vocrest_model
