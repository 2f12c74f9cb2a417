// A project of 4 sources with 2,000 notes each, every note with a pitch and drift curve of
// about half a second of frames: the cost of an undo snapshot (a whole-document copy), of
// saving it as pretty JSON and of reading it back. Goals: copy under 1 ms; writing and
// reading at 100 MB/s or better.
#include <cmath>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_model/document_json.h"

namespace {

using namespace zandrel_vocrest_model;

constexpr std::size_t source_count = 4;
constexpr std::size_t notes_per_source = 2000;
constexpr std::size_t frames_per_note = 94;   // 0.5 s at a hop of 256 samples, 48 kHz

// Note ids run on across the sources and start at 1, so source index s holds ids 2000 * s + 1 to
// 2000 * (s + 1). The benchmarks below pick notes by these ids, so a change to the numbering must
// be carried over to them.
Document make_project() {
    Document doc = Document::make(48000);
    std::uint64_t next_note = 1;
    for (std::uint32_t s = 0; s < source_count; ++s) {
        Source source;
        source.id = s + 1;
        source.name = "take " + std::to_string(s + 1);
        source.path = "/projects/song/audio/take" + std::to_string(s + 1) + ".wav";
        source.sha256 = std::string(64, 'c');
        source.sample_rate = 48000;
        source.channels = 1;
        // Each note gets a slot of 24000 samples and fills 23000 of them, so neighbours stay 1000
        // samples apart. The last span ends at 1999 * 24000 + 23000 = 47,999,000, inside the
        // length of 48,000,000.
        source.length = static_cast<std::int64_t>(notes_per_source) * 24000;
        std::vector<Note> notes(notes_per_source);
        for (std::size_t i = 0; i < notes_per_source; ++i) {
            Note& note = notes[i];
            note.id = next_note++;
            note.span = {static_cast<std::int64_t>(i) * 24000, static_cast<std::int64_t>(i) * 24000 + 23000};
            note.analysed.centre_cents = 6000.0f + static_cast<float>(i % 24) * 100.0f;
            note.analysed.frame_start = i * frames_per_note;
            note.analysed.curve.resize(frames_per_note);
            note.analysed.drift.resize(frames_per_note);
            for (std::size_t f = 0; f < frames_per_note; ++f) {
                const float vibrato = 30.0f * std::sin(static_cast<float>(f) * 0.37f);
                note.analysed.curve[f] = note.analysed.centre_cents + vibrato;
                note.analysed.drift[f] = note.analysed.centre_cents + vibrato * 0.1f;
            }
            // Has to come after the fill loop, which would overwrite it. The drift keeps a finite
            // value at the same index.
            note.analysed.curve[0] = std::numeric_limits<float>::quiet_NaN();
            note.analysed.energy = 0.25f;
            note.analysed.peak = 0.5f;
            note.analysed.plausibility = 0.9f;
            note.analysed.sibilants = {{note.span.start, note.span.start + 800}};
            note.analysed.start_point = note.span.start + 100;
            note.analysed.tail = note.span.end - 2000;
            note.edits.pitch_offset_cents = static_cast<float>(i % 7) * 3.5f;
        }
        source.notes = std::move(notes);
        doc.sources.push_back(std::move(source));
        Track track;
        track.id = s + 1;
        track.name = "Track " + std::to_string(s + 1);
        // The length is read from the stored source because `source` has been moved from by now.
        track.clips = {{s + 1, 0, 0, doc.sources.back().length}};
        doc.tracks.push_back(std::move(track));
    }
    // The ids above were counted by hand, so the document's counters are set past them: 8001 for
    // notes, 5 for sources and tracks.
    doc.next_note_id = next_note;
    doc.next_source_id = source_count + 1;
    doc.next_track_id = source_count + 1;
    return doc;
}

const Document& project() {
    // Built on the first call and shared by all benchmarks, which call this before their timed
    // loops so that the construction is not measured.
    static const Document doc = make_project();
    return doc;
}

const std::string& project_text() {
    static const std::string text = write_document(project()).value();   // the project is finite
    return text;
}

void BM_DocumentCopy(benchmark::State& state) {
    const Document& doc = project();
    for (auto _ : state) {
        // The copy is destroyed at the end of each pass, so its release is part of the measured
        // time.
        Document copy = doc;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_DocumentCopy)->Unit(benchmark::kMicrosecond);

// A snapshot followed by the first edit of one note: the edited source's notes become private.
void BM_DocumentCopyThenEditOneNote(benchmark::State& state) {
    const Document& doc = project();
    for (auto _ : state) {
        Document live = doc;
        // Id 2017 is the 17th note of the second source. The edit goes to the fresh copy, so every
        // pass starts again from the unedited project.
        live.find_note_mut(notes_per_source + 17)->edits.gain_db = -3.0f;
        benchmark::DoNotOptimize(live);
    }
}
BENCHMARK(BM_DocumentCopyThenEditOneNote)->Unit(benchmark::kMicrosecond);

void BM_FindNote(benchmark::State& state) {
    const Document& doc = project();
    std::uint64_t id = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.find_note(id));
        // Steps through ids 1 to 8000 and wraps (8000 % 8000 + 1 = 1), so each lookup asks for an
        // existing note and the time averages over all positions.
        id = id % (source_count * notes_per_source) + 1;
    }
}
BENCHMARK(BM_FindNote);

void BM_WritePrettyJson(benchmark::State& state) {
    const Document& doc = project();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = write_document(doc);
        bytes += text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // The size of one document, not the running total. The text is fetched after the loop, so
    // writing it here for the first time costs no measured time.
    state.counters["megabytes"] = static_cast<double>(project_text().size()) / 1e6;
}
BENCHMARK(BM_WritePrettyJson)->Unit(benchmark::kMillisecond);

void BM_ReadJson(benchmark::State& state) {
    const std::string& text = project_text();
    for (auto _ : state) {
        auto doc = read_document(text);
        if (!doc) state.SkipWithError(doc.error().message.c_str());
        benchmark::DoNotOptimize(doc);
    }
    // Every pass reads the same text, so the total is the pass count times its size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
