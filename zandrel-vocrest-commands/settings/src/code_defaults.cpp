// The settings of each rules version before any user layer: the code defaults, and for rule
// set 7 and later the rules-7 layer laid over them section by section.
#include <utility>

#include "stage_sections.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::tuning_settings {

namespace {

namespace json = zandrel_vocrest_json;

// One changed setting of the rules-7 table. The path is a view, so it must point at text that
// outlives the entry, as the string literals below do.
struct Leaf {
    std::string_view path;
    Value value;
};

/// The detection code defaults: the detection records' own defaults, with the boundary and
/// sibilant members of the segmentation settings written whole (their defaults always read).
DetectConfig detect_code_defaults() {
    DetectConfig detect;
    // On failure a fresh record is returned, so nothing that a partly finished read left in detect
    // gets through.
    if (!read_stage_sections(detect)) return DetectConfig{};
    return detect;
}

/// Writes `section`, merges `layer[key]` over it and reads it back. A section the layer does
/// not name, or one that does not read back, keeps its value.
template <typename Section>
void lay_over(Section& section, const Value& layer, std::string_view key) {
    // The lookup comes first, so a section without changes skips the trip through JSON and keeps
    // its exact value.
    const Value* member = layer.find(key);
    if (member == nullptr) return;
    // The whole section is written out so that the layer need only name what differs. For detect,
    // tempo_min_events is written as 24, the merge puts 8 in its place, and the other members of
    // rhythm come back unchanged.
    Value written = json::to_value(section);
    merge_json(written, *member);
    // The merge worked on a copy, so a failed read leaves the section as it was. Nothing reports
    // the failure: all of the layer's changes to that section are then absent together.
    if (auto read = json::from_value<Section>(written)) section = std::move(*read);
}

}  // namespace

// Flat dotted paths are folded into one nested object, the same form as a user's settings file, so
// merge_json and the record readers treat both alike.
Value rules7_layer() {
    // The first piece of a path picks the section of Settings, and the others must match the JSON
    // field names at each level. One unknown name under detect would make that section fail to
    // read back, and lay_over would then keep the code defaults for the whole of it.
    const Leaf leaves[] = {
        {"detect.segment.store_anatomy", true},
        {"detect.segment.drift.kind", Value("slope_gate")},
        {"detect.segment.drift.laplace_tau_seconds", 0.154},
        {"detect.segment.drift.laplace_gain", 0.818},
        {"detect.segment.drift.slope_gate_cents_per_second", 2288.0},
        {"detect.segment.drift.slope_window_seconds", 0.04},
        {"detect.segment.drift.lead_in_seconds", 0.15},
        {"detect.segment.drift.trust_cents", 400.0},
        {"detect.rhythm_for_melodic", true},
        {"detect.tempo_on_import", true},
        {"detect.rhythm.tempo_min_events", 8u},
        {"detect.rhythm.agree_fallback", true},
        {"macros.pitch_percent_law", Value("tolerance")},
        {"macros.level_measure", Value("stable_rms")},
        {"macros.quantize_rhythm", true},
        {"macros.quantize_stretch_limits", Value::array({0.5, 2.0})},
        {"macros.quantize_percent_law.tolerance.unit_seconds", 0.1},
        {"macros.quantize_percent_law.tolerance.offset_seconds", 0.0},
        {"macros.quantize_percent_law.tolerance.median_offset", true},
        {"macros.quantize_coarse_anchor", Value("onset")},
        {"macros.quantize_coarse_share", 0.367},
        {"macros.level_dead_zone_db", 2.0},
        {"macros.level_unvoiced_share", 0.2},
        {"render.gain.pause_return", true},
        {"render.harmonic.run_choice", true},
        {"render.harmonic.run_choice_min_loss", 0.05},
        {"render.harmonic.run_choice_resample.unvoiced_hold", true},
        {"render.harmonic.run_choice_resample.hold_start_max_cycles", 2.0},
        {"render.harmonic.run_choice_resample.hold_keep_min_correlation", 0.0},
        {"render.harmonic.run_choice_resample.hold_keep_moves", true},
        {"render.harmonic.run_choice_resample.hold_origin_bias_whole_periods", true},
        {"render.harmonic.run_choice_resample.hold_keep_move_margin_periods", 0.1},
        {"render.harmonic.run_choice_resample.hold_keep_move_margin_opposite_only", true},
        {"render.harmonic.run_choice_resample.jump_period_max_multiple", 5u},
        {"render.harmonic.run_choice_resample.event_threshold_periods", 0.6},
        {"render.harmonic.run_choice_resample.event_search_periods", 0.0},
        {"render.harmonic.run_choice_resample.hold_schedule_bias", false},
        {"render.harmonic.run_choice_resample.extend_source_end_seconds", 0.02},
        {"render.harmonic.run_choice_resample.hold_release_louder_db", 3.0},
        {"render.harmonic.run_choice_resample.hold_release_local", true},
        {"render.harmonic.run_choice_resample.hold_release_local_voiced", true},
        {"render.harmonic.run_choice_resample.hold_release_local_voiced_align", true},
        {"render.harmonic.run_choice_resample.hold_release_window_min_seconds", 0.0125},
        {"render.harmonic.run_choice_resample.hold_release_local_voiced_whole_periods", true},
        {"render.harmonic.run_choice_resample.onset_resync_db", 2.0},
        {"render.harmonic.residual_edge_fade_seconds", 0.005},
        {"render.harmonic.reference_from_f0", true},
        {"render.harmonic.edge_fade_periods", 2.0},
        // Harmonics measured over three and a half periods, not four: speech moves its pitch
        // within four periods, and the shorter window follows it (the shifted speech's median
        // error and share of frames far off both fall; the spectral envelope stays as close).
        {"render.harmonic.window_periods", 3.5},
        {"render.harmonic.masked_cap_measured", true},
        {"render.harmonic.amplitude_rule", Value("neighbor_interp")},
        {"render.harmonic.neighbor_interp.follow_formants_and_ramp", true},
        {"render.harmonic.neighbor_interp.compensation_up", 1.0},
        {"render.harmonic.neighbor_interp.compensation_down", 1.0},
        {"render.harmonic.neighbor_interp.fitted_beyond_cents", 1800.0},
        {"render.harmonic.neighbor_interp.fitted_cap_above_band", true},
        {"render.harmonic.neighbor_interp.drop_off_pitch", true},
        {"render.harmonic.small_shift_resample.taper_unvoiced", true},
        {"render.harmonic.small_shift_resample.land_on_voiced_mark", true},
        {"render.harmonic.small_shift_resample.run_edge_extend_min_correlation", 0.7},
        {"render.harmonic.small_shift_resample.run_edge_extend_min_room_periods", 2.0},
        {"render.harmonic.small_shift_resample.run_edge_extend_keep_origin", true},
        {"render.regions.voiced_crossfade_periods", 4.0},
        {"render.regions.split_at_unvoiced_seconds", 0.05},
        {"render.regions.split_engine_change_only", true},
        {"render.regions.single_voice_engine", true},
        {"render.resample.taper_unvoiced", true},
        {"render.resample.land_on_voiced_mark", true},
        {"render.resample.run_edge_copy_periods", 2.0},
        {"render.resample.run_edge_extend_min_correlation", 0.7},
        {"render.resample.run_edge_extend_min_room_periods", 2.0},
        {"render.resample.run_edge_extend_keep_origin", true},
        {"render.resample.unvoiced_hold", true},
        {"render.resample.hold_start_max_cycles", 2.0},
        {"render.resample.hold_keep_min_correlation", 0.0},
        {"render.resample.hold_keep_moves", true},
        {"render.resample.hold_origin_bias_whole_periods", true},
        {"render.resample.hold_keep_move_margin_periods", 0.1},
        {"render.resample.hold_keep_move_margin_opposite_only", true},
        {"render.resample.jump_period_max_multiple", 5u},
        {"render.resample.event_threshold_periods", 0.6},
        {"render.resample.event_search_periods", 0.0},
        {"render.resample.hold_schedule_bias", false},
        {"render.resample.extend_source_end_seconds", 0.02},
        {"render.resample.hold_release_louder_db", 3.0},
        {"render.resample.hold_release_local", true},
        {"render.resample.hold_release_local_voiced", true},
        {"render.resample.hold_release_local_voiced_align", true},
        {"render.resample.hold_release_window_min_seconds", 0.0125},
        {"render.resample.hold_release_local_voiced_whole_periods", true},
        {"render.psola.match_fallback_previous", true},
        {"render.repair.level_match", true},
        {"render.pitch.start_glide_curve_share", 0.25},
    };
    // Starts as an empty object because merge_json adds members only to an object; a base of
    // another kind would be replaced.
    Value layer = Value::object();
    // layer_at fails only for a path with no pieces, which the table does not contain, so its
    // result is used unchecked. "detect.tempo_on_import" becomes {"detect": {"tempo_on_import":
    // true}}, and the merge adds that member beside those already under detect. If a path were
    // listed twice, the later entry would win.
    for (const Leaf& leaf : leaves) merge_json(layer, *layer_at(leaf.path, leaf.value));
    return layer;
}

namespace {

// The order of the values is the order of the members in Settings: detect, macros, render,
// harmony. This is the base for every rules version, including the one the rules-7 layer is laid
// over.
Settings code_defaults() {
    return Settings{detect_code_defaults(), MacroConfig{}, RenderConfig::defaults(), HarmonyConfig::defaults()};
}

// Each section is read back by itself, so one that fails does not take the others with it. A whole
// Settings must not be read here: the defaults of its JSON record call for_rules(7), which would
// enter the static initialiser again while it is still running.
Settings rule_set_seven() {
    Settings settings = code_defaults();
    const Value layer = rules7_layer();
    lay_over(settings.detect, layer, "detect");
    lay_over(settings.macros, layer, "macros");
    lay_over(settings.render, layer, "render");
    // The table has no harmony entry, so this call finds no member and changes nothing. It lets an
    // entry added later take effect without a change here.
    lay_over(settings.harmony, layer, "harmony");
    return settings;
}

}  // namespace

Settings Settings::for_rules(std::uint32_t rules) {
    // Both are pure values, built once; every call returns its own copy.
    static const Settings older = code_defaults();
    // The first call builds both records, whichever version it asks for, and the language makes
    // that initialisation run once even when threads arrive together.
    static const Settings current = rule_set_seven();
    // Versions 0 to 6 share the older record; 7 and any higher number get the rules-7 one. Callers
    // may change what they receive, as it is a copy.
    return rules < 7 ? older : current;
}

}  // namespace zandrel_vocrest_commands::tuning_settings
