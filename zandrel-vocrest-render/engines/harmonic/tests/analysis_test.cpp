// Pitch-synchronous harmonic analysis of generated tones.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "harmonic_fixture.h"
#include "zandrel_vocrest_render/harmonic/analysis.h"

namespace h = zandrel_vocrest_render::harmonic;
namespace an = zandrel_vocrest_render::harmonic::analysis;
namespace fx = harmonic_fixture;
using zandrel_vocrest_render::psola::PsolaConfig;
using zandrel_vocrest_render::psola::SourceView;

TEST(HarmonicAnalysisTest, MeasuresTheHarmonicsOfASteadyTone) {
    const std::vector<float> x = fx::vowel(200.0, 48000);
    const auto frames_info = fx::frames_for(x.size(), 200.0);
    const SourceView view(frames_info, {});
    const PsolaConfig psola;
    const h::HarmonicConfig cfg;
    const auto frames = an::analyse({x, view, psola, cfg, 12000.0, 24000.0});
    ASSERT_GT(frames.size(), 40u);
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1].centre, frames[i].centre);
    const h::HarmonicFrame& f = frames[frames.size() / 2];
    EXPECT_NEAR(f.f0, 200.0, 1.0);
    EXPECT_EQ(f.harmonic_count(), static_cast<std::size_t>(16000.0 / f.f0));
    // The strong harmonics near the first formant are measured within 1 dB and 1 Hz.
    for (int k : {2, 3, 4, 6}) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(f.masked[k - 1]);
        EXPECT_NEAR(f.freqs[k - 1], 200.0 * k, 1.0);
        EXPECT_NEAR(f.level_db[k - 1], 20.0 * std::log10(0.15 * fx::formant_gain(200.0 * k)), 1.0);
    }
    // Above the tone's last harmonic (8 kHz) only rounding noise is left.
    for (std::size_t k = 45; k <= f.harmonic_count(); ++k) EXPECT_LT(f.level_db[k - 1], -100.0) << k;
    EXPECT_EQ(f.shift_weight, 1.0);
    EXPECT_FALSE(f.note_envelope);
}

TEST(HarmonicAnalysisTest, EmptyUnvoicedAndTooLowSpansGiveNoFrames) {
    const std::vector<float> x = fx::vowel(200.0, 9600);
    const PsolaConfig psola;
    h::HarmonicConfig cfg;
    const auto voiced = fx::frames_for(x.size(), 200.0);
    const SourceView view(voiced, {});
    EXPECT_TRUE(an::analyse({x, view, psola, cfg, 100.4, 100.0}).empty());
    const auto unvoiced = fx::frames_for(x.size(), 200.0, 0, 0);
    const SourceView silent_view(unvoiced, {});
    EXPECT_TRUE(an::analyse({x, silent_view, psola, cfg, 0.0, 9600.0}).empty());
    cfg.min_f0 = 250.0;
    EXPECT_TRUE(an::analyse({x, view, psola, cfg, 0.0, 9600.0}).empty());
    cfg = {};
    cfg.max_harmonic_hz = 0.0;
    EXPECT_TRUE(an::analyse({x, view, psola, cfg, 0.0, 9600.0}).empty());
}

TEST(HarmonicAnalysisTest, MultiFrameEnvelopeBandLimitAndRunExtension) {
    const std::vector<float> x = fx::vowel(200.0, 48000);
    const auto frames_info = fx::frames_for(x.size(), 200.0, 12000, 24000);
    const SourceView view(frames_info, {});
    const PsolaConfig psola;
    h::HarmonicConfig cfg;
    cfg.envelope = h::envelope_estimator::MultiFrameTrue{1.0, 0.0, 11};
    const auto frames = an::analyse({x, view, psola, cfg, 0.0, 48000.0});
    ASSERT_FALSE(frames.empty());
    for (const auto& f : frames) {
        EXPECT_TRUE(f.note_envelope);
        EXPECT_TRUE(std::isfinite(f.band_limit_hz));
        EXPECT_LE(f.band_limit_hz, 8000.0);
    }
    // Run extension adds marks beyond the tracked voicing where the signal keeps repeating.
    cfg.run_extend_min_correlation = 0.9;
    const auto extended = an::analyse({x, view, psola, cfg, 0.0, 48000.0});
    EXPECT_GT(extended.size(), frames.size());
    EXPECT_LE(extended.size(), frames.size() + 2 * cfg.run_extend_max_periods);
}

TEST(HarmonicAnalysisTest, ARunsFirstMarksTakeTheFittingPeriodOnlyWhereTheTrackedOneMisses) {
    // A 262 Hz vowel out of digital silence (its harmonics starting in phase, a pulse first),
    // its level rising linearly over 40 ms; a run of four marks a tracked period apart from
    // `first` samples after the onset.
    constexpr std::size_t onset = 4800;
    std::vector<float> x(24000, 0.0f);
    for (std::size_t i = onset; i < x.size(); ++i) {
        const double t = static_cast<double>(i - onset) / fx::rate;
        double v = 0.0;
        for (int k = 1; k * 262.0 < 8000.0; ++k)
            v += 0.15 * fx::formant_gain(k * 262.0) * std::cos(2.0 * std::numbers::pi * k * 262.0 * t);
        x[i] = static_cast<float>(std::min(1.0, t / 0.04) * v);
    }
    struct Case {
        const char* name;
        double tracked_hz;
        double first;
        bool refined;
    };
    const Case cases[] = {
        // A few samples in, the stretch before the mark is silence but for the first pulse:
        // a lag 3 % short fitted those samples and was taken.
        {"tracked right, from the onset", 262.0, 0.0, false},
        {"tracked right, a few samples after it", 262.0, 8.0, false},
        {"tracked right, half a period in", 262.0, 92.0, false},
        {"tracked right, well in", 262.0, 2400.0, false},
        {"tracked 1.5 semitones low, well in", 240.3, 2400.0, true},
        {"tracked 1.5 semitones high, well in", 285.7, 2400.0, true},
    };
    const h::HarmonicConfig cfg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double period = fx::rate / c.tracked_hz;
        std::vector<h::Mark> marks;
        for (int k = 0; k < 4; ++k) marks.push_back({static_cast<double>(onset) + c.first + k * period, period});
        an::refine_run_starts(marks, x, cfg);
        for (const h::Mark& m : marks) {
            if (c.refined)
                EXPECT_NEAR(fx::rate / m.period, 262.0, 1.0);
            else
                EXPECT_EQ(m.period, period);
        }
    }
}
