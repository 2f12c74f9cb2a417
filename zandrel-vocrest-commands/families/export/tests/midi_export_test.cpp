/*
 * Exports small sessions as MIDI and checks the bytes that reach the disk. Most tests place notes
 * with `add_source`, run `export.midi` and decode the file with `read_note_tracks`, a small parser
 * kept apart from the program's own reader so that an error shared by writer and reader would
 * still show. The tempo tests call `tempo_changes` directly or read the file back with
 * `midi::read_tempo_map`. Expected ticks follow from 960 ticks a beat and, at 120 BPM and 48000
 * Hz, 24000 samples a beat.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/export_common.h"
#include "export_fixture.h"
#include "zandrel_vocrest_commands/midi.h"
#include "zandrel_vocrest_model/scale.h"

namespace {

using namespace export_fixture;
namespace fs = std::filesystem;
using zandrel_vocrest_model::NoteKind;

// One note-on event as a second, independent reading of the file finds it.
struct NoteOn {
    // Absolute position from the start of the track, the sum of the deltas so far, not the delta
    // stored in the file.
    std::uint64_t tick;
    int channel;
    int key;
    int velocity;
    friend bool operator==(const NoteOn&, const NoteOn&) = default;
};

struct MidiTrack {
    // Stays empty when the track has no name event.
    std::string name;
    std::vector<NoteOn> notes;
};

// The note tracks of a file our writer made (no running status): names and note-on events.
std::vector<MidiTrack> read_note_tracks(const std::string& bytes) {
    // `at` throws on a truncated file instead of reading past its end, and the unsigned type keeps
    // bytes from 0x80 up from turning negative in the shifts below.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes.at(at)); };
    const auto u32 = [&](std::size_t at) {
        return (std::uint32_t{byte(at)} << 24) | (std::uint32_t{byte(at + 1)} << 16) | (std::uint32_t{byte(at + 2)} << 8) |
               byte(at + 3);
    };
    std::vector<MidiTrack> tracks;
    // Skips the MThd chunk: 8 bytes of chunk header and 6 of data.
    std::size_t chunk = 14;
    bool tempo_track = true;
    while (chunk + 8 <= bytes.size()) {
        // The stored length leaves out the chunk's own 8 bytes of tag and length, so they are
        // added here.
        const std::size_t end = chunk + 8 + u32(chunk + 4);
        std::size_t at = chunk + 8;
        MidiTrack track;
        std::uint64_t tick = 0;
        while (at < end) {
            std::uint64_t delta = 0;
            // A delta takes seven bits from each byte, and a set high bit means another byte
            // follows. 0x8F 0x00 gives 15, then 15 * 128 = 1920. The loop condition rereads the
            // same byte and only then steps past it.
            do delta = (delta << 7) | (byte(at) & 0x7F);
            while (byte(at++) & 0x80);
            tick += delta;
            const int status = byte(at++);
            if (status == 0xFF) {
                const int type = byte(at++);
                // The length is read as a single byte, which holds for meta events of up to 127
                // bytes.
                const std::size_t length = byte(at++);
                if (type == 0x03) track.name = bytes.substr(at, length);
                at += length;
            } else {
                if ((status & 0xF0) == 0x90) track.notes.push_back({tick, status & 0x0F, byte(at), byte(at + 1)});
                // Assumes two data bytes for each channel event, as note-on and note-off have. An
                // event with one, such as a program change, would put the reading out of step.
                at += 2;
            }
        }
        // The first track carries the tempo and is dropped, so index 0 of the result is the first
        // track of the document.
        if (!tempo_track) tracks.push_back(track);
        tempo_track = false;
        chunk = end;
    }
    return tracks;
}

class MidiExportTest : public ExportTest {};

TEST_F(MidiExportTest, TempoChangesOfTheTempoMap) {
    using zandrel_vocrest_model::TempoPoint;
    struct Case {
        const char* name;
        std::vector<TempoPoint> points;
        std::vector<double> beats;
        // A segment's tempo is 60 * 48000 * beats / samples. In the second row 2 beats over 48000
        // samples give 120 BPM and 2 beats over 24000 give 240; the last point opens no segment.
        // In the third row 120.005 lies within 0.01 of 120 and is dropped, and the next segment
        // comes to about 90 BPM.
        std::vector<double> bpms;
    } cases[] = {
        {"one point gives the edge tempo", {{0.0, 0.0}}, {0.0}, {120.0}},
        {"each segment start, not the last point", {{0.0, 0.0}, {2.0, 48000.0}, {4.0, 72000.0}}, {0.0, 2.0}, {120.0, 240.0}},
        {"changes under 0.01 BPM are dropped",
         {{0.0, 0.0}, {1.0, 24000.0}, {2.0, 24000.0 + 24000.0 * 120.0 / 120.005}, {3.0, 80000.0}},
         {0.0, 2.0},
         {120.0, 60.0 * 48000.0 / (80000.0 - 24000.0 - 24000.0 * 120.0 / 120.005)}},
        {"negative beats start at 0", {{-1.0, 0.0}, {1.0, 48000.0}}, {0.0}, {120.0}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        zandrel_vocrest_model::Document document = zandrel_vocrest_model::Document::make(48000);
        document.tempo.points = row.points;
        const auto changes = cmd_export::tempo_changes(document);
        ASSERT_EQ(changes.size(), row.beats.size());
        for (std::size_t i = 0; i < changes.size(); ++i) {
            EXPECT_EQ(changes[i].beat, row.beats[i]);
            EXPECT_NEAR(changes[i].bpm, row.bpms[i], 1e-9);
        }
    }
}

TEST_F(MidiExportTest, TempoMapFileHoldsTheTempoTrackOnly) {
    // Set to 3 so that the 3/4 read back below must come from the document and not from a default.
    session.document.time_signatures.changes.front().numerator = 3;
    ASSERT_EQ(run(session, "export.tempo_map", out("tempo.mid")), R"({"out":")" + path("tempo.mid") + R"("})");
    const std::string bytes = read_file(path("tempo.mid"));
    EXPECT_EQ(bytes.substr(0, 4), "MThd");
    EXPECT_EQ(bytes[11], 1);   // one track
    // The explicit length of 7 matters: the literal starts with a zero byte, so without it the
    // string would be empty and `find` would succeed on any file.
    EXPECT_NE(bytes.find(std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7)), std::string::npos);   // 500000 us at tick 0
    const auto map = midi::read_tempo_map(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(map);
    ASSERT_EQ(map->changes.size(), 1u);
    EXPECT_DOUBLE_EQ(map->changes[0].bpm, 120.0);
    EXPECT_EQ(map->time_signature, (midi::MidiTimeSignature{3, 4}));
}

TEST_F(MidiExportTest, OnlySoundingPlausibleNotesAreWritten) {
    std::vector<Note> notes;
    // The note at index i gets id i + 1, starts at sample i * 1000 and sits at key 60 + i, so a
    // key found in the file tells which row was written. `change` then alters the one property
    // under test.
    const auto add = [&](auto change) {
        Note n = note(notes.size() + 1, static_cast<std::int64_t>(notes.size()) * 1000,
                      static_cast<std::int64_t>(notes.size()) * 1000 + 500, 6000.0f + 100.0f * static_cast<float>(notes.size()));
        change(n);
        notes.push_back(n);
    };
    add([](Note&) {});                                                                     // written, key 60
    add([](Note& n) { n.kind = NoteKind::silent; });                                       // breath: left out
    add([](Note& n) { n.kind = NoteKind::silent; n.edits.assignment.activated = true; });  // activated: key 62
    add([](Note& n) { n.edits.assignment.activated = false; });                            // deactivated
    add([](Note& n) { n.edits.muted = true; });                                            // muted
    add([](Note& n) { n.analysed.plausibility = 0.0f; });                                  // implausible
    add([](Note& n) { n.kind = NoteKind::potential; });                                    // potential: left out
    add([](Note& n) { n.edits.pitch_offset_cents = 49.0f; });                              // 6700 + 49: key 67
    add([](Note& n) { n.analysed.centre_cents = 20000.0f; });                              // clamped to 127
    add_source(session, notes);
    ASSERT_EQ(run(session, "export.midi", out("notes.mid")), R"({"notes":4,"out":")" + path("notes.mid") + R"("})");
    const auto tracks = read_note_tracks(read_file(path("notes.mid")));
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].name, "Vocal");
    std::vector<int> keys;
    for (const auto& on : tracks[0].notes) keys.push_back(on.key);
    EXPECT_EQ(keys, (std::vector<int>{60, 62, 67, 127}));
    // The second written note is the activated one at index 2, starting at sample 2000: 960 * 2000
    // / 24000 = 80 ticks.
    EXPECT_EQ(tracks[0].notes[1].tick, 960u * 2000 / 24000);   // 120 BPM: 24000 samples a beat
}

TEST_F(MidiExportTest, KeysAreTheNotesNamesInTheProjectScale) {
    const std::int32_t c_major[] = {0, 2, 4, 5, 7, 9, 11};
    session.document.scale = zandrel_vocrest_model::Scale::from_semitones("C major", 0, c_major);
    session.document.prefs.pitch_naming = zandrel_vocrest_model::PitchNaming::nearest;
    // Half way from F to F#: plain rounding would say 66; the scale names it F.
    add_source(session, {note(1, 0, 1000, 6550.0f), note(2, 2000, 3000, 6000.0f)});
    run(session, "export.midi", out("k.mid"));
    const auto tracks = read_note_tracks(read_file(path("k.mid")));
    ASSERT_EQ(tracks.at(0).notes.size(), 2u);
    EXPECT_EQ(tracks[0].notes[0].key, 65);
    EXPECT_EQ(tracks[0].notes[1].key, 60);
    // The JSON export must name the half-way note 65 as well, so both exports agree on the scale's
    // choice.
    run(session, "export.notes", out("k.json"));
    EXPECT_EQ(text(json(read_file(path("k.json"))).at(0)["name"]), "65");
}

TEST_F(MidiExportTest, VelocityFollowsLevelAgainstTheLoudestNote) {
    struct Case {
        const char* name;
        float peak;
        float gain_db;
        // Velocity is 1 + 126 * (1 + dB / 48), held to 1..127, with dB measured against the
        // loudest peak. Half the peak is -6.02 dB: 126 * 0.8746 is about 110, giving 111.
        int velocity;
    } cases[] = {
        {"loudest at 0 dB", 0.5f, 0.0f, 127},
        {"48 dB down", 0.5f, -48.0f, 1},
        {"far below", 0.5f, -120.0f, 1},
        {"boost still 127", 0.5f, 12.0f, 127},
        {"half the peak", 0.25f, 0.0f, 1 + static_cast<int>(126.0f * (1.0f + (-6.0206f / 48.0f)))},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new session for each row; in a shared one the notes of earlier rows would be exported
        // too.
        Session local = Session::make(48000);
        Note loudest = note(1, 0, 100, 6000.0f, 0.5f);
        loudest.edits.muted = true;   // sets the reference without being written
        Note probe = note(2, 200, 300, 6000.0f, row.peak);
        probe.edits.gain_db = row.gain_db;
        add_source(local, {loudest, probe});
        run(local, "export.midi", out("v.mid"));
        const auto tracks = read_note_tracks(read_file(path("v.mid")));
        ASSERT_EQ(tracks.at(0).notes.size(), 1u);
        // The tolerance of 1 leaves room for rounding where the expected value is truncated.
        EXPECT_NEAR(tracks[0].notes[0].velocity, row.velocity, 1);
    }
}

TEST_F(MidiExportTest, TracksChannelsAndClips) {
    const std::uint32_t first = add_source(session, {note(1, 0, 1000, 6000.0f)});
    // The same source placed twice on the first track: its note comes once per clip.
    session.document.tracks.mut(0).clips.push_back({1, 48000, 0, 48000});
    // Adds sixteen tracks, seventeen with the first, one more than the sixteen MIDI channels.
    for (int i = 1; i < 17; ++i) add_source(session, {note(100 + i, 0, 1000, 6500.0f)}, {}, 0, "T" + std::to_string(i));
    session.document.tracks.push_back(bare_track(99, "No clips"));
    session.document.tracks.push_back(bare_track(100, "Missing"));
    // Source 77 does not exist in the document; the export is expected to succeed and leave this
    // track empty.
    session.document.tracks.mut(session.document.tracks.size() - 1).clips.push_back({77, 0, 0, 100});
    ASSERT_EQ(first, 1u);
    // The count is of written events, not source notes: 2 from the first track's two clips and 16
    // from the other tracks.
    ASSERT_EQ(run(session, "export.midi", out("t.mid")), R"({"notes":18,"out":")" + path("t.mid") + R"("})");
    const auto tracks = read_note_tracks(read_file(path("t.mid")));
    ASSERT_EQ(tracks.size(), 19u);
    ASSERT_EQ(tracks[0].notes.size(), 2u);
    EXPECT_EQ(tracks[0].notes[1].tick, 1920u);   // the second clip starts two beats later
    EXPECT_EQ(tracks[15].notes.at(0).channel, 15);
    EXPECT_EQ(tracks[16].notes.at(0).channel, 0);   // the seventeenth track wraps to channel 0
    EXPECT_EQ(tracks[17].name, "No clips");
    EXPECT_TRUE(tracks[17].notes.empty());
    EXPECT_TRUE(tracks[18].notes.empty());
}

// Another reader of standard MIDI files (python3-mido, a test-only Debian package) reads the
// export note for note.
TEST_F(MidiExportTest, AnotherReaderReadsTheExport) {
    if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-mido missing";
    add_source(session, {note(1, 0, 24000, 6900.0f), note(2, 24000, 48000, 7100.0f, 0.5f)});
    run(session, "export.midi", out("m.mid"));
    const std::string script =
        "import mido,sys\n"
        "f=mido.MidiFile(sys.argv[1])\n"
        "print(f.type,f.ticks_per_beat,len(f.tracks),end=' ')\n"
        "print(' '.join(f'{m.note}/{m.velocity}/{m.time}' for m in f.tracks[1] if m.type=='note_on'))\n";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(path("read.py")) << script;
    const std::string command = "/usr/bin/python3 " + path("read.py") + " " + path("m.mid") + " > " + path("read.txt");
    ASSERT_EQ(std::system(command.c_str()), 0);
    // File type, ticks per beat and track count, then key/velocity/delta for each note-on. The
    // second delta is 0 because mido counts from the previous message, here the first note's end
    // at the same tick, which the script filters out.
    EXPECT_EQ(read_file(path("read.txt")), "1 960 2 69/127/0 71/111/0\n");
}

TEST_F(MidiExportTest, AFailedWriteKeepsTheEarlierFile) {
    std::ofstream(path("keep.mid")) << "earlier";
    // A folder at the output path makes the write fail although the arguments are valid, hence the
    // check that the error does not blame them.
    fs::create_directories(folder / "dir.mid");
    const std::string result = run(session, "export.midi", out("dir.mid"));
    EXPECT_TRUE(result.starts_with("error: ")) << result;
    EXPECT_FALSE(result.starts_with("error: invalid arguments")) << result;
    EXPECT_TRUE(run(session, "export.tempo_map", out("missing/t.mid")).starts_with("error: "));
    EXPECT_EQ(read_file(path("keep.mid")), "earlier");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    // The two entries are keep.mid and the folder dir.mid; the failed export into a missing folder
    // did not create that folder either.
    EXPECT_EQ(entries, 2u);   // no temporary file left behind
}

}  // namespace
