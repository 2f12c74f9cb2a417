// The headless `render` command on a session holding a generated 3-minute mono vocal at
// 48000 Hz (0.45 s notes with vibrato, 0.15 s rests, an analysis of 256-sample frames):
// real-time factor of the whole command (render and 32-bit float WAV write) with one note,
// 25 % and 100 % of the notes pitch-shifted. Goal: 40 times real time or better. The
// reference is sox (a Debian test tool) shifting the same file by 200 cents, timed in the
// same run as a command-line program. Real-time factor = seconds of audio per wall second.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_model/analysis.h"

namespace {

using namespace zandrel_vocrest_commands;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Note;

constexpr std::uint32_t rate = 48000;
constexpr std::uint32_t hop = 256;
constexpr double seconds = 180.0;

std::filesystem::path scratch(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("zv-bench-export-" + std::to_string(::getpid()) + "-" + name);
}

// The vocal as one source on one track, with its analysis installed.
Session make_session() {
    Session session = Session::make(rate);
    auto& document = session.document;
    const std::size_t length = static_cast<std::size_t>(seconds * rate);
    std::vector<float> samples(length, 0.0f);
    auto analysis = std::make_shared<zandrel_vocrest_model::Analysis>();
    auto& frames = analysis->frames;
    frames.hop = hop;
    frames.sample_rate = rate;
    frames.f0_hz.assign(length / hop + 1, std::nanf(""));
    frames.confidence.assign(length / hop + 1, 0.0f);
    frames.rms.assign(length / hop + 1, 0.002f);
    std::vector<Note> notes;
    double phase = 0.0;
    for (double t = 0.1; t + 0.45 < seconds; t += 0.6) {
        Note note;
        note.id = document.take_note_id();
        note.span = {static_cast<std::int64_t>(t * rate), static_cast<std::int64_t>((t + 0.45) * rate)};
        const double hz = 196.0 * std::exp2(static_cast<double>(note.id % 5) / 12.0);
        note.analysed.centre_cents = static_cast<float>(6900.0 + 1200.0 * std::log2(hz / 440.0));
        note.analysed.frame_start = static_cast<std::uint64_t>(note.span.start / hop);
        const std::size_t count = static_cast<std::size_t>(note.span.end / hop - note.span.start / hop + 1);
        std::vector<float> curve(count), drift(count, 0.0f);
        for (std::size_t i = 0; i < count; ++i)
            curve[i] = static_cast<float>(30.0 * std::sin(2.0 * std::numbers::pi * 5.5 * static_cast<double>(i * hop) / rate));
        note.analysed.curve = curve;
        note.analysed.drift = drift;
        note.analysed.plausibility = 1.0f;
        note.analysed.peak = 0.5f;
        for (std::int64_t k = note.span.start; k < note.span.end; ++k) {
            const double vib =
                std::exp2(30.0 * std::sin(2.0 * std::numbers::pi * 5.5 * static_cast<double>(k - note.span.start) / rate) / 1200.0);
            phase += 2.0 * std::numbers::pi * hz * vib / rate;
            samples[static_cast<std::size_t>(k)] =
                static_cast<float>(0.4 * std::sin(phase) + 0.2 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase));
        }
        for (auto fr = static_cast<std::size_t>(note.span.start / hop) + 1; fr < static_cast<std::size_t>(note.span.end / hop);
             ++fr) {
            frames.f0_hz[fr] = static_cast<float>(hz);
            frames.confidence[fr] = 0.9f;
            frames.rms[fr] = 0.3f;
        }
        notes.push_back(std::move(note));
    }
    std::uint32_t noise = 1;
    for (auto& v : samples) {
        noise = noise * 1664525u + 1013904223u;
        v += (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.004f;
    }

    zandrel_vocrest_model::Source source;
    source.id = document.take_source_id();
    source.name = "vocal";
    source.path = "vocal.wav";
    source.sample_rate = rate;
    source.channels = 1;
    source.length = static_cast<std::int64_t>(length);
    source.notes = std::move(notes);
    source.analysis = analysis;
    zandrel_vocrest_model::Track track;
    track.id = document.take_track_id();
    track.name = "Vocal";
    track.clips.push_back({source.id, 0, 0, source.length});
    document.tracks.push_back(track);
    session.audio[source.id] = std::make_shared<const AudioBuffer>(AudioBuffer::mono(rate, std::move(samples)));
    document.sources.push_back(std::move(source));
    return session;
}

// Every `every`-th note shifted, alternating a large and a small shift.
void edit(Session& session, std::size_t every) {
    auto& notes = session.document.sources.front().notes;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        Note& note = notes.mut(i);
        note.edits = {};
        if (i % every == 0) note.edits.pitch_offset_cents = (i / every) % 2 == 0 ? 200.0f : 40.0f;
        ++note.revision;
    }
}

void report_rtf(benchmark::State& state) {
    state.counters["rtf"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Arg: share of edited notes in percent (0 means a single note). Each iteration is one whole
// `render` command; "render_rtf" leaves out the file write (the answer's own "seconds").
void BM_RenderCommand(benchmark::State& state) {
    Session session = make_session();
    const std::size_t count = session.document.sources.front().notes.size();
    const auto share = state.range(0);
    edit(session, share == 0 ? count + 1 : static_cast<std::size_t>(100 / share));
    const std::string out = scratch("render.wav").string();
    const Value args = Value::object({{"out", out}});
    double render_seconds = 0.0;
    for (auto _ : state) {
        auto answer = registry::execute(session, "render", args);
        if (!answer) {
            state.SkipWithError(answer.error().text().c_str());
            break;
        }
        render_seconds += (*answer)["seconds"].as_f64();
    }
    report_rtf(state);
    if (render_seconds > 0.0)
        state.counters["render_rtf"] = seconds * static_cast<double>(state.iterations()) / render_seconds;
    std::filesystem::remove(out);
}
BENCHMARK(BM_RenderCommand)->Arg(0)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// sox shifting the unedited render of the same vocal by 200 cents: the reference program.
void BM_SoxPitchShiftReference(benchmark::State& state) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed");
        return;
    }
    Session session = make_session();
    const std::string in = scratch("dry.wav").string();
    const std::string out = scratch("sox.wav").string();
    if (!registry::execute(session, "render", Value::object({{"out", in}}))) {
        state.SkipWithError("render failed");
        return;
    }
    const std::string command = "sox " + in + " " + out + " pitch 200";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
    }
    report_rtf(state);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}
BENCHMARK(BM_SoxPitchShiftReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
