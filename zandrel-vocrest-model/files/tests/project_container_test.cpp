/*
 * Checks that projects saved as ZIP containers load back unchanged, that bad input gives a named
 * error, and that memory and files are treated with care on the way. make_document builds the
 * usual document, save_project turns it into bytes, and entry_names and entry_text look inside
 * those bytes. Cases for the loader build their own archives with container, or with
 * padded_archive when the text has to be huge. Limits on address space or file size are set in
 * child processes through EXPECT_EXIT, because they would otherwise stay in force for the tests
 * that follow.
 */
#include "zandrel_vocrest_model/project_container.h"

#include <bit>
#include <cmath>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "padded_archive.h"
#include "zandrel_vocrest_math/pool.h"

#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_model/detection_encoding.h"
#include "zandrel_vocrest_model/document_json.h"
#include "zandrel_vocrest_model/sidecar.h"
#include "zandrel_vocrest_model/zip_archive.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace zandrel_vocrest_model {
namespace {

using zip::ZipArchive;
using zip::ZipWriter;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Gives a note of 4410 samples whose centre follows its id, so id 2 has 6902 cents. The NaN inside
// the curve must survive saving, and it also means that two such notes cannot be compared with ==.
Note make_note(std::uint64_t id, std::int64_t start) {
    Note note;
    note.id = id;
    note.span = {start, start + 4410};
    note.analysed.centre_cents = 6900.0f + static_cast<float>(id);
    note.analysed.curve = {1.0f, std::numeric_limits<float>::quiet_NaN(), 3.0f};
    return note;
}

// Fills two frames, with two values in every per-frame list; a value added to one list needs a
// partner in the others.
Analysis make_analysis() {
    Analysis analysis;
    // The second value is a NaN with its lowest bit set, so a test on the bits can tell an exact
    // copy from some other NaN.
    analysis.frames.f0_hz = {220.0f, std::bit_cast<float>(0x7fc00001u)};
    analysis.frames.confidence = {1.0f, 0.0f};
    analysis.frames.rms = {0.5f, 0.25f};
    analysis.frames.flatness = {0.1f, 0.2f};
    analysis.frames.high_band_share = {0.0f, 0.0f};
    analysis.frames.flux = {0.0f, 1.0f};
    // Saving is expected to leave this list out. It is filled so that the round trip can show it
    // coming back empty.
    analysis.frames.band_flux = {9.0f, 9.0f};
    analysis.frames.hop = 256;
    analysis.frames.sample_rate = 48000;
    analysis.events = {{100, 0.5f}};
    analysis.tracker = "yin-viterbi-1";
    Beats beats;
    beats.beats = {0, 24000};
    // The beats are put in as a finished result, and the round trip expects to find them not
    // pending.
    analysis.beats = BeatsCell::ready(beats);
    return analysis;
}

// Two sources: the first analysed with three notes, the second with neither notes nor analysis.
Document make_document(std::uint32_t rules) {
    Document document = Document::make(48000);
    document.rules = rules;
    // Set whatever the rules are, so that a save under older rules has an origin to drop.
    document.tempo.stored_origin = TempoOrigin::user;
    Source first;
    // The ids 3 and 10 differ from the positions 0 and 1, so an entry named after a position
    // instead of an id would show.
    first.id = 3;
    first.name = "take";
    first.path = "/audio/take.wav";
    first.sha256 = std::string(64, 'a');
    first.sample_rate = 48000;
    first.channels = 1;
    first.length = 96000;
    // The notes cover samples 0 to 4410, 9000 to 13410 and 20000 to 24410, inside the 96000 of the
    // source and without overlap.
    first.notes = NoteList{make_note(1, 0), make_note(2, 9000), make_note(3, 20000)};
    first.analysis = share(make_analysis());
    Source second;
    second.id = 10;
    second.name = "empty";
    document.sources = {first, second};
    // Both counters stand one above the highest id in use: source 10 gives 11, note 3 gives 4.
    document.next_source_id = 11;
    document.next_note_id = 4;
    return document;
}

// Names come in the order the archive lists them, which the callers compare. If the bytes do not
// open, the failure is recorded and an empty list returned, so the caller's own comparison still
// runs.
std::vector<std::string> entry_names(const std::vector<std::uint8_t>& bytes) {
    auto archive = ZipArchive::open(bytes);
    EXPECT_TRUE(archive);
    return archive ? archive->names() : std::vector<std::string>{};
}

// The bytes must open as an archive. read_entry answers on two levels, whether reading worked and
// whether the entry exists; a failure on either is recorded under the entry's name and gives an
// empty string.
std::string entry_text(const std::vector<std::uint8_t>& bytes, std::string_view name) {
    auto archive = ZipArchive::open(bytes);
    auto entry = zip::read_entry(*archive, name);
    EXPECT_TRUE(entry && entry->has_value()) << name;
    return entry && *entry ? text_of(**entry) : std::string();
}

// A container written entry by entry, for the loader's cases.
std::vector<std::uint8_t> container(const std::vector<std::pair<std::string, std::string>>& entries) {
    ZipWriter writer;
    // Entries are added in the order of the list and their text is not looked at, so broken JSON
    // can be stored on purpose.
    for (const auto& [name, text] : entries) EXPECT_TRUE(writer.add(name, bytes_of(text)));
    return *writer.finish();
}

// Gives the whole document as text with the notes inline, unlike the project.json that
// save_project writes, whose sources carry none. It also writes values that the loader refuses,
// such as a bad sample rate.
std::string project_json(const Document& document) { return *write_document(document); }

// In a child process: the compute pool's threads started, then the address space held to what
// the process holds now and `room_mib` MiB more (exits with 2 when it cannot be).
void limit_address_space(rlim_t room_mib) {
    // Thread stacks take address space. Started here they count in the measured size; started
    // later they would use up the room meant for the load.
    zandrel_vocrest_math::pool::parallel_for(64, [](std::size_t) {});   // pool threads exist first
    std::size_t pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The first number in statm is the size of the whole address space in pages. Zero stands
        // for a failed read and leads to exit code 2 below.
        if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    // With pages of 4096 bytes, 25600 pages and a room of 32 give 100 MiB + 32 MiB = 132 MiB.
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (room_mib << 20);
    const rlimit limit{room, room};
    // The code 2 differs from the 0 and 1 the callers use for the outcome of the load. _Exit ends
    // the child at once, without running destructors.
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
}


// Fixes the layout of a saved container: project.json first, then for each source in turn its
// notes and, if it has an analysis, its detection entry.
TEST(ProjectContainerTest, EntriesFollowTheSources) {
    auto bytes = save_project(make_document(7));
    ASSERT_TRUE(bytes) << bytes.error().text();
    // Source 10 still gets a notes entry though it has no notes, but no detection entry because it
    // has no analysis.
    EXPECT_EQ(entry_names(*bytes),
              (std::vector<std::string>{"project.json", "notes/3.json", "detection/3.bin", "notes/10.json"}));
    const std::string empty_notes = entry_text(*bytes, "notes/10.json");
    // The exact text is compared, so a change of indentation or key order in the writer fails here
    // too.
    EXPECT_EQ(empty_notes, "{\n  \"source\": 10,\n  \"algorithm\": \"melodic\",\n  \"notes\": []\n}");
    // The document entry carries no notes; they live in their own entries.
    auto stored = read_document(entry_text(*bytes, "project.json"));
    ASSERT_TRUE(stored) << stored.error().text();
    EXPECT_TRUE(stored->sources[0].notes.empty());
    // Looks for the third note. The entry's own `"source": 3` cannot match, as the key is part of
    // the search text.
    EXPECT_NE(entry_text(*bytes, "notes/3.json").find("\"id\": 3"), std::string::npos);

    Document bare = Document::make(44100);
    auto only = save_project(bare);
    ASSERT_TRUE(only);
    EXPECT_EQ(entry_names(*only), std::vector<std::string>{"project.json"});
}

// Saving derives the schema from the rules: 6 gives schema 1 and drops the tempo origin, while 7
// and 9 give schema 2 and keep it. The rows 6 and 7 stand on the two sides of the change.
TEST(ProjectContainerTest, SchemaVersionAndTempoOriginFollowTheRules) {
    struct Case { std::uint32_t rules; std::uint32_t schema; bool keeps_origin; };
    for (const Case row : {Case{6, 1, false}, Case{7, 2, true}, Case{9, 2, true}}) {
        SCOPED_TRACE(row.rules);
        Document document = make_document(row.rules);
        document.schema_version = 5;   // whatever the document held
        auto bytes = save_project(document);
        ASSERT_TRUE(bytes) << bytes.error().text();
        auto stored = read_document(entry_text(*bytes, "project.json"));
        ASSERT_TRUE(stored) << stored.error().text();
        EXPECT_EQ(stored->schema_version, row.schema);
        EXPECT_EQ(stored->tempo.stored_origin.has_value(), row.keeps_origin);
        EXPECT_EQ(document.schema_version, 5u);   // saving changes nothing in the document
    }
}

// Checks the analysis field by field first, then the notes through their text, and last the
// remaining fields with ==, since NaN values rule out one comparison of everything.
TEST(ProjectContainerTest, RoundTripGivesBackTheDocument) {
    const Document original = make_document(7);
    auto bytes = save_project(original);
    ASSERT_TRUE(bytes) << bytes.error().text();
    auto loaded = load_project(*bytes);
    ASSERT_TRUE(loaded) << loaded.error().text();

    ASSERT_EQ(loaded->sources.size(), 2u);
    ASSERT_NE(loaded->sources[0].analysis, nullptr);
    EXPECT_EQ(loaded->sources[1].analysis, nullptr);
    const Analysis& analysis = *loaded->sources[0].analysis;
    // Compared as bits because a NaN is unequal even to itself.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(analysis.frames.f0_hz[1]), 0x7fc00001u);
    EXPECT_TRUE(analysis.frames.band_flux.empty());
    EXPECT_FALSE(analysis.beats.is_pending());
    EXPECT_EQ(analysis.beats.peek()->beats, (std::vector<std::int64_t>{0, 24000}));
    EXPECT_EQ(analysis.events, original.sources[0].analysis->events);

    // Everything else is equal. The notes' curves hold NaN, which never compares equal, so the
    // documents are compared through their full text, notes included.
    EXPECT_EQ(project_json(*loaded), project_json(original));
    EXPECT_TRUE(std::isnan(loaded->sources[0].notes[0].analysed.curve[1]));
    // Works on copies from which the parts already checked are taken out, so that == can judge
    // what remains.
    Document comparable = *loaded;
    for (Source& source : comparable.sources) source.notes = NoteList{};
    Document expected = original;
    for (std::size_t i = 0; i < expected.sources.size(); ++i) {
        expected.sources[i].notes = NoteList{};
        // Both documents get the same analysis, which keeps its NaN pitch out of the comparison.
        // Indexing by the expected sources relies on the count of two asserted at the start.
        comparable.sources[i].analysis = expected.sources[i].analysis;
    }
    EXPECT_EQ(comparable, expected);
}

TEST(ProjectContainerTest, StoredValuesOutsideTheirRangesAreHeldAndNamedWhenRead) {
    // Hand-edited values far outside what the commands give: each is held to its range on
    // reading and named; values inside (the notes and tracks left alone) are kept as stored.
    constexpr float huge = 3.4e38f;
    // One row spoils a single value in the document, names the message expected for it, or null
    // for none, and reads the same value back from the loaded document.
    struct Case {
        const char* name;
        void (*spoil)(Document&);
        const char* held;
        float (*read)(const Document&);
        float expected;
    };
    // In the first row 3.4e38 is saved as it stands, comes back as 24, and the message gives the
    // path, the bound and then the stored value. Signs matter: a negative value is held to the
    // lower bound, so -3.4e38 becomes -2400 for a formant and 0 for the magnitudes.
    const Case cases[] = {
        {"note gain", [](Document& d) { d.sources[0].notes.mut(1).edits.gain_db = huge; },
         "`sources[0].notes[1].edits.gain_db` held to 24: 3.4e38",
         [](const Document& d) { return d.sources[0].notes[1].edits.gain_db; }, 24.0f},
        {"note formant", [](Document& d) { d.sources[0].notes.mut(0).edits.formant_cents = -huge; },
         "`sources[0].notes[0].edits.formant_cents` held to -2400: -3.4e38",
         [](const Document& d) { return d.sources[0].notes[0].edits.formant_cents; }, -2400.0f},
        {"fade inside an optional", [](Document& d) { d.sources[0].notes.mut(2).edits.fade_in = Fade{huge, 0.0f}; },
         "`sources[0].notes[2].edits.fade_in.length` held to 1: 3.4e38",
         [](const Document& d) { return d.sources[0].notes[2].edits.fade_in->length; }, 1.0f},
        {"above bar", [](Document& d) { d.sources[0].sound.above_db = huge; },
         "`sources[0].sound.above_db` held to 24: 3.4e38",
         [](const Document& d) { return d.sources[0].sound.above_db; }, 24.0f},
        {"one EQ band", [](Document& d) { d.sources[1].sound.eq_db[3] = huge; },
         "`sources[1].sound.eq_db[3]` held to 24: 3.4e38",
         [](const Document& d) { return d.sources[1].sound.eq_db[3]; }, 24.0f},
        {"a macro", [](Document& d) { d.sources[0].sound.macros.comb_pct = huge; },
         "`sources[0].sound.macros.comb_pct` held to 100: 3.4e38",
         [](const Document& d) { return d.sources[0].sound.macros.comb_pct; }, 100.0f},
        {"magnitudes", [](Document& d) { d.sources[0].sound.magnitudes_pct = -huge; },
         "`sources[0].sound.magnitudes_pct` held to 0: -3.4e38",
         [](const Document& d) { return d.sources[0].sound.magnitudes_pct; }, 0.0f},
        {"amplitude envelope", [](Document& d) { d.sources[0].sound.amplitude_env.start_level_pct = huge; },
         "`sources[0].sound.amplitude_env.start_level_pct` held to 100: 3.4e38",
         [](const Document& d) { return d.sources[0].sound.amplitude_env.start_level_pct; }, 100.0f},
        {"track gain", [](Document& d) { d.tracks.mut(1).gain_db = huge; }, "`tracks[1].gain_db` held to 24: 3.4e38",
         [](const Document& d) { return d.tracks[1].gain_db; }, 24.0f},
        {"track formant", [](Document& d) { d.tracks.mut(0).formant_cents = huge; },
         "`tracks[0].formant_cents` held to 2400: 3.4e38", [](const Document& d) { return d.tracks[0].formant_cents; },
         2400.0f},
        {"a stretch handle", [](Document& d) { d.scale.stretch_curve = {{6000.0, 500.0}}; },
         "`scale.stretch_curve[0].stretch_cents` held to 100: 500",
         [](const Document& d) { return static_cast<float>(d.scale.stretch_curve[0].stretch_cents); }, 100.0f},
        {"a chord root", [](Document& d) { d.chords = {ChordSpan{0.0, 4.0, Chord{200, ChordQuality::major, {}}, {}}}; },
         "`chords[0].chord.root` held to 127: 200",
         [](const Document& d) { return static_cast<float>(d.chords[0].chord.root); }, 127.0f},
        {"a sibilant range",
         [](Document& d) {
             d.sources[0].notes.mut(0).edits.assignment.sibilant_ranges =
                 std::vector<SampleSpan>{{0, std::int64_t{1} << 40}};
         },
         "`sources[0].notes[0].edits.assignment.sibilant_ranges[0].end` held to 2147483648: 1099511627776",
         [](const Document& d) {
             return static_cast<float>((*d.sources[0].notes[0].edits.assignment.sibilant_ranges)[0].end);
         },
         2147483648.0f},
        {"a note's span", [](Document& d) { d.sources[0].notes.mut(2).span.end = std::int64_t{1} << 61; },
         "`sources[0].notes[2].span.end` held to 2147483648: 2305843009213693952",
         [](const Document& d) { return static_cast<float>(d.sources[0].notes[2].span.end); }, 2147483648.0f},
        // At the bound itself nothing is held.
        {"at the bound", [](Document& d) { d.sources[0].notes.mut(1).edits.gain_db = 24.0f; }, nullptr,
         [](const Document& d) { return d.sources[0].notes[1].edits.gain_db; }, 24.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document = make_document(7);
        // Two tracks are added because the rows address tracks 0 and 1. The gain of -3 lies in
        // range and must come back untouched in every row.
        document.tracks.push_back(Track{});
        document.tracks.push_back(Track{});
        document.tracks.mut(0).gain_db = -3.0f;
        c.spoil(document);
        auto bytes = save_project(document);
        ASSERT_TRUE(bytes) << bytes.error().text();
        std::vector<std::string> held;
        auto loaded = load_project(*bytes, &held);
        ASSERT_TRUE(loaded) << loaded.error().text();
        // The whole list is compared, so a second message about a value that was in range fails as
        // well.
        EXPECT_EQ(held, c.held ? std::vector<std::string>{c.held} : std::vector<std::string>{});
        EXPECT_EQ(c.read(*loaded), c.expected);
        EXPECT_EQ(loaded->tracks[0].gain_db, -3.0f);
        // No row spoils the gain of note 0; the gain rows work on note 1. It shows that holding
        // one note's value leaves its neighbour alone.
        EXPECT_EQ(loaded->sources[0].notes[0].edits.gain_db, 0.0f);
    }
}

// The rules outrank the stored schema version: rules 6 with a stored 2 load as schema 1. A stored
// 3 is refused all the same, although the rules alone would have settled it to 1.
TEST(ProjectContainerTest, LoadingSettlesTheSchemaVersion) {
    Document document = make_document(6);
    document.sources.clear();
    document.schema_version = 2;
    auto six = load_project(container({{"project.json", project_json(document)}}));
    ASSERT_TRUE(six) << six.error().text();
    EXPECT_EQ(six->schema_version, 1u);

    document.schema_version = 3;
    auto three = load_project(container({{"project.json", project_json(document)}}));
    ASSERT_FALSE(three);
    EXPECT_EQ(three.error().kind, FormatError::Kind::unsupported_schema_version);
    EXPECT_EQ(three.error().text(), "unsupported schema version 3");
}

// A notes entry replaces the inline notes of the source whose id is in its name. Without such an
// entry the inline notes stay.
TEST(ProjectContainerTest, NotesEntriesAreOptionalAndKeyedByTheirName) {
    Document document = make_document(7);
    document.sources[0].analysis.reset();
    const std::string project = project_json(document);   // notes inline, as an older writer left them

    auto without = load_project(container({{"project.json", project}}));
    ASSERT_TRUE(without) << without.error().text();
    EXPECT_EQ(without->sources[0].notes.size(), 3u);

    // The entry's "source" is read but not compared; extra and differently cased entries are ignored.
    const std::string other_id = R"({"source": 99, "algorithm": "universal", "notes": []})";
    // The text `junk` would fail to parse, so a successful load shows that Notes/10.json was not
    // taken for notes/10.json.
    auto replaced = load_project(container(
        {{"project.json", project}, {"notes/3.json", other_id}, {"Notes/10.json", "junk"}, {"readme.txt", "x"}}));
    ASSERT_TRUE(replaced) << replaced.error().text();
    EXPECT_TRUE(replaced->sources[0].notes.empty());

    // The same three fields may come as an array, matched by position: source, algorithm, notes.
    auto array_form = load_project(container({{"project.json", project}, {"notes/3.json", R"([3, "melodic", []])"}}));
    ASSERT_TRUE(array_form) << array_form.error().text();
    EXPECT_TRUE(array_form->sources[0].notes.empty());
}

// Pairs each kind of damage with the error kind and a part of its text, so that the message as
// well as the refusal is kept.
TEST(ProjectContainerTest, LoadErrorsNameTheirCause) {
    Document document = make_document(7);
    document.sources[0].analysis.reset();
    const std::string project = project_json(document);
    // A 32-bit float beyond its width in a notes entry: the error names the entry.
    std::string overflowing = entry_text(*save_project(document), "notes/3.json");
    const std::string key = "\"gain_db\":";
    const std::size_t value = overflowing.find(key);
    ASSERT_NE(value, std::string::npos) << overflowing;
    const std::size_t from = value + key.size();
    // Replaces what lies between the colon and the next comma or brace, for the first gain in the
    // text. 1e39 is a valid number in JSON and in a double, but beyond the 3.4e38 a float can
    // hold.
    overflowing.replace(from, overflowing.find_first_of(",}", from) - from, "1e39");
    struct Case { const char* name; std::vector<std::uint8_t> bytes; FormatError::Kind kind; std::string contains; };
    const Case cases[] = {
        {"not an archive", bytes_of("plain text, not a zip archive"), FormatError::Kind::zip, "zip: "},
        {"no project.json", container({{"notes/3.json", "[]"}}), FormatError::Kind::malformed, "malformed: no project.json"},
        {"project.json not json", container({{"project.json", "{"}}), FormatError::Kind::json, "json: "},
        {"trailing text", container({{"project.json", project + " x"}}), FormatError::Kind::json, "trailing characters"},
        {"notes entry of another kind", container({{"project.json", project}, {"notes/3.json", "7"}}),
         FormatError::Kind::json, "struct NotesFile"},
        {"notes entry without notes", container({{"project.json", project}, {"notes/3.json", R"({"source":3,"algorithm":"melodic"})"}}),
         FormatError::Kind::json, "missing field `notes`"},
        {"notes key twice",
         container({{"project.json", project}, {"notes/3.json", R"({"source":3,"algorithm":"melodic","notes":[],"notes":[]})"}}),
         FormatError::Kind::json, "duplicate field `notes`"},
        {"f32 overflow", container({{"project.json", project}, {"notes/3.json", overflowing}}), FormatError::Kind::json,
         "json: notes/3.json: "},
        {"project.json names itself", container({{"project.json", "{"}}), FormatError::Kind::json, "json: project.json: "},
        {"damaged detection entry", container({{"project.json", project}, {"detection/3.bin", "MVDEX\1\1\1"}}),
         FormatError::Kind::malformed, "malformed: bad detection magic"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto loaded = load_project(row.bytes);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind, row.kind) << loaded.error().text();
        EXPECT_NE(loaded.error().text().find(row.contains), std::string::npos) << loaded.error().text();
    }
}

// The writer refuses every rate the loader refuses, so a project that saves always opens.
TEST(ProjectContainerTest, RatesOutsideTheSupportedOnesNeitherSaveNorOpen) {
    // These values lie outside the supported range, 3999 and 768001 by just one; the loop further
    // down takes 4000 and 768000, the ends that are still accepted.
    for (const std::uint32_t rate : {0u, 1u, 3999u, 768001u}) {
        SCOPED_TRACE(rate);
        Document document = Document::make(48000);
        // The rate is set after the document is made, so that nothing else in it is out of order.
        document.sample_rate = rate;
        const std::string expected = "malformed: bad sample rate " + std::to_string(rate);
        auto saved = save_project(document);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().text(), expected);
        // save_project refuses this document, so the container is put together by hand to let the
        // loader meet the bad rate.
        auto loaded = load_project(container({{"project.json", project_json(document)}}));
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().text(), expected);
    }
    for (const std::uint32_t rate : {4000u, 768000u}) {
        auto saved = save_project(Document::make(rate));
        ASSERT_TRUE(saved) << saved.error().text();
        auto loaded = load_project(*saved);
        ASSERT_TRUE(loaded) << loaded.error().text();
        EXPECT_EQ(loaded->sample_rate, rate);
    }
}

// Entries whose text is mostly white space. The two notes entries do not fit one batch of
// inflated text together, so they are parsed one after the other; errors keep source order.
TEST(ProjectContainerTest, LargeEntriesLoadOneBatchAtATime) {
    Document document = make_document(7);
    document.sources[0].analysis.reset();
    const auto saved = *save_project(document);
    constexpr std::uint64_t big = std::uint64_t{40} << 20;
    // Takes off the last brace and gives it back as the suffix, which puts the 40 MiB of spaces
    // just inside the object. The text stays valid JSON with the same notes.
    auto padded_notes = [&](const char* name) {
        std::string text = entry_text(saved, name);
        text.resize(text.rfind('}'));
        return padded_archive::PaddedEntry{name, text, big, "}"};
    };
    const padded_archive::PaddedEntry project{"project.json", entry_text(saved, "project.json"), 0, ""};
    const padded_archive::PaddedEntry both[] = {project, padded_notes("notes/3.json"), padded_notes("notes/10.json")};
    auto loaded = load_project(padded_archive::padded_archive(both));
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->sources[0].notes.size(), 3u);

    struct Case { const char* name; std::vector<padded_archive::PaddedEntry> entries; std::string starts; };
    // In the last row both notes entries are broken and the second is tiny, yet the error must
    // name the first. In the row before it the large first entry is sound, so the error has to
    // come from the second.
    const Case cases[] = {
        {"project.json of spaces only", {{"project.json", "", big, ""}}, "json: project.json: EOF while parsing a value at line 1"},
        {"second notes entry broken", {project, padded_notes("notes/3.json"), {"notes/10.json", "{", big, ""}},
         "json: notes/10.json: EOF while parsing an object at line 1"},
        {"first notes entry broken", {project, {"notes/3.json", "[", big, ""}, {"notes/10.json", "{", 0, ""}},
         "json: notes/3.json: EOF while parsing a list at line 1"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto failed = load_project(padded_archive::padded_archive(row.entries));
        ASSERT_FALSE(failed);
        // The prefix is compared and the rest left open, since the message goes on after the line
        // number.
        EXPECT_EQ(failed.error().text().substr(0, row.starts.size()), row.starts);
    }
}

// Opening takes memory for the data it holds, not for the text: under an address-space limit
// of 128 MiB above what the process holds, a project.json and a notes entry of 256 MiB of white
// space each are read as they inflate and fail with the reader's text, a notes entry of 48 MiB
// (a long take's) opens within 32 MiB, and a detection block of 48 MiB within 72 MiB (its
// frames, not its bytes beside them), or within 32 MiB keeping only its pitch and level. A 256 MiB string is data, and running out of
// memory for it is an error value, never an exception that ends the process (a plug-in host
// would end with it). In child processes.
TEST(ProjectContainerTest, OpeningHoldsTheDataNotTheTextAndRunningOutOfMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#endif
    // In this style the child starts the test program anew and runs this test up to the
    // EXPECT_EXIT, rather than carrying on from a fork of a process that already has pool threads.
    // The code above that line therefore runs in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr std::uint64_t huge = std::uint64_t{1} << 28;
    const auto saved = *save_project(make_document(7));
    const std::string project_text = entry_text(saved, "project.json");
    std::string notes_head = entry_text(saved, "notes/3.json");
    // Without its closing brace the object is still open, so a row decides by its suffix how the
    // text ends: `}` makes it valid, and `]` makes it fail after the last space.
    notes_head.resize(notes_head.rfind('}'));
    // A detection block of 2^21 frames (48 MiB of frame arrays, spaces as their bytes).
    constexpr std::uint32_t long_take_frames = std::uint32_t{1} << 21;
    std::string detection_head;
    {
        Analysis empty = make_analysis();
        // With no frames the encoded block ends in its frame count, so the count can be exchanged
        // and frame bytes added behind it.
        empty.frames = Frames{};
        const auto head = *encode_detection(empty);
        detection_head.assign(head.begin(), head.end() - 4);
        // The count goes in low byte first: 2097152 is 0x200000, stored as 00 00 20 00. The
        // padding must then supply exactly 24 bytes for each frame counted.
        for (int i = 0; i < 4; ++i) detection_head.push_back(static_cast<char>(long_take_frames >> (8 * i)));
    }
    // A row with an expected text must fail with a message that begins so; one without must open.
    // A `frames` of 0 leaves the analysis unchecked.
    struct Case {
        const char* name;
        std::vector<padded_archive::PaddedEntry> entries;
        std::string expected;   // empty: the project opens with its three notes
        rlim_t room_mib = 128;
        std::uint32_t frames = 0;   // the frames the opened project's first source holds
        KeptFrames kept = KeptFrames::all;
    };
    // The rows that open have less room than a copy of the inflated text beside the result would
    // need. The last row reads the block of the one before it in 32 MiB, and must still report
    // 2097152 frames although it keeps just part of their values.
    const Case cases[] = {
        {"project.json of spaces", {{"project.json", "", huge, ""}}, "json: project.json: EOF while parsing a value at line 1 column " + std::to_string(huge)},
        {"notes entry of spaces",
         {{"project.json", project_text, 0, ""}, {"notes/3.json", notes_head, huge, "]"}},
         "json: notes/3.json: expected `,` or `}` at line "},
        {"string of 256 MiB", {{"project.json", "{\"padding\": \"", huge, "\"}"}}, "io: out of memory while loading the project"},
        {"notes entry of 48 MiB", {{"project.json", project_text, 0, ""}, {"notes/3.json", notes_head, std::uint64_t{48} << 20, "}"}},
         "", 32},
        {"detection entry of 48 MiB",
         {{"project.json", project_text, 0, ""}, {"notes/3.json", entry_text(saved, "notes/3.json"), 0, ""},
          {"detection/3.bin", detection_head, std::uint64_t{24} * long_take_frames, ""}},
         "", 72, long_take_frames},
        {"its pitch and level only",
         {{"project.json", project_text, 0, ""}, {"notes/3.json", entry_text(saved, "notes/3.json"), 0, ""},
          {"detection/3.bin", detection_head, std::uint64_t{24} * long_take_frames, ""}},
         "", 32, long_take_frames, KeptFrames::pitch_and_level},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto load_limited = [&] {
            // Made in the child only: the archive is a few hundred kilobytes.
            const auto bytes = padded_archive::padded_archive(row.entries);
            // The limit comes after the archive is built, so the archive and the memory used to
            // build it are not charged to the load.
            limit_address_space(row.room_mib);
            const auto loaded = load_project(bytes, nullptr, row.kept);
            if (row.expected.empty())
                std::_Exit(loaded && loaded->sources[0].notes.size() == 3 &&
                                   (row.frames == 0 || (loaded->sources[0].analysis &&
                                                        loaded->sources[0].analysis->frames.size() == row.frames))
                               ? 0
                               : 1);
            // Codes 0 and 1 tell a right outcome from a wrong one, and an exception that escaped
            // the load would end the child with neither. The limit helper adds 2 for a limit that
            // could not be set.
            std::_Exit(!loaded && loaded.error().text().substr(0, row.expected.size()) == row.expected ? 0 : 1);
        };
        EXPECT_EXIT(load_limited(), ::testing::ExitedWithCode(0), "");
    }
}

TEST(ProjectContainerTest, TruncatedContainersFailCleanly) {
    auto bytes = save_project(make_document(7));
    ASSERT_TRUE(bytes);
    // Tries about forty lengths, from the empty container to just short of the full one. The step
    // is at least 1, without which a very small container would loop for ever.
    for (std::size_t cut = 0; cut < bytes->size(); cut += std::max<std::size_t>(1, bytes->size() / 40)) {
        SCOPED_TRACE(cut);
        const std::vector<std::uint8_t> part(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(load_project(part));
    }
    // One flipped byte inside the compressed data fails as well, never with a crash.
    for (std::size_t at = 40; at < bytes->size(); at += 97) {
        // A fresh copy for each position, so the damage does not add up.
        auto damaged = *bytes;
        damaged[at] ^= 0x5A;
        // The result is dropped and not asserted. What this loop demands is that the load returns,
        // whichever byte was changed.
        auto loaded = load_project(damaged);
        (void)loaded;
    }
}

// Parsing and writing run on pool threads, whose flush-to-zero mode must not touch the values:
// a denormal event strength or curve value comes back with its exact bits, also when the
// caller itself computes with flush-to-zero.
TEST(ProjectContainerTest, ProjectAndSidecarBytesDoNotDependOnTheThreadCount) {
    // The entries are made side by side; each must land in its own source's place whatever
    // the pool, the largest ones long enough to be deflated in pieces too.
    Document document = make_document(7);
    Source third = document.sources[0];
    third.id = 12;
    std::vector<Note> many;
    // 4000 notes make this entry far larger than that of the first source, so side by side the two
    // are unlikely to finish in the order they were started.
    for (std::uint64_t id = 1; id <= 4000; ++id) many.push_back(make_note(id, static_cast<std::int64_t>(id) * 5000));
    third.notes = NoteList{many};
    Analysis analysis = make_analysis();
    // A pitch of 110 in place of 220 marks this analysis, so a mix-up between the first and the
    // third source shows when the values are read below.
    analysis.frames.f0_hz = {110.0f, 0.0f};
    third.analysis = share(analysis);
    document.sources.push_back(third);
    std::vector<std::vector<std::uint8_t>> projects, sidecars;
    for (const std::size_t threads : {1u, 8u}) {
        ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(threads));
        auto project = save_project(document);
        auto sidecar = save_sidecar(document.sources[2]);
        ASSERT_TRUE(project && sidecar);
        projects.push_back(std::move(*project));
        sidecars.push_back(std::move(*sidecar));
    }
    // The thread setting outlives the loop, so it is replaced before the comparisons, where a
    // failed assertion would leave the test early.
    ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(0));
    EXPECT_EQ(projects[0], projects[1]);
    EXPECT_EQ(sidecars[0], sidecars[1]);
    auto loaded = load_project(projects[0]);
    ASSERT_TRUE(loaded) << loaded.error().text();
    ASSERT_EQ(loaded->sources.size(), 3u);
    // The counts of 4000 and 3 tell the two sources apart, and the missing analysis between them
    // shows that no result slipped into the wrong place.
    EXPECT_EQ(loaded->sources[2].notes.view().size(), many.size());
    EXPECT_EQ(loaded->sources[0].notes.view().size(), 3u);
    ASSERT_TRUE(loaded->sources[0].analysis && loaded->sources[2].analysis);
    EXPECT_EQ(loaded->sources[0].analysis->frames.f0_hz[0], 220.0f);
    EXPECT_EQ(loaded->sources[2].analysis->frames.f0_hz[0], 110.0f);
    EXPECT_FALSE(loaded->sources[1].analysis);
}

TEST(ProjectContainerTest, DenormalValuesSurviveTheRoundTrip) {
    // The exponent bits are zero, which makes this a denormal: 0x123 is 291, so the value is 291
    // times 2 to the power -149, about 4.1e-43. Flushing would turn it into 0.
    const float tiny = std::bit_cast<float>(0x00000123u);
    Document document = make_document(7);
    Analysis analysis = make_analysis();
    // The strength is stored in the detection entry and the curve value in the notes entry, so
    // both the binary and the text path are covered.
    analysis.events = {{100, tiny}};
    document.sources[0].analysis = share(analysis);
    Note note = make_note(1, 0);
    note.analysed.curve = {tiny, 1.0f};
    document.sources[0].notes = NoteList{note};
    for (const bool caller_flushes : {false, true}) {
        SCOPED_TRACE(caller_flushes);
        // Declared inside the loop, so the guard ends with its round and the mode does not leak
        // into later tests.
        std::optional<zandrel_vocrest_math::denormal::DenormalGuard> guard;
        if (caller_flushes) guard.emplace();
        auto bytes = save_project(document);
        ASSERT_TRUE(bytes) << bytes.error().text();
        auto loaded = load_project(*bytes);
        ASSERT_TRUE(loaded) << loaded.error().text();
        // Compared as bits, because float arithmetic under the guard may take a denormal for zero.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(loaded->sources[0].analysis->events[0].strength), 0x123u);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(loaded->sources[0].notes.view()[0].analysed.curve[0]), 0x123u);
    }
}

// The files are written in pieces as the archive is laid out: the same bytes as the saves that
// return them, and on any failure (a note that does not serialise, a write that stops midway)
// the file that was there stays as it was, with no temporary file left beside it.
// A project read from its file gives what its bytes give, fails as they do, and never holds the
// file whole: one with 48 MiB of content no deflate shrinks (an entry the loader does not read)
// opens under an address-space limit of 32 MiB above what the process holds. In a child.
TEST(ProjectContainerTest, ProjectFilesAreReadAsTheirEntriesAre) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#endif
    namespace fs = std::filesystem;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const zandrel_vocrest_testing::TempFolder scratch("project-file-read");
    const fs::path small = scratch.path / "small.zandrel-vocrest";
    const fs::path large = scratch.path / "large.zandrel-vocrest";
    const Document document = make_document(7);
    ASSERT_TRUE(save_project_file(document, small));
    {
        ZipWriter writer;
        const auto saved = *save_project(document);
        // The order differs from what save_project writes, with the detection entry last; the
        // loader has to find entries by name.
        for (const std::string name : {"project.json", "notes/3.json", "notes/10.json", "detection/3.bin"}) {
            const std::string text = entry_text(saved, name);
            ASSERT_TRUE(writer.add(name, bytes_of(text)));
        }
        std::vector<std::uint8_t> noise(std::size_t{48} << 20);
        // A fixed seed gives the same noise on every run.
        std::uint64_t state = 0x9e3779b97f4a7c15u;
        for (auto& byte : noise) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            // The top byte is taken because the low bits of such a generator repeat quickly; the
            // lowest one merely alternates, and deflate could use that.
            byte = static_cast<std::uint8_t>(state >> 56);
        }
        ASSERT_TRUE(writer.add("extra.bin", std::move(noise)));
        ASSERT_TRUE(zip::write_archive_file(std::move(writer), large));
    }
    // Proves that the noise did not shrink. With a smaller file the 32 MiB limit below would say
    // nothing about how the file is read.
    ASSERT_GT(fs::file_size(large), std::uintmax_t{48} << 20);

    auto from_file = load_project_file(small);
    auto from_bytes = load_project(*save_project(document));
    ASSERT_TRUE(from_file) << from_file.error().text();
    ASSERT_TRUE(from_bytes);
    // Compared as text because the notes' curves hold NaN.
    EXPECT_EQ(*write_document(*from_file), *write_document(*from_bytes));
    EXPECT_EQ(from_file->sources[0].notes.size(), 3u);
    EXPECT_TRUE(from_file->sources[0].analysis);
    const auto missing = load_project_file(scratch.path / "none.zandrel-vocrest");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, FormatError::Kind::io);
    {
        std::FILE* file = std::fopen((scratch.path / "short").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // Two bytes that start like a ZIP signature but are too short for an archive. The file can
        // be read, so the error must be of the zip kind and not io, as it is for the missing file.
        std::fputs("PK", file);
        std::fclose(file);
    }
    const auto not_zip = load_project_file(scratch.path / "short");
    ASSERT_FALSE(not_zip);
    EXPECT_EQ(not_zip.error().kind, FormatError::Kind::zip);

    auto load_limited = [&] {
        // 32 MiB is less than the 48 MiB of noise, so a loader that held the file whole, or read
        // the extra entry, would run out.
        limit_address_space(32);
        const auto loaded = load_project_file(large);
        std::_Exit(loaded && loaded->sources[0].notes.size() == 3 ? 0 : 1);
    };
    EXPECT_EXIT(load_limited(), ::testing::ExitedWithCode(0), "");
}

TEST(ProjectContainerTest, SavedFilesHoldTheSavedBytesAndFailuresLeaveNone) {
    namespace fs = std::filesystem;
    const zandrel_vocrest_testing::TempFolder scratch("project-files");
    const fs::path folder = scratch.path;
    // Gives an empty list when the file cannot be opened, which can never equal the saved bytes,
    // so a missing file fails the comparison.
    auto read_file = [](const fs::path& path) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        std::vector<std::uint8_t> bytes;
        if (file == nullptr) return bytes;
        for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
        std::fclose(file);
        return bytes;
    };
    // Counts everything in the folder, so a temporary file left behind raises the number.
    auto files_in = [&] { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})); };

    // Long enough for many deflate pieces in both large entries.
    Document document = make_document(7);
    std::vector<Note> many;
    for (std::uint64_t id = 1; id <= 6000; ++id) {
        Note note = make_note(id, static_cast<std::int64_t>(id) * 5000);
        // Replaces the curve that holds a NaN with 200 equal values taken from the id: id 18
        // leaves 1 and gives 0.25. The length is what matters, as it makes the entry large.
        note.analysed.curve.assign(200, 0.25f * static_cast<float>(id % 17));
        many.push_back(note);
    }
    document.sources[0].notes = NoteList{many};
    Analysis analysis = make_analysis();
    for (std::vector<float>* list : {&analysis.frames.f0_hz, &analysis.frames.confidence, &analysis.frames.rms,
                                     &analysis.frames.flatness, &analysis.frames.high_band_share, &analysis.frames.flux})
        for (std::size_t i = 0; i < 300'000; ++i) list->push_back(static_cast<float>(i % 1000));
    document.sources[0].analysis = share(analysis);
    const Source& source = document.sources[0];

    const fs::path project = folder / "take.zandrel-vocrest";
    const fs::path sidecar = folder / "take.wav.zandrel-vocrest-analysis";
    const auto project_bytes = save_project(document);
    const auto sidecar_bytes = save_sidecar(source);
    ASSERT_TRUE(project_bytes && sidecar_bytes);
    auto written_project = save_project_file(document, project);
    auto written_sidecar = save_sidecar_file(source, sidecar);
    ASSERT_TRUE(written_project && written_sidecar);
    // A file save returns the number of bytes written, which must equal the size of the save made
    // in memory.
    EXPECT_EQ(*written_project, project_bytes->size());
    EXPECT_EQ(*written_sidecar, sidecar_bytes->size());
    EXPECT_TRUE(read_file(project) == *project_bytes);
    EXPECT_TRUE(read_file(sidecar) == *sidecar_bytes);
    // The two files and nothing else; the counts after the failures below are held against this
    // same number.
    ASSERT_EQ(files_in(), 2u);

    // A note that does not serialise, far into the list: the error of the save that returns
    // bytes, and neither file touched.
    Document refusing = document;
    std::vector<Note> refused = many;
    // JSON has no infinity, so the writer must refuse. Index 5000 of 6000 lies well into the list,
    // and the error names that index, not the note's id of 5001.
    refused[5000].edits.fade_in = Fade{std::numeric_limits<float>::infinity(), 0.0f};
    refusing.sources[0].notes = NoteList{refused};
    const auto expected = save_project(refusing);
    ASSERT_FALSE(expected);
    EXPECT_EQ(expected.error().text(), "json: non-finite number in notes[5000].edits.fade_in.length");
    const auto failed_project = save_project_file(refusing, project);
    const auto failed_sidecar = save_sidecar_file(refusing.sources[0], sidecar);
    ASSERT_FALSE(failed_project);
    ASSERT_FALSE(failed_sidecar);
    // The message of the file save is the full text of the error from the save in memory, with no
    // path added.
    EXPECT_EQ(failed_project.error().message, expected.error().text());
    EXPECT_EQ(failed_sidecar.error().message, save_sidecar(refusing.sources[0]).error().text());
    EXPECT_TRUE(read_file(project) == *project_bytes);
    EXPECT_TRUE(read_file(sidecar) == *sidecar_bytes);
    EXPECT_EQ(files_in(), 2u);

    // A write that fails midway (past the file-size limit, after the first pieces went out).
    auto write_limited = [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // 64 KiB is far below the size of either file, so some pieces are written before a write
        // is refused.
        const rlimit limit{65536, 65536};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
        const auto written = save_project_file(document, folder / "new");
        // The codes 2 to 5 tell which step went wrong: setting the limit, the new file, the
        // replaced file or the state of the folder.
        if (written || written.error().message != (folder / "new").string() + ": File too large") std::_Exit(3);
        // The first save had no file at its path, while this one aims at a file that exists and
        // must keep its old content.
        const auto replaced = save_sidecar_file(source, sidecar);
        if (replaced || replaced.error().message != sidecar.string() + ": File too large") std::_Exit(4);
        // The count of 2 also shows that the file `new` was not left behind half written.
        std::_Exit(files_in() == 2u && read_file(sidecar) == *sidecar_bytes ? 0 : 5);
    };
    EXPECT_EXIT(write_limited(), ::testing::ExitedWithCode(0), "");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace zandrel_vocrest_model
