// The PSOLA correction filter on a tone whose harmonics stand at the wrong levels.
#include <gtest/gtest.h>

#include <cmath>

#include "harmonic_fixture.h"
#include "zandrel_vocrest_render/harmonic/psola_correction.h"

namespace h = zandrel_vocrest_render::harmonic;
namespace pc = zandrel_vocrest_render::psola_correction;
namespace fx = harmonic_fixture;
using zandrel_vocrest_render::psola::PsolaConfig;
using zandrel_vocrest_render::psola::SourceView;

namespace {

// A one-second 200 Hz source with a stretch excluded from correction. `view` is built from `info`
// and `excluded`, and members initialise in declaration order, so both must stay above it.
struct Scene {
    std::vector<float> x = fx::vowel(200.0, 48000);
    zandrel_vocrest_model::Frames info = fx::frames_for(48000, 200.0);
    std::vector<zandrel_vocrest_model::SampleSpan> excluded{{30000, 32000}};
    SourceView view{info, excluded};
    zandrel_vocrest_render::timemap::TimeMap time_map;
    PsolaConfig psola;
    h::HarmonicConfig harmonic;
    pc::PsolaCorrectionConfig config;
};

}  // namespace

TEST(PsolaCorrectionTest, SmallShiftsAreLeftAlone) {
    Scene s;
    const std::vector<float> out = fx::vowel(200.0 * std::exp2(40.0 / 1200.0), 9600, 11);
    const auto curves = fx::curves_for(s.info, 40.0f);
    // The output covers 20000 to 29600, clear of the excluded span, so the 40-cent shift alone
    // must make the filter return its input bit for bit.
    EXPECT_EQ(pc::correct({out, s.x, s.view, s.time_map, curves, 20000, s.psola, s.harmonic, s.config}), out);
}

TEST(PsolaCorrectionTest, CorrectionsStayWithinTheLimitAndSpareExcludedSpans) {
    Scene s;
    // A "PSOLA output" a whole tone up with the harmonic levels of another vowel.
    const double f = 200.0 * std::exp2(200.0 / 1200.0);
    // Levels fall as 1/k with no formants, unlike the source, so the filter has something to
    // correct. At about 224.49 Hz, 35 harmonics fit below 8 kHz.
    std::vector<float> out(12000);
    for (int k = 1; k * f < 8000.0; ++k)
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] += static_cast<float>(0.05 / k * std::cos(2.0 * std::numbers::pi * k * f * static_cast<double>(i) / fx::rate));
    const auto curves = fx::curves_for(s.info, 200.0f);
    const pc::CorrectionRequest request{out, s.x, s.view, s.time_map, curves, 24000, s.psola, s.harmonic, s.config};
    const auto plans = pc::plan(request);
    ASSERT_FALSE(plans.empty());
    for (const auto& p : plans)
        for (const auto& [hz, gain] : p.gains) ASSERT_LE(std::fabs(gain), 12.0);
    const auto corrected = pc::correct(request);
    ASSERT_EQ(corrected.size(), out.size());
    // The output starts at 24000 on an unstretched map, so indices 6000 to 7999 are the excluded
    // samples. Exact equality means that no neighbouring crossfade may reach into them either.
    for (std::size_t i = 6000; i < 8000; ++i) ASSERT_EQ(corrected[i], out[i]) << i;   // source 30000–32000
    double changed = 0.0;
    // Zero gains would also satisfy the limit and the spared span, so this sum proves that the
    // filter really acts ahead of that span.
    for (std::size_t i = 1000; i < 5000; ++i) changed += std::fabs(double(corrected[i]) - out[i]);
    EXPECT_GT(changed, 1.0);
    // An isolated frame at 200 Hz and 48 kHz crossfades over 240 samples on each side.
    EXPECT_NEAR(s.config.crossfade_periods * fx::rate / 200.0, 240.0, 1e-12);
}

TEST(PsolaCorrectionTest, SilentHarmonicsGetNoGain) {
    Scene s;
    // With no energy at a harmonic there is no level to form a ratio with. Frames are still
    // planned, but every gain must be exactly 0 dB rather than infinite or at the limit.
    const std::vector<float> out(9600, 0.0f);
    const auto curves = fx::curves_for(s.info, 200.0f);
    const auto plans = pc::plan({out, s.x, s.view, s.time_map, curves, 10000, s.psola, s.harmonic, s.config});
    ASSERT_FALSE(plans.empty());
    for (const auto& p : plans)
        for (const auto& [hz, gain] : p.gains) ASSERT_EQ(gain, 0.0);
}
