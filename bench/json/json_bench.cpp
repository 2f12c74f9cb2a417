// Reads and writes a 5 MB document-like JSON text (a project with many notes, each with a
// pitch curve, lyrics and edits) with our JSON facility and with nlohmann/json.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zandrel_vocrest_json/json.h"

namespace zj = zandrel_vocrest_json;

namespace {

// Deterministic pseudo-random numbers, so that every run measures the same text.
struct Lcg {
    // The fixed start value makes the whole sequence, and so the document text, the same in each
    // run.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    // The 64-bit product and sum wrap, which is the generator's modulus. Shifting by 33 keeps the
    // top 31 bits, whose periods are longer than those of the low bits, so results lie in 0 to
    // 2147483647.
    std::uint32_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::uint32_t>(state >> 33);
    }
    // Gives one of a million steps from 0 up to 0.999999, so 1 is not reached.
    float unit() { return static_cast<float>(next() % 1000000) / 1000000.0f; }
};

// Takes 33 numbers from `rng` per note: 24 for the curve, eight for the note's own fields and one
// for its edits. Braced lists are evaluated from left to right, so the draws follow the written
// order. Moving a field that draws, or adding one, changes the values of the notes after it as
// well.
zj::Value make_note(Lcg& rng, std::uint64_t id) {
    zj::Array curve;
    for (int i = 0; i < 24; ++i) curve.push_back(zj::Value(6000.0f + 1200.0f * rng.unit()));
    // Two entries go beyond plain ASCII letters: one holds a two-byte UTF-8 character, the other
    // quotation marks that have to be escaped in JSON. Readers and writers therefore meet more
    // than the straight copying of characters.
    static const char* lyrics[] = {"la", "na", "oh", "s\xc3\xa9", "\"hey\"", "mmm"};
    return zj::Value::object({
        {"id", id},
        {"source", rng.next() % 8},
        {"onset_samples", static_cast<std::uint64_t>(rng.next()) * 3},
        {"length_samples", rng.next() % 96000},
        {"pitch_cents", zj::Value(6900.0f + 100.0f * rng.unit())},
        {"drift_cents", zj::Value(-3.0f * rng.unit())},
        {"level_db", -60.0 * rng.unit()},
        {"lyric", lyrics[rng.next() % 6]},
        {"muted", rng.next() % 2 == 0},
        {"curve", zj::Value(std::move(curve))},
        {"edits", zj::Value::object({{"pitch_offset_cents", zj::Value(12.5f * rng.unit())},
                                     {"gain_db", -1.5},
                                     {"formant_shift", nullptr},
                                     {"tags", zj::Value::array({"keep", "tuned"})}})},
    });
}

// Builds the text on the first call and hands out the same string afterwards. The benchmarks call
// it before their timed loops, so the building is not measured, and the library may call a
// benchmark function several times without paying for it again.
const std::string& document_text() {
    static const std::string text = [] {
        Lcg rng;
        zj::Value document = zj::Value::object({
            {"format", "zandrel-vocrest project"},
            {"version", 7},
            {"tempo", zj::Value::object({{"bpm", 120.0}, {"sample_rate", 48000}})},
        });
        zj::Array notes;
        // Raised before use, so the ids run from 1.
        std::uint64_t id = 0;
        // About 5 MB of pretty text.
        std::size_t estimate = 0;
        // Counts estimated bytes, not real ones: 4570 notes come to 4,999,580, so one more is
        // added and the loop ends with 4571 notes. `report` is given the real size of the text, so
        // an estimate that is a little off only shifts the size of the document.
        while (estimate < 5'000'000) {
            notes.push_back(make_note(rng, ++id));
            estimate += 1094;  // pretty bytes per note, measured
        }
        document["notes"] = zj::Value(std::move(notes));
        return zj::write(document, zj::Style::pretty);
    }();
    return text;
}

// Takes the bytes of one pass and multiplies them by the number of passes, from which the library
// works out bytes per second. It has to be called after the loop, when the iteration count is
// final. "MB" is the size of one text in millions of bytes.
void report(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// The parsed value is destroyed at the end of each pass, so the time covers freeing the tree as
// well as building it.
void BM_ParseOurs(benchmark::State& state) {
    const std::string& text = document_text();
    for (auto _ : state) {
        auto value = zj::parse(text);
        if (!value) state.SkipWithError(value.error().message.c_str());
        benchmark::DoNotOptimize(value);
    }
    report(state, text.size());
}

// Same text and same shape of loop as `BM_ParseOurs`, freeing included, so that the two rows can
// be compared. Here a parse error would arrive as an exception instead of an error value.
void BM_ParseNlohmann(benchmark::State& state) {
    const std::string& text = document_text();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    report(state, text.size());
}

// Parses once before the loop, so only the writing is timed. The size of the last text stands for
// them all, since each pass writes the same unchanged value.
void BM_WriteCompactOurs(benchmark::State& state) {
    const zj::Value value = *zj::parse(document_text());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = zj::write(value);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    report(state, bytes);
}

// `dump()` without an argument writes no line breaks or indentation, the counterpart of the
// compact style. The throughput is worked out from this writer's own output, which need not be as
// long as ours.
void BM_WriteCompactNlohmann(benchmark::State& state) {
    const nlohmann::json value = nlohmann::json::parse(document_text());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = value.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    report(state, bytes);
}

void BM_WritePrettyOurs(benchmark::State& state) {
    const zj::Value value = *zj::parse(document_text());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = zj::write(value, zj::Style::pretty);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    report(state, bytes);
}

// An indent of 2 puts each element on a line of its own. The white space counts in the reported
// bytes, so compare pretty rows with pretty rows.
void BM_WritePrettyNlohmann(benchmark::State& state) {
    const nlohmann::json value = nlohmann::json::parse(document_text());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = value.dump(2);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    report(state, bytes);
}

// The same document read into typed records and written back in declaration order.
struct Edits {
    float pitch_offset_cents = 0.0f;
    double gain_db = 0.0;
    // Optional because `make_note` writes null for this key.
    std::optional<float> formant_shift;
    std::vector<std::string> tags;
};
// Has a member for each key that `make_note` writes. A key added there needs a member here and an
// entry in the field list below to be read into the record.
struct Note {
    std::uint64_t id = 0;
    std::uint32_t source = 0;
    // Needs 64 bits: a draw of up to 2147483647 times 3 gives 6442450941, more than 32 bits can
    // hold.
    std::uint64_t onset_samples = 0;
    std::uint64_t length_samples = 0;
    float pitch_cents = 0.0f;
    float drift_cents = 0.0f;
    double level_db = 0.0;
    std::string lyric;
    bool muted = false;
    std::vector<float> curve;
    Edits edits;
};
struct Tempo {
    double bpm = 120.0;
    std::uint32_t sample_rate = 48000;
};
struct Document {
    std::string format;
    std::uint32_t version = 0;
    Tempo tempo;
    std::vector<Note> notes;
};

}  // namespace

// A specialisation has to stand in a namespace that encloses its template, so the unnamed
// namespace is closed first. It must also come before the first use of `zj::read<Document>` or
// `zj::write_record` that would need it.
template <>
struct zandrel_vocrest_json::Record<Edits> {
    static constexpr std::string_view name = "Edits";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // The keys are listed alphabetically, not in the order of the struct's members. The key and
    // the member are paired by hand, so renaming one leaves the other as it was.
    static constexpr auto fields = field_list(
        field("formant_shift", &Edits::formant_shift), field("gain_db", &Edits::gain_db),
        field("pitch_offset_cents", &Edits::pitch_offset_cents), field("tags", &Edits::tags));
};
template <>
struct zandrel_vocrest_json::Record<Note> {
    static constexpr std::string_view name = "Note";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // `id` is the only field in these lists that is marked as required; the members of the others
    // have defaults.
    static constexpr auto fields = field_list(
        field("curve", &Note::curve), field("drift_cents", &Note::drift_cents),
        field("edits", &Note::edits), field("id", &Note::id).required(),
        field("length_samples", &Note::length_samples), field("level_db", &Note::level_db),
        field("lyric", &Note::lyric), field("muted", &Note::muted),
        field("onset_samples", &Note::onset_samples), field("pitch_cents", &Note::pitch_cents),
        field("source", &Note::source));
};
template <>
struct zandrel_vocrest_json::Record<Tempo> {
    static constexpr std::string_view name = "Tempo";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("bpm", &Tempo::bpm), field("sample_rate", &Tempo::sample_rate));
};
template <>
struct zandrel_vocrest_json::Record<Document> {
    static constexpr std::string_view name = "Document";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("format", &Document::format), field("notes", &Document::notes),
        field("tempo", &Document::tempo), field("version", &Document::version));
};

namespace {

// Reads the same text as `BM_ParseOurs`, but into typed records instead of a tree of values, so
// the two rows show what the target costs.
void BM_ReadRecordsOurs(benchmark::State& state) {
    const std::string& text = document_text();
    for (auto _ : state) {
        auto document = zj::read<Document>(text);
        if (!document) state.SkipWithError(document.error().message.c_str());
        benchmark::DoNotOptimize(document);
    }
    report(state, text.size());
}

// Writes in the pretty style, to be set beside `BM_WritePrettyOurs`, which writes from a tree of
// values. The records are read once, outside the timing.
void BM_WriteRecordsOurs(benchmark::State& state) {
    const Document document = *zj::read<Document>(document_text());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = zj::write_record(document, zj::Style::pretty);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    report(state, bytes);
}

}  // namespace

// Benchmarks run in the order in which they are registered, so without a filter this one is the
// first to ask for the document text and has it built.
BENCHMARK(BM_ReadRecordsOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRecordsOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePrettyOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePrettyNlohmann)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
