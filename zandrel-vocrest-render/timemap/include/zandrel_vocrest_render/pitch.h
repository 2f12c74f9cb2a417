// Pitch and formant shift curves of a run of notes, one value per analysis frame, from the
// notes' pitch, drift, modulation, formant and transition edits, with their settings.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/note.h"

namespace zandrel_vocrest_render::pitch {

/// How touching notes are joined: a transition of fixed length, or one that follows the
/// source's own glide between the notes' stable stretches.
enum class TransitionKind : std::uint8_t { fixed, source_glide };

/// Tunables of the shift curves: transitions, start glides, stamp lead and drift smoothing.
/// Plain data; the `pitch` member of `RenderConfig`.
struct PitchConfig {
    double transition_seconds = 0.14;
    double transition_centre_seconds = -0.01;
    bool transition_all_separations = true;
    float start_glide_fraction = 0.5f;
    double start_glide_seconds = 0.22;
    double start_glide_max_gap_seconds = 0.5;
    float start_glide_curve_share = 1.0f;
    // Kept for settings files: the stamp lead is half the frame's own period, whatever the
    // analysis window's length.
    double analysis_min_f0 = 55.0;
    // Read each note's curve half a period ahead, for engines that read it at period starts.
    bool stamp_lead = true;
    TransitionKind transition = TransitionKind::fixed;
    double min_transition_seconds = 0.06;
    double max_transition_seconds = 0.5;
    double drift_smooth_periods = 0.0;

    friend bool operator==(const PitchConfig&, const PitchConfig&) = default;
};

/// A region's pitch and formant shift in cents (output minus source), one value per
/// analysis frame of the source; element 0 stands for frame `start_frame`. Both lists have
/// the same length. A plain value: built once per region, then read by the engines from any
/// thread.
struct ShiftCurves {
    std::vector<float> pitch;
    std::vector<float> formant;
    std::uint64_t start_frame = 0;

    /// The pitch shift at a source sample position, linear between frames and held at both
    /// ends; 0 for empty curves. `frames` gives the hop (0 counts as 1).
    float pitch_at(const zandrel_vocrest_model::Frames& frames, double position) const;
    /// The formant shift at a source sample position, read like `pitch_at`.
    float formant_at(const zandrel_vocrest_model::Frames& frames, double position) const;

    friend bool operator==(const ShiftCurves&, const ShiftCurves&) = default;
};

/// The curves of `notes` (the region's notes in order), with `lead` the note just before the
/// region (or null). `formant_offset_cents` is added to every formant value. Without notes the
/// curves hold one zero. Allocates the lists.
ShiftCurves shift_curves(std::span<const zandrel_vocrest_model::Note* const> notes,
                         const zandrel_vocrest_model::Note* lead, const zandrel_vocrest_model::Frames& frames,
                         const zandrel_vocrest_model::AlgorithmParams& params, float formant_offset_cents,
                         const PitchConfig& config);

/// The pitch shift in cents of one note at frame `index` (counted from its `frame_start`),
/// read `lead_frames` later. NaN only where the note's curve and its edits leave no value.
float note_shift(const zandrel_vocrest_model::Note& note, double index, double lead_frames);

}  // namespace zandrel_vocrest_render::pitch

namespace zandrel_vocrest_render {
using pitch::ShiftCurves;
}  // namespace zandrel_vocrest_render

// ---- JSON record ------------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_render::pitch::TransitionKind> {
    static constexpr std::string_view name = "TransitionKind";
    static constexpr std::array names{"fixed", "source_glide"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_render::pitch::PitchConfig> {
    using T = zandrel_vocrest_render::pitch::PitchConfig;
    static constexpr std::string_view name = "PitchConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("transition_seconds", &T::transition_seconds),
        field("transition_centre_seconds", &T::transition_centre_seconds),
        field("transition_all_separations", &T::transition_all_separations),
        field("start_glide_fraction", &T::start_glide_fraction),
        field("start_glide_seconds", &T::start_glide_seconds),
        field("start_glide_max_gap_seconds", &T::start_glide_max_gap_seconds),
        field("start_glide_curve_share", &T::start_glide_curve_share),
        field("analysis_min_f0", &T::analysis_min_f0), field("stamp_lead", &T::stamp_lead),
        field("transition", &T::transition), field("min_transition_seconds", &T::min_transition_seconds),
        field("max_transition_seconds", &T::max_transition_seconds),
        field("drift_smooth_periods", &T::drift_smooth_periods));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_render::pitch::PitchConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::pitch::PitchConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_render::pitch::PitchConfig>;
