// The render of the play window under the playhead after a one-note edit, as the standalone's
// worker asks for it (a 0.5 s span of the source render), on the example take sung for 1, 10
// and 30 minutes. Its notes are built from the take's known pitch; every fourth note is shifted
// (with the resample engine's reach the shifted notes form long regions) and the edit moves the
// pitch of the note under the playhead, 26 s in or four fifths into the take. Goal: an edit heard within 100 ms, so the window's
// render well under that at every length.
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_model/analysis.h"
#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_render/render.h"
#include "zandrel_vocrest_testing/example_take.h"

namespace {

using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;
namespace numeric = zandrel_vocrest_math::numeric;

constexpr std::uint32_t rate = 48000;
constexpr std::uint32_t hop = 256;

struct Take {
    std::shared_ptr<const AudioBuffer> audio;
    Frames frames;
    std::vector<Note> notes;
    zandrel_vocrest_model::AlgorithmParams params;
    zandrel_vocrest_model::SoundEditorSettings sound;

    explicit Take(double seconds) {
        auto signal = zandrel_vocrest_testing::example_take::sing(seconds, rate);
        const std::size_t length = signal.samples.size();
        frames.hop = hop;
        frames.sample_rate = rate;
        frames.f0_hz.assign(length / hop + 1, numeric::nan_f);
        frames.rms.assign(length / hop + 1, 0.002f);
        for (std::size_t f = 0; f * hop < length; ++f) {
            const float hz = signal.f0[f * hop];
            if (hz > 0.0f) {
                frames.f0_hz[f] = hz;
                frames.rms[f] = 0.2f;
            }
        }
        // A note over each run of known pitch (the attack's "don't care" samples included).
        std::uint64_t id = 1;
        std::size_t i = 0;
        while (i < length) {
            if (!(signal.f0[i] > 0.0f || signal.f0[i] < 0.0f)) {
                ++i;
                continue;
            }
            const std::size_t from = i;
            double cents = 0.0;
            std::size_t voiced = 0;
            while (i < length && (signal.f0[i] > 0.0f || signal.f0[i] < 0.0f)) {
                if (signal.f0[i] > 0.0f) {
                    cents += 6900.0 + 1200.0 * std::log2(signal.f0[i] / 440.0);
                    ++voiced;
                }
                ++i;
            }
            Note note;
            note.id = id++;
            note.span = {static_cast<std::int64_t>(from), static_cast<std::int64_t>(i)};
            note.analysed.centre_cents = static_cast<float>(cents / static_cast<double>(std::max<std::size_t>(voiced, 1)));
            note.analysed.frame_start = from / hop;
            const std::size_t count = i / hop - from / hop + 1;
            std::vector<float> curve(count, 0.0f), drift(count, 0.0f);
            for (std::size_t k = 0; k < count; ++k) {
                const float hz = frames.f0_hz[std::min(from / hop + k, frames.f0_hz.size() - 1)];
                if (hz > 0.0f) curve[k] = static_cast<float>(6900.0 + 1200.0 * std::log2(hz / 440.0)) - note.analysed.centre_cents;
            }
            note.analysed.curve = curve;
            note.analysed.drift = drift;
            note.analysed.plausibility = 1.0f;
            notes.push_back(std::move(note));
        }
        audio = std::make_shared<const AudioBuffer>(AudioBuffer::mono(rate, std::move(signal.samples)));
    }

    /// Every `every`-th note shifted by 150 cents, the others unedited.
    void shift_every(std::size_t every) {
        for (std::size_t k = 0; k < notes.size(); ++k) notes[k].edits.pitch_offset_cents = k % every == 0 ? 150.0f : 0.0f;
    }

    zandrel_vocrest_render::SourceInput input() const {
        return {notes, nullptr, *audio, frames, params, sound, 0.0f, false, false};
    }
};

// Args: the take's length in minutes; 0: every fourth note shifted, the engine the default
// choice; 1: every note shifted with the resample engine (one region over each phrase run of
// touching notes, or the whole take); the edited note's place (0: 26 s in, 1: four fifths in);
// the window timed (0: the one under the playhead right after the edit; 1: the one after it in
// the same revision, rendered with the checkpoints the first one kept, as the worker does; 2:
// that window rendered without them; 3: the one under the playhead right after the edit, with
// the checkpoints that window's render before the edit kept carried across it, as the worker
// carries them across an edit of notes).
void BM_WindowAfterOneNoteEdit(benchmark::State& state) {
    // Made once per length: the benchmark runs its function more than once.
    static std::map<std::int64_t, std::unique_ptr<Take>> takes;
    auto& made = takes[state.range(0)];
    if (!made) made = std::make_unique<Take>(60.0 * static_cast<double>(state.range(0)));
    Take& take = *made;
    const bool every_note = state.range(1) == 1;
    take.shift_every(every_note ? 1 : 4);
    take.params.engine = every_note ? zandrel_vocrest_model::RenderEngine::resample : zandrel_vocrest_model::RenderEngine::automatic;
    auto config = zandrel_vocrest_render::RenderConfig::defaults();
    // The note under the playhead: the same one of the melody (the 47th note, 26 s in) at
    // every length, with the same neighbours edited, so that only the take's length differs;
    // or (third argument 1) the note four fifths into the take, as deep inside its region as
    // a long take puts it.
    const bool deep = state.range(2) == 1;
    Note& edited = take.notes[deep ? take.notes.size() * 4 / 5 : 46];
    const std::int64_t playhead = edited.span.start;
    const std::int64_t window = rate / 2;
    const SampleSpan wanted{playhead / window * window, playhead / window * window + window};
    const auto& engines = zandrel_vocrest_render::default_engines();
    const bool next_window = state.range(3) == 1 || state.range(3) == 2;
    const bool carried = state.range(3) == 3;
    const bool kept = state.range(3) == 1 || carried;
    std::int64_t frames = 0;
    std::size_t resumed = 0;
    // The worker keeps what planning found in the take's audio (its hum, the cuts of its
    // regions) for every window: here as a render before the edit left it.
    zandrel_vocrest_render::SourceCheckpoints planned;
    planned.planning.bind(take.audio);
    (void)zandrel_vocrest_render::render_source_windows(
        take.input(), config, engines, [](AudioBuffer&, std::int64_t, std::int64_t) {}, window,
        SampleSpan{0, window}, &planned);
    for (auto _ : state) {
        zandrel_vocrest_render::SourceCheckpoints checkpoints;
        checkpoints.planning = planned.planning;
        if (carried) {
            state.PauseTiming();
            (void)zandrel_vocrest_render::render_source_windows(
                take.input(), config, engines, [](AudioBuffer&, std::int64_t, std::int64_t) {}, window, wanted, &checkpoints);
            checkpoints.resumed = 0;
            state.ResumeTiming();
        }
        edited.edits.pitch_offset_cents = edited.edits.pitch_offset_cents == 120.0f ? 170.0f : 120.0f;
        ++edited.revision;
        SampleSpan timed = wanted;
        // Without the kept checkpoints: a store of the hum alone.
        zandrel_vocrest_render::SourceCheckpoints unkept;
        unkept.planning = planned.planning;
        if (next_window) {
            state.PauseTiming();
            (void)zandrel_vocrest_render::render_source_windows(
                take.input(), config, engines, [](AudioBuffer&, std::int64_t, std::int64_t) {}, window, wanted, &checkpoints);
            timed = SampleSpan{wanted.end, wanted.end + window};
            state.ResumeTiming();
        }
        (void)zandrel_vocrest_render::render_source_windows(
            take.input(), config, engines,
            [&](AudioBuffer& out, std::int64_t, std::int64_t) { frames += static_cast<std::int64_t>(out.frames()); },
            window, timed, kept ? &checkpoints : &unkept);
        resumed += checkpoints.resumed;
    }
    state.counters["resumed"] = static_cast<double>(resumed) / static_cast<double>(state.iterations());
    state.counters["notes"] = static_cast<double>(take.notes.size());
    state.counters["frames_passed"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WindowAfterOneNoteEdit)->ArgsProduct({{1, 10, 30}, {0, 1}, {0, 1}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
