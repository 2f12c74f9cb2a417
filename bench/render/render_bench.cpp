// Source rendering on a generated 3-minute vocal at 48000 Hz: real-time factor of
// `render_source` with 1 note, 25 % and 100 % of the notes edited, the incremental re-render
// after a one-note edit (goal: under 150 ms), the note monitor window (goal: under 5 ms), the
// sound shaping of the whole take and the whole-document render with and without it (goal:
// with every setting of the sound editor in use, still at least 40 times real time), and the
// stages of one render, and the resample engine's band-limited read-out alone. Real-time
// factor = seconds of audio per second of rendering.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "zandrel_vocrest_render/f0_source.h"
#include "zandrel_vocrest_render/gain.h"
#include "zandrel_vocrest_render/incremental.h"
#include "zandrel_vocrest_render/monitor.h"
#include "zandrel_vocrest_render/region_render.h"
#include "zandrel_vocrest_render/regions.h"
#include "zandrel_vocrest_render/render.h"
#include "zandrel_vocrest_render/sinc_kernel.h"
#include "zandrel_vocrest_render/sound.h"
#include "zandrel_vocrest_math/resample.h"
#include "zandrel_vocrest_model/analysis.h"
#include "zandrel_vocrest_model/document.h"

namespace {

using namespace zandrel_vocrest_render;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::Note;

constexpr std::uint32_t rate = 48000;
constexpr std::uint32_t hop = 256;
constexpr double seconds = 180.0;

// Phrases of sung notes: 0.45 s notes a semitone step apart with vibrato and 0.15 s rests,
// a breathy hiss in the rests.
struct Vocal {
    std::shared_ptr<const AudioBuffer> audio;
    std::shared_ptr<const Frames> frames;
    std::vector<Note> notes;
    zandrel_vocrest_model::AlgorithmParams params;
    zandrel_vocrest_model::SoundEditorSettings sound;

    Vocal() {
        const std::size_t length = static_cast<std::size_t>(seconds * rate);
        std::vector<float> samples(length, 0.0f);
        Frames f;
        f.hop = hop;
        f.sample_rate = rate;
        f.f0_hz.assign(length / hop + 1, std::nanf(""));
        f.rms.assign(length / hop + 1, 0.002f);
        std::uint32_t noise = 1;
        double phase = 0.0;
        std::uint64_t id = 1;
        for (double t = 0.1; t + 0.45 < seconds; t += 0.6) {
            Note note;
            note.id = id++;
            note.span = {static_cast<std::int64_t>(t * rate), static_cast<std::int64_t>((t + 0.45) * rate)};
            const double hz = 196.0 * std::exp2(static_cast<double>(id % 5) / 12.0);
            note.analysed.centre_cents = static_cast<float>(6900.0 + 1200.0 * std::log2(hz / 440.0));
            note.analysed.frame_start = static_cast<std::uint64_t>(note.span.start / hop);
            const std::size_t count = static_cast<std::size_t>(note.span.end / hop - note.span.start / hop + 1);
            std::vector<float> curve(count), drift(count, 0.0f);
            for (std::size_t i = 0; i < count; ++i)
                curve[i] = static_cast<float>(30.0 * std::sin(2.0 * std::numbers::pi * 5.5 * i * hop / rate));
            note.analysed.curve = curve;
            note.analysed.drift = drift;
            note.analysed.plausibility = 1.0f;
            for (std::int64_t k = note.span.start; k < note.span.end; ++k) {
                const double vib = std::exp2(30.0 * std::sin(2.0 * std::numbers::pi * 5.5 * (k - note.span.start) / rate) / 1200.0);
                phase += 2.0 * std::numbers::pi * hz * vib / rate;
                samples[static_cast<std::size_t>(k)] = static_cast<float>(0.4 * std::sin(phase) + 0.2 * std::sin(2 * phase) +
                                                                          0.1 * std::sin(3 * phase));
            }
            for (std::size_t fr = static_cast<std::size_t>(note.span.start / hop) + 1;
                 fr < static_cast<std::size_t>(note.span.end / hop); ++fr) {
                f.f0_hz[fr] = static_cast<float>(hz);
                f.rms[fr] = 0.3f;
            }
            notes.push_back(std::move(note));
        }
        for (auto& v : samples) {
            noise = noise * 1664525u + 1013904223u;
            v += (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.004f;
        }
        audio = std::make_shared<const AudioBuffer>(AudioBuffer::mono(rate, std::move(samples)));
        frames = std::make_shared<const Frames>(std::move(f));
    }

    SourceInput input() const { return {notes, nullptr, *audio, *frames, params, sound, 0.0f, false, false}; }

    /// Every `every`-th note shifted, alternating a large and a small shift.
    void edit(std::size_t every) {
        for (std::size_t i = 0; i < notes.size(); ++i) notes[i].edits = {};
        for (std::size_t i = 0; i < notes.size(); i += every)
            notes[i].edits.pitch_offset_cents = (i / every) % 2 == 0 ? 200.0f : 40.0f;
    }
};

const Vocal& vocal() {
    static const Vocal v;
    return v;
}

void report_rtf(benchmark::State& state) {
    state.counters["rtf"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Arg: share of edited notes in percent (0 means a single note).
void BM_RenderSource(benchmark::State& state) {
    Vocal v = vocal();
    const auto share = state.range(0);
    if (share == 0) {
        v.edit(v.notes.size() + 1);
    } else {
        v.edit(static_cast<std::size_t>(100 / share));
    }
    const RenderConfig config = RenderConfig::defaults();
    for (auto _ : state) benchmark::DoNotOptimize(render_source(v.input(), config));
    report_rtf(state);
}
BENCHMARK(BM_RenderSource)->Arg(0)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: 1 with the resynthesis engines, 0 with the dry engines (the orchestration's own cost).
void BM_IncrementalOneNoteEdit(benchmark::State& state) {
    Vocal v = vocal();
    v.edit(4);
    const RenderConfig config = RenderConfig::defaults();
    static const DryEngines dry;
    const Engines& engines = state.range(0) == 1 ? default_engines() : dry;
    incremental::RenderCache cache =
        incremental::render_source_cached({v.input(), v.audio, v.frames}, config, 2.0, nullptr, engines).cache;
    std::size_t rendered = 0;
    Note& edited = v.notes[v.notes.size() / 2];
    for (auto _ : state) {
        edited.edits.pitch_offset_cents = edited.edits.pitch_offset_cents == 150.0f ? 170.0f : 150.0f;
        ++edited.revision;
        incremental::CachedRender next =
            incremental::render_source_cached({v.input(), v.audio, v.frames}, config, 2.0, std::move(cache), engines);
        rendered += next.stats.rendered;
        cache = std::move(next.cache);
    }
    state.counters["regions_rendered"] = static_cast<double>(rendered) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IncrementalOneNoteEdit)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonitorWindow(benchmark::State& state) {
    const Vocal& v = vocal();
    const RenderConfig config = RenderConfig::defaults();
    const Note& note = v.notes[10];
    const auto window = monitor::window_of(note, rate / 5);  // 200 ms
    for (auto _ : state)
        benchmark::DoNotOptimize(monitor::render_note_window(v.input(), note, window.start, window.end, config, 150.0f));
}
BENCHMARK(BM_MonitorWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- sound shaping ----------------------------------------------------------------

// Settings that use every stage of the sound shaping on every note: bars of all three areas,
// EQ, macros, formant shift and band, the three envelopes, Emphasis, Dynamics, Magnitudes,
// Phases and gain.
zandrel_vocrest_model::SoundEditorSettings every_sound_edit() {
    zandrel_vocrest_model::SoundEditorSettings s;
    for (std::size_t k = 0; k < s.harmonics_db.size(); ++k) {
        s.harmonics_db[k] = k % 3 == 0 ? -6.0f : 2.0f;
        s.lo_register_db[k] = k % 2 == 0 ? 3.0f : -3.0f;
        s.hi_register_db[k] = -1.0f;
        s.formant_band_cents[k] = k < 8 ? 50.0f : 0.0f;
    }
    for (std::size_t j = 0; j < s.eq_db.size(); ++j) s.eq_db[j] = j % 12 == 0 ? 4.0f : -1.0f;
    s.eq_below_db = -6.0f;
    s.below_db = -3.0f;
    s.above_db = -2.0f;
    s.macros = {20.0f, 30.0f, 25.0f, 15.0f, 40.0f};
    s.formant_cents = 150.0f;
    s.spectrum_env.start_level_pct = 40.0f;
    s.formant_env.start_level_pct = 30.0f;
    s.amplitude_env.start_level_pct = -30.0f;
    s.emphasis_pct = 60.0f;
    s.dynamics_pct = 30.0f;
    s.magnitudes_pct = 30.0f;
    s.phases_pct = 40.0f;
    s.gain_db = -2.0f;
    return s;
}

// `sound::apply` on the rendered 3-minute take (Arg 1: with the noise floor switched on too).
void BM_SoundApply(benchmark::State& state) {
    const Vocal& v = vocal();
    const auto settings = every_sound_edit();
    RenderConfig config = RenderConfig::defaults();
    config.sound.floor_enabled = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        AudioBuffer audio = *v.audio;
        state.ResumeTiming();
        sound::apply(audio, *v.frames, v.notes, TimeMap{}, settings, config.sound);
        benchmark::DoNotOptimize(audio);
    }
    report_rtf(state);
}
BENCHMARK(BM_SoundApply)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole document (one track with the take) rendered; first Arg 1: every note's pitch
// edited; second Arg 1: every sound-editor setting in use, so that every note is shaped.
void BM_RenderDocumentSound(benchmark::State& state) {
    Vocal v = vocal();
    v.edit(state.range(0) == 1 ? 1 : v.notes.size() + 1);
    if (state.range(0) == 0)
        for (auto& note : v.notes) note.edits = {};
    zandrel_vocrest_model::Document document;
    document.sample_rate = rate;
    zandrel_vocrest_model::Source source;
    source.id = 1;
    source.notes = v.notes;
    if (state.range(1) == 1) source.sound = every_sound_edit();
    auto analysis = std::make_shared<zandrel_vocrest_model::Analysis>();
    analysis->frames = *v.frames;
    source.analysis = analysis;
    document.sources.push_back(source);
    zandrel_vocrest_model::Track track;
    track.clips.push_back(zandrel_vocrest_model::Clip{1, 0, 0, static_cast<std::int64_t>(v.audio->frames())});
    document.tracks.push_back(track);
    const SourceAudio lookup = [&](std::uint32_t) { return v.audio; };
    const RenderConfig config = RenderConfig::defaults();
    for (auto _ : state) benchmark::DoNotOptimize(render_document(document, lookup, std::nullopt, 1, config));
    report_rtf(state);
}
BENCHMARK(BM_RenderDocumentSound)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- stages of one render with 25 % of the notes edited ---------------------------

Vocal edited_quarter() {
    Vocal v = vocal();
    v.edit(4);
    return v;
}

void BM_StageTimeMap(benchmark::State& state) {
    Vocal v = edited_quarter();
    for (auto& n : v.notes) n.edits.time.end_delta = n.edits.pitch_offset_cents != 0.0f ? 480 : 0;
    const RenderConfig config = RenderConfig::defaults();
    for (auto _ : state)
        benchmark::DoNotOptimize(timemap::build_with_frames(v.notes, rate, config.timemap, v.frames.get()));
}
BENCHMARK(BM_StageTimeMap)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StageRegions(benchmark::State& state) {
    const Vocal v = edited_quarter();
    const RenderConfig config = RenderConfig::defaults();
    for (auto _ : state) benchmark::DoNotOptimize(render_regions(v.input(), config));
}
BENCHMARK(BM_StageRegions)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StageEngineChoice(benchmark::State& state) {
    const Vocal v = edited_quarter();
    const RenderConfig config = RenderConfig::defaults();
    for (auto _ : state) benchmark::DoNotOptimize(region_engines(v.input(), config));
}
BENCHMARK(BM_StageEngineChoice)->Unit(benchmark::kMillisecond)->UseRealTime();

// One region of one note with each engine (Arg: 0 PSOLA, 1 harmonic, 2 resample).
void BM_StageRegionRender(benchmark::State& state) {
    Vocal v = vocal();
    v.edit(v.notes.size() + 1);
    v.params.engine = state.range(0) == 0 ? RenderEngine::psola : state.range(0) == 1 ? RenderEngine::harmonic : RenderEngine::resample;
    const RenderConfig config = RenderConfig::defaults();
    const psola::SourceView view(*v.frames, {});
    const Note& note = v.notes[0];
    std::vector<zandrel_vocrest_model::ChannelSamples> output(1, v.audio->channels[0]);
    for (auto _ : state) {
        render_region(v.input(), view, view, TimeMap{}, note.span.start, note.span.end, output, config, nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["rtf"] = benchmark::Counter(0.45 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StageRegionRender)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StageGainCurve(benchmark::State& state) {
    Vocal v = vocal();
    for (std::size_t i = 0; i < v.notes.size(); i += 3) v.notes[i].edits.gain_db = -3.0f;
    const RenderConfig config = RenderConfig::defaults();
    const auto length = static_cast<std::int64_t>(v.audio->frames());
    for (auto _ : state) benchmark::DoNotOptimize(gain::gain_curve(v.notes, TimeMap{}, length, rate, config.gain));
}
BENCHMARK(BM_StageGainCurve)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StageLevelMatch(benchmark::State& state) {
    const Vocal v = edited_quarter();
    RenderConfig config = RenderConfig::defaults();
    AudioBuffer output = *v.audio;
    for (auto& s : output.channels[0]) s *= 0.9f;
    for (auto _ : state) {
        AudioBuffer copy = output;
        repair::match_levels(copy, *v.audio, v.notes, TimeMap{}, config.repair);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_StageLevelMatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StageF0RepairAndFold(benchmark::State& state) {
    const Vocal v = edited_quarter();
    RenderConfig config = RenderConfig::defaults();
    config.repair.f0_repair = true;
    config.repair.f0_period_fold = true;
    const auto sibilants = sibilant_spans(v.notes);
    for (auto _ : state) benchmark::DoNotOptimize(repaired_f0(v.input(), sibilants, config));
}
BENCHMARK(BM_StageF0RepairAndFold)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The resample engine's band-limited read-out alone: a second of reads (48000) at a steady
// +200 cents from a table (first argument 0) or along a glide whose scale changes at every read
// (1), by the portable loops (second argument 0) or the machine's vector loops (1), which give
// the same bits.
void BM_BandLimitedRead(benchmark::State& state) {
    namespace zr = zandrel_vocrest_render::resample;
    namespace zm = zandrel_vocrest_math::resample;
    const zr::SincKernel kernel(32, 4096, 9.0);
    std::vector<double> signal(60000);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const auto x = static_cast<double>(i);
        signal[i] = std::sin(0.05 * x) + 0.3 * std::sin(0.71 * x + 2.0 * std::sin(0.001 * x));
    }
    const bool glide = state.range(0) == 1;
    const double steady = std::pow(2.0, -200.0 / 1200.0);
    std::vector<zr::BandLimitedReader::Table> tables;
    if (!glide) tables.push_back(zr::BandLimitedReader::tabulate(kernel, steady));
    constexpr std::size_t reads = rate;
    std::vector<double> t(reads), a(reads), out(reads);
    double position = 100.0;
    for (std::size_t k = 0; k < reads; ++k) {
        a[k] = glide ? 0.95 - 0.3 * static_cast<double>(k) / static_cast<double>(reads) : steady;
        t[k] = position;
        position += 1.0 / a[k];
    }
    zm::limit_vector_width(state.range(1) == 1 ? zm::VectorWidth::avx512 : zm::VectorWidth::portable);
    for (auto _ : state) {
        zr::BandLimitedReader reader(kernel, tables);
        constexpr std::size_t run = 64;
        for (std::size_t k = 0; k < reads; k += run) {
            const std::size_t n = std::min(run, reads - k);
            reader.read(signal, std::span<const double>(t).subspan(k, n), std::span<const double>(a).subspan(k, n),
                        std::span<double>(out).subspan(k, n));
        }
        benchmark::DoNotOptimize(out.data());
    }
    zm::limit_vector_width(zm::VectorWidth::avx512);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * reads));
}
BENCHMARK(BM_BandLimitedRead)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The stretch's grain reads: runs of 256 plain reads sharing one set of taps, a second's worth
// (48000 reads), by the portable loops (0) or the vector loops (1).
void BM_SincRun(benchmark::State& state) {
    namespace zr = zandrel_vocrest_render::resample;
    namespace zm = zandrel_vocrest_math::resample;
    const zr::SincKernel kernel(32, 4096, 9.0);
    std::vector<float> samples(60000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    std::vector<double> out(256);
    zm::limit_vector_width(state.range(0) == 1 ? zm::VectorWidth::avx512 : zm::VectorWidth::portable);
    for (auto _ : state) {
        for (std::size_t run = 0; run < rate / out.size(); ++run) {
            zr::read_sinc_run(samples, kernel, 100.37 + 310.0 * static_cast<double>(run), out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    zm::limit_vector_width(zm::VectorWidth::avx512);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rate));
}
BENCHMARK(BM_SincRun)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
