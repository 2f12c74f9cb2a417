// The logistic triad model, the key table and the function weights.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "zandrel_vocrest_analysis/chord_logistic.h"
#include "zandrel_vocrest_analysis/key_model.h"
#include "zandrel_vocrest_analysis/key_table.h"

namespace {

namespace cl = zandrel_vocrest_analysis::chord_logistic;
namespace kt = zandrel_vocrest_analysis::key_table;
using zandrel_vocrest_model::Chord;
using zandrel_vocrest_model::ChordQuality;
using zandrel_vocrest_model::KeyMode;

constexpr double minus_infinity = -std::numeric_limits<double>::infinity();

// Features whose five blocks all peak on the tones of a triad.
std::vector<double> triad_features(int root, bool minor) {
    std::vector<double> f(60, 0.02);
    for (int b = 0; b < 5; ++b)
        for (int step : {0, minor ? 3 : 4, 7}) f[static_cast<std::size_t>(b * 12 + (root + step) % 12)] = 0.3;
    return f;
}

double total_probability(const cl::TriadLogProbs& p) {
    double sum = 0.0;
    for (double v : p) sum += std::exp(v);
    return sum;
}

TEST(ChordLogisticTest, ExpandedFeaturesFollowTheRotatedLayout) {
    std::vector<double> features(60, 0.0);
    for (std::size_t i = 0; i < 60; ++i) features[i] = static_cast<double>(i) / 100.0;
    const auto f = cl::expand(features, 3);
    EXPECT_DOUBLE_EQ(f[0], 0.03);                       // block 1 from the candidate root
    EXPECT_DOUBLE_EQ(f[11], 0.02);                      // wraps round to class 2
    EXPECT_DOUBLE_EQ(f[12], 0.15);                      // block 2 rotated the same way
    EXPECT_DOUBLE_EQ(f[60], std::sqrt(0.03));           // square roots follow the 60 values
    EXPECT_DOUBLE_EQ(f[120], 0.03 * 0.04);              // x0 x1
    EXPECT_DOUBLE_EQ(f[130], 0.03 * 0.02);              // x0 x11
    EXPECT_DOUBLE_EQ(f[185], 0.01 * 0.02);              // x10 x11
}

TEST(ChordLogisticTest, ModelShapesDecideWhichTriadsGetProbability) {
    const auto features = triad_features(7, false);
    // No class: minus infinity everywhere.
    for (double v : cl::triad_log_probs_with(features, cl::ChordModel{})) EXPECT_EQ(v, minus_infinity);
    // One short row reading only the root's chroma: the triad on the strongest class wins, and
    // with only a major class the minor triads stay at minus infinity.
    const cl::ChordModel root_only{{{10.0f}}, {0.0f}, {false}};
    const auto p = cl::triad_log_probs_with(features, root_only);
    EXPECT_NEAR(total_probability(p), 1.0, 1e-12);
    for (int r = 0; r < 12; ++r) EXPECT_EQ(p[static_cast<std::size_t>(r * 2 + 1)], minus_infinity);
    // Roots 7, 11 and 2 hold the tones; equal chroma gives them equal, highest probability.
    EXPECT_DOUBLE_EQ(p[14], p[22]);
    EXPECT_GT(p[14], p[0]);
    // Two classes of one kind merge by log-sum-exp: twice the same class adds ln 2 before
    // normalising, which the softmax cancels.
    const cl::ChordModel doubled{{{10.0f}, {10.0f}}, {0.0f, 0.0f}, {false, false}};
    const auto q = cl::triad_log_probs_with(features, doubled);
    for (std::size_t t = 0; t < 24; ++t) {
        if (std::isinf(p[t])) {
            EXPECT_EQ(q[t], p[t]);
        } else {
            EXPECT_NEAR(q[t], p[t], 1e-12);
        }
    }
    // Fewer rows than bias entries: the extra bias entries are left out, nothing is read past.
    const cl::ChordModel short_rows{{{10.0f}}, {0.0f, 5.0f}, {false, true}};
    EXPECT_NEAR(total_probability(cl::triad_log_probs_with(features, short_rows)), 1.0, 1e-12);
}

TEST(ChordLogisticTest, BuiltInModelHasTheKnownLayoutAndNamesClearTriads) {
    const auto& model = cl::builtin_model();
    ASSERT_EQ(model.weights.size(), 2u);
    ASSERT_EQ(model.weights[0].size(), 186u);
    EXPECT_EQ(model.kind_is_minor, (std::vector<bool>{false, true}));
    for (int root : {0, 5, 9})
        for (bool minor : {false, true}) {
            SCOPED_TRACE(::testing::Message() << root << (minor ? "m" : ""));
            const auto p = cl::triad_log_probs(triad_features(root, minor));
            EXPECT_NEAR(total_probability(p), 1.0, 1e-9);
            std::size_t best = 0;
            for (std::size_t t = 1; t < 24; ++t)
                if (p[t] > p[best]) best = t;
            EXPECT_EQ(best, static_cast<std::size_t>(root * 2 + (minor ? 1 : 0)));
        }
    EXPECT_EQ(cl::triad_log_probs(triad_features(2, true)), cl::triad_log_probs_with(triad_features(2, true), model));
}

TEST(KeyTableTest, BuiltInTableIsNormalisedPerTriadAndTransposes) {
    const auto& table = kt::builtin_table();
    ASSERT_EQ(table.size(), 576u);
    EXPECT_EQ(table[0], -1.2481076378464078);
    EXPECT_EQ(kt::KeyTableConfig{}.log_prob, table);
    for (std::size_t triad = 0; triad < 24; ++triad) {
        double sum = 0.0;
        for (std::size_t key = 0; key < 24; ++key) sum += std::exp(table[key * 24 + triad]);
        EXPECT_NEAR(sum, 1.0, 1e-9) << "triad " << triad;
    }
    // D minor key, F major triad = C minor key, Eb major triad.
    EXPECT_EQ(table[(2 * 2 + 1) * 24 + 5 * 2], table[1 * 24 + 3 * 2]);
}

TEST(KeyTableTest, FitTableNormalisesCountsOverKeys) {
    kt::Counts zero{};
    for (double v : kt::fit_table(zero, 1.0)) EXPECT_NEAR(v, std::log(1.0 / 24.0), 1e-12);
    // Counts that only ever see the tonic triad in major keys: P(C major key | C major triad)
    // is then the largest of the column, and the result keeps the table's shape.
    kt::Counts tonic{};
    tonic[0][0][0] = 100.0;
    tonic[1][0][1] = 100.0;
    const auto fitted = kt::fit_table(tonic, 0.5);
    ASSERT_EQ(fitted.size(), 576u);
    double sum = 0.0;
    for (std::size_t key = 0; key < 24; ++key) {
        sum += std::exp(fitted[key * 24]);
        if (key != 0) {
            EXPECT_LT(fitted[key * 24], fitted[0]);
        }
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(KeyModelTest, FunctionWeights) {
    struct Case {
        const char* name;
        std::uint8_t tonic;
        KeyMode mode;
        Chord chord;
        std::optional<double> expected;
    } cases[] = {
        {"dominant in major", 0, KeyMode::major, Chord{7, ChordQuality::major, {}}, 0.8},
        {"no row", 0, KeyMode::major, Chord{4, ChordQuality::major, {}}, 0.0},
        {"church mode", 0, KeyMode::dorian, Chord{0, ChordQuality::minor, {}}, std::nullopt},
        {"not a triad", 0, KeyMode::major, Chord{7, ChordQuality::dominant7, {}}, std::nullopt},
        {"A minor in C minor", 0, KeyMode::minor, Chord{9, ChordQuality::minor, {}}, 0.0},
        {"Ab major in C minor", 0, KeyMode::minor, Chord{8, ChordQuality::major, {}}, 0.7},
        {"bass ignored, transposed", 2, KeyMode::major, Chord{9, ChordQuality::major, std::uint8_t{1}}, 0.8},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zandrel_vocrest_analysis::key_model::function_weight(row.tonic, row.mode, row.chord), row.expected);
    }
}

}  // namespace
