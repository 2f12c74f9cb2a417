/*
 * Runs source.import on WAV files written into a temporary folder and checks the returned value,
 * the document and the undo stack together. The tests follow the import in stages: taking or
 * converting the sample rate, placing the clip on a track, detecting notes, and optionally
 * deriving a tempo. Sessions are built inside the tests, so a remembered algorithm or setting does
 * not carry from one test to the next. Failing commands come back from run as a string starting
 * with "error: ", which is why successful results are first checked to be objects. The last test
 * limits its own process's memory and so does its work in a child process.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <tuple>

#include "source_fixtures.h"
#include "zandrel_vocrest_model/sha256.h"
#include "zandrel_vocrest_testing/wav_file.h"

namespace {

using namespace source_fixtures;
using zandrel_vocrest_model::Algorithm;

class ImportTest : public AudioFolder {};

TEST_F(ImportTest, FirstFileSetsTheDocumentRateAndLaterFilesAreConverted) {
    // The session starts at 48000 Hz so that taking over the file's 44100 Hz shows as a change.
    Session session = Session::make(48000);
    const std::string first = sung_wav("take one.wav", 44100);
    const Value result = run(session, "source.import", Value::object({{"path", first}}));
    ASSERT_TRUE(result.is_object()) << text(result);

    const auto& document = session.document;
    EXPECT_EQ(document.sample_rate, 44100u);
    EXPECT_EQ(document.tempo.sample_rate, 44100u);
    ASSERT_EQ(document.sources.size(), 1u);
    const auto& source = document.sources[0];
    EXPECT_EQ(source.name, "take one");
    EXPECT_EQ(source.path, first);
    EXPECT_EQ(source.sha256, *zandrel_vocrest_model::file_sha256(first));
    EXPECT_EQ(source.channels, 1u);
    // The length equals the generated take's own sample count, so the first file is stored without
    // conversion.
    EXPECT_EQ(source.length, static_cast<std::int64_t>(sung_take(44100).size()));
    ASSERT_TRUE(source.analysis);
    EXPECT_EQ(source.analysis->version, 2u);
    EXPECT_EQ(source.analysis->settings_hash.size(), 16u);
    EXPECT_GE(source.notes.size(), 4u);
    // The session's audio and the document's length have to agree in frames, because the clip
    // below is expected to span the whole source.
    EXPECT_EQ(session.audio_of(source.id)->frames(), static_cast<std::size_t>(source.length));

    EXPECT_EQ(result["source"], Value(1));
    EXPECT_EQ(result["track"], Value(1));
    EXPECT_EQ(result["length"], Value(source.length));
    const Value& detection = result["detection"];
    EXPECT_EQ(detection["source"], Value(1));
    EXPECT_EQ(detection["automatic"], Value(true));
    EXPECT_EQ(detection["notes"], Value(source.notes.size()));
    EXPECT_TRUE(detection["seconds"].is_f64());
    ASSERT_EQ(document.tracks.size(), 1u);
    EXPECT_EQ(document.tracks[0].name, "take one");
    EXPECT_EQ(document.tracks[0].clips[0], (zandrel_vocrest_model::Clip{1, 0, 0, source.length}));
    // Source, track, clip and detected notes form one undo step, so a single undo covers the whole
    // import.
    EXPECT_EQ(session.undo_names(), std::vector<std::string>{"source.import"});
    // The algorithm that the automatic choice settled on is remembered in the session, where later
    // imports can pick it up.
    EXPECT_EQ(session.auto_algorithm, source.algorithm);

    // A second file at another rate is converted to the document's rate, and the second
    // source never sets the tempo.
    const std::string second = sung_wav("take two.wav", 48000);
    const Value again = run(session, "source.import", Value::object({{"path", second}, {"position", -100}}));
    ASSERT_TRUE(again.is_object()) << text(again);
    EXPECT_FALSE(again.contains("tempo"));
    // The expected length is the frame count scaled by 44100/48000 and rounded to nearest: 48000
    // frames would become 44100, and 1000 frames, at 918.75, would become 919.
    const auto expected = std::llround(static_cast<double>(sung_take(48000).size()) * 44100.0 / 48000.0);
    EXPECT_EQ(session.document.sources[1].length, expected);
    EXPECT_EQ(session.document.sources[1].sample_rate, 44100u);
    // A negative position is kept as given, not clamped to zero.
    EXPECT_EQ(session.document.tracks[1].clips[0].position, -100);
}

// Compares the whole result text, so an unexpected "detection" or "tempo" key would fail the test
// as surely as a wrong number.
TEST_F(ImportTest, WithoutDetectionOnlyTheSourceAndItsClipAreMade) {
    Session session = Session::make(48000);
    const std::string path = sung_wav("a.wav", 48000);
    const Value result = run(session, "source.import", Value::object({{"path", path}, {"no_detect", true}}));
    EXPECT_EQ(text(result), R"({"length":)" + std::to_string(sung_take(48000).size()) + R"(,"source":1,"track":1})");
    const auto& source = session.document.sources.at(0);
    // With detection skipped the source still carries an algorithm, melodic, although no analysis
    // stands behind it.
    EXPECT_EQ(source.algorithm, Algorithm::melodic);
    EXPECT_FALSE(source.analysis);
    EXPECT_TRUE(source.notes.empty());
    EXPECT_EQ(session.document.tempo.origin(), zandrel_vocrest_model::TempoOrigin::default_);
}

// Covers a document that has a track but no source. The remaining track is enough to keep the rate
// at 48000, so the 24000 Hz file is converted instead of setting the rate.
TEST_F(ImportTest, ATrackWithoutSourceKeepsTheDocumentRateAndAMissingTrackIsMadeAnew) {
    Session session = Session::make(48000);
    // Detection is off throughout this test, since rates, track ids and lengths do not depend on
    // it.
    ASSERT_TRUE(run(session, "source.import",
                    Value::object({{"path", sung_wav("a.wav", 48000)}, {"no_detect", true}})).is_object());
    session.document.sources.clear();   // a track is left
    const std::string path = sung_wav("b.wav", 24000);
    const Value result = run(session, "source.import", Value::object({{"path", path}, {"track", 9}, {"no_detect", true}}));
    EXPECT_EQ(session.document.sample_rate, 48000u);
    EXPECT_EQ(result["track"], Value(2));   // the next track id, not the one asked for
    // Going from 24000 to 48000 Hz doubles the frame count exactly, so no rounding enters the
    // expected length.
    EXPECT_EQ(result["length"], Value(2 * sung_take(24000).size()));

    // Track 2 now exists, so the same request adds a second clip to it and makes no further track.
    const Value onto = run(session, "source.import", Value::object({{"path", path}, {"track", 2}, {"no_detect", true}}));
    EXPECT_EQ(onto["track"], Value(2));
    EXPECT_EQ(session.document.track(2)->clips.size(), 2u);
}

TEST_F(ImportTest, AFileNameThatIsNotUtf8NamesTheSourceAudio) {
    Session session = Session::make(48000);
    // The byte 0xff cannot occur in UTF-8. The hex escape ends at the dot, which is not a hex
    // digit, so the name holds exactly that one odd byte before its extension.
    const std::string path = sung_wav("take\xff.wav", 48000);
    ASSERT_TRUE(run(session, "source.import", Value::object({{"path", path}, {"no_detect", true}})).is_object());
    // The fallback name replaces the whole file stem, including its readable part "take", and is
    // used for both source and track.
    EXPECT_EQ(session.document.sources.at(0).name, "audio");
    EXPECT_EQ(session.document.tracks.at(0).name, "audio");
    // The project still saves: its text stays UTF-8.
    EXPECT_TRUE(run(session, "file.save", Value::object({{"path", (folder / "odd.zandrel-vocrest").string()}})).is_object());
}

// Runs every refused import against one session. The document is compared after each row, so a
// partial change is reported under the row that caused it.
TEST_F(ImportTest, FailuresLeaveTheDocumentAsItWas) {
    Session session = Session::make(48000);
    const std::string good = sung_wav("good.wav", 48000);
    std::filesystem::create_directories(folder / "folder.wav");
    // Rates no project can hold, refused before any conversion is tried.
    const std::string one_hertz = write_wav("r1.wav", AudioBuffer::mono(1, std::vector<float>(64, 0.25f)));
    // Both odd-rate files hold 64 ordinary samples, leaving the rate in the header as the reason
    // for refusal.
    const std::string giga_hertz = write_wav("r1e9.wav", AudioBuffer::mono(1000000000, std::vector<float>(64, 0.25f)));
    // 12 hours of 16-bit mono, 4 GiB that the file system keeps as a hole: refused from its
    // header, so it is neither hashed nor decoded.
    const std::string twelve_hours = (folder / "long.wav").string();
    // 12 × 3600 × 48000 is 2,073,600,000 frames; at two bytes each that is 4,147,200,000 bytes,
    // still below the 4,294,967,296 that a 32-bit WAV size field can count up to. The ull suffix
    // keeps the product out of int, which it would come close to filling.
    zandrel_vocrest_testing::wav_file::write_sparse_pcm16(twelve_hours, 48000, 1, 12ull * 3600 * 48000, 12ull * 3600 * 48000);
    // The expected text is a prefix of the error. The missing-file row ends after the path and
    // colon, so the system's own wording may follow.
    struct Case {
        const char* name;
        Value args;
        std::string expected;
    } cases[] = {
        {"missing file", Value::object({{"path", (folder / "none.wav").string()}}),
         "error: " + (folder / "none.wav").string() + ": "},
        {"capitalised automatic is no keyword", Value::object({{"path", good}, {"algorithm", "Automatic"}}),
         "error: invalid arguments: unknown algorithm Automatic, expected one of auto, universal, percussive, percussive_pitched, melodic, poly_sustain, poly_decay"},
        {"unknown algorithm", Value::object({{"path", good}, {"algorithm", "opera"}}),
         "error: invalid arguments: unknown algorithm opera, expected one of auto, universal, percussive, percussive_pitched, melodic, poly_sustain, poly_decay"},
        {"a misspelt algorithm", Value::object({{"path", good}, {"algorithm", "melodc"}}),
         "error: invalid arguments: unknown algorithm melodc, did you mean melodic?"},
        {"a float position", Value::object({{"path", good}, {"position", 1.5}}),
         "error: invalid arguments: source.import: invalid type: floating point `1.5`, expected i64"},
        {"a null flag", Value::object({{"path", good}, {"no_detect", nullptr}}),
         "error: invalid arguments: source.import: invalid type: null, expected a boolean"},
        {"a rate of 1 Hz", Value::object({{"path", one_hertz}}), "error: " + one_hertz + ": bad sample rate 1"},
        {"a rate of 1 GHz", Value::object({{"path", giga_hertz}}), "error: " + giga_hertz + ": bad sample rate 1000000000"},
        {"a take of 12 hours", Value::object({{"path", twelve_hours}}),
         "error: " + twelve_hours + ": 12:00:00 of audio is longer than the 2:00:00 a take may be"},
        {"no path", json("[]"), "error: invalid arguments: source.import: invalid length 0, expected struct Import with 5 elements"},
    };
    // A full copy taken before the first row; comparing whole documents also catches changes to
    // ids, tracks or tempo that the rows do not mention.
    const auto before = session.document;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Value result = run(session, "source.import", row.args);
        ASSERT_TRUE(result.is_string());
        EXPECT_EQ(result.as_string().substr(0, row.expected.size()), row.expected);
        EXPECT_EQ(session.document, before);
        // The session has run no successful command, so an entry on the stack could only come from
        // a failed import.
        EXPECT_TRUE(session.undo_stack.empty());
    }
}

TEST_F(ImportTest, BeatsDeferredByTheImportAreThereWhenItReturns) {
    // The take's few notes give no tempo, so the deferred beats are finished in the foreground.
    const std::string path = sung_wav("a.wav", 48000);
    Session session = Session::make(48000);
    // Deriving a tempo is switched on explicitly, which brings the "tempo" object into the result.
    ASSERT_TRUE(run(session, "settings.set", R"({"path": "detect.tempo_on_import", "value": true})").is_object());
    const Value result = run(session, "source.import", Value::object({{"path", path}}));
    ASSERT_TRUE(result.is_object()) << text(result);
    // The "beats" key reports beats left to the background, so its absence goes together with the
    // finished beats checked below.
    EXPECT_FALSE(result["detection"].contains("beats"));
    // The tempo step ran but found nothing usable: the origin stays default, and the result
    // carries a reason and a score instead of dropping the "tempo" object.
    EXPECT_EQ(result["tempo"]["origin"], Value("default"));
    EXPECT_EQ(result["tempo"]["reason"], Value("the rhythm of the notes is not reliable enough to give a tempo"));
    EXPECT_TRUE(result["tempo"]["llr"].is_number());
    const auto& analysis = session.document.sources.at(0).analysis;
    ASSERT_TRUE(analysis);
    EXPECT_FALSE(analysis->beats.is_pending());

    // Without deferring the detection computes the same beats itself.
    Session direct = Session::make(48000);
    // Sessions defer beats unless told otherwise; this one computes them during detection, giving
    // a reference for the deferred path.
    direct.defer_beats_on_import = false;
    ASSERT_TRUE(run(direct, "settings.set", R"({"path": "detect.tempo_on_import", "value": true})").is_object());
    ASSERT_TRUE(run(direct, "source.import", Value::object({{"path", path}})).is_object());
    // Deferring may change when the beats are computed, but not their values.
    EXPECT_EQ(direct.document.sources.at(0).analysis->beats, analysis->beats);
}

// Each blocking condition is tested alone against an otherwise open case. In the host and user
// rows the setting is on, so it is the existing tempo that prevents the attempt.
TEST_F(ImportTest, TempoOnImportIsTriedOnlyWhileNothingElseSetTheTempo) {
    const std::string path = sung_wav("a.wav", 48000);
    struct Case {
        const char* name;
        bool host_tempo;
        bool user_tempo;
        bool tempo_on_import;
        bool tried;
    } cases[] = {
        {"setting off", false, false, false, false},
        {"host tempo", true, false, true, false},
        {"user tempo", false, true, true, false},
        {"untouched map", false, false, true, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new session for each row keeps an earlier import, setting or tempo origin from
        // deciding the next outcome.
        Session session = Session::make(48000);
        session.document.host_context.tempo = row.host_tempo;
        // The origin is written straight into the map, marking it as set by the user without
        // changing the tempo itself.
        if (row.user_tempo) session.document.tempo.stored_origin = zandrel_vocrest_model::TempoOrigin::user;
        ASSERT_TRUE(run(session, "settings.set",
                        Value::object({{"path", "detect.tempo_on_import"}, {"value", row.tempo_on_import}}))
                        .is_object());
        const Value result = run(session, "source.import", Value::object({{"path", path}}));
        ASSERT_TRUE(result.is_object()) << text(result);
        // Presence of the key means the step was tried, not that it succeeded: an attempt without
        // a reliable rhythm also returns a "tempo" object, with origin default.
        EXPECT_EQ(result.contains("tempo"), row.tried);
    }
}

// A take of 32 steady notes, one every half second: its rhythm is reliable and gives the map;
// with its median outside the tempo bounds the import keeps the default map.
TEST_F(ImportTest, TempoOnImportFollowsAReliableRhythmWithinItsBounds) {
    test_signals::Signal signal;
    signal.rate = 48000;
    // A fixed seed makes the generated signal the same on every run.
    std::mt19937 rng(3);
    for (int i = 0; i < 32; ++i) {
        test_signals::Phrase phrase;
        phrase.seconds = 0.4;
        // The pitch alternates between A3 and C4, so neighbouring notes differ in pitch as well as
        // being parted by a gap. Start and end are equal, so no note glides.
        phrase.start_hz = phrase.end_hz = i % 2 == 0 ? 220.0 : 261.63;
        phrase.gap_seconds = 0.1;
        test_signals::append_phrase(signal, phrase, rng);
    }
    const std::string path = write_wav("steady.wav", AudioBuffer::mono(48000, signal.samples));
    // Imports the same file into a new session and returns the result with the tempo map from
    // before and after. The optional argument raises the lower tempo bound; without it the bounds
    // stay at their defaults.
    const auto import = [&](std::optional<double> min_bpm) {
        Session session = Session::make(48000);
        // EXPECT is used inside the lambda because a failing ASSERT returns without a value, which
        // does not compile in a function that returns a tuple.
        EXPECT_TRUE(run(session, "settings.set", R"({"path": "detect.tempo_on_import", "value": true})").is_object());
        if (min_bpm)
            EXPECT_TRUE(run(session, "settings.set", Value::object({{"path", "detect.rhythm.min_bpm"}, {"value", *min_bpm}}))
                            .is_object());
        const auto before = session.document.tempo;
        Value result = run(session, "source.import", Value::object({{"path", path}}));
        // The session ends with the lambda, so its tempo map is moved out, while the earlier map
        // is copied into the tuple.
        return std::tuple{std::move(result), before, std::move(session.document.tempo)};
    };
    const auto [detected, default_map, detected_map] = import(std::nullopt);
    ASSERT_TRUE(detected.is_object()) << text(detected);
    // The checks after this depend on a detected tempo, so the test stops here if there is none
    // and prints the reason given.
    ASSERT_EQ(detected["tempo"]["origin"], Value("detected")) << text(detected["tempo"]);
    // A melodic take with a detected tempo leaves its beats, started beside the tempo step, to
    // finish in the background.
    ASSERT_EQ(detected["detection"]["algorithm"], Value("melodic"));
    EXPECT_EQ(detected["detection"]["beats"], Value("background"));
    EXPECT_EQ(detected_map.origin(), zandrel_vocrest_model::TempoOrigin::detected);
    // The origin alone could change while the map stayed the same, so the map is compared too.
    EXPECT_NE(detected_map, default_map);
    const double median = detected["tempo"]["median_bpm"].as_f64();
    // One note a beat or one every two beats: 120 or 60 BPM.
    EXPECT_TRUE(std::fabs(median - 120.0) < 3.0 || std::fabs(median - 60.0) < 1.5) << median;

    // The decoder's tempos run from `max_bpm` down to the first step at or below `min_bpm`, so a
    // median above `max_bpm` cannot arise; one below `min_bpm` can.
    const auto [bounded, bounded_before, bounded_map] = import(125.0);
    ASSERT_TRUE(bounded.is_object()) << text(bounded);
    EXPECT_EQ(bounded["tempo"]["origin"], Value("default")) << text(bounded["tempo"]);
    // The rejected tempo must leave no trace: the map equals the one saved before the import, not
    // merely one with a default origin.
    EXPECT_EQ(bounded_map, bounded_before);
}

// Running out of memory while detecting is the command's error, never an exception that ends
// the process (a plug-in host would end with it), and the document is left as it was. In a
// child process under an address-space limit just above what the decoded take already holds.
TEST_F(ImportTest, RunningOutOfMemoryWhileDetectingIsAnErrorThatChangesNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#endif
    // In this style the child starts the test program again and reruns this test up to
    // EXPECT_EXIT, instead of continuing from a fork of a process that may have threads. Code
    // above the macro therefore runs in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 180 s at 48000 Hz is 8,640,000 samples, long enough for detection to need far more memory
    // than the margin allowed below.
    const std::string path = write_wav(
        "long.wav", AudioBuffer::mono(48000, zandrel_vocrest_testing::test_signals::sine(220.0, 48000.0, 48000u * 180u, 0.3)));
    // The child ends with _Exit, so it takes its own copy of the folder with it.
    auto leave = [&](int code) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        std::_Exit(code);
    };
    auto detect_limited = [&] {
        Session session = Session::make(48000);
        // The take is decoded before the limit is set, so the shortage can strike in detection and
        // not in reading the file.
        if (!registry::execute(session, "source.import", Value::object({{"path", path}, {"no_detect", true}})))
            leave(3);
        const std::size_t undo_steps = session.undo_stack.size();
        const std::uint64_t next_id = session.document.next_note_id;
        std::size_t pages = 0;
        // The first number in statm is the process's whole virtual size in pages, the same
        // quantity that RLIMIT_AS restricts. If it cannot be read, pages stays 0 and the child
        // leaves with code 2.
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        // Room is the present size plus 24 MiB. With 50,000 pages of 4096 bytes that is
        // 204,800,000 + 25,165,824 = 229,965,824 bytes.
        const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{24} << 20);
        const rlimit limit{room, room};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) leave(2);
        auto detected = registry::execute(session, "source.detect", Value::object({{"source", 1}}));
        const bool unchanged = session.undo_stack.size() == undo_steps && session.document.next_note_id == next_id &&
                               session.document.sources.front().notes.size() == 0 && !session.document.sources.front().analysis;
        // The conditional binds more loosely than &&, so code 0 needs all three: a failed command,
        // the text "out of memory" and an unchanged document.
        leave(!detected && detected.error().text().find("out of memory") != std::string::npos && unchanged ? 0 : 1);
    };
    EXPECT_EXIT(detect_limited(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
