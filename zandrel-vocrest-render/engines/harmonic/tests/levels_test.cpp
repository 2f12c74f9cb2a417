// Amplitude rules: the level of each harmonic at the target pitch, the tail, the band limit
// and the neighbour-interpolation rule.
#include <gtest/gtest.h>

#include <cmath>

#include "zandrel_vocrest_render/harmonic/levels.h"
#include "zandrel_vocrest_render/harmonic/rules.h"

namespace h = zandrel_vocrest_render::harmonic;
namespace synth = zandrel_vocrest_render::harmonic::synth;
namespace rules = zandrel_vocrest_render::harmonic::rules;
namespace ar = zandrel_vocrest_render::harmonic::amplitude_rule;

namespace {

// Ten harmonics of 200 Hz with levels 0, −3, −6, ... dB and an envelope 1 dB below each.
h::HarmonicFrame ten_harmonics() {
    h::HarmonicFrame f;
    f.f0 = 200.0;
    for (int k = 1; k <= 10; ++k) {
        const double db = -3.0 * (k - 1);
        f.freqs.push_back(200.0 * k);
        f.amps.push_back(std::pow(10.0, db / 20.0));
        f.phases.push_back(0.0);
        f.masked.push_back(false);
        f.level_db.push_back(db);
        f.envelope_db.push_back(db - 1.0);
    }
    f.top = 10;
    return f;
}

double db(double a) { return 20.0 * std::log10(a); }

}  // namespace

TEST(AmplitudeRulesTest, UnshiftedRulesKeepTheOwnLevel) {
    const h::HarmonicFrame f = ten_harmonics();
    h::HarmonicConfig cfg;
    cfg.band_limit_db = 0.0;
    struct Case {
        const char* name;
        h::AmplitudeRule rule;
        bool empty_table;
    };
    const Case cases[] = {{"preserve_deviation", ar::PreserveDeviation{}, false},
                          {"preserve_partials", ar::PreservePartials{}, false},
                          {"by_shift", ar::ByShift{50.0, 100.0}, false},
                          {"fitted without a table", ar::Fitted{}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cfg.amplitude_rule = c.rule;
        cfg.deviation_by_shift = c.empty_table ? std::vector<h::BetaPoint>{} : h::default_deviation_by_shift();
        for (std::uint64_t k = 1; k <= 10; ++k) EXPECT_NEAR(synth::rule_db(f, k, cfg, 200.0, 1.0), f.level_db[k - 1], 1e-9);
    }
    cfg.amplitude_rule = ar::Envelope{};
    EXPECT_NEAR(synth::rule_db(f, 4, cfg, 200.0, 1.0), f.envelope_db[3], 1e-9);
}

TEST(AmplitudeRulesTest, PreserveDeviationReadsTheEnvelopeAtTheNewFrequency) {
    const h::HarmonicFrame f = ten_harmonics();
    h::HarmonicConfig cfg;
    cfg.band_limit_db = 0.0;
    // Harmonic 2 at twice the pitch lands on the old harmonic 4: envelope −10, own deviation +1.
    EXPECT_NEAR(synth::rule_db(f, 2, cfg, 400.0, 1.0), -10.0 + 1.0, 1e-9);
    // A formant shift up by an octave reads the envelope an octave lower.
    EXPECT_NEAR(synth::rule_db(f, 4, cfg, 200.0, 2.0), f.envelope_db[1] + 1.0, 1e-9);
}

TEST(AmplitudeRulesTest, TailFollowsTheTopMeasuredHarmonics) {
    h::HarmonicFrame f = ten_harmonics();
    const h::HarmonicConfig cfg;
    const double reference = (f.level_db[8] + f.level_db[9]) / 2.0;
    const double expected[] = {-19.0, -29.0, -37.0, -39.0, -43.0, -47.0};
    for (std::uint64_t d = 1; d <= 6; ++d) EXPECT_NEAR(synth::tail_db(f, 10 + d, cfg), reference + expected[d - 1], 1e-9) << d;
    f.top = 1;
    EXPECT_NEAR(synth::tail_db(f, 2, cfg), f.level_db[0] - 19.0, 1e-9);
    // Beyond the measured range the rule level is the tail at full shift weight.
    f.top = 10;
    EXPECT_NEAR(synth::path_level_db(f, 11, ar::PreserveDeviation{}, cfg, 200.0, 1.0), reference - 19.0, 1e-9);
}

TEST(AmplitudeRulesTest, BandLimitSilencesAboveTheEdgeUnlessUnshifted) {
    h::HarmonicFrame f = ten_harmonics();
    h::HarmonicConfig cfg;
    f.band_limit_hz = 1000.0;
    const double above = 1000.0 * cfg.band_limit_edge_ratio * std::exp2(cfg.band_limit_fade_oct) * 1.01;
    EXPECT_EQ(rules::band_limit_gain_db(cfg, above, f.band_limit_hz), -300.0);
    EXPECT_EQ(rules::band_limit_gain_db(cfg, 900.0, f.band_limit_hz), 0.0);
    EXPECT_EQ(rules::band_limit_gain_db(cfg, above, std::numeric_limits<double>::infinity()), 0.0);
    // Harmonic 8 (1600 Hz) is beyond the fade at full weight ...
    EXPECT_LT(synth::rule_db(f, 8, cfg, 200.0, 1.0), -250.0);
    // ... and keeps its level on an unshifted frame.
    f.shift_weight = 0.0;
    EXPECT_NEAR(synth::rule_db(f, 8, cfg, 200.0, 1.0), f.level_db[7], 1e-9);
}

TEST(AmplitudeRulesTest, FittedShareComesFromTheShiftTable) {
    const h::HarmonicFrame f = ten_harmonics();
    h::HarmonicConfig cfg;
    cfg.band_limit_db = 0.0;
    cfg.amplitude_rule = ar::Fitted{};
    cfg.tilt_per_octave = 0.0;
    cfg.compensation_up = 1.0;   // read the envelope at the old frequency
    // Every harmonic stands 1 dB above the envelope: the mean deviation is kept whole, so the
    // share of the remaining own deviation (0) does not matter and the level stays.
    for (const std::vector<h::BetaPoint>& table :
         {std::vector<h::BetaPoint>{{0.0, 0.3}}, h::default_deviation_by_shift()}) {
        cfg.deviation_by_shift = table;
        EXPECT_NEAR(synth::rule_db(f, 3, cfg, 200.0 * std::exp2(200.0 / 1200.0), 1.0), f.level_db[2], 1e-9);
    }
}

TEST(AmplitudeRulesTest, NeighborInterpReadsBetweenHarmonics) {
    h::HarmonicFrame f = ten_harmonics();
    rules::NeighborInterpConfig ni;
    EXPECT_EQ(rules::amplitude_at_index(f, 1.0), f.amps[0]);
    EXPECT_NEAR(rules::amplitude_at_index(f, 2.5), (f.amps[1] + f.amps[2]) / 2.0, 1e-12);
    EXPECT_EQ(rules::amplitude_at_index(f, 10.5), 0.0);
    EXPECT_EQ(rules::compensation_exponent(ni, 1.0), 0.0);
    EXPECT_NEAR(rules::compensation_exponent(ni, std::exp2(200.0 / 1200.0)), 0.9, 1e-12);
    // Unshifted: the own amplitudes, normalisation 1.
    EXPECT_NEAR(rules::neighbor_interp_db(f, 3, ni, 1.0, 1.0), db(f.amps[2]), 1e-9);
    // Reading beyond the last harmonic gives −300 dB.
    EXPECT_EQ(rules::neighbor_interp_db(f, 10, ni, 2.0, 1.0), -300.0);
    h::HarmonicFrame empty;
    empty.f0 = 200.0;
    EXPECT_EQ(rules::neighbor_interp_db(empty, 1, ni, 1.0, 1.0), -300.0);
    // Off-pitch frames take the fitted rule instead.
    h::HarmonicConfig cfg;
    cfg.band_limit_db = 0.0;
    cfg.amplitude_rule = ar::NeighborInterp{};
    f.f0_outlier = true;
    EXPECT_NEAR(synth::rule_db(f, 3, cfg, 300.0, 1.0), synth::path_level_db(f, 3, ar::Fitted{}, cfg, 300.0, 1.0), 1e-12);
}
