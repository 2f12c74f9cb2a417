// A 30 s mono 48 kHz region of sung phrases made in code, shifted +200 cents with a time map
// that stretches its middle, is streamed in parts (default streaming) up to the end of a
// 2 s window 26 s in and one four fifths in. Each window is timed rendered from the region's
// start (its walk goes from there) and resumed from the latest checkpoint at or before the
// window that one earlier render of the whole region kept (every 4 s of stretched signal);
// both hand on the same samples, which is checked. Best of three wall times per row.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "zandrel_vocrest_analysis/detect_config.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/pitch_track.h"
#include "zandrel_vocrest_render/resample.h"
#include "zandrel_vocrest_testing/test_signals.h"

namespace za = zandrel_vocrest_analysis;
namespace zp = zandrel_vocrest_render::psola;
namespace zr = zandrel_vocrest_render::resample;
namespace ts = zandrel_vocrest_testing::test_signals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t rate = 48000;
constexpr double seconds = 30.0;

std::vector<float> phrases() {
    ts::Signal s;
    std::mt19937 rng(11);
    const double pitches[] = {220.0, 196.0, 262.0, 175.0, 247.0};
    for (std::size_t k = 0; static_cast<double>(s.samples.size()) < seconds * rate; ++k) {
        ts::Phrase p;
        p.seconds = 1.2 + 0.3 * static_cast<double>(k % 4);
        p.start_hz = pitches[k % 5];
        p.end_hz = pitches[(k + k % 2) % 5];
        p.vibrato_hz = 5.0;
        p.vibrato_cents = 25.0;
        p.harmonics = 12;
        p.gap_seconds = 0.2;
        ts::append_phrase(s, p, rng);
    }
    ts::add_noise(s, 40.0, rng);
    s.samples.resize(static_cast<std::size_t>(seconds * rate));
    return s.samples;
}

}  // namespace

int main() {
    const std::vector<float> x = phrases();
    const za::DetectConfig detect;
    auto raw = za::frames::analyse_frames(x, rate, detect.frames);
    const zandrel_vocrest_model::Frames frames =
        za::pitch_track::track_frames({x, rate, zandrel_vocrest_model::Algorithm::melodic, nullptr, &detect},
                                      std::move(raw))
            ->frames;
    const zp::SourceView view(frames, {});
    zandrel_vocrest_render::pitch::ShiftCurves curves;
    curves.pitch.assign(frames.size(), 200.0f);
    curves.formant.assign(frames.size(), 0.0f);
    const double n = static_cast<double>(x.size());
    const zandrel_vocrest_render::timemap::TimeMap map{{{0.0, 0.0}, {0.4 * n, 0.4 * n}, {0.6 * n, 0.62 * n}, {n, 1.02 * n}}};
    const auto psola = zp::PsolaConfig::render_defaults();
    const zr::ResampleConfig config;
    const zr::ContentRequest request{x, zr::SampleWindow{x, 0}, view, map, curves, {}, 0, x.size(), psola, config};

    zr::StreamCheckpoints kept;
    zr::Streaming keeping;
    keeping.checkpoints = &kept;
    const auto t0 = Clock::now();
    zr::render_content_parts(request, [](std::uint64_t, std::span<const float>) {}, keeping);
    std::printf("whole region, keeping checkpoints: %.3f s wall; %zu kept\n",
                std::chrono::duration<double>(Clock::now() - t0).count(), kept.kept.size());

    std::printf("| %-24s | %12s | %12s | %8s |\n", "window", "from start s", "resumed s", "same");
    for (const double at : {26.0 / seconds, 0.8}) {
        const auto from = static_cast<std::uint64_t>(at * n);
        zr::ContentRequest window = request;
        window.needed = from + 2 * rate;
        auto timed = [&](const zr::Streaming& streaming, std::vector<float>& out) {
            double best = 1e30;
            for (int i = 0; i < 3; ++i) {
                out.assign(x.size(), 0.0f);
                const auto start = Clock::now();
                zr::render_content_parts(window, [&](std::uint64_t k0, std::span<const float> part) {
                    std::copy(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(
                                                               std::min<std::uint64_t>(part.size(), x.size() - k0)),
                              out.begin() + static_cast<std::ptrdiff_t>(k0));
                }, streaming);
                best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
            }
            return best;
        };
        std::vector<float> plain, resumed;
        const double plain_s = timed(zr::Streaming{}, plain);
        zr::StreamCheckpoints frozen = kept;  // the resumed renders add none to what is timed
        zr::Streaming resuming;
        resuming.checkpoints = &frozen;
        resuming.from = from;
        const double resumed_s = timed(resuming, resumed);
        const bool same = std::equal(plain.begin() + static_cast<std::ptrdiff_t>(from),
                                     plain.begin() + static_cast<std::ptrdiff_t>(window.needed),
                                     resumed.begin() + static_cast<std::ptrdiff_t>(from));
        char name[64];
        std::snprintf(name, sizeof name, "2 s at %.1f s", at * seconds);
        std::printf("| %-24s | %12.3f | %12.3f | %8s |\n", name, plain_s, resumed_s, same ? "yes" : "NO");
        if (!same) return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
