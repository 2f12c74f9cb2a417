// Tree-ensemble evaluation, the built-in models and presets, the per-frame boundary scores of
// each scorer, and the greedy pick of boundary frames.
#include <algorithm>
#include <cmath>
#include <limits>

#include "series.h"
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
    constexpr std::size_t max_depth = 8;
    const std::size_t count = model.nodes.size();
    if (count >= std::numeric_limits<std::uint32_t>::max()) return;
    for (std::uint64_t root : model.roots)
        if (root >= count) return;
    // Every node's children after it and inside the table, and its feature below the width:
    // then every walk ends at a leaf.
    for (std::size_t at = 0; at < count; ++at) {
        const TreeNode& n = model.nodes[at];
        if (n.feature < 0.0f) continue;
        const std::size_t l = stored_index(n.left, count), r = stored_index(n.right, count);
        if (stored_index(n.feature, width) >= width || l <= at || r <= at || l >= count || r >= count) return;
    }
    // Depth of the deepest tree (0 for a tree that is a single leaf), by a walk over each tree.
    struct Visit {
        std::size_t node;
        std::size_t heap;    // index in the complete tree
        std::size_t depth;
    };
    std::vector<Visit> stack;
    std::size_t depth = 0;
    for (std::uint64_t root : model.roots) {
        stack.push_back({static_cast<std::size_t>(root), 0, 0});
        while (!stack.empty()) {
            const Visit v = stack.back();
            stack.pop_back();
            const TreeNode& n = model.nodes[v.node];
            if (n.feature < 0.0f) {
                depth = std::max(depth, v.depth);
                continue;
            }
            if (v.depth + 1 > max_depth) return;
            stack.push_back({stored_index(n.left, count), 0, v.depth + 1});
            stack.push_back({stored_index(n.right, count), 0, v.depth + 1});
        }
    }
    const std::size_t inner = (std::size_t{1} << depth) - 1, leaves = std::size_t{1} << depth;
    tests_.assign(model.roots.size() * inner, Test{0, 0.0f});
    leaves_.assign(model.roots.size() * leaves, 0.0f);
    for (std::size_t t = 0; t < model.roots.size(); ++t) {
        Test* tests = tests_.data() + t * inner;
        float* values = leaves_.data() + t * leaves;
        stack.push_back({static_cast<std::size_t>(model.roots[t]), 0, 0});
        while (!stack.empty()) {
            const Visit v = stack.back();
            stack.pop_back();
            const TreeNode& n = model.nodes[v.node];
            if (n.feature < 0.0f) {
                // A leaf above the full depth fills every leaf slot below its place; the
                // padding tests above those slots keep {0, 0} and lead to the same value.
                const std::size_t span = std::size_t{1} << (depth - v.depth);
                const std::size_t first = (v.heap + 1) * span - 1 - inner;
                std::fill(values + first, values + first + span, n.value);
                continue;
            }
            tests[v.heap] = {static_cast<std::uint32_t>(stored_index(n.feature, width)), n.threshold};
            stack.push_back({stored_index(n.left, count), 2 * v.heap + 1, v.depth + 1});
            stack.push_back({stored_index(n.right, count), 2 * v.heap + 2, v.depth + 1});
        }
    }
    depth_ = depth;
    checked_ = true;
}

namespace {

/// The sum of one leaf per tree, each tree a complete tree of `Depth` levels: a value at most
/// the threshold goes left, anything else (NaN included) right, as in `BoundaryModel::logit`.
/// The trees are added in order, so the sum is the node walk's to the last bit.
template <std::size_t Depth>
float complete_sum(const float* x, const CompiledModel::Test* tests, const float* leaves, std::size_t trees) {
    constexpr std::size_t inner = (std::size_t{1} << Depth) - 1;
    float sum = 0.0f;
    for (std::size_t t = 0; t < trees; ++t, tests += inner, leaves += inner + 1) {
        std::size_t at = 0;
        for (std::size_t d = 0; d < Depth; ++d) {
            const CompiledModel::Test& test = tests[at];
            at = 2 * at + 1 + static_cast<std::size_t>(!(x[test.feature] <= test.threshold));
        }
        sum += leaves[at - inner];
    }
    return sum;
}

constexpr std::size_t rows_together = 8;

/// The leaf sums of `rows_together` rows given feature by feature (`xt[k * rows_together + r]`
/// is feature k of row r), walking each tree for all of them at once so that their walks
/// overlap; per row the same sum as `complete_sum`.
template <std::size_t Depth>
void complete_sums(const float* xt, const CompiledModel::Test* tests, const float* leaves, std::size_t trees,
                   float* out) {
    constexpr std::size_t inner = (std::size_t{1} << Depth) - 1;
    float sum[rows_together] = {};
    for (std::size_t t = 0; t < trees; ++t, tests += inner, leaves += inner + 1) {
        std::uint32_t at[rows_together] = {};
#pragma GCC unroll 8
        for (std::size_t d = 0; d < Depth; ++d)
#pragma GCC unroll 8
            for (std::size_t r = 0; r < rows_together; ++r) {
                const CompiledModel::Test& test = tests[at[r]];
                at[r] = 2 * at[r] + 1 +
                        static_cast<std::uint32_t>(!(xt[test.feature * rows_together + r] <= test.threshold));
            }
#pragma GCC unroll 8
        for (std::size_t r = 0; r < rows_together; ++r) sum[r] += leaves[at[r] - inner];
    }
    for (std::size_t r = 0; r < rows_together; ++r) out[r] = sum[r];
}

}  // namespace

void CompiledModel::logits(std::span<const float> rows, std::size_t stride, std::span<float> out) const {
    const std::size_t count = stride == 0 ? 0 : std::min(out.size(), rows.size() / stride);
    if (!checked_ || stride < width_) {
        for (std::size_t i = 0; i < count; ++i) out[i] = logit(rows.subspan(i * stride, stride));
        return;
    }
    const std::size_t trees = model_.roots.size();
    // Rows go through feature by feature, `rows_together` at a time (the last group padded
    // with copies of its last row).
    constexpr std::size_t local_width = 64;
    float local[local_width * rows_together];
    std::vector<float> wide(width_ > local_width ? width_ * rows_together : 0);
    float* const xt = width_ > local_width ? wide.data() : local;
    float sums[rows_together];
    for (std::size_t i = 0; i < count; i += rows_together) {
        const std::size_t block = std::min(rows_together, count - i);
        for (std::size_t r = 0; r < rows_together; ++r) {
            const float* x = rows.data() + (i + std::min(r, block - 1)) * stride;
            for (std::size_t k = 0; k < width_; ++k) xt[k * rows_together + r] = x[k];
        }
        switch (depth_) {
        case 0: complete_sums<0>(xt, tests_.data(), leaves_.data(), trees, sums); break;
        case 1: complete_sums<1>(xt, tests_.data(), leaves_.data(), trees, sums); break;
        case 2: complete_sums<2>(xt, tests_.data(), leaves_.data(), trees, sums); break;
        case 3: complete_sums<3>(xt, tests_.data(), leaves_.data(), trees, sums); break;
        case 4: complete_sums<4>(xt, tests_.data(), leaves_.data(), trees, sums); break;
        case 5: complete_sums<5>(xt, tests_.data(), leaves_.data(), trees, sums); break;
        case 6: complete_sums<6>(xt, tests_.data(), leaves_.data(), trees, sums); break;
        case 7: complete_sums<7>(xt, tests_.data(), leaves_.data(), trees, sums); break;
        default: complete_sums<8>(xt, tests_.data(), leaves_.data(), trees, sums); break;
        }
        for (std::size_t r = 0; r < block; ++r) out[i + r] = model_.base_logit + model_.leaf_scale * sums[r];
    }
}

float CompiledModel::logit(std::span<const float> row) const {
    if (!checked_ || row.size() < width_) return model_.logit(row);
    const float* x = row.data();
    const std::size_t trees = model_.roots.size();
    const Test* tests = tests_.data();
    const float* leaves = leaves_.data();
    float sum = 0.0f;
    switch (depth_) {
    case 0: sum = complete_sum<0>(x, tests, leaves, trees); break;
    case 1: sum = complete_sum<1>(x, tests, leaves, trees); break;
    case 2: sum = complete_sum<2>(x, tests, leaves, trees); break;
    case 3: sum = complete_sum<3>(x, tests, leaves, trees); break;
    case 4: sum = complete_sum<4>(x, tests, leaves, trees); break;
    case 5: sum = complete_sum<5>(x, tests, leaves, trees); break;
    case 6: sum = complete_sum<6>(x, tests, leaves, trees); break;
    case 7: sum = complete_sum<7>(x, tests, leaves, trees); break;
    default: sum = complete_sum<8>(x, tests, leaves, trees); break;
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
    static_assert(sizeof(FeatureRow) == feature_count * sizeof(float));
    const CompiledModel model(config.model, feature_count);
    std::vector<float> out(frames.size());
    for_row_blocks(frames, config, [&](std::size_t first, std::span<const FeatureRow> rows) {
        const std::span<float> block(out.data() + first, rows.size());
        model.logits(std::span<const float>(rows.front().data(), rows.size() * feature_count), feature_count, block);
        for (float& v : block) v = logistic(v);
    });
    return out;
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
