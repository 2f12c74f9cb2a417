// Tempo detection through the command table on imported audio (a click track made with sox, a
// sung melody on a steady beat), the plausibility refusals, the joint route's bound, and Auto
// Stretch on beats already on the grid.
#include "zandrel_vocrest_commands/cmd_tempo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "../../../registry/tests/fixtures.h"
#include "common/refusal.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_model/audio_file.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

using namespace fixtures;
using zandrel_vocrest_commands::cmd_tempo::BeatBasis;
using zandrel_vocrest_commands::cmd_tempo::refusal;
using zandrel_vocrest_model::TempoOrigin;
namespace test_signals = zandrel_vocrest_testing::test_signals;

// Checks tempo detection and its neighbours by running commands on sessions and comparing the
// document or the JSON reply. The fixture tests make real audio files in a temporary folder,
// import them and read the median tempo that detection wrote. The other tests skip audio: they
// call refusal directly or use source_with_beats to plant ready-made beats in a source's analysis.
class DetectTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = zandrel_vocrest_testing::fresh_folder("zandrel-vocrest-tempo-detect");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The median tempo that `tempo.detect` writes for the imported file.
    double detected_bpm(Session& session, const std::string& path) {
        const Value imported = run(session, "source.import", text(Value::object({{"path", path}})));
        EXPECT_TRUE(imported.is_object()) << text(imported);
        const Value result = run(session, "tempo.detect");
        EXPECT_TRUE(result.is_object()) << text(result);
        // A failed command gives an error string, so the fields below are not read. The returned
        // 0.0 also makes the caller's tempo check fail.
        if (!result.is_object()) return 0.0;
        EXPECT_EQ(result["written"], Value(true)) << text(result);
        EXPECT_EQ(session.document.tempo.stored_origin, TempoOrigin::detected);
        return session.document.tempo.median_bpm();
    }

    std::filesystem::path folder;
};

TEST_F(DetectTest, AClickTrackGivesItsTempo) {
    // The click track needs the sox program, so the test is skipped rather than failed where it
    // cannot run.
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox missing";
    const std::string path = (folder / "click.wav").string();
    // A 10 ms tick every half second for 16 seconds: 120 BPM.
    const std::string make = "sox -n -r 48000 -c 1 -b 16 " + path +
                             " synth 0.01 sine 1500 gain -3 pad 0 0.49 repeat 31 >/dev/null 2>&1";
    // Each tick is 0.01 s of sine and 0.49 s of silence; the first plus 31 repeats make 32 ticks
    // in 16 seconds.
    ASSERT_EQ(std::system(make.c_str()), 0);
    Session session = Session::make(48000);
    // The tolerance is one percent of 120 BPM.
    EXPECT_NEAR(detected_bpm(session, path), 120.0, 1.2);
}

TEST_F(DetectTest, ASungMelodyOnASteadyBeatGivesItsTempo) {
    test_signals::Signal signal;
    signal.rate = 48000;
    // A fixed seed gives the same generator sequence in each run.
    std::mt19937 rng(11);
    const double notes[] = {220.0, 246.94, 261.63, 293.66, 329.63, 293.66, 261.63, 246.94};
    for (int bar = 0; bar < 4; ++bar)
        for (double hz : notes) {   // one note every 0.6 s: 100 BPM
            test_signals::Phrase phrase;
            // Singing, breath and gap add up to 0.5 + 0.02 + 0.08 = 0.6 s, the beat length at 100
            // BPM. Changing one of them changes the expected tempo.
            phrase.seconds = 0.5;
            // The same start and end pitch means no glide, so the vibrato is the only pitch
            // movement asked for within a note.
            phrase.start_hz = phrase.end_hz = hz;
            phrase.vibrato_hz = 5.0;
            phrase.vibrato_cents = 15.0;
            phrase.breath_seconds = 0.02;
            phrase.gap_seconds = 0.08;
            test_signals::append_phrase(signal, phrase, rng);
        }
    zandrel_vocrest_model::AudioBuffer buffer{{signal.samples}, 48000};
    const std::string path = (folder / "sung.wav").string();
    ASSERT_TRUE(zandrel_vocrest_model::audio_file::save_wav(buffer, path, zandrel_vocrest_model::SampleFormat::int16));
    Session session = Session::make(48000);
    EXPECT_NEAR(detected_bpm(session, path), 100.0, 2.0);
}

// Calls refusal with chosen inputs, so each reason can be tested without running a detection. The
// five notes matter only for the last part, where their number decides the outcome.
TEST(DetectRefusalTest, Reasons) {
    Session session = Session::make(48000);
    std::vector<Note> few;
    for (int i = 0; i < 5; ++i) few.push_back(note(i + 1, i * 24000, i * 24000 + 12000, 6000.0f));
    const auto id = add_source(session, few);
    // A null reason means the tempo must be accepted. The rows cover a tempo out of range, NaN,
    // and unreliable notes under two rule masks. Masks 7 and 6 differ only in the lowest bit: with
    // it set, unreliable notes are refused, and with it clear they pass.
    struct Case {
        BeatBasis basis;
        double bpm;
        std::uint32_t rules;
        const char* reason;
    } cases[] = {
        {BeatBasis::audio, 300.0, 7, "the detected tempo 300.0 BPM is outside 50 to 220 BPM"},
        {BeatBasis::audio, std::nan(""), 7, "the detected tempo nan BPM is outside 50 to 220 BPM"},
        {BeatBasis::unreliable_notes, 120.0, 7, "the rhythm of the notes is not reliable enough to give a tempo"},
        {BeatBasis::unreliable_notes, 120.0, 6, nullptr},
        {BeatBasis::audio, 120.0, 7, nullptr},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.rules);
        session.document.rules = row.rules;
        const auto reason = refusal(session, {id}, row.basis, row.bpm, 50.0, 220.0);
        if (row.reason) {
            EXPECT_EQ(reason, std::optional<std::string>(row.reason));
        } else {
            // The reason is dereferenced only when the assertion fails, which is exactly when it
            // holds a text.
            EXPECT_FALSE(reason) << *reason;
        }
    }
    const auto& rhythm = session.settings().detect.rhythm;
    // The smaller of the two settings is the limit. Building the expected message from them keeps
    // the test right if the defaults change, as long as the limit stays above 5.
    const std::size_t least = std::min(rhythm.min_events, rhythm.tempo_min_events);
    EXPECT_EQ(refusal(session, {id}, BeatBasis::reliable_notes, 120.0, 50.0, 220.0),
              std::optional<std::string>("5 notes are fewer than the " + std::to_string(least) + " a tempo needs"));
    // Lowering one setting to 5 brings the smaller of the two to 5 or less, so the same five notes
    // are now enough.
    session.settings_mut().detect.rhythm.min_events = 5;
    EXPECT_FALSE(refusal(session, {id}, BeatBasis::reliable_notes, 120.0, 50.0, 220.0));
}

// A source whose analysis holds beats every half second from `first` on (120 BPM).
std::uint32_t source_with_beats(Session& session, std::vector<Note> notes, std::int64_t first, int count,
                                std::int64_t origin = 0) {
    const auto id = add_source(session, std::move(notes), origin);
    zandrel_vocrest_model::Analysis analysis;
    zandrel_vocrest_model::Beats beats;
    // At 48 kHz, 24000 samples are half a second; a first beat at 0 and a count of 8 put the last
    // beat at 168000.
    for (int i = 0; i < count; ++i) beats.beats.push_back(first + 24000 * i);
    // The detect reply repeats this name in its tracker field.
    beats.tracker = "onset";
    analysis.beats = zandrel_vocrest_model::BeatsCell::ready(beats);
    analysis.frames.hop = 256;
    analysis.frames.sample_rate = 48000;
    analysis.frames.flux.assign(100, 0.0f);
    session.document.source_mut(id)->analysis = zandrel_vocrest_model::share(std::move(analysis));
    return id;
}

TEST(DetectBeatsTest, StoredBeatsGiveTheMapAndItsRelations) {
    Session session = Session::make(48000);
    source_with_beats(session, {}, 0, 8);
    session.document.host_context.tempo = true;
    // The selection keeps the beats at 0, 24000 and 48000. Doubling adds the midpoints 12000 and
    // 36000, which gives five beats at 240 BPM.
    EXPECT_EQ(text(run(session, "tempo.detect", R"({"level": "double", "end_sample": 48000})")),
              R"({"beats":5,"bpm":240.0,"median_bpm":240.0,"tracker":"onset","tracker_note":"","written":true})");
    EXPECT_EQ(session.document.tempo.points.back().sample, 48000.0);
    // A detected tempo replaces the host's, so the flag set before the command must be cleared.
    EXPECT_FALSE(session.document.host_context.tempo);
    // Level names are case sensitive, and the message lists the accepted ones.
    EXPECT_EQ(run(session, "tempo.detect", R"({"level": "Double"})"),
              Value("error: invalid arguments: level must be half, double, two_thirds, three_halves, third or "
                    "triple, not Double"));
    // Only the last beat, at 168000, lies in this selection, and one beat gives no tempo.
    EXPECT_EQ(run(session, "tempo.detect", R"({"start_sample": 168000})"),
              Value("error: the selection holds fewer than two beats"));
    EXPECT_EQ(run(session, "tempo.detect", R"({"sources": [5]})"), Value("error: no tempo could be detected"));
    Session empty = Session::make(48000);
    EXPECT_EQ(run(empty, "tempo.detect"), Value("error: there is no source to detect the tempo of"));
}

TEST(DetectBeatsTest, AJointDetectionOverAnAbsurdLengthFailsAtOnce) {
    Session session = Session::make(48000);
    source_with_beats(session, {}, 0, 8);
    // The second source starts 2^50 samples into the project, more than 700 years at 48 kHz. Work
    // that grew with that length would never finish.
    source_with_beats(session, {}, 0, 8, std::int64_t{1} << 50);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(session, "tempo.detect"), Value("error: no tempo could be detected"));
    // The time limit is part of the test: the refusal must come before any work over the whole
    // span. A steady clock is not affected by changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// The planted beats already match the project's grid, so stretching has nothing to move. The
// second note starts 2000 samples after the beat at 48000; its zero delta shows that notes follow
// the beats and are not pulled onto them.
TEST(AutoStretchTest, NotesOnTheGridStayAndTheirRevisionRises) {
    Session session = Session::make(48000);
    const auto id = source_with_beats(session, {note(1, 24000, 30000, 6000.0f), note(2, 50000, 70000, 6100.0f)},
                                      24000, 6);
    EXPECT_EQ(text(run(session, "tempo.auto_stretch", text(Value::object({{"source", id}})))), R"({"beats":6})");
    for (const auto& n : session.document.source(id)->notes) {
        EXPECT_EQ(n.edits.time.start_delta, 0);
        EXPECT_EQ(n.edits.time.end_delta, 0);
        // The revision goes up even though both time deltas stay zero.
        EXPECT_EQ(n.revision, 1u);
    }
    EXPECT_EQ(run(session, "tempo.auto_stretch", "[9]"), Value("error: the source has no detected beats"));
    // Learning a tempo with stretch requested still succeeds here, with an empty list of stretched
    // sources.
    EXPECT_EQ(text(run(session, "tempo.learn", R"({"changes": [[0, 100]], "stretch": true})")),
              R"({"bpm":100.0,"points":1,"stretched":[]})");
}

}  // namespace
