/*
 * Runs the track commands through the registry, the way a caller does, and compares their JSON
 * answers and the document left behind. Small helpers fill a fresh session with notes, sources and
 * tracks directly, so that setup leaves no undo entries. The tests then cover id numbering,
 * refused calls, clip order, argument ranges, and undo snapshots. Many expected ids depend on the
 * order in which the setup takes them from the session's counters, so adding or moving a setup
 * line can change them.
 */
#include "zandrel_vocrest_commands/cmd_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <memory>
#include <set>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/writer.h"

namespace {

// Marks a table row whose value must be refused. NaN equals nothing, itself included, so it is
// tested with `isnan`.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

using namespace zandrel_vocrest_commands;
using zandrel_vocrest_model::Clip;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::Track;

// The result of a command as compact JSON, or "error: " and its text.
std::string run(Session& session, std::string_view name, std::string_view args = "null") {
    // The parse result is dereferenced unchecked, so `args` has to be valid JSON; errors meant for
    // testing belong in the command's arguments.
    auto result = registry::execute(session, name, *zandrel_vocrest_json::parse(args));
    return result ? zandrel_vocrest_json::write(*result) : "error: " + result.error().text();
}

// Spans are 100 long, well under the 1000 between starts in `add_source`, so those notes do not
// overlap.
Note note(std::uint64_t id, std::int64_t start) {
    Note n;
    n.id = id;
    n.span = {start, start + 100};
    return n;
}

// A source of `notes` notes numbered from `first_note`, without a clip.
std::uint32_t add_source(Session& session, std::string name, std::uint64_t first_note, int notes) {
    auto& document = session.document;
    zandrel_vocrest_model::Source source;
    source.id = document.take_source_id();
    source.name = std::move(name);
    // Three notes from id 5 become 5, 6, 7, starting at 0, 1000 and 2000.
    for (int i = 0; i < notes; ++i) source.notes.push_back(note(first_note + static_cast<std::uint64_t>(i), i * 1000));
    // The ids were chosen by hand, so the counter is pushed past them; otherwise a command could
    // give one out again. The maximum keeps it from going back when a later source uses lower ids.
    document.next_note_id = std::max(document.next_note_id, first_note + static_cast<std::uint64_t>(notes));
    document.sources.push_back(std::move(source));
    return document.sources.back().id;
}

// A track with one clip per listed source id.
std::uint32_t add_track(Session& session, std::vector<std::uint32_t> sources, std::string name = "") {
    auto& document = session.document;
    Track track;
    track.id = document.take_track_id();
    track.name = std::move(name);
    // The source ids are not checked, which lets tests place clips whose source is missing.
    for (std::uint32_t source : sources) track.clips.push_back(Clip{source, 0, 0, 1000});
    document.tracks.push_back(std::move(track));
    return document.tracks.back().id;
}

// In list order, so it shows both which tracks remain and how they are ordered.
std::vector<std::uint32_t> track_ids(const Session& session) {
    std::vector<std::uint32_t> ids;
    for (const auto& track : session.document.tracks) ids.push_back(track.id);
    return ids;
}

// Repeats are kept, one entry per clip, so clip counts and order can be compared.
std::vector<std::uint32_t> clip_sources(const Track& track) {
    std::vector<std::uint32_t> sources;
    for (const auto& clip : track.clips) sources.push_back(clip.source);
    return sources;
}

// Follows the id counter through creating, renaming and deleting, with the three ways to give a
// name: absent, empty and null.
TEST(TrackCommandsTest, NewTracksTakeTheCounterAndDeletedIdsAreNotGivenAgain) {
    Session session = Session::make(48000);
    EXPECT_EQ(run(session, "track.new"), R"({"track":1})");
    EXPECT_EQ(session.document.tracks[0].name, "Track 1");
    EXPECT_TRUE(session.document.tracks[0].editable);
    // An empty name is a given name, so no "Track 2" is generated.
    EXPECT_EQ(run(session, "track.new", R"({"name": ""})"), R"({"track":2})");
    EXPECT_EQ(session.document.tracks[1].name, "");
    EXPECT_EQ(run(session, "track.rename", R"({"track": 2, "name": " Lead "})"), R"({"name":" Lead ","track":2})");
    // Arguments may also come as an array, filled in field order.
    EXPECT_EQ(run(session, "track.delete", R"([2])"), R"({"deleted":2})");
    // A null name counts as absent. The id is 3 although 2 is free again, because the counter does
    // not go back.
    EXPECT_EQ(run(session, "track.new", R"({"name": null})"), R"({"track":3})");
    // Index 1, since the deleted track has left the list.
    EXPECT_EQ(session.document.tracks[1].name, "Track 3");
    // One entry per changing command, oldest first.
    EXPECT_EQ(session.undo_names(), (std::vector<std::string>{"track.new", "track.new", "track.rename", "track.delete",
                                                               "track.new"}));
}

// A table of refused calls, each run on the same session, so a row that changed something would
// also fail the rows after it. Merging [1,1] fails because the target is removed along with the
// merged tracks.
TEST(TrackCommandsTest, UnknownTracksAreInvalidArgumentsAndChangeNothing) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    } cases[] = {
        {"track.rename", R"({"track": 9, "name": "x"})", "error: invalid arguments: no track 9"},
        {"track.delete", R"({"track": 9})", "error: invalid arguments: no track 9"},
        {"track.set", R"({"track": 9, "muted": true})", "error: invalid arguments: no track 9"},
        {"track.edit", R"({"track": 9})", "error: invalid arguments: no track 9"},
        {"track.merge", R"({"tracks": [9, 1]})", "error: invalid arguments: no track 9"},
        {"track.merge", R"({"tracks": [1, 1]})", "error: invalid arguments: no track 1"},
        {"track.merge", R"({"tracks": []})", "error: invalid arguments: give tracks"},
        {"track.duplicate", R"({"track": 9})", "error: invalid arguments: no track"},
        {"track.split_by_source", R"({"track": 9})", "error: invalid arguments: no track"},
        {"track.reorder", R"({"track": 9, "index": 0})", "error: invalid arguments: no track"},
        {"track.split_by_selection", "null", "error: nothing selected"},
        {"track.rename", R"({"track": 1})", "error: invalid arguments: track.rename: missing field `name`"},
    };
    Session session = Session::make(48000);
    const auto source = add_source(session, "a", 1, 2);
    add_track(session, {source});
    add_track(session, {source});
    session.document.selection = {77};   // names no note
    // Taken after the setup, as the state each refusal has to leave.
    const auto before = session.document;
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.command) + " " + row.args);
        EXPECT_EQ(run(session, row.command, row.args), row.error);
        EXPECT_EQ(session.document, before);
        // A refused call must not use up a track id either.
        EXPECT_EQ(session.document.next_track_id, before.next_track_id);
    }
    // Setup went around the registry, so an entry here could only come from a refused command.
    EXPECT_TRUE(session.undo_stack.empty());
}

// Pins the exact numbering of a duplicate, which depends on the order in which the ids are taken.
TEST(TrackCommandsTest, DuplicateNumbersTheTrackThenOneSourcePerClipThenTheirNotes) {
    Session session = Session::make(48000);
    const auto lead = add_source(session, "lead", 1, 4);
    const auto harmony = add_source(session, "harmony", 5, 2);
    // Ids 7 and 8 follow the notes 1 to 6, so the ids are distinct before the copy.
    session.document.sources[0].potential_notes = std::vector<Note>{note(7, 0), note(8, 500)};
    // Only the first source gets audio, so the test covers a source with it and one without.
    session.audio[lead] = std::make_shared<const zandrel_vocrest_model::AudioBuffer>(
        zandrel_vocrest_model::AudioBuffer::silent(48000, 1, 4800));
    // These two tracks are made and dropped just to move the id counter on, so the duplicated
    // track's id is not its position plus one.
    add_track(session, {});
    add_track(session, {});
    session.document.tracks.clear();
    const auto track = add_track(session, {lead, harmony, 42}, "Lead");   // source 42 does not exist
    session.document.tracks.mut(0).gain_db = -3.0f;
    session.document.tracks.mut(0).editable = false;
    // The three counters are set to values far apart, so an id taken from the wrong one shows in
    // the results.
    session.document.next_track_id = 9;
    session.document.next_source_id = 5;
    session.document.next_note_id = 100;

    EXPECT_EQ(run(session, "track.duplicate", "[" + std::to_string(track) + "]"), R"({"track":9})");
    const auto& document = session.document;
    const Track& copy = document.tracks.back();
    EXPECT_EQ(copy.name, "Lead copy");
    EXPECT_EQ(copy.gain_db, -3.0f);
    EXPECT_FALSE(copy.editable);
    // The two known sources get copies 5 and 6; the clip of the missing source 42 keeps its id.
    EXPECT_EQ(clip_sources(copy), (std::vector<std::uint32_t>{5, 6, 42}));
    // Two originals and two copies; nothing was made for source 42.
    ASSERT_EQ(document.sources.size(), 4u);
    const auto& lead_copy = *document.source(5);
    EXPECT_EQ(lead_copy.name, "lead");
    std::vector<std::uint64_t> lead_ids;
    for (const auto& n : lead_copy.notes) lead_ids.push_back(n.id);
    for (const auto& n : lead_copy.potential_notes) lead_ids.push_back(n.id);
    // Four notes and then two potential notes, in one run from 100.
    EXPECT_EQ(lead_ids, (std::vector<std::uint64_t>{100, 101, 102, 103, 104, 105}));
    EXPECT_EQ(document.source(6)->notes[0].id, 106u);
    EXPECT_EQ(document.source(6)->notes[1].id, 107u);
    EXPECT_EQ(document.next_track_id, 10u);
    EXPECT_EQ(document.next_source_id, 7u);
    // Six ids for the first copy and two for the second bring the counter from 100 to 108.
    EXPECT_EQ(document.next_note_id, 108u);
    // The copy plays the very same decoded audio; a source without audio gets none.
    EXPECT_EQ(session.audio_of(5), session.audio_of(lead));
    EXPECT_EQ(session.audio_of(6), nullptr);

    // Counts the notes and collects their ids in a set; a repeated id would make the set smaller
    // than the count.
    std::set<std::uint64_t> every_id;
    std::size_t count = 0;
    for (const auto& source : document.sources) {
        for (const auto& n : source.notes) every_id.insert(n.id), ++count;
        for (const auto& n : source.potential_notes) every_id.insert(n.id), ++count;
    }
    EXPECT_EQ(every_id.size(), count);
}

// Sets up tracks whose list order, id order and argument order all differ, so the expected clip
// order can come from the list alone.
TEST(TrackCommandsTest, MergeAppendsClipsInTrackListOrder) {
    Session session = Session::make(48000);
    for (int i = 0; i < 7; ++i) add_source(session, "s", 0, 0);
    session.document.tracks.clear();
    Track four{.id = 4, .clips = {Clip{4, 0, 0, 1}}};
    Track two{.id = 2, .name = "two", .clips = {Clip{2, 0, 0, 1}}};
    Track seven{.id = 7, .clips = {Clip{7, 0, 0, 1}, Clip{6, 0, 0, 1}}};
    session.document.tracks = {four, two, seven};
    // The tracks were written with fixed ids, so the counter is set past the highest.
    session.document.next_track_id = 8;

    const auto before = session.document;
    // Merging a track with nothing, or with an id that does not exist, succeeds and changes
    // nothing.
    EXPECT_EQ(run(session, "track.merge", R"({"tracks": [2]})"), R"({"track":2})");
    EXPECT_EQ(run(session, "track.merge", R"({"tracks": [2, 99]})"), R"({"track":2})");
    EXPECT_EQ(session.document, before);

    EXPECT_EQ(run(session, "track.merge", R"({"tracks": [2, 7, 4, 7]})"), R"({"track":2})");
    EXPECT_EQ(track_ids(session), (std::vector<std::uint32_t>{2}));
    // The target's clip 2 stays first, then 4 and then 7, 6 follow in list order. Track 7 is named
    // twice but its clips come once.
    EXPECT_EQ(clip_sources(session.document.tracks[0]), (std::vector<std::uint32_t>{2, 4, 7, 6}));
    EXPECT_EQ(session.document.tracks[0].name, "two");
}

// Uses a track with a repeated source, which must not be split, and one mixing four sources, one
// of them unknown.
TEST(TrackCommandsTest, SplitBySourceKeepsTheFirstSourceAndNamesNewTracksAfterTheOthers) {
    Session session = Session::make(48000);
    const auto a = add_source(session, "A", 1, 1);
    const auto b = add_source(session, "B", 2, 1);
    const auto c = add_source(session, "C", 3, 1);
    const auto single = add_track(session, {b, b});
    const auto track = add_track(session, {a, b, a, c, 50});
    // A pan other than the default shows that new tracks take over the mix.
    session.document.tracks.mut(1).pan = 0.5f;

    // Two clips of one source count as one source, so nothing is created and no id is used.
    EXPECT_EQ(run(session, "track.split_by_source", "[" + std::to_string(single) + "]"), R"({"created":[]})");
    // Clips a, b, a, c, 50 hold four distinct sources; a stays and the other three take ids 3, 4
    // and 5.
    EXPECT_EQ(run(session, "track.split_by_source", "[" + std::to_string(track) + "]"), R"({"created":[3,4,5]})");
    const auto& tracks = session.document.tracks;
    ASSERT_EQ(tracks.size(), 5u);
    // Both clips of a remain, though b stood between them.
    EXPECT_EQ(clip_sources(tracks[1]), (std::vector<std::uint32_t>{a, a}));
    EXPECT_EQ(tracks[2].name, "B");
    EXPECT_EQ(clip_sources(tracks[2]), (std::vector<std::uint32_t>{b}));
    EXPECT_EQ(tracks[3].name, "C");
    EXPECT_EQ(tracks[4].name, "");   // source 50 is not in the document
    EXPECT_EQ(tracks[3].pan, 0.5f);
}

// Selects notes from two of three sources, with clips spread over three tracks.
TEST(TrackCommandsTest, SplitBySelectionGathersTheClipsOfTheSelectedNotesSources) {
    Session session = Session::make(48000);
    const auto a = add_source(session, "A", 1, 2);
    const auto b = add_source(session, "B", 3, 2);
    const auto c = add_source(session, "C", 5, 1);
    add_track(session, {a, c});
    add_track(session, {b});
    add_track(session, {a});
    // Note 4 belongs to b, notes 1 and 2 to a, and 99 to nothing, so sources a and b move and c
    // stays.
    session.document.selection = {4, 99, 1, 2};

    EXPECT_EQ(run(session, "track.split_by_selection"), R"({"track":4})");
    const auto& tracks = session.document.tracks;
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(clip_sources(tracks[0]), (std::vector<std::uint32_t>{c}));
    // Tracks that lost their last clip are still in the list.
    EXPECT_TRUE(tracks[1].clips.empty());
    EXPECT_TRUE(tracks[2].clips.empty());
    EXPECT_EQ(tracks[3].name, "Track 4");
    // Track order and not selection order: note 4 of b is selected first, yet a's clip comes
    // first.
    EXPECT_EQ(clip_sources(tracks[3]), (std::vector<std::uint32_t>{a, b, a}));
}

TEST(TrackCommandsTest, SetTakesGainPanFormantAndMixWithinTheirRangesAndRefusesTheRest) {
    struct Case {
        const char* args;
        // A pointer to member lets one loop check whichever setting the row changes.
        float Track::*member;
        float expected;   // NaN: refused, the track unchanged
        const char* error;
    } cases[] = {
        {R"({"gain_db": 24})", &Track::gain_db, 24.0f, ""},
        {R"({"gain_db": -6.5})", &Track::gain_db, -6.5f, ""},
        {R"({"gain_db": 30})", &Track::gain_db, nan_f, "`gain_db` out of range -96 to 24: 30"},
        {R"({"gain_db": -120})", &Track::gain_db, nan_f, "`gain_db` out of range -96 to 24: -120"},
        {R"({"pan": -1})", &Track::pan, -1.0f, ""},
        {R"({"pan": 2})", &Track::pan, nan_f, "`pan` out of range -1 to 1: 2"},
        {R"({"formant_cents": -2400})", &Track::formant_cents, -2400.0f, ""},
        {R"({"formant_cents": -5000})", &Track::formant_cents, nan_f, "`formant_cents` out of range -2400 to 2400: -5000"},
        {R"({"editing_mix_db": 12})", &Track::editing_mix_db, 12.0f, ""},
        {R"({"editing_mix_db": 50})", &Track::editing_mix_db, nan_f, "`editing_mix_db` out of range -96 to 24: 50"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.args);
        // A fresh session per row, so a value set by one row cannot help the next.
        Session session = Session::make(48000);
        add_track(session, {});
        const auto before = session.document;
        auto args = *zandrel_vocrest_json::parse(row.args);
        // The rows leave out the track to stay short; 1 is the id of the one track just added.
        args.as_object().insert_or_assign("track", Value(1));
        auto result = registry::execute(session, "track.set", args);
        if (std::isnan(row.expected)) {
            ASSERT_FALSE(result);
            // The message starts with the command's name and then the field's own complaint from
            // the table.
            EXPECT_EQ(result.error().text(), std::string("invalid arguments: track.set: ") + row.error);
            EXPECT_EQ(session.document, before);
        } else {
            // Must stop on failure, as the next check reads the value that would have been set.
            ASSERT_TRUE(result) << result.error().text();
            EXPECT_EQ(session.document.tracks[0].*row.member, row.expected);
        }
    }
    Session session = Session::make(48000);
    add_track(session, {});
    const auto before = session.document;
    // Naming only the track is allowed and changes none of its settings.
    EXPECT_EQ(run(session, "track.set", R"({"track": 1})"), R"({"track":1})");
    EXPECT_EQ(session.document, before);
    EXPECT_EQ(run(session, "track.set", R"({"track": 1, "muted": true, "solo": true, "editable": false})"),
              R"({"track":1})");
    EXPECT_TRUE(session.document.tracks[0].muted);
    EXPECT_TRUE(session.document.tracks[0].solo);
    EXPECT_FALSE(session.document.tracks[0].editable);
}

// Covers an index past the end, both ends and a move by one place.
TEST(TrackCommandsTest, ReorderHoldsTheIndexToTheList) {
    Session session = Session::make(48000);
    EXPECT_EQ(run(session, "track.new"), R"({"track":1})");
    // Taking out the only track leaves an empty list, so index 5 becomes 0.
    EXPECT_EQ(run(session, "track.reorder", R"({"track": 1, "index": 5})"), R"({"order":[1]})");
    run(session, "track.new");
    run(session, "track.new");
    EXPECT_EQ(run(session, "track.reorder", R"({"track": 3, "index": 0})"), R"({"order":[3,1,2]})");
    // Two tracks remain after 3 is taken out, so 1000 becomes 2, the end.
    EXPECT_EQ(run(session, "track.reorder", R"({"track": 3, "index": 1000})"), R"({"order":[1,2,3]})");
    // Taking 1 out of [1,2,3] leaves [2,3]; index 1 lies between them.
    EXPECT_EQ(run(session, "track.reorder", R"({"track": 1, "index": 1})"), R"({"order":[2,1,3]})");
}

TEST(TrackCommandsTest, EditMakesOneTrackEditableOrAddsItWithAdd) {
    Session session = Session::make(48000);
    // New tracks start editable, so the first edit below has two roles to take away.
    for (int i = 0; i < 3; ++i) run(session, "track.new");
    EXPECT_EQ(run(session, "track.edit", R"({"track": 2})"), R"({"editable":[2]})");
    // Track 2 stays from the call before and 1 remains a reference.
    EXPECT_EQ(run(session, "track.edit", R"({"track": 3, "add": true})"), R"({"editable":[2,3]})");
    // The array fills `track` and leaves `add` at false, so 2 and 3 lose their role.
    EXPECT_EQ(run(session, "track.edit", R"([1])"), R"({"editable":[1]})");
    EXPECT_EQ(session.undo_names().back(), "track.edit");
}

TEST(TrackCommandsTest, ListWritesEveryMemberWithFloatsWidenedExactly) {
    Session session = Session::make(48000);
    EXPECT_EQ(run(session, "track.list"), "[]");
    // No source 1 was added; listing writes the clip's source id without looking it up.
    add_track(session, {1}, "Lead");
    // 0.1 has no exact binary form, so the float written as a double shows the digits
    // 0.10000000149011612 instead of 0.1.
    session.document.tracks.mut(0).gain_db = 0.1f;
    // The whole text is compared, so a new, renamed or reordered member changes this expectation.
    EXPECT_EQ(run(session, "track.list"),
              R"([{"clips":[{"length":1000,"offset":0,"position":0,"source":1}],"editable":true,"editing_mix_db":0.0,)"
              R"("formant_cents":0.0,"gain_db":0.10000000149011612,"id":1,"muted":false,"name":"Lead","pan":0.0,)"
              R"("solo":false}])");
    // Listing leaves no undo entry.
    EXPECT_TRUE(session.undo_stack.empty());
}

// Reads the schemas built from the argument records, so a change to a field's default or
// description shows here.
TEST(TrackCommandsTest, SchemasShowDefaultsAndRequiredFields) {
    const auto* edit = registry::find("track.edit");
    const auto* set = registry::find("track.set");
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(set, nullptr);
    const Value edit_schema = edit->schema();
    // `add` has a default and is therefore not listed as required.
    EXPECT_EQ(zandrel_vocrest_json::write(edit_schema["required"]), R"(["track"])");
    EXPECT_EQ(zandrel_vocrest_json::write(edit_schema["properties"]["add"]["default"]), "false");
    EXPECT_EQ(edit_schema["properties"]["add"]["description"].as_string(), "Keep the other tracks as they are.");
    const Value set_schema = set->schema();
    EXPECT_EQ(set_schema["title"].as_string(), "SetTrack");
    // An optional setting shows null as its default, meaning "leave it as it is".
    EXPECT_TRUE(set_schema["properties"]["pan"]["default"].is_null());
}

// A command on one track of many leaves the others shared between the document and its undo
// snapshot (the same objects, not copies), so a long session of such commands costs what each
// touches; undo and redo still put every track back as it was.
TEST(TrackCommandsTest, UndoSnapshotsShareTheTracksACommandLeaves) {
    Session session = Session::make(48000);
    constexpr std::size_t count = 300;
    // `run` reports failures as text starting with "error", hence the check of the first five
    // characters.
    for (std::size_t i = 0; i < count; ++i) ASSERT_NE(run(session, "track.new").substr(0, 5), "error");
    ASSERT_EQ(run(session, "track.rename", R"({"track": 150, "name": "lead"})"), R"({"name":"lead","track":150})");
    // Refers into the undo stack, which the commands further down change, so it is read only
    // before they run.
    const zandrel_vocrest_model::Document& before = session.undo_stack.back().document;
    std::size_t shared = 0;
    // Compares addresses, not contents: equal addresses mean the snapshot and the document hold
    // the same object.
    for (std::size_t i = 0; i < count; ++i) shared += &before.tracks[i] == &session.document.tracks[i] ? 1 : 0;
    // Allows up to 64 unshared tracks, since a write may copy a block of them and not just one; at
    // least 236 of the 300 must be shared.
    EXPECT_GE(shared, count - 64);
    EXPECT_EQ(before.tracks[149].name, "Track 150");
    EXPECT_EQ(session.document.tracks[149].name, "lead");

    ASSERT_EQ(run(session, "track.delete", R"({"track": 2})"), R"({"deleted":2})");
    // With 2 deleted and 300 moved to the front, the list begins 300, 1, 3; the first 18
    // characters are enough to show it.
    ASSERT_EQ(run(session, "track.reorder", R"({"track": 300, "index": 0})").substr(0, 18), R"({"order":[300,1,3,)");
    // Two undos take back the reorder and then the delete, but not the rename.
    ASSERT_TRUE(registry::execute(session, "edit.undo", {}));
    ASSERT_TRUE(registry::execute(session, "edit.undo", {}));
    ASSERT_EQ(session.document.tracks.size(), count);
    // Checks both effects at once: track 2 is back and 300 is last again.
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(session.document.tracks[i].id, i + 1);
    EXPECT_EQ(session.document.tracks[149].name, "lead");
    // The third undo reaches the rename, and the redo after it must bring the new name back.
    ASSERT_TRUE(registry::execute(session, "edit.undo", {}));
    EXPECT_EQ(session.document.tracks[149].name, "Track 150");
    ASSERT_TRUE(registry::execute(session, "edit.redo", {}));
    EXPECT_EQ(session.document.tracks[149].name, "lead");
}

}  // namespace
