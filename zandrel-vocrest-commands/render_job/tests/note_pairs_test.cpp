// Two notes a leap apart, as a low and a high voice or a chest note and a falsetto give them,
// detected and edited as a user does it and rendered with the session's settings: every edited
// note sounds at its edited pitch and level whatever the note beside it, and a note left as it
// is sounds as recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/pitch_track.h"
#include "zandrel_vocrest_render/render.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "session_detection.h"

namespace {

namespace za = zandrel_vocrest_analysis;
namespace test_signals = zandrel_vocrest_testing::test_signals;

constexpr std::uint32_t rate = 48000;
constexpr double note_seconds = 0.5;
constexpr double low_hz = 130.81;  // C3

using session_detection::rules_7;

// A triangle tone at half scale with 30 ms fades, appended to `out`.
void append_triangle(std::vector<float>& out, double hz, double seconds) {
    const auto n = static_cast<std::size_t>(seconds * rate);
    const auto fade = static_cast<std::size_t>(0.03 * rate);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double ramp = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(n - i) / fade});
        out.push_back(static_cast<float>(0.5 * ramp * 2.0 / std::numbers::pi *
                                         std::asin(std::sin(2.0 * std::numbers::pi * hz * t))));
    }
}

struct Pair {
    int semitones;     // of the second note from the first
    double gap_seconds;
    float first_cents;
    float second_cents;
};

struct Measure {
    double median_cents;   // of the output's contour from the expected pitch
    double near_share;     // of its frames within 50 cents of it
    double level_db;       // the output's level against the input's
};

// The stretch of note `k` away from its ends, in samples.
std::pair<std::size_t, std::size_t> middle_of(const Pair& p, int k) {
    const double start = 0.1 + (k == 0 ? 0.0 : note_seconds + p.gap_seconds);
    return {static_cast<std::size_t>((start + 0.08) * rate), static_cast<std::size_t>((start + note_seconds - 0.08) * rate)};
}

Measure measure(const std::vector<float>& input, const std::vector<float>& output, const Pair& p, int k,
                double expected_hz) {
    za::DetectConfig config;
    config.tracker = za::Tracker::yin_viterbi;
    config.frames.hop_seconds = 0.005;
    config.frames.min_f0 = 50.0;
    config.frames.max_f0 = 2400.0;
    const auto [from, to] = middle_of(p, k);
    const std::vector<float> piece(output.begin() + static_cast<std::ptrdiff_t>(from),
                                   output.begin() + static_cast<std::ptrdiff_t>(to));
    const za::pitch_track::TrackRequest request{.samples = piece, .sample_rate = rate, .config = &config};
    const auto f0 = za::pitch_track::track_frames(request, za::frames::analyse_frames(piece, rate, config.frames))
                        .value()
                        .frames.f0_hz;
    std::vector<double> cents;
    for (float v : f0) cents.push_back(v > 0.0f ? 1200.0 * std::log2(v / expected_hz) : 1e9);
    const double near = static_cast<double>(std::count_if(cents.begin(), cents.end(),
                                                          [](double c) { return std::fabs(c) <= 50.0; }));
    const double in = test_signals::rms(input, from, to), out = test_signals::rms(output, from, to);
    return {test_signals::median(cents), near / static_cast<double>(std::max<std::size_t>(cents.size(), 1)),
            20.0 * std::log10(std::max(out, 1e-12) / in)};
}

}  // namespace

TEST(NotePairs, EachEditedNoteSoundsAtItsEditWhateverTheLeapBesideIt) {
    // Leaps of 12 to 36 semitones up and down, legato to a second apart, shifts of 100, 200 and
    // 1200 cents either way on both notes or on one (a note edited after an unedited one a
    // short gap before it starts at its own pitch too).
    const Pair pairs[] = {
        {12, 0.25, 200, 200},    {19, 0.25, 200, 200},     {-19, 0.0, 100, 100},  {24, 0.25, 200, 200},
        {24, 0.5, -200, -200},   {-24, 0.25, 100, 100},    {36, 0.0, -100, -100}, {-36, 0.5, 1200, 1200},
        {24, 1.0, 1200, 1200},   {-12, 1.0, -1200, -1200}, {24, 0.25, 0, 200},    {-24, 0.25, -200, 0},
        {19, 0.1, 0, -1200},     {-36, 0.25, -100, 0},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(::testing::Message() << p.semitones << " semitones, gap " << p.gap_seconds << " s, "
                                          << p.first_cents << " / " << p.second_cents << " cents");
        const double up_hz = low_hz * std::exp2(std::abs(p.semitones) / 12.0);
        const double hz[2] = {p.semitones > 0 ? low_hz : up_hz, p.semitones > 0 ? up_hz : low_hz};
        std::vector<float> samples(static_cast<std::size_t>(0.1 * rate), 0.0f);
        append_triangle(samples, hz[0], note_seconds);
        samples.resize(samples.size() + static_cast<std::size_t>(p.gap_seconds * rate), 0.0f);
        append_triangle(samples, hz[1], note_seconds);
        samples.resize(samples.size() + static_cast<std::size_t>(0.1 * rate), 0.0f);

        auto detection = session_detection::detected(samples, rate);
        const double boundary = (0.1 + note_seconds + p.gap_seconds / 2.0) * rate;
        for (auto& note : detection.notes)
            note.edits.pitch_offset_cents =
                static_cast<double>(note.span.start + note.span.end) / 2.0 < boundary ? p.first_cents : p.second_cents;

        const auto audio = zandrel_vocrest_model::AudioBuffer::mono(rate, samples);
        const zandrel_vocrest_model::SoundEditorSettings sound;
        const zandrel_vocrest_render::SourceInput input{detection.notes, nullptr, audio, detection.analysis.frames,
                                                        detection.analysis.params, sound};
        const auto rendered = zandrel_vocrest_render::render_source(input, rules_7().render);
        ASSERT_FALSE(rendered.channels.empty());
        const std::vector<float> output = rendered.channels[0].to_vector();
        ASSERT_GE(output.size(), samples.size());
        const float cents[2] = {p.first_cents, p.second_cents};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(::testing::Message() << "note " << k + 1 << " at " << hz[k] << " Hz");
            const Measure m = measure(samples, output, p, k, hz[k] * std::exp2(cents[k] / 1200.0));
            std::printf("  %+3d st, gap %.2f s, note %d %+5.0f c: %+.1f c, %.0f %% near, %+.2f dB\n", p.semitones,
                        p.gap_seconds, k + 1, cents[k], m.median_cents, 100.0 * m.near_share, m.level_db);
            EXPECT_LT(std::fabs(m.median_cents), 15.0);
            // A note left as it is may start on a glide from the edited note before it.
            if (cents[k] != 0.0f) EXPECT_GT(m.near_share, 0.9);
            EXPECT_LT(std::fabs(m.level_db), 2.0);
        }
    }
}
