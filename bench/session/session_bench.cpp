// Commands on a session of 4 sources x 2,000 notes, each note with a pitch and drift curve of
// about half a second of frames. Goals: a cheap undoable command (snapshot included) under
// 1 ms; undo and redo under 1 ms each; selectors resolve in time that grows with n log n, not
// with n per note. The reference is a deep copy of every note (what a snapshot without
// shared note lists would cost).
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_commands/selector.h"

namespace {

using namespace zandrel_vocrest_commands;
using zandrel_vocrest_model::Note;

constexpr std::size_t source_count = 4;
constexpr std::size_t notes_per_source = 2000;
constexpr std::size_t frames_per_note = 94;

Session make_session() {
    Session session = Session::make(48000);
    auto& document = session.document;
    for (std::uint32_t s = 0; s < source_count; ++s) {
        zandrel_vocrest_model::Source source;
        source.id = document.take_source_id();
        source.name = "take " + std::to_string(source.id);
        source.sample_rate = 48000;
        source.length = static_cast<std::int64_t>(notes_per_source) * 24000;
        std::vector<Note> notes(notes_per_source);
        for (std::size_t i = 0; i < notes_per_source; ++i) {
            Note& note = notes[i];
            note.id = document.take_note_id();
            note.span = {static_cast<std::int64_t>(i) * 24000, static_cast<std::int64_t>(i) * 24000 + 23000};
            note.analysed.centre_cents = 6000.0f + static_cast<float>(i % 24) * 100.0f;
            note.analysed.curve = std::vector<float>(frames_per_note, 3.0f);
            note.analysed.drift = std::vector<float>(frames_per_note, 1.0f);
        }
        source.notes = std::move(notes);
        zandrel_vocrest_model::Track track;
        track.id = document.take_track_id();
        track.clips.push_back({source.id, 0, 0, source.length});
        document.tracks.push_back(track);
        document.sources.push_back(std::move(source));
    }
    return session;
}

void BM_UndoableCommandWithSnapshot(benchmark::State& state) {
    Session session = make_session();
    const zandrel_vocrest_json::Value args = zandrel_vocrest_json::Value::object({{"grid", "1/8"}});
    for (auto _ : state) {
        auto result = registry::execute(session, "view.set_time_grid", args);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_UndoableCommandWithSnapshot)->Unit(benchmark::kMicrosecond);

void BM_RestoreOneNote(benchmark::State& state) {
    Session session = make_session();
    const zandrel_vocrest_json::Value args = zandrel_vocrest_json::Value::object({{"select", "ids:4000"}, {"aspect", "pitch"}});
    for (auto _ : state) {
        auto result = registry::execute(session, "edit.restore", args);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_RestoreOneNote)->Unit(benchmark::kMicrosecond);

void BM_UndoThenRedo(benchmark::State& state) {
    Session session = make_session();
    for (int i = 0; i < 10; ++i) (void)registry::execute(session, "edit.restore",
                                                   zandrel_vocrest_json::Value::object({{"select", "ids:17"}, {"aspect", "all"}}));
    for (auto _ : state) {
        auto undone = registry::execute(session, "edit.undo", {});
        auto redone = registry::execute(session, "edit.redo", {});
        benchmark::DoNotOptimize(undone);
        benchmark::DoNotOptimize(redone);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_UndoThenRedo)->Unit(benchmark::kMicrosecond);

void BM_SelectorResolve(benchmark::State& state) {
    Session session = make_session();
    const auto count = static_cast<std::size_t>(state.range(0));
    std::string ids = "ids:";
    for (std::size_t i = 0; i < count; ++i) ids += (i ? "," : "") + std::to_string(1 + i * 3);
    session.document.selection.resize(count);
    for (std::size_t i = 0; i < count; ++i) session.document.selection[i] = 1 + i * 2;
    const std::string text = ids + " and selected and range:0-1e12 and track:2";
    for (auto _ : state) {
        auto result = selector::resolve(session.document, text);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SelectorResolve)->Arg(10)->Arg(1000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// One cheap command on a document of many tracks. Goal: the same cost at 100 and at 20,000
// tracks. The snapshot shares the tracks block by block and the check that the change stays
// savable writes only the tracks of blocks it no longer shares (whole copies and whole-record
// writes per command made a long MCP session slow down quadratically as tracks were added;
// bench/cli/mcp_calls measures such a session).
void BM_CommandOnManyTracks(benchmark::State& state) {
    Session session = Session::make(48000);
    for (std::int64_t i = 0; i < state.range(0); ++i) (void)registry::execute(session, "track.new", {});
    const zandrel_vocrest_json::Value args = zandrel_vocrest_json::Value::object({{"track", 1}, {"name", "lead"}});
    for (auto _ : state) {
        auto result = registry::execute(session, "track.rename", args);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CommandOnManyTracks)->Arg(100)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// A new track, then a command on it, as a client building a session would: the lookup of the
// new track's id maps only what was added since, not the whole list again. Goal: the same
// cost from 100 and from 20,000 tracks (1,000 rounds, each adding a track).
void BM_NewTrackThenRenameOnManyTracks(benchmark::State& state) {
    Session session = Session::make(48000);
    for (std::int64_t i = 0; i < state.range(0); ++i) (void)registry::execute(session, "track.new", {});
    for (auto _ : state) {
        auto made = registry::execute(session, "track.new", {});
        const zandrel_vocrest_json::Value args =
            zandrel_vocrest_json::Value::object({{"track", (*made)["track"]}, {"name", "lead"}});
        auto result = registry::execute(session, "track.rename", args);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_NewTrackThenRenameOnManyTracks)->Arg(100)->Arg(20000)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// Reference: copying every note deeply, as a snapshot would without shared note lists.
void BM_ReferenceDeepCopyOfEveryNote(benchmark::State& state) {
    Session session = make_session();
    for (auto _ : state) {
        std::vector<std::vector<Note>> copies;
        for (const auto& source : session.document.sources) copies.push_back(source.notes.view());
        benchmark::DoNotOptimize(copies);
    }
}
BENCHMARK(BM_ReferenceDeepCopyOfEveryNote)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
