// The tempo editor's commands through the command table: beats inserted, removed and shifted,
// bar lines moved with compensating changes, shapes, the tempo clipboard, importing another
// project's tempo, file tempos, and the bounds that keep runaway ranges from filling memory.
#include "zandrel_vocrest_commands/cmd_tempo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "../../../registry/tests/fixtures.h"
#include "common/tempo_common.h"
#include "zandrel_vocrest_model/project_container.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

using namespace fixtures;
using zandrel_vocrest_model::TempoOrigin;
using zandrel_vocrest_model::TempoPoint;
using zandrel_vocrest_model::TimeSignature;

// Inserting a beat raises the numbers of the later beats by one and removing one lowers them,
// while their samples stay put; shifting changes the numbers alone. So a beat inserted at 12000
// becomes beat 1, and the old beat 1 at 24000 becomes beat 2.
TEST(TempoEditTest, InsertRemoveAndShiftRenumberBeats) {
    Session session = Session::make(48000);
    // This reference survives the commands because it names a member of the session's own
    // document, which stays in place even when its contents are replaced.
    auto& map = session.document.tempo;
    map.points = {{0, 0}, {1, 24000}, {2, 48000}};
    EXPECT_EQ(text(run(session, "tempo.insert_beat", "[12000]")), R"({"points":4})");
    EXPECT_EQ(map.points, (std::vector<TempoPoint>{{0, 0}, {1, 12000}, {2, 24000}, {3, 48000}}));
    EXPECT_EQ(text(run(session, "tempo.remove_beat", "[18000]")), R"({"points":3})");   // halfway: the earlier
    EXPECT_EQ(map.points, (std::vector<TempoPoint>{{0, 0}, {1, 24000}, {2, 48000}}));
    EXPECT_EQ(text(run(session, "tempo.shift_beats", "[-4]")), R"({"beats":-4})");
    EXPECT_EQ(map.points, (std::vector<TempoPoint>{{-4, 0}, {-3, 24000}, {-2, 48000}}));
    // The position is a sample, not a beat number: the nearest beat is the one at sample 0,
    // numbered -4 by now. Two beats remain, which is the minimum, so the same call is refused the
    // next time.
    EXPECT_EQ(text(run(session, "tempo.remove_beat", "[0]")), R"({"points":2})");
    EXPECT_EQ(run(session, "tempo.remove_beat", "[0]"), Value("error: the tempo needs at least two beats"));
    // The optional second element names a source, whose file tempo is then edited instead of the
    // project's.
    EXPECT_EQ(run(session, "tempo.insert_beat", "[0, 9]"), Value("error: invalid arguments: no source 9"));
}

TEST(TempoEditTest, ABeatEditOfASourceStartsFromItsDefaultFileTempo) {
    Session session = Session::make(48000);
    const auto id = add_source(session, {}, 48000);
    // The sample is a song position. The source starts at 48000, so 60000 is stored as 12000
    // within the file, next to the default anchor of beat 0 at sample 0.
    EXPECT_EQ(text(run(session, "tempo.insert_beat", text(Value::object({{"sample", 60000}, {"source", id}})))),
              R"({"points":2})");
    const auto& file = session.document.source(id)->file_tempo;
    ASSERT_TRUE(file);
    EXPECT_EQ(file->map.points, (std::vector<TempoPoint>{{0, 0}, {1, 12000}}));
    // The project tempo must still equal that of a fresh session, since the edit belonged to the
    // source.
    EXPECT_EQ(session.document.tempo, Session::make(48000).document.tempo);
}

// Arguments are the bar whose opening line moves and the number of beats to move it by. The bar
// before grows and the bar itself shrinks by the same amount, so later bars keep their place.
TEST(TempoEditTest, BarLines) {
    Session session = Session::make(48000);
    auto& changes = session.document.time_signatures.changes;
    EXPECT_EQ(run(session, "tempo.move_bar_line", "[0, 1]"),
              Value("error: the line needs a bar before it, and the bars on both sides need the same denominator"));
    // Four beats would leave the 4/4 bar with nothing, and one beat is the least it may keep.
    EXPECT_EQ(run(session, "tempo.move_bar_line", "[1, 4]"), Value("error: a bar cannot be shorter than one beat"));
    // Bar 0 grows to 5/4 and bar 1 shrinks to 3/4, together still eight beats, and bar 2 returns
    // to 4/4. The last two changes are marked automatic, because the command added them to
    // compensate.
    EXPECT_EQ(text(run(session, "tempo.move_bar_line", "[1, 1]")), R"({"changes":3})");
    EXPECT_EQ(changes, (std::vector<TimeSignature>{{0, 5, 4, false}, {1, 3, 4, true}, {2, 4, 4, true}}));
    EXPECT_EQ(run(session, "tempo.keep_time_signature", "[0]"),
              Value("error: bar 0 has no compensating time signature"));
    // Keeping a compensating signature clears its automatic mark and leaves the meter as it is.
    // Bar 0 was refused above because its change carries no such mark.
    EXPECT_EQ(text(run(session, "tempo.keep_time_signature", "[1]")), "{}");
    EXPECT_FALSE(changes[1].is_auto);
    EXPECT_EQ(text(run(session, "tempo.remove_time_signature", "[2]")), R"({"changes":2})");
    // The change at bar 0 has to stay, as it gives the song its opening meter.
    EXPECT_EQ(run(session, "tempo.remove_time_signature", "[0]"),
              Value("error: no time signature change at bar 0 that can be deleted"));
}

TEST(TempoEditTest, APlateauSpeedsUpItsBeatsAndBringsTheLaterOnesEarlier) {
    Session session = Session::make(48000);
    const Value shaped = run(session, "tempo.shape", R"({"shape": "plateau", "start_beat": 4, "end_beat": 8, "delta_bpm": 10})");
    ASSERT_TRUE(shaped.is_object()) << text(shaped);
    // The delta adds to the tempo already there: 120 plus 10.
    EXPECT_NEAR(shaped["bpm_at_middle"].as_f64(), 130.0, 1e-9);
    EXPECT_EQ(text(shaped["points"]), "7");   // beat 0, and whole beats 4 to 9
    const auto& map = session.document.tempo;
    EXPECT_NEAR(map.bpm_at(map.beat_to_sample(5.5)), 130.0, 1e-9);
    EXPECT_NEAR(map.bpm_at(map.beat_to_sample(8.5)), 120.0, 1e-9);
    // Beat 4 stays at sample 96000 and the four beats after it run at 130 BPM, which puts beat 8
    // near 184615 instead of 192000.
    EXPECT_NEAR(map.beat_to_sample(8.0), 96000.0 + 4.0 * 60.0 * 48000.0 / 130.0, 1e-6);
    EXPECT_EQ(map.stored_origin, TempoOrigin::user);
    // Searching backwards from position 0 can match only at the start, so this compares a prefix
    // and leaves the list of known shapes that follows unchecked.
    EXPECT_EQ(run(session, "tempo.shape", R"({"shape": "dome", "start_beat": 0, "end_beat": 1, "delta_bpm": 1})")
                  .as_string()
                  .rfind("error: invalid arguments: tempo.shape: unknown variant `dome`", 0),
              0u);
}

// The first and last rows break the range of a single field. In the middle row both ends lie
// within that range, so its refusal comes from the separate limit on the span.
TEST(TempoEditTest, RunawayRangesAreRefusedAtOnceAndChangeNothing) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    } cases[] = {
        {"tempo.shape", R"({"shape": "hill", "start_beat": 0, "end_beat": 1e12, "delta_bpm": 5})",
         "tempo.shape: `end_beat` out of range -1000000 to 1000000: 1000000000000"},
        {"tempo.shape", R"({"shape": "raise", "start_beat": 0, "end_beat": 999990, "delta_bpm": 5})",
         "a tempo shape can span at most 1000000 beats"},
        {"tempo.copy", R"({"start_beat": -1e300, "end_beat": 4})", "tempo.copy: `start_beat` out of range -1000000 to 1000000: -1e300"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.args);
        Session session = Session::make(48000);
        const auto before = session.document;
        // The time limit shows that the refusal comes before any per-beat work, which a range of
        // 1e12 beats would make endless.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run(session, row.command, row.args), Value(std::string("error: invalid arguments: ") + row.error));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(session.document, before);
        // A refused copy must not leave a clipboard behind, or a later paste would find one.
        EXPECT_FALSE(session.tempo_clipboard);
    }
}

TEST(TempoEditTest, CopiedTemposPasteFromAWholeBeat) {
    Session session = Session::make(48000);
    EXPECT_EQ(run(session, "tempo.paste", "[0]"), Value("error: no tempo segment was copied"));
    run(session, "tempo.shape", R"({"shape": "plateau", "start_beat": 4, "end_beat": 8, "delta_bpm": 30})");
    // The range widens to whole beats: 4.5 goes down to 4 and 7.2 up to 8, which gives four beats,
    // each stored as its BPM.
    EXPECT_EQ(text(run(session, "tempo.copy", "[4.5, 7.2]")), R"({"beats":4})");
    ASSERT_EQ(session.tempo_clipboard->size(), 4u);
    for (double t : *session.tempo_clipboard) EXPECT_NEAR(t, 150.0, 1e-9);
    // The paste position goes down to a whole beat, so 20.7 fills beats 20 to 23 and the old tempo
    // is back from beat 24.
    EXPECT_EQ(text(run(session, "tempo.paste", "[20.7]")), R"({"beats":4})");
    const auto& map = session.document.tempo;
    EXPECT_NEAR(map.bpm_at(map.beat_to_sample(20.5)), 150.0, 1e-9);
    EXPECT_NEAR(map.bpm_at(map.beat_to_sample(23.5)), 150.0, 1e-9);
    EXPECT_NEAR(map.bpm_at(map.beat_to_sample(24.5)), 120.0, 1e-9);
    ASSERT_TRUE(registry::execute(session, "edit.undo", Value()));
    // A reversed range copies zero beats without an error. The clipboard then exists but is empty,
    // so the paste below reports zero beats instead of the message about nothing having been
    // copied.
    EXPECT_EQ(text(run(session, "tempo.copy", "[8, 4]")), R"({"beats":0})");
    EXPECT_EQ(text(run(session, "tempo.paste", "[3]")), R"({"beats":0})");
}

TEST(TempoEditTest, ClickListsStopAtTheirBound) {
    Session session = Session::make(48000);
    add_source(session, {});   // a clip of 10 s
    auto& document = session.document;
    auto clicks = zandrel_vocrest_commands::cmd_tempo::click_positions(document);
    // The list runs 600 s past the end of the 10 s clip, with two clicks a second.
    ASSERT_EQ(clicks.size(), 1220u);   // 610 s at 120 BPM
    // Each click pairs a sample with a flag for the start of a bar. At 24000 samples a beat, click
    // 5 falls at 120000 inside a bar, while click 8 opens the third 4/4 bar.
    EXPECT_EQ(clicks[5], (std::pair<std::int64_t, bool>{120000, false}));
    EXPECT_TRUE(clicks[8].second);
    // A map reachable by the edit commands that puts a beat on nearly every sample.
    document.tempo.points = {{0, 0}, {1e9, 1e6}};
    clicks = zandrel_vocrest_commands::cmd_tempo::click_positions(document);
    // Here the bound ends the list, not the end of the song.
    EXPECT_EQ(static_cast<std::int64_t>(clicks.size()), zandrel_vocrest_commands::cmd_tempo::max_clicks);
}

// Points are rescaled from the other project's rate to this one: beat 8 at sample 44100 is one
// second in, and so lands on 48000. The origin becomes user whatever the file says, and the time
// signatures come over with their automatic marks.
TEST(TempoEditTest, ImportingAProjectTakesItsTempoAtThisRate) {
    const zandrel_vocrest_testing::TempFolder scratch("zandrel-vocrest-tempo-import");
    const auto folder = scratch.path;
    auto other = zandrel_vocrest_model::Document::make(44100);
    other.tempo.points = {{0, 0}, {8, 44100}};
    other.tempo.stored_origin = TempoOrigin::detected;
    other.time_signatures.changes = {{0, 4, 4, false}, {3, 3, 4, true}};
    const auto bytes = zandrel_vocrest_model::save_project(other);
    ASSERT_TRUE(bytes);
    const auto path = (folder / "other.zandrel-vocrest").string();
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the command opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                static_cast<std::streamsize>(bytes->size()));
    std::ofstream(folder / "junk") << "not a project";

    Session session = Session::make(48000);
    session.document.host_context = {true, true, false, false};
    EXPECT_EQ(text(run(session, "tempo.import_project", text(Value::object({{"path", path}})))), R"({"points":2})");
    EXPECT_EQ(session.document.tempo.points, (std::vector<TempoPoint>{{0, 0}, {8, 48000}}));
    EXPECT_EQ(session.document.tempo.sample_rate, 48000u);
    EXPECT_EQ(session.document.tempo.stored_origin, TempoOrigin::user);
    EXPECT_EQ(session.document.time_signatures, other.time_signatures);
    // The import replaces both the tempo and the meter, so neither follows the host any longer.
    EXPECT_FALSE(session.document.host_context.tempo || session.document.host_context.meter);

    // Taken after the successful import, so the failures below must leave the imported tempo
    // standing.
    const auto before = session.document;
    const Value junk = run(session, "tempo.import_project", text(Value::object({{"path", (folder / "junk").string()}})));
    // The message names the path first; the reader's own reason after it is left open.
    EXPECT_EQ(junk.as_string().rfind("error: " + (folder / "junk").string() + ": ", 0), 0u) << text(junk);
    EXPECT_EQ(session.document, before);

    // A map stored without points is refused as it is stored, before its reader adds an anchor.
    other.tempo.points.clear();
    const auto empty = zandrel_vocrest_model::save_project(other);
    ASSERT_TRUE(empty);
    const auto empty_path = (folder / "empty.zandrel-vocrest").string();
    std::ofstream(empty_path, std::ios::binary).write(reinterpret_cast<const char*>(empty->data()),
                                                      static_cast<std::streamsize>(empty->size()));
    EXPECT_EQ(run(session, "tempo.import_project", text(Value::object({{"path", empty_path}}))),
              Value("error: the project has no tempo map"));
    EXPECT_EQ(session.document, before);
    std::filesystem::remove_all(folder);
}

TEST(TempoEditTest, FileTempoCommands) {
    Session session = Session::make(48000);
    const auto id = add_source(session, {}, 48000);
    const std::string source = text(Value::object({{"source", id}}));
    // The file's beat 0 is at its first sample and the source starts at 48000, so the project gets
    // its beat 0 at 48000. Copying back below subtracts the same start and returns to sample 0.
    EXPECT_EQ(text(run(session, "tempo.apply_file_to_project", source)), R"({"song_bpm":120.0})");
    EXPECT_EQ(session.document.tempo.points, (std::vector<TempoPoint>{{0, 48000}}));
    run(session, "tempo.set_constant", "[100]");
    EXPECT_EQ(text(run(session, "tempo.copy_song_to_file", source)), R"({"file_bpm":100.0})");
    // Looked up anew after each command: a failed command puts back a copy of the document.
    auto file = [&]() -> const zandrel_vocrest_model::FileTempo& { return *session.document.source(id)->file_tempo; };
    EXPECT_EQ(file().map.points, (std::vector<TempoPoint>{{0, 0}}));
    EXPECT_TRUE(file().confirmed);

    // Builds the arguments for one region action and leaves the subdivision out unless it is
    // given. Samples are song positions, 48000 ahead of those in the file.
    auto region = [&](const char* action, double sample, std::optional<int> sub = std::nullopt) {
        Value args = Value::object({{"action", action}, {"sample", sample}, {"source", id}});
        if (sub) args["subdivision"] = *sub;
        return run(session, "tempo.region", text(args));
    };
    // The file starts with one region at 0. The two adds put others at file samples 1000 and 3000,
    // and position 50000, which is 2000 in the file, then falls inside the one from 1000.
    EXPECT_EQ(text(region("add", 49000)), R"({"regions":2})");
    EXPECT_EQ(text(region("add", 51000)), R"({"regions":3})");
    EXPECT_EQ(text(region("subdivision", 50000, 3)), R"({"regions":3})");
    EXPECT_EQ(file().regions[1].subdivision, 3u);
    EXPECT_EQ(region("subdivision", 50000, 33), Value("error: invalid arguments: a subdivision is 1 to 32 sub beats per quarter note"));
    EXPECT_EQ(text(region("remove", 50000)), R"({"regions":2})");   // the tie goes to the earlier
    // Position 2000 is equally far from 1000 and 3000. The region at 1000 goes, which leaves 3000
    // as the second one.
    EXPECT_EQ(file().regions[1].start, 3000.0);
    EXPECT_EQ(region("move", 0), Value("error: invalid arguments: bad region action move"));

    // Free tempo from beat 2 onward counts as one range. Finalizing turns that range back into
    // ordinary tempo and switches the free state off.
    EXPECT_EQ(text(run(session, "tempo.free", text(Value::object({{"on", true}, {"source", id}, {"from_beat", 2}})))),
              R"({"free":true,"ranges":1})");
    EXPECT_EQ(text(run(session, "tempo.finalize_free", source)), R"({"finalized":1})");
    EXPECT_FALSE(file().map.free);
    // Both the option and the source are bad here; the message shows that the option is checked
    // first.
    EXPECT_EQ(run(session, "tempo.ara_option", text(Value::object({{"option", "x"}, {"source", 99}}))),
              Value("error: invalid arguments: bad ARA tempo option x"));
    EXPECT_EQ(text(run(session, "tempo.ara_option", text(Value::object({{"option", "confirm_file"}, {"source", id}})))),
              R"({"file_bpm":100.0,"song_bpm":100.0})");
}

}  // namespace
