// Tree-ensemble evaluation, the built-in models and presets, the per-frame boundary scores of
// each scorer, and the greedy pick of boundary frames.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tables/boundary_tables.h"
#include "zandrel_vocrest_analysis/boundary.h"
#include "zandrel_vocrest_analysis/frame_map.h"
#include "zandrel_vocrest_analysis/seq_features.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::boundary {

namespace numeric = zandrel_vocrest_math::numeric;

BoundaryModel BoundaryModel::from_table(const ModelTable& table) {
    BoundaryModel m;
    m.roots.assign(table.roots.begin(), table.roots.end());
    m.nodes.assign(table.nodes.begin(), table.nodes.end());
    m.base_logit = table.base_logit;
    m.leaf_scale = table.leaf_scale;
    return m;
}

BoundaryModel BoundaryModel::base() { return from_table(boundary_base_model::BASE_MODEL); }
BoundaryModel BoundaryModel::with_envelope() { return from_table(boundary_env_model::ENV_MODEL); }
BoundaryModel BoundaryModel::large() { return from_table(boundary_model_large::LARGE_MODEL); }
BoundaryModel BoundaryModel::consonant() { return from_table(boundary_consonant_model::CONSONANT_MODEL); }
BoundaryModel BoundaryModel::large_envelope() { return from_table(boundary_env_model_large::LARGE_ENV_MODEL); }

namespace {

/// A stored index (a float) truncated to an integer, negative values and NaN giving 0;
/// `limit` for values at or beyond it. Plain float compares: this runs for every node visited.
inline std::size_t stored_index(float v, std::size_t limit) {
    if (!(v >= 0.0f)) return 0;
    if (v >= static_cast<float>(limit)) return limit;
    return static_cast<std::size_t>(v);
}

}  // namespace

float BoundaryModel::logit(std::span<const float> row) const {
    float sum = 0.0f;
    const std::size_t count = nodes.size();
    const TreeNode* table = nodes.data();
    for (std::uint64_t root : roots) {
        std::size_t at = static_cast<std::size_t>(root);
        // A well-formed tree reaches a leaf in fewer steps than it has nodes; the bound only
        // keeps a malformed table (a cycle) from looping.
        for (std::size_t steps = 0; at < count && steps <= count; ++steps) {
            const TreeNode& node = table[at];
            if (node.feature < 0.0f) {
                sum += node.value;
                break;
            }
            const std::size_t k = stored_index(node.feature, row.size());
            const float x = k < row.size() ? row[k] : numeric::nan_f;
            at = stored_index(x <= node.threshold ? node.left : node.right, count);
        }
    }
    return base_logit + leaf_scale * sum;
}

CompiledModel::CompiledModel(const BoundaryModel& model, std::size_t width) : model_(model), width_(width) {
    const std::size_t count = model.nodes.size();
    if (count >= std::numeric_limits<std::uint32_t>::max()) return;
    nodes_.reserve(count);
    for (std::size_t at = 0; at < count; ++at) {
        const TreeNode& n = model.nodes[at];
        if (n.feature < 0.0f) {
            nodes_.push_back({-1, 0.0f, 0, 0, n.value});
            continue;
        }
        const std::size_t k = stored_index(n.feature, width);
        const std::size_t l = stored_index(n.left, count), r = stored_index(n.right, count);
        // Children after their parent and inside the table: every walk ends at a leaf.
        if (k >= width || l <= at || r <= at || l >= count || r >= count) return;
        nodes_.push_back({static_cast<std::int32_t>(k), n.threshold, static_cast<std::uint32_t>(l),
                          static_cast<std::uint32_t>(r), 0.0f});
    }
    for (std::uint64_t root : model.roots)
        if (root >= count) return;
    checked_ = true;
}

float CompiledModel::logit(std::span<const float> row) const {
    if (!checked_ || row.size() < width_) return model_.logit(row);
    float sum = 0.0f;
    const Node* table = nodes_.data();
    const float* x = row.data();
    for (std::uint64_t root : model_.roots) {
        const Node* node = table + root;
        while (node->feature >= 0) node = table + (x[node->feature] <= node->threshold ? node->left : node->right);
        sum += node->value;
    }
    return model_.base_logit + model_.leaf_scale * sum;
}

namespace {

BoundaryConfig preset(BoundaryModel model, BoundaryScorer scorer, float threshold, double min_gap) {
    BoundaryConfig c;
    c.model = std::move(model);
    c.scorer = scorer;
    c.threshold = threshold;
    c.min_gap_seconds = min_gap;
    return c;
}

float logistic(float x) { return 1.0f / (1.0f + std::exp(-x)); }

}  // namespace

BoundaryConfig BoundaryConfig::with_base_model() {
    return preset(BoundaryModel::base(), BoundaryScorer::trees, 0.35f, 0.08);
}
BoundaryConfig BoundaryConfig::with_large_model() {
    return preset(BoundaryModel::large(), BoundaryScorer::trees, 0.6f, 0.08);
}
BoundaryConfig BoundaryConfig::with_envelope_model() {
    return preset(BoundaryModel::with_envelope(), BoundaryScorer::trees, 0.55f, 0.08);
}
BoundaryConfig BoundaryConfig::with_consonant_model() {
    return preset(BoundaryModel::consonant(), BoundaryScorer::trees, 0.5f, 0.08);
}
BoundaryConfig BoundaryConfig::with_large_envelope_model() {
    return preset(BoundaryModel::large_envelope(), BoundaryScorer::trees, 0.55f, 0.08);
}
BoundaryConfig BoundaryConfig::with_sequence_network() {
    return preset(BoundaryModel::large_envelope(), BoundaryScorer::sequence, 0.65f, 0.06);
}
BoundaryConfig BoundaryConfig::with_sequence_v3() {
    return preset(BoundaryModel::large_envelope(), BoundaryScorer::sequence_v3, 0.4f, 0.06);
}
BoundaryConfig BoundaryConfig::with_sequence_v4() {
    return preset(BoundaryModel::large_envelope(), BoundaryScorer::sequence_v4, 0.35f, 0.06);
}

std::vector<float> tree_scores(const Frames& frames, const BoundaryConfig& config) {
    const auto rows = features(frames, config);
    const CompiledModel model(config.model, feature_count);
    return frame_map::map_frames(rows.size(), config.parallel_frames,
                                 [&](std::size_t i) { return logistic(model.logit(rows[i])); });
}

std::vector<float> scores(const Frames& frames, const BoundaryConfig& config) {
    switch (config.scorer) {
    case BoundaryScorer::trees:
        return tree_scores(frames, config);
    case BoundaryScorer::sequence:
        return seq_features::sequence_scores(frames, config);
    case BoundaryScorer::sequence_v3:
    case BoundaryScorer::sequence_v4:
        if (config.network_scores && config.network_scores->size() == frames.size()) return *config.network_scores;
        return tree_scores(frames, config);
    }
    return tree_scores(frames, config);
}

std::vector<std::size_t> pick(std::span<const float> scores, std::size_t start, std::size_t end,
                              std::size_t min_distance, float threshold) {
    const std::size_t stop = std::min(end, scores.size());
    std::vector<std::size_t> candidates;
    for (std::size_t i = start; i < stop; ++i)
        if (scores[i] >= threshold) candidates.push_back(i);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    std::vector<std::size_t> accepted;
    for (std::size_t c : candidates) {
        const bool clear = std::all_of(accepted.begin(), accepted.end(), [&](std::size_t other) {
            return (c > other ? c - other : other - c) >= min_distance;
        });
        if (clear) accepted.push_back(c);
    }
    std::sort(accepted.begin(), accepted.end());
    return accepted;
}

}  // namespace zandrel_vocrest_analysis::boundary
