// One headless frame of the note canvas showing a whole 3-minute take of 300 notes (level
// envelope, pitch curve and drift per note, lanes and beat lines). Goal: under 4 ms per frame.
// The reference is a frame of Dear ImGui filling one rectangle per note in its own draw list:
// what the toolkit costs before any blob is shaded.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "zandrel_vocrest_model/source.h"
#include "zandrel_vocrest_ui/headless.h"
#include "zandrel_vocrest_ui/note_editor.h"

namespace {

namespace model = zandrel_vocrest_model;
using zandrel_vocrest_commands::Session;
using zandrel_vocrest_ui::toolkit::Area;
using zandrel_vocrest_ui::toolkit::Headless;

constexpr std::uint32_t rate = 48000;
constexpr std::int64_t take_length = 180 * rate;
constexpr std::size_t note_count = 300;
constexpr std::uint32_t hop = 480;

// Fills a session by hand, with no detection run, so the frame cost depends only on the numbers
// chosen here.
Session make_session() {
    Session session = Session::make(rate);
    auto& document = session.document;
    model::Source source;
    source.id = document.take_source_id();
    source.sample_rate = rate;
    source.channels = 1;
    source.length = take_length;
    // 8640000 samples over 300 notes give slots of 28800 samples (0.6 s). A note fills five sixths
    // of its slot, 24000 samples, which is 50 frames at this hop, and the remaining 4800 samples
    // are a gap.
    const std::int64_t slot = take_length / static_cast<std::int64_t>(note_count);
    const std::size_t frames_per_note = static_cast<std::size_t>(slot * 5 / 6 / hop);
    std::vector<model::Note> notes(note_count);
    for (std::size_t i = 0; i < note_count; ++i) {
        model::Note& note = notes[i];
        note.id = document.take_note_id();
        const std::int64_t start = static_cast<std::int64_t>(i) * slot;
        note.span = {start, start + slot * 5 / 6};
        // As 7 and 24 share no factor, the notes step through 24 different semitones before
        // repeating, from 5500 to 7800 cents; note 5 gets 35 % 24 = 11, so 6600. The view set
        // below spans 5200 to 8200 cents and must keep covering this range for the notes to stay
        // in sight.
        note.analysed.centre_cents = 5500.0f + static_cast<float>((i * 7) % 24) * 100.0f;
        note.analysed.peak = 1.0f;
        std::vector<float> curve(frames_per_note), drift(frames_per_note);
        for (std::size_t k = 0; k < frames_per_note; ++k) {
            curve[k] = 20.0f * static_cast<float>((k % 16)) / 16.0f - 10.0f;
            drift[k] = static_cast<float>(k % 8) - 4.0f;
        }
        note.analysed.curve = std::move(curve);
        note.analysed.drift = std::move(drift);
    }
    source.notes = std::move(notes);
    model::Analysis analysis;
    analysis.frames.hop = hop;
    analysis.frames.sample_rate = rate;
    analysis.frames.rms.resize(static_cast<std::size_t>(take_length / hop));
    // The level ramp repeats every 50 frames while notes start every 60, so neighbouring notes
    // begin at different points of the ramp and their envelopes differ.
    for (std::size_t k = 0; k < analysis.frames.rms.size(); ++k)
        analysis.frames.rms[k] = 0.2f + 0.8f * static_cast<float>(k % 50) / 50.0f;
    source.analysis = model::share(std::move(analysis));
    model::Track track;
    track.id = document.take_track_id();
    // The clip takes its id from the source, so it is made before the source is moved into the
    // document.
    track.clips.push_back({source.id, 0, 0, take_length});
    document.tracks.push_back(track);
    document.sources.push_back(std::move(source));
    // Selects every tenth note, 30 in all. Writing the id as i + 1 relies on take_note_id counting
    // up from 1 in a new document.
    for (std::size_t i = 0; i < note_count; i += 10) document.selection.push_back(i + 1);
    session.view.start = 0.0;
    session.view.length = static_cast<double>(take_length);
    session.view.pitch_low = 5200.0;
    session.view.pitch_range = 3000.0;
    return session;
}

void BM_CanvasFrame(benchmark::State& state) {
    Session session = make_session();
    zandrel_vocrest_ui::editor::NoteEditor editor;
    editor.playhead = take_length / 2;
    Headless headless({1280.0f, 800.0f});
    // The callback holds references to the editor and session, which are declared before headless
    // and so outlive it.
    headless.set_draw([&](Area& root) { benchmark::DoNotOptimize(editor.show(root, session)); });
    // Two frames run untimed, so that work done only at the start stays out of the result.
    headless.frame(2);
    for (auto _ : state) headless.frame();
    state.counters["notes drawn"] = static_cast<double>(editor.hits.size());
}
BENCHMARK(BM_CanvasFrame)->Unit(benchmark::kMillisecond);

void BM_ImGuiRectsFrame(benchmark::State& state) {
    Headless headless({1280.0f, 800.0f});
    headless.set_draw([](Area&) {
        ImDrawList* list = ImGui::GetForegroundDrawList();
        for (std::size_t i = 0; i < note_count; ++i) {
            // Notes are 1280 / 300, about 4.3 pixels apart, so a width of 3.5 leaves a narrow gap.
            // The heights follow the same 24-step pattern as the session's notes.
            const float x = 1280.0f * static_cast<float>(i) / note_count;
            const float y = 100.0f + static_cast<float>((i * 7) % 24) * 25.0f;
            list->AddRectFilled({x, y}, {x + 3.5f, y + 12.0f}, IM_COL32(90, 160, 230, 255), 4.0f);
        }
    });
    headless.frame(2);
    for (auto _ : state) headless.frame();
}
BENCHMARK(BM_ImGuiRectsFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
