// save_project and load_project on a document of four sources, each with 2,000 notes (a
// 40-frame pitch curve and drift each) and the analysis of three minutes of 48 kHz audio at a
// 256-sample hop. Goal: under 150 ms for each operation. Also the save of one such take with
// 270 notes of 275 frames (the shape a detection of three minutes of singing leaves).
#include <cmath>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "zandrel_vocrest_model/project_container.h"

namespace {

using namespace zandrel_vocrest_model;

constexpr int source_count = 4;
constexpr int event_count = 2000;
constexpr std::size_t frame_count = 3 * 60 * 48000 / 256;

Analysis make_analysis(std::uint32_t seed) {
    Analysis analysis;
    Frames& f = analysis.frames;
    for (std::size_t i = 0; i < frame_count; ++i) {
        const float t = static_cast<float>(i + seed);
        f.f0_hz.push_back(i % 7 == 0 ? NAN : 220.0f + 10.0f * std::sin(t * 0.01f));
        f.confidence.push_back(0.5f + 0.5f * std::cos(t * 0.003f));
        f.rms.push_back(0.1f * std::fabs(std::sin(t * 0.02f)));
        f.flatness.push_back(0.01f * static_cast<float>(i % 100));
        f.high_band_share.push_back(0.001f * static_cast<float>(i % 1000));
        f.flux.push_back(std::fabs(std::sin(t)));
    }
    f.hop = 256;
    f.sample_rate = 48000;
    for (int i = 0; i < event_count; ++i) analysis.events.push_back({i * 4000, 0.5f + 0.0001f * i});
    analysis.tracker = "yin-viterbi-1";
    analysis.settings_hash = "0123456789abcdef";
    analysis.version = 2;
    Beats beats;
    for (int i = 0; i < 360; ++i) beats.beats.push_back(i * 24000);
    for (int i = 0; i < 90; ++i) beats.downbeats.push_back(i * 96000);
    beats.confidence = 0.9f;
    analysis.beats = BeatsCell::ready(beats);
    return analysis;
}

// `sources` sources of `notes` notes with curves of `frames` frames each.
Document make_document(std::uint32_t sources, int notes_per_source, int curve_frames) {
    Document document = Document::make(48000);
    std::uint64_t next_note = 1;
    for (std::uint32_t s = 1; s <= sources; ++s) {
        Source source;
        source.id = s;
        source.name = "take " + std::to_string(s);
        source.path = "/takes/take" + std::to_string(s) + ".wav";
        source.sha256 = std::string(64, 'a');
        source.sample_rate = 48000;
        source.channels = 1;
        source.length = 3 * 60 * 48000;
        std::vector<Note> notes;
        for (int i = 0; i < notes_per_source; ++i) {
            Note note;
            note.id = next_note++;
            note.span = {i * 4000, i * 4000 + 3500};
            note.analysed.centre_cents = 5700.0f + static_cast<float>(i % 24) * 100.0f;
            note.analysed.frame_start = static_cast<std::uint64_t>(i) * 15;
            for (int k = 0; k < curve_frames; ++k) {
                note.analysed.curve.push_back(note.analysed.centre_cents + 3.0f * std::sin(0.3f * static_cast<float>(k)));
                note.analysed.drift.push_back(note.analysed.centre_cents + 0.5f * static_cast<float>(k % 5));
            }
            note.analysed.energy = 0.1f;
            note.analysed.peak = 0.3f;
            note.analysed.plausibility = 0.9f;
            notes.push_back(std::move(note));
        }
        source.notes = NoteList(std::move(notes));
        source.analysis = share(make_analysis(s));
        document.sources.push_back(std::move(source));
    }
    document.next_source_id = sources + 1;
    document.next_note_id = next_note;
    return document;
}

const Document& document() {
    static const Document value = make_document(source_count, 2000, 40);
    return value;
}

// One take as a detection leaves it: three minutes, few notes with long curves, whose notes
// entry is written by one source's task.
const Document& one_take() {
    static const Document value = make_document(1, 270, 275);
    return value;
}

void save_document(benchmark::State& state, const Document& document) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto saved = save_project(document);
        if (!saved) {
            state.SkipWithError(saved.error().text().c_str());
            return;
        }
        bytes = saved->size();
        benchmark::DoNotOptimize(saved->data());
    }
    state.counters["container_bytes"] = static_cast<double>(bytes);
}

void save(benchmark::State& state) { save_document(state, document()); }
void save_one_take(benchmark::State& state) { save_document(state, one_take()); }

void open(benchmark::State& state) {
    auto saved = save_project(document());
    if (!saved) {
        state.SkipWithError(saved.error().text().c_str());
        return;
    }
    for (auto _ : state) {
        auto loaded = load_project(*saved);
        if (!loaded) {
            state.SkipWithError(loaded.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(loaded->sources.data());
    }
}

BENCHMARK(save)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(save_one_take)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(open)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
