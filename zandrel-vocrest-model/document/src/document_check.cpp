#include "zandrel_vocrest_model/document_check.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace zandrel_vocrest_model {

namespace {

// The path of the first offending field, relative to the record checked; built only on failure.
using Bad = std::optional<std::string>;

Bad bad(double value, const char* name) {
    if (std::isfinite(value)) return std::nullopt;
    return std::string(name);
}

Bad under(const char* prefix, Bad inner) {
    if (!inner) return inner;
    return std::string(prefix) + "." + *inner;
}

Bad at_index(const char* list, std::size_t index, Bad inner) {
    if (!inner) return inner;
    std::string path = std::string(list) + "[" + std::to_string(index) + "]";
    if (!inner->empty()) path += "." + *inner;
    return path;
}

template <typename List, typename Check>
Bad each(const char* list, const List& items, Check check) {
    std::size_t index = 0;
    for (const auto& item : items) {
        if (Bad inner = check(item)) return at_index(list, index, std::move(inner));
        ++index;
    }
    return std::nullopt;
}

Bad value_only(double value) { return std::isfinite(value) ? Bad{} : Bad{std::string()}; }

Bad check_pair_list(const char* list, const std::vector<std::array<double, 2>>& pairs) {
    std::size_t index = 0;
    for (const auto& [a, b] : pairs) {
        if (!std::isfinite(a)) return std::string(list) + "[" + std::to_string(index) + "][0]";
        if (!std::isfinite(b)) return std::string(list) + "[" + std::to_string(index) + "][1]";
        ++index;
    }
    return std::nullopt;
}

Bad check_edits(const NoteEdits& e) {
    if (Bad b = bad(e.pitch_offset_cents, "pitch_offset_cents")) return b;
    if (Bad b = bad(e.pitch_curve_scale.modulation_pct, "pitch_curve_scale.modulation_pct")) return b;
    if (Bad b = bad(e.pitch_curve_scale.drift_pct, "pitch_curve_scale.drift_pct")) return b;
    if (e.pitch_transition)
        if (Bad b = bad(e.pitch_transition->steepness_pct, "pitch_transition.steepness_pct")) return b;
    if (Bad b = bad(e.formant_cents, "formant_cents")) return b;
    if (e.formant_transition)
        if (Bad b = bad(e.formant_transition->steepness_pct, "formant_transition.steepness_pct")) return b;
    if (Bad b = bad(e.gain_db, "gain_db")) return b;
    if (e.amplitude_transition)
        if (Bad b = bad(e.amplitude_transition->steepness_pct, "amplitude_transition.steepness_pct")) return b;
    if (e.fade_in) {
        if (Bad b = bad(e.fade_in->length, "fade_in.length")) return b;
        if (Bad b = bad(e.fade_in->curve, "fade_in.curve")) return b;
    }
    if (e.fade_out) {
        if (Bad b = bad(e.fade_out->length, "fade_out.length")) return b;
        if (Bad b = bad(e.fade_out->curve, "fade_out.curve")) return b;
    }
    if (Bad b = bad(e.sibilant_balance_pct, "sibilant_balance_pct")) return b;
    if (Bad b = bad(e.time.attack_speed_pct, "time.attack_speed_pct")) return b;
    if (e.assignment.forced_pitch_cents)
        if (Bad b = bad(*e.assignment.forced_pitch_cents, "assignment.forced_pitch_cents")) return b;
    if (e.assignment.energy_share_pct)
        if (Bad b = bad(*e.assignment.energy_share_pct, "assignment.energy_share_pct")) return b;
    return std::nullopt;
}

Bad check_note(const Note& n) {
    // `curve` and `drift` may hold NaN: they are written as null and read back as NaN.
    if (Bad b = bad(n.analysed.centre_cents, "analysed.centre_cents")) return b;
    if (Bad b = bad(n.analysed.energy, "analysed.energy")) return b;
    if (Bad b = bad(n.analysed.peak, "analysed.peak")) return b;
    if (Bad b = bad(n.analysed.plausibility, "analysed.plausibility")) return b;
    return under("edits", check_edits(n.edits));
}

Bad check_sound(const SoundEditorSettings& s) {
    for (const auto& [value, name] : {std::pair{s.emphasis_pct, "emphasis_pct"},
                                      {s.dynamics_pct, "dynamics_pct"},
                                      {s.gain_db, "gain_db"},
                                      {s.below_db, "below_db"},
                                      {s.above_db, "above_db"}})
        if (Bad b = bad(value, name)) return b;
    for (const auto& [list, name] : {std::pair{&s.harmonics_db, "harmonics_db"},
                                     {&s.lo_register_db, "lo_register_db"},
                                     {&s.hi_register_db, "hi_register_db"},
                                     {&s.eq_db, "eq_db"}})
        if (Bad b = each(name, *list, [](float v) { return value_only(v); })) return b;
    if (Bad b = bad(s.eq_below_db, "eq_below_db")) return b;
    for (const auto& [value, name] : {std::pair{s.macros.brilliance_pct, "macros.brilliance_pct"},
                                      {s.macros.contour_pct, "macros.contour_pct"},
                                      {s.macros.odd_even_pct, "macros.odd_even_pct"},
                                      {s.macros.comb_pct, "macros.comb_pct"},
                                      {s.macros.tonality_pct, "macros.tonality_pct"},
                                      {s.formant_cents, "formant_cents"}})
        if (Bad b = bad(value, name)) return b;
    if (Bad b = each("formant_band_cents", s.formant_band_cents, [](float v) { return value_only(v); })) return b;
    for (const auto& [env, name] : {std::pair{&s.spectrum_env, "spectrum_env"},
                                    {&s.formant_env, "formant_env"},
                                    {&s.amplitude_env, "amplitude_env"}}) {
        Bad inner;
        if (!inner) inner = bad(env->start_level_pct, "start_level_pct");
        if (!inner) inner = bad(env->rise_start_s, "rise_start_s");
        if (!inner) inner = bad(env->rise_end_s, "rise_end_s");
        if (inner) return under(name, inner);
    }
    if (Bad b = bad(s.magnitudes_pct, "magnitudes_pct")) return b;
    return bad(s.phases_pct, "phases_pct");
}

Bad check_tempo(const TempoMap& map) {
    if (Bad b = each("points", map.points, [](const TempoPoint& p) -> Bad {
            if (Bad x = bad(p.beat, "beat")) return x;
            return bad(p.sample, "sample");
        }))
        return b;
    return bad(map.bpm, "bpm");
}

Bad check_file_tempo(const FileTempo& tempo) {
    if (Bad b = under("map", check_tempo(tempo.map))) return b;
    if (Bad b = each("regions", tempo.regions, [](const TempoRegion& r) { return bad(r.start, "start"); })) return b;
    // An open end is none, written as null on purpose; a present end must be a number.
    std::size_t index = 0;
    for (const FreeRange& range : tempo.free) {
        if (range.first && !std::isfinite(*range.first)) return "free[" + std::to_string(index) + "][0]";
        if (range.second && !std::isfinite(*range.second)) return "free[" + std::to_string(index) + "][1]";
        ++index;
    }
    return std::nullopt;
}

Bad check_span_beats(double start, double end) {
    if (Bad b = bad(start, "start_beat")) return b;
    return bad(end, "end_beat");
}

Bad check_scale(const Scale& scale) {
    if (Bad b = bad(scale.tonic_offset_cents, "tonic_offset_cents")) return b;
    if (Bad b = bad(scale.period_cents, "period_cents")) return b;
    if (Bad b = each("steps", scale.steps, [](const ScaleStep& s) { return bad(s.cents, "cents"); })) return b;
    if (Bad b = bad(scale.stretch_cents_per_octave, "stretch_cents_per_octave")) return b;
    return each("stretch_curve", scale.stretch_curve, [](const StretchPoint& p) -> Bad {
        if (Bad x = bad(p.pitch_cents, "pitch_cents")) return x;
        return bad(p.stretch_cents, "stretch_cents");
    });
}

Bad check_source(const Source& s) {
    if (Bad b = each("notes", s.notes, check_note)) return b;
    if (Bad b = each("potential_notes", s.potential_notes, check_note)) return b;
    if (Bad b = under("sound", check_sound(s.sound))) return b;
    if (s.file_tempo)
        if (Bad b = under("file_tempo", check_file_tempo(*s.file_tempo))) return b;
    if (s.traced_shift) {
        if (Bad b = under("traced_shift", check_pair_list("points", s.traced_shift->points))) return b;
        if (Bad b = under("traced_shift", check_pair_list("spans", s.traced_shift->spans))) return b;
    }
    return std::nullopt;
}

Bad check_track(const Track& t) {
    for (const auto& [value, name] : {std::pair{t.gain_db, "gain_db"},
                                      {t.pan, "pan"},
                                      {t.editing_mix_db, "editing_mix_db"},
                                      {t.formant_cents, "formant_cents"}})
        if (Bad b = bad(value, name)) return b;
    return std::nullopt;
}

Bad check_macros(const AppliedMacros& m) {
    if (m.correct_pitch) {
        if (Bad b = bad(m.correct_pitch->intensity_pct, "correct_pitch.intensity_pct")) return b;
        if (Bad b = bad(m.correct_pitch->drift_pct, "correct_pitch.drift_pct")) return b;
    }
    if (m.quantize_time)
        if (Bad b = bad(m.quantize_time->intensity_pct, "quantize_time.intensity_pct")) return b;
    if (m.level) {
        if (Bad b = bad(m.level->raise_quiet_pct, "level.raise_quiet_pct")) return b;
        if (Bad b = bad(m.level->lower_loud_pct, "level.lower_loud_pct")) return b;
    }
    return std::nullopt;
}

Bad check_document(const Document& d) {
    if (Bad b = each("tracks", d.tracks, check_track)) return b;
    if (Bad b = each("sources", d.sources, check_source)) return b;
    if (Bad b = under("tempo", check_tempo(d.tempo))) return b;
    if (Bad b = each("chords", d.chords, [](const ChordSpan& c) { return check_span_beats(c.start_beat, c.end_beat); }))
        return b;
    if (Bad b = each("keys", d.keys, [](const KeySpan& k) { return check_span_beats(k.start_beat, k.end_beat); }))
        return b;
    if (Bad b = under("scale", check_scale(d.scale))) return b;
    if (Bad b = bad(d.reference_pitch, "reference_pitch")) return b;
    if (d.prefs.time_grid.kind == TimeGrid::Kind::seconds)
        if (Bad b = bad(d.prefs.time_grid.seconds, "prefs.time_grid.seconds")) return b;
    if (Bad b = bad(d.prefs.editing_mix, "prefs.editing_mix")) return b;
    return under("applied_macros", check_macros(d.applied_macros));
}

zandrel_vocrest_math::Result<void> to_result(const Bad& path) {
    if (path) return zandrel_vocrest_math::fail("non-finite number in " + *path);
    return {};
}

Bad bad_text(const std::string& text, const char* name) {
    if (is_utf8(text)) return std::nullopt;
    return std::string(name);
}

Bad check_document_text(const Document& d) {
    if (Bad b = each("tracks", d.tracks, [](const Track& t) { return bad_text(t.name, "name"); })) return b;
    if (Bad b = each("sources", d.sources, [](const Source& s) -> Bad {
            if (Bad x = bad_text(s.name, "name")) return x;
            if (Bad x = bad_text(s.path, "path")) return x;
            return bad_text(s.sha256, "sha256");
        }))
        return b;
    if (Bad b = bad_text(d.scale.name, "scale.name")) return b;
    if (Bad b = under("scale", each("steps", d.scale.steps, [](const ScaleStep& s) { return bad_text(s.name, "name"); })))
        return b;
    if (d.prefs.transfer_path)
        if (Bad b = bad_text(*d.prefs.transfer_path, "prefs.transfer_path")) return b;
    if (Bad b = bad_text(d.prefs.notes_reflect, "prefs.notes_reflect")) return b;
    if (d.applied_macros.quantize_time)
        if (Bad b = bad_text(d.applied_macros.quantize_time->reference, "applied_macros.quantize_time.reference"))
            return b;
    return std::nullopt;
}

}  // namespace

zandrel_vocrest_math::Result<void> check_finite(const Document& document) {
    return to_result(check_document(document));
}

zandrel_vocrest_math::Result<void> check_finite(const Note& note) { return to_result(check_note(note)); }

zandrel_vocrest_math::Result<void> check_finite(const Analysis& a) {
    Bad path = each("events", a.events, [](const Event& e) { return bad(e.strength, "strength"); });
    if (!path && a.chords)
        path = each("chords", *a.chords, [](const ChordSpan& c) { return check_span_beats(c.start_beat, c.end_beat); });
    if (!path && a.keys)
        path = each("keys", *a.keys, [](const KeySpan& k) { return check_span_beats(k.start_beat, k.end_beat); });
    if (!path)
        if (const Beats* beats = a.beats.as_ref()) path = bad(beats->confidence, "beats.confidence");
    if (!path) {
        const AlgorithmParams& p = a.params;
        for (const auto& [value, name] : {std::pair{p.transients_pct, "params.transients_pct"},
                                          {p.formant_correction_up_pct, "params.formant_correction_up_pct"},
                                          {p.formant_correction_down_pct, "params.formant_correction_down_pct"},
                                          {p.formant_character_pct, "params.formant_character_pct"},
                                          {p.formant_center_hz, "params.formant_center_hz"},
                                          {p.preview_sibilance_pct, "params.preview_sibilance_pct"},
                                          {p.synth_volume_db, "params.synth_volume_db"}}) {
            if ((path = bad(value, name))) break;
        }
    }
    return to_result(path);
}

zandrel_vocrest_math::Result<void> check_text(const Document& document) {
    if (Bad path = check_document_text(document))
        return zandrel_vocrest_math::fail("text that is not utf-8 in " + *path);
    return {};
}

zandrel_vocrest_math::Result<double> require_finite(double value, std::string_view field) {
    if (std::isfinite(value)) return value;
    return zandrel_vocrest_math::fail("non-finite number in " + std::string(field));
}

}  // namespace zandrel_vocrest_model
