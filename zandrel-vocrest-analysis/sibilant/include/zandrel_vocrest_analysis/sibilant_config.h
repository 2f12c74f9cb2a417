// The sibilant settings (`detect.segment.sibilant`): frame scores, the edge rule, the learned
// classifier with its settings and built-in models, and the start-at-end rule.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>

#include "zandrel_vocrest_analysis/boundary_config.h"
#include "zandrel_vocrest_analysis/frontend.h"
#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_analysis::sibilant_classifier {

using boundary::BoundaryModel;

/// The five ensembles of the classifier: probability, start and end scores, start and end
/// offsets in seconds.
struct ClassifierModels {
    BoundaryModel probability;
    BoundaryModel start;
    BoundaryModel end;
    // The two offset ensembles give seconds while the three above give scores, so a model put in
    // the wrong member still compiles and mixes units. `FrameScores` carries the five outputs
    // under the same names.
    BoundaryModel start_offset;
    BoundaryModel end_offset;

    /// The built-in models.
    static ClassifierModels builtin();

    // Compares the five ensembles member by member. As it is defaulted, it would become deleted if
    // `BoundaryModel` or a member added here had no equality of its own.
    friend bool operator==(const ClassifierModels&, const ClassifierModels&) = default;
};

// Times here are in seconds, not frames, so they keep their length when the analysis hop changes;
// functions such as `spans_from_probability` take `frame_seconds` beside this struct to relate the
// two.
struct ClassifierConfig {
    float threshold = 0.35f;
    // With a hop of 120 samples at 48 kHz a frame lasts 2.5 ms, so 0.02 s corresponds to 8 frames
    // and the 0.03 s of `min_s` to 12.
    double bridge_s = 0.02;
    double min_s = 0.03;
    double constraint_edge_s = 0.04;
    double constraint_orphan_s = 0.2;
    // Separate from the `edge_search_s` of `SibilantConfig`, which has the same name but a default
    // of 0.02; changing one leaves the other alone.
    double edge_search_s = 0.03;
    float edge_min_score = 0.2f;
    double change_half_s = 0.01;
    double dip_window_s = 0.1;
    // Signed times around a frame, negative meaning earlier. Zero is absent here but present in
    // `curve_offsets_s`. The array types fix the counts at four and five, so a different count
    // changes the type as well as the values.
    std::array<double, 4> posterior_offsets_s{-0.04, -0.02, 0.02, 0.04};
    std::array<double, 5> curve_offsets_s{-0.02, -0.01, 0.0, 0.01, 0.02};
    double level_window_s = 0.1;
    /// In memory only.
    ClassifierModels models = ClassifierModels::builtin();
};

}  // namespace zandrel_vocrest_analysis::sibilant_classifier

namespace zandrel_vocrest_analysis::sibilant {

using boundary::BoundaryModel;

// Default construction also builds the frame-score model and, through `classifier_cfg`, the five
// classifier ensembles, even if `classifier` is then switched off. The units are mixed: names
// ending in `_ms` hold milliseconds and those ending in `_s` seconds, so 30 ms is 30.0 in one and
// 0.03 in the other.
struct SibilantConfig {
    float threshold = 0.5f;
    bool unvoiced_only = true;
    std::pair<double, double> context_ms{30.0, 100.0};
    double voicing_ms = 100.0;
    double slope_ms = 50.0;
    // On a scale of 0 to 100, not a fraction.
    double flux_percentile = 90.0;
    std::pair<double, double> loud_ms{50.0, 150.0};
    float orphan_ratio = 1.0f;
    bool edge_refine = true;
    float edge_ratio = 0.3f;
    float edge_hysteresis = 0.05f;
    double merge_gap_s = 0.03;
    double edge_min_s = 0.03;
    double edge_search_s = 0.02;
    double edge_window_s = 0.02;
    // At 48 kHz this step is 240 samples against a window of 960, so neighbouring windows share
    // three quarters of their samples.
    double edge_hop_s = 0.005;
    bool edge_half_level = true;
    // A count of frames, unlike the times in seconds around it.
    std::uint64_t edge_smooth_frames = 3;
    double edge_side_s = 0.06;
    bool edge_drop_unconfirmed = true;
    double breath_min_s = 0.15;
    float breath_max_share = 0.5f;
    bool classifier = true;
    sibilant_classifier::ClassifierConfig classifier_cfg;
    double start_at_end_s = 0.0;
    bool parallel_frames = true;
    /// In memory only: the frame-score ensemble, and the front-end output a detection run
    /// shares with the classifier.
    BoundaryModel model = standard_model();
    // Null by default. Copies of the config share one output through the pointer, and the const
    // element type keeps them from altering it.
    std::shared_ptr<const frontend::FrontendOutput> shared_frontend;

    /// The standard (60 trees, depth 3) and large (60 trees, depth 4) frame-score models.
    static BoundaryModel standard_model();
    static BoundaryModel large_model();
    /// The default with the large model and threshold 0.35.
    static SibilantConfig with_large_model();
};

}  // namespace zandrel_vocrest_analysis::sibilant

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::sibilant_classifier::ClassifierConfig> {
    using T = zandrel_vocrest_analysis::sibilant_classifier::ClassifierConfig;
    static constexpr std::string_view name = "ClassifierConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // `models` is left out, so it is not part of the JSON record. With `refuse_unknown`, a new
    // setting has to be listed here before its key can be accepted, and renaming a key makes files
    // with the old one fail.
    static constexpr auto fields = field_list(
        field("threshold", &T::threshold), field("bridge_s", &T::bridge_s), field("min_s", &T::min_s),
        field("constraint_edge_s", &T::constraint_edge_s), field("constraint_orphan_s", &T::constraint_orphan_s),
        field("edge_search_s", &T::edge_search_s), field("edge_min_score", &T::edge_min_score),
        field("change_half_s", &T::change_half_s), field("dip_window_s", &T::dip_window_s),
        field("posterior_offsets_s", &T::posterior_offsets_s), field("curve_offsets_s", &T::curve_offsets_s),
        field("level_window_s", &T::level_window_s));
};

// Declared ahead of the `SibilantConfig` codec because that record nests this type as
// `classifier_cfg`; a specialisation has to be visible before its first implicit use.
template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::sibilant_classifier::ClassifierConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::sibilant_classifier::ClassifierConfig> {};
// Stops each including source from instantiating the codec itself; one source file must hold the
// matching explicit instantiation, or linking fails.
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::sibilant_classifier::ClassifierConfig>;

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::sibilant::SibilantConfig> {
    using T = zandrel_vocrest_analysis::sibilant::SibilantConfig;
    static constexpr std::string_view name = "SibilantConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // `model` and `shared_frontend` are absent, so a config that goes through JSON does not carry
    // a large model or a shared front-end output with it.
    static constexpr auto fields = field_list(
        field("threshold", &T::threshold), field("unvoiced_only", &T::unvoiced_only),
        field("context_ms", &T::context_ms), field("voicing_ms", &T::voicing_ms), field("slope_ms", &T::slope_ms),
        field("flux_percentile", &T::flux_percentile), field("loud_ms", &T::loud_ms),
        field("orphan_ratio", &T::orphan_ratio), field("edge_refine", &T::edge_refine),
        field("edge_ratio", &T::edge_ratio), field("edge_hysteresis", &T::edge_hysteresis),
        field("merge_gap_s", &T::merge_gap_s), field("edge_min_s", &T::edge_min_s),
        field("edge_search_s", &T::edge_search_s), field("edge_window_s", &T::edge_window_s),
        field("edge_hop_s", &T::edge_hop_s), field("edge_half_level", &T::edge_half_level),
        field("edge_smooth_frames", &T::edge_smooth_frames).usize(), field("edge_side_s", &T::edge_side_s),
        field("edge_drop_unconfirmed", &T::edge_drop_unconfirmed), field("breath_min_s", &T::breath_min_s),
        field("breath_max_share", &T::breath_max_share), field("classifier", &T::classifier),
        field("classifier_cfg", &T::classifier_cfg), field("start_at_end_s", &T::start_at_end_s),
        field("parallel_frames", &T::parallel_frames));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::sibilant::SibilantConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::sibilant::SibilantConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::sibilant::SibilantConfig>;
