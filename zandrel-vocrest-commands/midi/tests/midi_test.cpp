/*
 * Checks the MIDI writer byte by byte and the reader against both written files and handmade ones.
 * The writer tests cut fixed ranges out of a chunk, so their offsets depend on the exact size of
 * the events before them. The reader tests wrap raw event bytes with file_with_track, which lets
 * them hold things the writer does not produce. A last test passes a written file to the Python
 * module mido and compares the text it prints.
 */
#include "zandrel_vocrest_commands/midi.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

// The system's Python, where the Debian test packages install their modules.
std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

using namespace zandrel_vocrest_commands::midi;
using Bytes = std::vector<std::uint8_t>;

// The range must lie inside `bytes`; nothing checks it, so a writer that produces too little
// breaks the test itself and not just the comparison.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The content of the second track chunk (the first note track), without "MTrk" and length.
Bytes first_note_track(const Bytes& file) {
    // The header takes 14 bytes and the tempo chunk's identifier four more, so its length stands
    // at 18 to 21. The next chunk starts after 14 + 8 + that length.
    const std::size_t tempo_length = (std::size_t{file[18]} << 24) | (file[19] << 16) | (file[20] << 8) | file[21];
    const std::size_t at = 14 + 8 + tempo_length;
    const std::size_t length = (std::size_t{file[at + 4]} << 24) | (file[at + 5] << 16) | (file[at + 6] << 8) | file[at + 7];
    return slice(file, at + 8, length);
}

TEST(MidiWriterTest, EmptyFileIsHeaderAndTempoTrack) {
    const Bytes file = write_smf({}, 4, 4, {});
    // The track length 0x0C is 12: eight bytes of time signature and four of end-of-track. 4/4 is
    // stored as 04 02, since 4 is 2 to the power 2.
    const Bytes expected = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x03, 0xC0, 'M', 'T', 'r', 'k', 0, 0, 0, 0x0C,
                            0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(file, expected);
}

TEST(MidiWriterTest, TempoEventsAndDeltas) {
    // The third change lies before the second on purpose, and the last two have a BPM that cannot
    // be timed.
    const TempoChange tempo[] = {{0.0, 120.0}, {1.0, 120.0}, {0.5, 0.0}, {2.0, -5.0}};
    const Bytes track = tempo_track(tempo, 3, 8);
    // Offset 8 skips the identifier and length of the chunk. The denominator 8 is stored as 3,
    // which happens to equal the numerator here.
    EXPECT_EQ(slice(track, 8, 8), (Bytes{0x00, 0xFF, 0x58, 0x04, 0x03, 0x03, 0x18, 0x08}));
    EXPECT_EQ(slice(track, 16, 7), (Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
    // One beat is 960 ticks, which takes two delta bytes, so this event is eight bytes long where
    // the first was seven.
    EXPECT_EQ(slice(track, 23, 8), (Bytes{0x87, 0x40, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
    // An earlier beat gets delta 0; a BPM of 0 the largest value, a negative one too.
    EXPECT_EQ(slice(track, 31, 7), (Bytes{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}));
    // The delta is again 960: it counts from beat 1, where the writer still stands after the early
    // change, and not from beat 0.5.
    EXPECT_EQ(slice(track, 38, 8), (Bytes{0x87, 0x40, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}));
}

// No tempo event holds 0 microseconds, which readers refuse: a tempo too fast to time is the
// fastest one, no number the slowest.
TEST(MidiWriterTest, EveryTempoTakesAtLeastAMicrosecond) {
    // 1e9 BPM would be 0.06 microseconds, which rounds to 0 and is raised to 1. 6e7 and 3e7 give
    // exactly 1 and 2, and 1e-300 gives a huge number that is cut to 0xFFFFFF.
    struct Case {
        double bpm;
        std::uint32_t micros;
    } cases[] = {{1e9, 1}, {std::numeric_limits<double>::infinity(), 1}, {6e7, 1}, {3e7, 2},
                 {std::numeric_limits<double>::quiet_NaN(), 0xFFFFFF}, {-1e300, 0xFFFFFF}, {1e-300, 0xFFFFFF}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.bpm);
        const TempoChange tempo[] = {{0.0, row.bpm}};
        const Bytes track = tempo_track(tempo, 4, 4);
        const Bytes expected = {0x00, 0xFF, 0x51, 0x03, static_cast<std::uint8_t>(row.micros >> 16),
                                static_cast<std::uint8_t>(row.micros >> 8), static_cast<std::uint8_t>(row.micros)};
        EXPECT_EQ(slice(track, 16, 7), expected);
    }
}

TEST(MidiWriterTest, NoteEventsOrderVelocityChannelAndName) {
    // Several rules are tested at once. The name is longer than 127 bytes, and the later note is
    // listed first, so the events must be sorted. That note has no length, velocity 0 and channel
    // 17, whose low four bits are 1.
    const NoteTrack tracks[] = {{std::string(200, 'n'),
                                 {MidiNote{1.0, 1.0, 60, 0, 17}, MidiNote{0.0, 1.0, 62, 90, 3}}}};
    const Bytes content = first_note_track(write_smf({}, 4, 4, tracks));
    EXPECT_EQ(slice(content, 0, 4), (Bytes{0x00, 0xFF, 0x03, 0x7F}));
    // The events start after delta, FF, 03 and the length byte, then the 127 bytes kept of the
    // name.
    const std::size_t events = 4 + 127;
    EXPECT_EQ(slice(content, events, 4), (Bytes{0x00, 0x93, 62, 90}));         // on at tick 0
    // Both this note-off and the next note-on fall on tick 960, so the order shows that offs go
    // first, and the following delta is 0.
    EXPECT_EQ(slice(content, events + 4, 5), (Bytes{0x87, 0x40, 0x83, 62, 0}));  // off at 960 first
    EXPECT_EQ(slice(content, events + 9, 4), (Bytes{0x00, 0x91, 60, 1}));       // velocity 0 written as 1
    EXPECT_EQ(slice(content, events + 13, 4), (Bytes{0x01, 0x81, 60, 0}));      // off one tick later
    EXPECT_EQ(slice(content, events + 17, 4), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
}

TEST(MidiWriterTest, DeltasNeverTakeFiveBytes) {
    // 4.0e6 beats are 3840000000 ticks, which still fits in 32 bits, while the gap to the note-off
    // at tick 960 is far above 0x0FFFFFFF.
    const NoteTrack tracks[] = {{"far", {MidiNote{0.0, 1.0, 60, 100, 0}, MidiNote{4.0e6, 4.0e6 + 1.0, 61, 100, 0}}}};
    const Bytes content = first_note_track(write_smf({}, 4, 4, tracks));
    // name(3 + 1 + 3), on(4), off(5); then the far note-on's delta is 0x0FFFFFFF: FF FF FF 7F.
    EXPECT_EQ(slice(content, 7 + 4 + 5, 4), (Bytes{0xFF, 0xFF, 0xFF, 0x7F}));
    // The reader rejects a delta longer than four bytes, so reading the file back checks the later
    // deltas too.
    auto read = read_tempo_map(write_smf({}, 4, 4, tracks));
    EXPECT_TRUE(read) << read.error().message;
}

TEST(MidiReaderTest, ReadsBackWhatTheWriterWrote) {
    const TempoChange tempo[] = {{0.0, 120.0}, {4.25, 90.0}, {8.0, 133.0}};
    auto read = read_tempo_map(write_smf(tempo, 6, 8, {}));
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->changes.size(), 3u);
    // Tempo is stored in whole microseconds, so a BPM comes back slightly changed: 90 is written
    // as 666667 and reads as about 89.99996. The beats may differ by up to one tick.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(read->changes[i].beat, tempo[i].beat, 1.0 / 960.0);
        EXPECT_NEAR(read->changes[i].bpm, tempo[i].bpm, 0.01);
    }
    EXPECT_EQ(read->time_signature, (MidiTimeSignature{6, 8}));
}

// Builds a file with one track that holds exactly the given bytes. No end-of-track event is added,
// so a test controls where the content stops.
Bytes file_with_track(Bytes content, std::uint16_t division = 960) {
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, static_cast<std::uint8_t>(division >> 8),
                  static_cast<std::uint8_t>(division), 'M', 'T', 'r', 'k'};
    const auto length = static_cast<std::uint32_t>(content.size());
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(length >> shift));
    file.insert(file.end(), content.begin(), content.end());
    return file;
}

// The first three cases fail on the header, the last two inside the track. 0xE728 has its top bit
// set, the meta event announces three bytes but has one, and the delta has four bytes that each
// ask for another.
TEST(MidiReaderTest, RefusesWhatNoTempoMapCanHold) {
    struct Case {
        const char* name;
        Bytes file;
        const char* error;
    } cases[] = {
        {"short", Bytes{'M', 'T', 'h', 'd'}, "not a MIDI file"},
        {"division 0", file_with_track({}, 0), "SMPTE time division is not supported"},
        {"SMPTE division", file_with_track({}, 0xE728), "SMPTE time division is not supported"},
        {"truncated meta", file_with_track({0x00, 0xFF, 0x51, 0x03, 0x07}), "truncated"},
        {"five-byte delta", file_with_track({0x81, 0x81, 0x81, 0x81, 0x00}), "bad variable length value"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto read = read_tempo_map(row.file);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, row.error);
    }
}

// What no tempo map can use is still read: dropping it is the importer's choice.
TEST(MidiReaderTest, ReadsATempoOfZeroAndAnyTimeSignatureAsWritten) {
    // The exponent 0x1F is 31, the largest the reader's mask lets through, so the denominator is
    // 2^31 = 2147483648 and just fits in 32 bits.
    const Bytes content = {0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00,          // tempo 0
                           0x00, 0xFF, 0x58, 0x04, 0x00, 0x1F, 0x18, 0x08};   // 0/2^31
    auto read = read_tempo_map(file_with_track(content));
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->changes.size(), 1u);
    EXPECT_TRUE(std::isinf(read->changes[0].bpm));
    EXPECT_EQ(read->time_signature, (MidiTimeSignature{0, 2147483648u}));
}

TEST(MidiReaderTest, SkipsOddEventsAndKeepsTheFirstTimeSignature) {
    // Each odd event sits ahead of the tempo that counts, so skipping any of them by a wrong size
    // would lose that tempo or move its beat.
    const Bytes content = {0x00, 0xFF, 0x51, 0x02, 0x01, 0x02,                    // tempo of length 2: skipped
                           0x00, 0xFF, 0x58, 0x01, 0x03,                          // signature of length 1: skipped
                           0x00, 0xFF, 0x58, 0x02, 0x03, 0x02,                    // 3/4
                           0x00, 0xFF, 0x58, 0x02, 0x05, 0x03,                    // a second one: ignored
                           0x00, 0x90, 60, 100, 0x10, 60, 0,                      // running status
                           0x00, 0xC0, 5, 0x00, 0xF0, 0x02, 0x01, 0x02,          // program change, sysex
                           0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};      // 60 BPM at tick 480
    auto read = read_tempo_map(file_with_track(content));
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->changes.size(), 1u);
    // The running-status note adds 16 ticks and the last delta 480, so the tempo stands at tick
    // 496. The other deltas are 0.
    EXPECT_DOUBLE_EQ(read->changes[0].beat, (480.0 + 16.0) / 960.0);
    EXPECT_DOUBLE_EQ(read->changes[0].bpm, 60.0);
    EXPECT_EQ(read->time_signature, (MidiTimeSignature{3, 4}));
}

// A reader of another make: python3-mido, when installed (a test-only Debian package).
TEST(MidiInteropTest, MidoReadsTempoMeterAndNotes) {
    // A command that fails, be it for a missing Python or a missing module, skips the test and
    // does not fail it.
    if (std::system((python() + " -c 'import mido' >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "python3-mido is not installed";
    const TempoChange tempo[] = {{0.0, 100.0}, {2.0, 150.0}};
    const NoteTrack tracks[] = {{"voice", {MidiNote{0.0, 1.0, 60, 80, 0}, MidiNote{1.0, 2.5, 64, 90, 0}}}};
    const Bytes file = write_smf(tempo, 3, 4, tracks);
    const zandrel_vocrest_testing::TempFolder scratch("zv-midi");
    const auto path = scratch.path / "song.mid";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the script opens the file. Binary mode keeps the bytes unchanged.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const std::string script =
        "import mido,sys\n"
        "m=mido.MidiFile(sys.argv[1])\n"
        "out=[str(m.type),str(m.ticks_per_beat)]\n"
        "t=0\n"
        "for msg in m.tracks[0]:\n"
        "  t+=msg.time\n"
        "  if msg.type=='set_tempo': out.append('tempo %d %d'%(t,msg.tempo))\n"
        "  if msg.type=='time_signature': out.append('meter %d/%d'%(msg.numerator,msg.denominator))\n"
        "t=0\n"
        "for msg in m.tracks[1]:\n"
        "  t+=msg.time\n"
        "  if msg.type=='track_name': out.append('name '+msg.name)\n"
        "  if msg.type in ('note_on','note_off'): out.append('%s %d %d %d'%(msg.type,t,msg.note,msg.velocity))\n"
        "print(';'.join(out))\n";
    const auto script_path = path.string() + ".py";
    std::ofstream(script_path) << script;
    const std::string command = python() + " " + script_path + " " + path.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[1024] = {};
    // Reads at most 1023 bytes, and the string is built from the count that fread returns. Output
    // longer than that would be cut and fail the comparison.
    const std::string output(buffer, std::fread(buffer, 1, sizeof buffer - 1, pipe));
    ::pclose(pipe);
    std::filesystem::remove(path);
    std::filesystem::remove(script_path);
    // 100 and 150 BPM are 600000 and 400000 microseconds per beat; beats 2 and 2.5 are ticks 1920
    // and 2400. The newline at the end comes from Python's print.
    EXPECT_EQ(output,
              "1;960;meter 3/4;tempo 0 600000;tempo 1920 400000;name voice;note_on 0 60 80;note_off 960 60 0;"
              "note_on 960 64 90;note_off 2400 64 0\n");
}

}  // namespace
