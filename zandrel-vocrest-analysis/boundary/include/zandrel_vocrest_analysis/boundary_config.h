// The boundary scoring settings (`detect.segment.boundary`) with their nested records, the tree
// ensembles they carry and the network results a detection run attaches to its own copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"

namespace zandrel_vocrest_analysis::seq_features {

/// Settings of the nine extra features of the sequence scorers.
struct SeqFeatureConfig {
    double envelope_ms = 40.0;
    std::pair<double, double> envelope_band_hz{200.0, 4000.0};
    std::uint64_t mel_bands = 26;
    std::pair<double, double> mel_range_hz{100.0, 7600.0};
    double formant_half_ms = 30.0;
    float formant_max_hz = 3500.0f;
    double dip_window_ms = 400.0;
    double periodicity_ms = 30.0;
    double glide_half_ms = 30.0;
    double glide_smooth_ms = 40.0;
    float glide_min_cents_per_second = 300.0f;
    double step_ms = 80.0;
    float event_rise_db = 6.0f;
    double event_rise_ms = 25.0;
    float event_step_cents = 70.0f;
    float event_envelope_db = 3.0f;
    double event_gap_ms = 60.0;
    float event_cap_seconds = 1.0f;

    friend bool operator==(const SeqFeatureConfig&, const SeqFeatureConfig&) = default;
};

}  // namespace zandrel_vocrest_analysis::seq_features

namespace zandrel_vocrest_analysis::boundary_v3 {

/// Decoding settings of the v3 boundary network.
struct V3Config {
    float max_offset_ms = 25.0f;   // largest shift either way the offset output may apply

    friend bool operator==(const V3Config&, const V3Config&) = default;
};

}  // namespace zandrel_vocrest_analysis::boundary_v3

namespace zandrel_vocrest_analysis::boundary_v4 {

/// Decoding and note-end settings of the v4 boundary network.
struct V4Config {
    float offset_threshold = 0.5f;
    float presence_threshold = 0.3f;
    float presence_end = 0.5f;
    double min_note_seconds = 0.04;
    double offset_min_gap_seconds = 0.06;

    friend bool operator==(const V4Config&, const V4Config&) = default;
};

}  // namespace zandrel_vocrest_analysis::boundary_v4

namespace zandrel_vocrest_analysis::boundary {

/// Which scorer gives the per-frame boundary scores.
enum class BoundaryScorer : unsigned char { trees, sequence, sequence_v3, sequence_v4 };

/// One node of a tree ensemble. `feature` < 0 marks a leaf; `left` and `right` are absolute
/// node indices (stored as floats, as in the built-in tables); `value` is 0 in inner nodes.
struct TreeNode {
    float feature = -1.0f;
    float threshold = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    float value = 0.0f;

    friend bool operator==(const TreeNode&, const TreeNode&) = default;
};

/// A table of one built-in ensemble: the root of each tree and the nodes of all trees.
struct ModelTable {
    std::span<const std::uint64_t> roots;
    std::span<const TreeNode> nodes;
    float base_logit = 0.0f;
    float leaf_scale = 1.0f;
};

/// A decision-tree ensemble: logit = base_logit + leaf_scale × (sum of one leaf per tree).
struct BoundaryModel {
    std::vector<std::uint64_t> roots;
    std::vector<TreeNode> nodes;
    float base_logit = 0.0f;
    float leaf_scale = 1.0f;

    /// The built-in models: base (60 trees), envelope, large, consonant, large envelope.
    static BoundaryModel base();
    static BoundaryModel with_envelope();
    static BoundaryModel large();
    static BoundaryModel consonant();
    static BoundaryModel large_envelope();
    /// A model holding copies of a table's lists.
    static BoundaryModel from_table(const ModelTable& table);

    /// The logit of one row. Walks each tree from its root (a value at most the threshold goes
    /// left, anything else, NaN included, goes right). Never reads outside the row or the
    /// node table: a feature index beyond the row reads as NaN, a child index beyond the
    /// table ends that tree without a value.
    float logit(std::span<const float> row) const;

    friend bool operator==(const BoundaryModel&, const BoundaryModel&) = default;
};

/// A model prepared for evaluating many rows of one width: the same logits as
/// `BoundaryModel::logit`, with the indices checked once instead of at every node. Trees of
/// depth at most 8 are laid out as complete trees (a shallower leaf repeated under padding
/// tests), so a row walks each tree in a fixed number of steps without branching on the
/// data. A table that is not a forest of forward-pointing trees over features below the
/// width is evaluated by `BoundaryModel::logit` itself.
class CompiledModel {
public:
    CompiledModel(const BoundaryModel& model, std::size_t width);
    float logit(std::span<const float> row) const;

    /// The logits of consecutive rows of `stride` values each (`rows` holds out.size() of
    /// them), the same as `logit` row by row; several rows walk each tree together.
    void logits(std::span<const float> rows, std::size_t stride, std::span<float> out) const;

    /// One test of a complete tree.
    struct Test {
        std::uint32_t feature;
        float threshold;
    };

private:
    const BoundaryModel& model_;
    std::size_t width_;
    bool checked_ = false;
    std::size_t depth_ = 0;        // every tree padded to this depth
    std::vector<Test> tests_;      // per tree 2^depth − 1 tests, in heap order
    std::vector<float> leaves_;    // per tree 2^depth leaf values
};

/// The v4 network's extra outputs, kept for the note-end refinement.
struct V4Post {
    std::vector<float> off_heat;
    std::vector<float> presence;
    double hop_seconds = 0.005;
};

/// The boundary scoring settings. The default is the large envelope trees with threshold
/// 0.45. Copies copy the model and share the two attachments.
struct BoundaryConfig {
    BoundaryScorer scorer = BoundaryScorer::trees;
    seq_features::SeqFeatureConfig seq;
    boundary_v3::V3Config v3;
    boundary_v4::V4Config v4;
    bool share_frontend = true;
    bool parallel_frames = true;
    float threshold = 0.45f;
    double min_gap_seconds = 0.08;
    std::pair<double, double> level_far_ms{20.0, 150.0};
    double level_near_ms = 25.0;
    std::pair<double, double> period_far_ms{30.0, 100.0};
    double short_ms = 30.0;
    std::pair<double, double> jump_ms{50.0, 100.0};
    std::pair<double, double> smooth_ms{40.0, 200.0};
    double flux_percentile = 90.0;
    std::tuple<double, double, double> env_ms{15.0, 30.0, 60.0};
    std::pair<double, double> env_context_ms{20.0, 100.0};
    double env_percentile = 90.0;
    double formant_ms = 30.0;
    double voicing_ms = 30.0;
    double mfcc_delta_ms = 30.0;

    /// In memory only: the tree ensemble of the "trees" scorer (and of the network scorers
    /// when no network scores are attached).
    BoundaryModel model = BoundaryModel::large_envelope();
    /// In memory only, attached by a detection run.
    std::shared_ptr<const V4Post> v4_post;
    std::shared_ptr<const std::vector<float>> network_scores;

    /// The presets: each sets the model, scorer, threshold and minimum gap.
    static BoundaryConfig with_base_model();
    static BoundaryConfig with_large_model();
    static BoundaryConfig with_envelope_model();
    static BoundaryConfig with_consonant_model();
    static BoundaryConfig with_large_envelope_model();
    static BoundaryConfig with_sequence_network();
    static BoundaryConfig with_sequence_v3();
    static BoundaryConfig with_sequence_v4();
};

}  // namespace zandrel_vocrest_analysis::boundary

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_analysis::boundary::BoundaryScorer> {
    static constexpr std::string_view name = "BoundaryScorer";
    static constexpr std::array names{"trees", "sequence", "sequence_v3", "sequence_v4"};
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::seq_features::SeqFeatureConfig> {
    using T = zandrel_vocrest_analysis::seq_features::SeqFeatureConfig;
    static constexpr std::string_view name = "SeqFeatureConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("envelope_ms", &T::envelope_ms), field("envelope_band_hz", &T::envelope_band_hz),
        field("mel_bands", &T::mel_bands).usize(), field("mel_range_hz", &T::mel_range_hz),
        field("formant_half_ms", &T::formant_half_ms), field("formant_max_hz", &T::formant_max_hz),
        field("dip_window_ms", &T::dip_window_ms), field("periodicity_ms", &T::periodicity_ms),
        field("glide_half_ms", &T::glide_half_ms), field("glide_smooth_ms", &T::glide_smooth_ms),
        field("glide_min_cents_per_second", &T::glide_min_cents_per_second), field("step_ms", &T::step_ms),
        field("event_rise_db", &T::event_rise_db), field("event_rise_ms", &T::event_rise_ms),
        field("event_step_cents", &T::event_step_cents), field("event_envelope_db", &T::event_envelope_db),
        field("event_gap_ms", &T::event_gap_ms), field("event_cap_seconds", &T::event_cap_seconds));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::seq_features::SeqFeatureConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::seq_features::SeqFeatureConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::seq_features::SeqFeatureConfig>;

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::boundary_v3::V3Config> {
    using T = zandrel_vocrest_analysis::boundary_v3::V3Config;
    static constexpr std::string_view name = "V3Config";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(field("max_offset_ms", &T::max_offset_ms));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::boundary_v4::V4Config> {
    using T = zandrel_vocrest_analysis::boundary_v4::V4Config;
    static constexpr std::string_view name = "V4Config";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("offset_threshold", &T::offset_threshold), field("presence_threshold", &T::presence_threshold),
        field("presence_end", &T::presence_end), field("min_note_seconds", &T::min_note_seconds),
        field("offset_min_gap_seconds", &T::offset_min_gap_seconds));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_analysis::boundary::BoundaryConfig> {
    using T = zandrel_vocrest_analysis::boundary::BoundaryConfig;
    static constexpr std::string_view name = "BoundaryConfig";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("scorer", &T::scorer), field("seq", &T::seq), field("v3", &T::v3), field("v4", &T::v4),
        field("share_frontend", &T::share_frontend), field("parallel_frames", &T::parallel_frames),
        field("threshold", &T::threshold), field("min_gap_seconds", &T::min_gap_seconds),
        field("level_far_ms", &T::level_far_ms), field("level_near_ms", &T::level_near_ms),
        field("period_far_ms", &T::period_far_ms), field("short_ms", &T::short_ms),
        field("jump_ms", &T::jump_ms), field("smooth_ms", &T::smooth_ms),
        field("flux_percentile", &T::flux_percentile), field("env_ms", &T::env_ms),
        field("env_context_ms", &T::env_context_ms), field("env_percentile", &T::env_percentile),
        field("formant_ms", &T::formant_ms), field("voicing_ms", &T::voicing_ms),
        field("mfcc_delta_ms", &T::mfcc_delta_ms));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_analysis::boundary::BoundaryConfig>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::boundary::BoundaryConfig> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_analysis::boundary::BoundaryConfig>;
