// Tree-ensemble evaluation, the boundary pick, the scorer choice and the layout of the
// built-in ensembles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "test_frames.h"
#include "zandrel_vocrest_analysis/boundary.h"

namespace za = zandrel_vocrest_analysis;
using za::boundary::BoundaryConfig;
using za::boundary::BoundaryModel;
using za::boundary::BoundaryScorer;
using za::boundary::TreeNode;

namespace {

/// Two trees: the first tests feature 0 against 1.0 (left leaf 1, right leaf 2), the second
/// is a single leaf of 0.5.
BoundaryModel two_trees() {
    BoundaryModel m;
    // The fields run feature, threshold, left child, right child, leaf value. Children are indices
    // into the table shared by the trees, and a negative feature marks a leaf.
    m.nodes = {{0.0f, 1.0f, 1.0f, 2.0f, 0.0f}, {-1.0f, 0, 0, 0, 1.0f}, {-1.0f, 0, 0, 0, 2.0f}, {-1.0f, 0, 0, 0, 0.5f}};
    m.roots = {0, 3};
    // The scale applies to the sum of the leaves and not to the base: with leaves 1 and 0.5 the
    // logit is -1 + 0.5 * 1.5 = -0.25.
    m.base_logit = -1.0f;
    m.leaf_scale = 0.5f;
    return m;
}

float logistic(float x) { return 1.0f / (1.0f + std::exp(-x)); }

/// Three trees of uneven depth: a spine of `depth` tests (test k on feature 3k mod 29, the
/// left child the next test, the right child a leaf), a single leaf, and a stump.
BoundaryModel spine_trees(int depth) {
    BoundaryModel m;
    m.roots.push_back(0);
    for (int k = 0; k < depth; ++k) {
        // Test k takes index 2k, its right leaf 2k + 1 and its left child 2k + 2, so this index
        // has to be read before either push. For k = 3 the test is node 6 on feature 9, with the
        // leaf 7 of value 1.0 on its right and node 8 on its left.
        const float at = static_cast<float>(m.nodes.size());
        m.nodes.push_back({static_cast<float>((3 * k) % 29), 0.3f * static_cast<float>(k % 5) - 0.5f, at + 2.0f,
                           at + 1.0f, 0.0f});
        m.nodes.push_back({-1.0f, 0, 0, 0, 0.25f * static_cast<float>(k + 1)});
    }
    // This leaf lands at index 2 * depth, which the last test already names as its left child, so
    // no other node may be pushed before it.
    m.nodes.push_back({-1.0f, 0, 0, 0, -3.0f});
    m.roots.push_back(m.nodes.size());
    m.nodes.push_back({-1.0f, 0, 0, 0, 0.125f});
    m.roots.push_back(m.nodes.size());
    // The links count from the stump's own index, 2 * depth + 2, because the two earlier trees are
    // already in the table. Feature 28 is the last column of a 29-wide row.
    const float at = static_cast<float>(m.nodes.size());
    m.nodes.push_back({28.0f, 0.0f, at + 1.0f, at + 2.0f, 0.0f});
    m.nodes.push_back({-1.0f, 0, 0, 0, 1.5f});
    m.nodes.push_back({-1.0f, 0, 0, 0, -1.5f});
    m.base_logit = 0.5f;
    m.leaf_scale = 0.1f;
    return m;
}

}  // namespace

// The left branch gives -0.25 and the right one 0.25. Equality goes left, while NaN fails the
// comparison and goes right; a walk that went right only on x > threshold would send NaN left and
// break the last case.
TEST(BoundaryModelTest, LogitSumsOneLeafPerTreeAndSendsNanRight) {
    const BoundaryModel m = two_trees();
    struct Case {
        float x;
        float logit;
    };
    const Case cases[] = {{0.5f, -1.0f + 0.5f * 1.5f},
                          {1.0f, -1.0f + 0.5f * 1.5f},   // at the threshold: left
                          {1.5f, -1.0f + 0.5f * 2.5f},
                          {std::numeric_limits<float>::quiet_NaN(), -1.0f + 0.5f * 2.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const float row[] = {c.x};
        EXPECT_FLOAT_EQ(m.logit(row), c.logit);
    }
    EXPECT_FLOAT_EQ(BoundaryModel{}.logit({}), 0.0f);
}

TEST(BoundaryModelTest, MalformedTablesNeverReadOutside) {
    BoundaryModel m;
    // A feature beyond the row (goes right), a child beyond the table, a cycle.
    m.nodes = {{5.0f, 0.0f, 1.0f, 2.0f, 0.0f}, {-1.0f, 0, 0, 0, 1.0f}, {-1.0f, 0, 0, 0, 3.0f},
               {0.0f, 0.0f, 99.0f, 99.0f, 0.0f}, {0.0f, 0.0f, 4.0f, 4.0f, 0.0f}};
    // Only the first tree reaches a leaf, the 3 to the right of its test on the absent feature 5.
    // The others add nothing: root 3 steps to child 99, root 4 keeps returning to itself, and root
    // 77 is not in the table. With a base of 0 and a scale of 1 the logit is 3.
    m.roots = {0, 3, 4, 77};
    m.leaf_scale = 1.0f;
    const float row[] = {0.0f};
    EXPECT_FLOAT_EQ(m.logit(row), 3.0f);
}

// The strongest frame wins and rules out those closer than min_distance; the result is in
// ascending order. In the first case frame 1 (0.95) removes 0 and 2, which are 1 away, while a
// distance of 1 or 0 keeps all three. Equal scores keep the earlier frame, NaN is passed over, and
// the range [start, end) is cut to the number of scores, so starting at their end gives nothing.
TEST(BoundaryModelTest, PickKeepsTheStrongestFramesApart) {
    struct Case {
        std::vector<float> scores;
        std::size_t start, end, min_distance;
        float threshold;
        std::vector<std::size_t> picked;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{0.9f, 0.95f, 0.9f}, 0, 3, 2, 0.5f, {1}},
        {{0.9f, 0.95f, 0.9f}, 0, 3, 1, 0.5f, {0, 1, 2}},
        {{0.9f, 0.95f, 0.9f}, 0, 3, 0, 0.5f, {0, 1, 2}},
        {{0.8f, 0.8f}, 0, 2, 5, 0.5f, {0}},
        {{0.8f, 0.8f}, 2, 9, 1, 0.5f, {}},
        {{0.8f, nan, 0.2f, 0.7f}, 0, 99, 2, 0.5f, {0, 3}},
        {{0.6f, 0.7f, 0.9f}, 1, 2, 1, 0.5f, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.scores) + " from " + std::to_string(c.start));
        EXPECT_EQ(za::boundary::pick(c.scores, c.start, c.end, c.min_distance, c.threshold), c.picked);
    }
}

TEST(BoundaryModelTest, TreeScoresFollowTheModelAndSingleLeavesGiveOneScore) {
    const auto frames = za::testing::sung_frames(600);
    BoundaryConfig c;
    c.model = two_trees();
    // The leaf sum is now 0.25 + 0.5 = 0.75 whatever the features hold, so each frame has the same
    // logit, -0.625.
    c.model.nodes[0] = {-1.0f, 0, 0, 0, 0.25f};   // the first tree becomes a single leaf too
    const auto s = za::boundary::scores(frames, c);
    ASSERT_EQ(s.size(), frames.size());
    for (float v : s) EXPECT_FLOAT_EQ(v, logistic(-1.0f + 0.5f * 0.75f));
    c.model = BoundaryModel{};
    c.model.base_logit = 0.3f;
    EXPECT_FLOAT_EQ(za::boundary::scores(frames, c)[10], logistic(0.3f));
}

TEST(BoundaryModelTest, NetworkScorersUseAttachedScoresOnlyWhenTheyFit) {
    const auto frames = za::testing::sung_frames(600);
    for (const BoundaryScorer scorer : {BoundaryScorer::sequence_v3, BoundaryScorer::sequence_v4}) {
        BoundaryConfig c = BoundaryConfig::with_sequence_v3();
        c.scorer = scorer;
        const auto trees = za::boundary::tree_scores(frames, c);
        EXPECT_EQ(za::boundary::scores(frames, c), trees);
        // One score too many for the 600 frames. The length has to match exactly, or the trees are
        // used as if nothing were attached.
        c.network_scores = std::make_shared<const std::vector<float>>(frames.size() + 1, 0.7f);
        EXPECT_EQ(za::boundary::scores(frames, c), trees);
        c.network_scores = std::make_shared<const std::vector<float>>(frames.size(), 0.7f);
        EXPECT_EQ(za::boundary::scores(frames, c), std::vector<float>(frames.size(), 0.7f));
    }
}

// Unlike sequence_v3 and sequence_v4, the plain sequence scorer does not fall back to its trees
// here: it returns one zero per frame, so the result still has the analysis length.
TEST(BoundaryModelTest, SequenceScorerWithoutNetworkScoresZero) {
    const auto frames = za::testing::sung_frames(300);
    EXPECT_EQ(za::boundary::scores(frames, BoundaryConfig::with_sequence_network()),
              std::vector<float>(frames.size(), 0.0f));
    EXPECT_TRUE(za::boundary::scores(za::testing::sung_frames(0), BoundaryConfig{}).empty());
}

TEST(BoundaryModelTest, PresetsSetModelScorerThresholdAndGap) {
    struct Case {
        const char* name;
        BoundaryConfig config;
        BoundaryModel model;
        BoundaryScorer scorer;
        float threshold;
        double gap;
    };
    // The network presets carry the large envelope ensemble too, which sequence_v3 and sequence_v4
    // need for their fallback. The bare default shares that ensemble with the large envelope
    // preset but has a threshold of 0.45 instead of 0.55, so the two are not interchangeable.
    const Case cases[] = {
        {"base", BoundaryConfig::with_base_model(), BoundaryModel::base(), BoundaryScorer::trees, 0.35f, 0.08},
        {"large", BoundaryConfig::with_large_model(), BoundaryModel::large(), BoundaryScorer::trees, 0.6f, 0.08},
        {"envelope", BoundaryConfig::with_envelope_model(), BoundaryModel::with_envelope(), BoundaryScorer::trees,
         0.55f, 0.08},
        {"consonant", BoundaryConfig::with_consonant_model(), BoundaryModel::consonant(), BoundaryScorer::trees, 0.5f,
         0.08},
        {"large envelope", BoundaryConfig::with_large_envelope_model(), BoundaryModel::large_envelope(),
         BoundaryScorer::trees, 0.55f, 0.08},
        {"sequence", BoundaryConfig::with_sequence_network(), BoundaryModel::large_envelope(),
         BoundaryScorer::sequence, 0.65f, 0.06},
        {"v3", BoundaryConfig::with_sequence_v3(), BoundaryModel::large_envelope(), BoundaryScorer::sequence_v3, 0.4f,
         0.06},
        {"v4", BoundaryConfig::with_sequence_v4(), BoundaryModel::large_envelope(), BoundaryScorer::sequence_v4,
         0.35f, 0.06},
        {"default", BoundaryConfig{}, BoundaryModel::large_envelope(), BoundaryScorer::trees, 0.45f, 0.08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.config.model, c.model);
        EXPECT_EQ(c.config.scorer, c.scorer);
        EXPECT_FLOAT_EQ(c.config.threshold, c.threshold);
        EXPECT_DOUBLE_EQ(c.config.min_gap_seconds, c.gap);
        EXPECT_FALSE(c.config.network_scores);
        EXPECT_FALSE(c.config.v4_post);
    }
}

TEST(BoundaryModelTest, BuiltInEnsemblesHaveTheirLayout) {
    struct Case {
        const char* name;
        BoundaryModel model;
        std::size_t trees, nodes, depth;
        std::set<int> features;
        float base_logit;
    };
    // The feature columns 0 to n - 1 without skip: range(18, 8) holds 17 columns, 0 to 7 and 9 to
    // 17. The default of -1 leaves out none.
    const auto range = [](int n, int skip = -1) {
        std::set<int> s;
        for (int k = 0; k < n; ++k)
            if (k != skip) s.insert(k);
        return s;
    };
    const Case cases[] = {
        {"base", BoundaryModel::base(), 60, 792, 3, range(18, 8), -2.0838661f},
        {"envelope", BoundaryModel::with_envelope(), 120, 2170, 4, range(26), -2.0838661f},
        {"large", BoundaryModel::large(), 120, 2976, 4, range(18), -2.0957217f},
        {"consonant", BoundaryModel::consonant(), 120, 2804, 4, range(29), -2.1001804f},
        {"large envelope", BoundaryModel::large_envelope(), 120, 2858, 4, range(26), -2.0957217f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.model.base_logit, c.base_logit);
        EXPECT_EQ(c.model.leaf_scale, 0.12f);
        za::testing::expect_layout(c.model, c.trees, c.nodes, c.depth, c.features);
    }
}

TEST(BoundaryModelTest, CompiledModelsGiveTheSameLogits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> row(29);
    for (const auto& model : {BoundaryModel::consonant(), BoundaryModel::base(), two_trees()}) {
        const za::boundary::CompiledModel compiled(model, row.size());
        for (int r = 0; r < 200; ++r) {
            // Every 17th row has NaN in every third column, so the compiled form has to route
            // missing values as the node walk does.
            for (std::size_t k = 0; k < row.size(); ++k)
                row[k] = r % 17 == 0 && k % 3 == 0 ? nan : static_cast<float>(std::sin(r * 0.7 + k * 1.3) * 4.0);
            ASSERT_EQ(compiled.logit(row), model.logit(row)) << r;
        }
    }
    BoundaryModel malformed = two_trees();
    malformed.nodes[0].left = 0.0f;   // a cycle: evaluated by the checking walk
    const za::boundary::CompiledModel compiled(malformed, 1);
    // 0.5 is below the threshold of 1, so the walk goes left and really enters the cycle; 1.5
    // would go right to a leaf and miss it.
    const float x[] = {0.5f};
    EXPECT_EQ(compiled.logit(x), malformed.logit(x));
}

// Rows scored together walk complete trees (shallow leaves repeated below padding tests):
// the same logits as the node walk for every depth up to the layout's limit, beyond it (node
// walk again), for malformed tables and for any number of rows.
TEST(BoundaryModelTest, BlockLogitsMatchTheNodeWalk) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    BoundaryModel malformed = two_trees();
    malformed.nodes[0].left = 0.0f;
    struct Case {
        const char* name;
        BoundaryModel model;
    };
    // The spines have leaves at each depth down to their full length, which makes the padding
    // matter: in a complete tree of depth 6, the right leaf of the first test fills 32 of the 64
    // bottom places.
    const Case cases[] = {
        {"consonant", BoundaryModel::consonant()}, {"base", BoundaryModel::base()}, {"two trees", two_trees()},
        {"depth 1", spine_trees(1)},              {"depth 6", spine_trees(6)},   {"depth 8", spine_trees(8)},
        {"depth 12", spine_trees(12)},            {"cycle", malformed},
    };
    constexpr std::size_t width = 29;
    std::vector<float> rows(203 * width);
    for (std::size_t r = 0; r < 203; ++r)
        for (std::size_t k = 0; k < width; ++k)
            rows[r * width + k] = r % 17 == 0 && k % 3 == 0 ? nan : static_cast<float>(std::sin(r * 0.7 + k * 1.3) * 2.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const za::boundary::CompiledModel compiled(c.model, width);
        // The counts sit just below, at and just above eight, and 203 is 25 * 8 + 3, so a partial
        // group at the end is covered as well as a single row.
        for (const std::size_t count : {1u, 7u, 8u, 9u, 203u}) {
            SCOPED_TRACE(count);
            // The filler makes a row that was never written stand out as -100 instead of a
            // plausible 0.
            std::vector<float> out(count, -100.0f);
            compiled.logits(std::span<const float>(rows).first(count * width), width, out);
            for (std::size_t r = 0; r < count; ++r) {
                const std::span<const float> row(rows.data() + r * width, width);
                ASSERT_EQ(out[r], c.model.logit(row)) << r;
                ASSERT_EQ(compiled.logit(row), c.model.logit(row)) << r;
            }
        }
    }
}
