// Note segmentation: its settings, melodic segmentation of tracked frames into notes (cutting,
// sibilants, finishing), percussive slicing, the shared helpers, and the rules upgrade that
// recomputes the pitch description of stored notes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/anatomy.h"
#include "zandrel_vocrest_analysis/centre.h"
#include "zandrel_vocrest_analysis/drift.h"
#include "zandrel_vocrest_analysis/onset_place.h"
#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_model/events.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_model/span.h"

namespace zandrel_vocrest_analysis::segment {

using zandrel_vocrest_model::Event;
using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;

/// How boundaries inside a voiced stretch are found.
enum class BoundaryMode : unsigned char { lanes, events, scored };

/// How sibilant frames are found.
enum class SibilantMode : unsigned char { rule, learned };

/// The settings of a stage that its own library owns (boundary scoring, sibilant detection),
/// kept as their JSON value so that settings round-trip until that library supplies the
/// record. The few fields segmentation reads come from `boundary_settings` and
/// `sibilant_settings`, which give each field's default when the value does not name it.
using SectionValue = zandrel_vocrest_json::Value;

/// The boundary fields segmentation and the detection pipeline read.
struct BoundarySettings {
    std::string scorer = "trees";
    float threshold = 0.55f;
    double min_gap_seconds = 0.08;
};

/// The sibilant fields segmentation and the detection pipeline read.
struct SibilantSettings {
    float threshold = 0.5f;
    bool unvoiced_only = true;
    float orphan_ratio = 1.0f;
    bool classifier = true;
    double start_at_end_s = 0.0;
};

BoundarySettings boundary_settings(const SectionValue& boundary);
SibilantSettings sibilant_settings(const SectionValue& sibilant);

/// The default `boundary` member: the preset with scorer "sequence_v3", threshold 0.4 and
/// minimum gap 0.06 s.
SectionValue default_boundary_section();

/// The segmentation's centre settings: the record's own defaults with the statistic
/// `tail_hann_median`.
inline CentreConfig default_centre() {
    CentreConfig config;
    config.statistic = CentreStatistic::tail_hann_median;
    return config;
}

/// Every parameter of note segmentation (the `segment` member of the detection settings).
/// Plain data; copies share only `precomputed_scores`, which the detection run fills once.
struct SegmentConfig {
    BoundaryMode boundaries = BoundaryMode::scored;
    SectionValue boundary = default_boundary_section();
    double soft_jump_cents = 50.0;
    double soft_jump_seconds = 0.04;
    double jump_cents = 70.0;
    double jump_seconds = 0.1;
    double edge_fragment_seconds = 0.15;
    double join_gap_seconds = 0.25;
    float join_silence_db = 48.0f;
    float join_note_floor_db = 0.0f;
    float join_rise_db = 10.0f;
    float edge_silence_db = 42.0f;
    double max_extend_seconds = 0.3;
    double fragment_seconds = 0.1;
    double scored_fragment_seconds = 0.03;
    double onset_window_seconds = 0.08;
    float onset_flux_ratio = 0.5f;
    float dip_rise_db = 6.0f;
    float onset_db = 20.0f;
    double fine_smooth_seconds = 0.02;
    double bridge_seconds = 0.06;
    double lane_smooth_seconds = 0.2;
    double lane_sigma_cents = 40.0;
    double lane_change_cost = 6.0;
    double min_note_seconds = 0.06;
    float dip_split_db = 6.0f;
    double dip_window_seconds = 0.15;
    float silence_db = 50.0f;
    SibilantMode sibilants = SibilantMode::rule;
    SectionValue sibilant = SectionValue::object();
    float sibilant_high_ratio = 0.15f;
    float sibilant_flux_rel = 0.3f;
    double sibilant_flux_percentile = 90.0;
    float sibilant_floor_ratio = 1.0f;
    double sibilant_bridge_seconds = 0.02;
    double sibilant_min_seconds = 0.03;
    double sibilant_split_seconds = 0.06;
    double sibilant_edge_seconds = 0.02;
    float sibilant_orphan_ratio = 4.0f;
    double max_attach_seconds = 0.25;
    double centre_middle_share = 0.6;
    CentreConfig centre = default_centre();
    drift::DriftConfig drift;
    anatomy::AnatomyConfig anatomy;
    float edge_floor_margin_db = 0.0f;
    double edge_floor_percentile = 10.0;
    bool store_anatomy = false;
    onset_place::OnsetConfig onsets;
    double merge_cents = 60.0;
    double absorb_seconds = 0.12;
    double absorb_gap_seconds = 0.1;
    double absorb_cents = 100.0;
    /// In memory only: per-frame boundary scores computed once by the detection run, read in
    /// scored mode instead of scoring again.
    std::shared_ptr<const std::vector<float>> precomputed_scores;
    /// In memory only: per-frame sibilant scores computed once by the detection run, read in
    /// learned sibilant mode.
    std::shared_ptr<const std::vector<float>> precomputed_sibilant_scores;

    friend bool operator==(const SegmentConfig&, const SegmentConfig&) = default;
};

// ---- helpers ----------------------------------------------------------------

/// 1200·log2(hz / reference_hz) + 6900 for hz > 0, else NaN.
float hz_to_cents(float hz, double reference_hz);
/// Mean of the non-NaN values over [start, min(end, len)); NaN when there is none.
double mean_cents(std::span<const float> cents, std::uint64_t start, std::uint64_t end);
/// Centred mean over a window of `radius` on each side, clamped to the data.
std::vector<double> moving_average(std::span<const double> values, std::uint64_t radius);
/// The largest level lowered by `silence_db`, at least 1e-6.
float silence_floor(std::span<const float> levels, float silence_db);
/// The level an unpitched stretch must rise above to be a sound of the take rather than its
/// noise floor (dither, hiss, room tone): 10 dB over the level that a tenth of the frames stay
/// at or under, when that level lies at or under -40 dBFS; 0 (every level rises above it) when
/// it lies higher (a take with no quiet part has no noise floor to tell) or there are no levels.
float noise_gate(std::span<const float> levels);
/// Gives each note whose entry in `centres` is NaN (it holds no pitched frame of its own) the
/// centre of the nearest earlier note with one, else of the nearest later one, with no curve
/// or drift and plausibility 0: it is placed among its neighbours, not a pitched note. False,
/// with the notes left as they are, when none of them has a centre: nothing in them measured a
/// pitch, and a note is never given one that no frame measured.
bool lend_centres(std::span<Note> notes, std::span<const float> centres);

// ---- segmentation -----------------------------------------------------------

/// The notes and the sibilant spans of melodic segmentation.
struct MelodicResult {
    std::vector<Note> notes;
    std::vector<SampleSpan> sibilants;
};

/// Melodic segmentation of tracked frames into notes, with ids taken from `next_id`
/// (advanced past the last). The frames' hop and sample rate must be positive. Pure apart
/// from the counter; any thread.
MelodicResult melodic_notes(const Frames& frames, std::span<const Event> onsets, std::uint64_t& next_id,
                            const SegmentConfig& config, double reference_hz);

/// Percussive slicing: one note per onset, reaching to the last loud frame before the next
/// one. A slice's centre is the weighted centre (`config.centre`) of the pitches its frames
/// measured (cents on `reference_hz`) and its plausibility the share of its frames that hold
/// one; a slice with no pitched frame takes its centre as `lend_centres` gives it, and when no
/// slice holds a pitched frame there are no notes. Ids are counter + 1, after which the
/// counter advances to that id, so ids never repeat and follow a counter started at 0 from 1.
std::vector<Note> slice_notes(const Frames& frames, std::span<const Event> onsets, std::uint64_t& next_id,
                              const SegmentConfig& config, double reference_hz);

// ---- rules upgrade of stored notes -----------------------------------------

/// Recomputes the note's curve, anatomy, centre and drift from the frames, keeping its
/// absolute pitch in the median. Leaves notes it cannot place unchanged.
void rebuild_pitch(Note& note, const Frames& frames, const SegmentConfig& config);

/// Gives each short lead-in note the drift computed together with the note it leads into.
void join_lead_in_drift(std::span<Note> notes, const Frames& frames, const SegmentConfig& config);

}  // namespace zandrel_vocrest_analysis::segment

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_analysis::segment::BoundaryMode> {
    static constexpr std::string_view name = "BoundaryMode";
    static constexpr std::array names{"lanes", "events", "scored"};
};

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_analysis::segment::SibilantMode> {
    static constexpr std::string_view name = "SibilantMode";
    static constexpr std::array names{"rule", "learned"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::segment::SegmentConfig> {
    using T = zandrel_vocrest_analysis::segment::SegmentConfig;
    static constexpr std::string_view name = "SegmentConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("boundaries", &T::boundaries), field("boundary", &T::boundary),
        field("soft_jump_cents", &T::soft_jump_cents), field("soft_jump_seconds", &T::soft_jump_seconds),
        field("jump_cents", &T::jump_cents), field("jump_seconds", &T::jump_seconds),
        field("edge_fragment_seconds", &T::edge_fragment_seconds),
        field("join_gap_seconds", &T::join_gap_seconds), field("join_silence_db", &T::join_silence_db),
        field("join_note_floor_db", &T::join_note_floor_db), field("join_rise_db", &T::join_rise_db),
        field("edge_silence_db", &T::edge_silence_db), field("max_extend_seconds", &T::max_extend_seconds),
        field("fragment_seconds", &T::fragment_seconds),
        field("scored_fragment_seconds", &T::scored_fragment_seconds),
        field("onset_window_seconds", &T::onset_window_seconds),
        field("onset_flux_ratio", &T::onset_flux_ratio), field("dip_rise_db", &T::dip_rise_db),
        field("onset_db", &T::onset_db), field("fine_smooth_seconds", &T::fine_smooth_seconds),
        field("bridge_seconds", &T::bridge_seconds), field("lane_smooth_seconds", &T::lane_smooth_seconds),
        field("lane_sigma_cents", &T::lane_sigma_cents), field("lane_change_cost", &T::lane_change_cost),
        field("min_note_seconds", &T::min_note_seconds), field("dip_split_db", &T::dip_split_db),
        field("dip_window_seconds", &T::dip_window_seconds), field("silence_db", &T::silence_db),
        field("sibilants", &T::sibilants), field("sibilant", &T::sibilant),
        field("sibilant_high_ratio", &T::sibilant_high_ratio),
        field("sibilant_flux_rel", &T::sibilant_flux_rel),
        field("sibilant_flux_percentile", &T::sibilant_flux_percentile),
        field("sibilant_floor_ratio", &T::sibilant_floor_ratio),
        field("sibilant_bridge_seconds", &T::sibilant_bridge_seconds),
        field("sibilant_min_seconds", &T::sibilant_min_seconds),
        field("sibilant_split_seconds", &T::sibilant_split_seconds),
        field("sibilant_edge_seconds", &T::sibilant_edge_seconds),
        field("sibilant_orphan_ratio", &T::sibilant_orphan_ratio),
        field("max_attach_seconds", &T::max_attach_seconds),
        field("centre_middle_share", &T::centre_middle_share), field("centre", &T::centre),
        field("drift", &T::drift), field("anatomy", &T::anatomy),
        field("edge_floor_margin_db", &T::edge_floor_margin_db),
        field("edge_floor_percentile", &T::edge_floor_percentile), field("store_anatomy", &T::store_anatomy),
        field("onsets", &T::onsets), field("merge_cents", &T::merge_cents),
        field("absorb_seconds", &T::absorb_seconds), field("absorb_gap_seconds", &T::absorb_gap_seconds),
        field("absorb_cents", &T::absorb_cents));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::segment::SegmentConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::segment::SegmentConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::segment::SegmentConfig>;
