// Every setting of a detection run: one section per stage, the choice of pitch tracker and
// the bar positions of the stages. Plain data; a detection job takes a deep copy.
#pragma once

#include <array>
#include <tuple>

#include "zandrel_vocrest_analysis/assign.h"
#include "zandrel_vocrest_analysis/auto_config.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/neural_prior.h"
#include "zandrel_vocrest_analysis/onset.h"
#include "zandrel_vocrest_analysis/progress_shares.h"
#include "zandrel_vocrest_analysis/rhythm.h"
#include "zandrel_vocrest_analysis/segment.h"
#include "zandrel_vocrest_analysis/tempo.h"
#include "zandrel_vocrest_analysis/track.h"
#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_json/value.h"

namespace zandrel_vocrest_analysis {

/// Which pitch tracker a detection runs.
enum class Tracker : unsigned char { yin_viterbi, swift_f0_prior, swift_f0_only, speech_prior_only };

/// A section owned by a stage that is not built into this library yet is kept as its
/// JSON value, read and written back
/// unchanged, so settings round-trip; an empty object stands for that stage's defaults.
using PendingSection = zandrel_vocrest_json::Value;

struct DetectConfig {
    /// Runs the neural beat tracker on its own thread while the note stages run.
    bool beats_beside_notes = false;
    frames::FrameConfig frames;
    track::TrackConfig track;
    segment::SegmentConfig segment;
    onset::OnsetConfig onset;
    tempo::TempoConfig tempo;
    auto_choice::AutoConfig auto_;  // JSON key "auto"
    Tracker tracker = Tracker::swift_f0_prior;
    NeuralConfig neural;
    assign::AssignConfig assign;
    naming::NamingConfig naming;
    tuning_offset::TuningOffsetConfig tuning;
    rhythm::RhythmConfig rhythm;
    bool rhythm_for_melodic = false;
    bool tempo_on_import = false;
    ProgressShares progress;
    /// In memory only, never read from or written to JSON: the run leaves beats out.
    bool defer_beats = false;

    friend bool operator==(const DetectConfig&, const DetectConfig&) = default;
};

}  // namespace zandrel_vocrest_analysis

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_analysis::Tracker> {
    static constexpr std::string_view name = "Tracker";
    static constexpr std::array names{"yin_viterbi", "swift_f0_prior", "swift_f0_only",
                                      "speech_prior_only"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::DetectConfig> {
    using T = zandrel_vocrest_analysis::DetectConfig;
    static constexpr std::string_view name = "DetectConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("beats_beside_notes", &T::beats_beside_notes), field("frames", &T::frames),
        field("track", &T::track), field("segment", &T::segment), field("onset", &T::onset),
        field("tempo", &T::tempo), field("auto", &T::auto_), field("tracker", &T::tracker),
        field("neural", &T::neural), field("assign", &T::assign), field("naming", &T::naming),
        field("tuning", &T::tuning), field("rhythm", &T::rhythm),
        field("rhythm_for_melodic", &T::rhythm_for_melodic),
        field("tempo_on_import", &T::tempo_on_import), field("progress", &T::progress));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::DetectConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::DetectConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::DetectConfig>;
