/*
 * Runs the render and export.audio commands on small sessions built in memory and compares their
 * answers with what lands on disk. A test builds arguments with out(), gets the answer or error
 * text from run(), then reads the file back through load(), or as raw bytes where the header
 * matters. Refusals are checked twice over in many places: the exact error text, and the absence
 * of the output. The RateStream test stands apart and compares two conversion routes directly,
 * without a session. Steps inside a test often build on the session left by earlier steps, so
 * their order matters.
 */
#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "common/export_common.h"
#include "export_fixture.h"
#include "zandrel_vocrest_commands/cmd_export.h"
#include "zandrel_vocrest_model/audio_file.h"
#include "zandrel_vocrest_testing/pipe_reader.h"

namespace {

using namespace export_fixture;
namespace fs = std::filesystem;

// The SHA-256 of zero bytes, expected of a render that has no frames.
constexpr const char* empty_sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Uses EXPECT because ASSERT needs a function returning void. A failed read is recorded with its
// error text, and the test goes on with an empty buffer.
AudioBuffer load(const std::string& path) {
    auto loaded = zandrel_vocrest_model::audio_file::load(path);
    EXPECT_TRUE(loaded) << path << ": " << (loaded ? "" : loaded.error().text());
    return loaded ? std::move(*loaded) : AudioBuffer{};
}

// Bits per sample of a WAV file whose "fmt " chunk comes first.
int wav_bits(const std::string& path) {
    // The RIFF header takes 12 bytes and the chunk header 8, and the bit depth sits 14 bytes into
    // the chunk: 12 + 8 + 14 = 34. It is stored low byte first, so 24 reads as 24 + (0 << 8). The
    // unsigned casts keep bytes above 127 from turning negative. A file too short to hold the
    // field gives -1, which equals no real depth.
    const std::string bytes = read_file(path);
    if (bytes.size() < 36) return -1;
    return static_cast<unsigned char>(bytes[34]) | (static_cast<unsigned char>(bytes[35]) << 8);
}

// One mono source of 4800 frames on a track "Vocal" at position 0: a document 4800 samples long.
class AudioExportTest : public ExportTest {
protected:
    // The base class is built first, so its session is ready here. Each test gets a fresh fixture,
    // so changes to the session do not reach other tests.
    AudioExportTest() { add_source(session, {}, ramp_audio(1, 4800)); }
};

TEST_F(AudioExportTest, RenderWritesTheDocumentAndAnswersTheHashOfItsFloatSamples) {
    const auto answer = json(run(session, "render", out("mix.wav")));
    ASSERT_TRUE(answer.is_object()) << text(answer);
    EXPECT_EQ(answer["channels"].as_u64(), 1u);
    EXPECT_EQ(answer["frames"].as_u64(), 4800u);
    EXPECT_EQ(answer["out"].as_string(), path("mix.wav"));
    EXPECT_GE(answer["seconds"].as_f64(), 0.0);
    const AudioBuffer written = load(path("mix.wav"));
    // Without a format render writes 32-bit samples, whereas export.audio falls back to 24-bit.
    // The hash comparison below depends on this, since 24-bit samples would not read back exactly.
    EXPECT_EQ(wav_bits(path("mix.wav")), 32);
    EXPECT_EQ(written.sample_rate, 48000u);
    EXPECT_EQ(answer["sha256"].as_string(), written.sha256());   // 32-bit float reads back exactly

    // The hash is of the render, not of the file: the same in any sample format.
    const auto sixteen = json(run(session, "render", out("mix16.wav", R"("format": "16")")));
    EXPECT_EQ(sixteen["sha256"], answer["sha256"]);
    EXPECT_EQ(wav_bits(path("mix16.wav")), 16);
    // Rendering only reads the document: it adds no undo step and does not mark the session as
    // changed.
    EXPECT_TRUE(session.undo_stack.empty());
    EXPECT_FALSE(session.modified);
}

// Pins down how absent and odd bounds are filled in on a document of 4800 samples. An absent start
// is 0 and an absent end is the document's end, so a start of 1000 gives 3800 frames. An end below
// the start gives an empty render rather than an error. A lone start of 5000 is reported as the
// span 5000 to 5000, not as 5000 to 4800.
TEST_F(AudioExportTest, RenderSpansAndRefusedRanges) {
    struct Case {
        const char* name;
        const char* more;
        const char* expected;   // frames, or the error
    } cases[] = {
        {"only end renders from 0", R"("end": 1000)", "1000"},
        {"start and end", R"("start": 1000, "end": 3000)", "2000"},
        {"only start runs to the end", R"("start": 1000)", "3800"},
        {"end below start is empty", R"("start": 3000, "end": 1000)", "0"},
        {"null means absent", R"("start": null, "end": null, "format": null)", "4800"},
        {"negative start", R"("start": -1, "end": 10)",
         "error: invalid arguments: render: `start` out of range 0 to 2147483648: -1"},
        {"end past the document", R"("end": 4801)",
         "error: invalid arguments: span beyond the document length 4800: 0 to 4801"},
        {"start past the document", R"("start": 5000)",
         "error: invalid arguments: span beyond the document length 4800: 5000 to 5000"},
        {"bad format", R"("format": "int16")", "error: invalid arguments: bad sample format int16"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string result = run(session, "render", out("span.wav", row.more));
        // The expected text also picks the branch: anything beginning with "error" is compared
        // whole, the rest is a frame count.
        if (std::string_view(row.expected).starts_with("error")) {
            EXPECT_EQ(result, row.expected);
            continue;
        }
        const auto answer = json(result);
        ASSERT_TRUE(answer.is_object()) << result;
        EXPECT_EQ(std::to_string(answer["frames"].as_u64()), row.expected);
        // Holds for the empty span too: a file is still written, and it loads with 0 frames.
        EXPECT_EQ(load(path("span.wav")).frames(), answer["frames"].as_u64());
        if (answer["frames"].as_u64() == 0) {
            EXPECT_EQ(answer["sha256"].as_string(), empty_sha256);
        }
    }
}

// A bare number and a string are both accepted, but the spelling has to match exactly: 16.0, "24 "
// with its space, and true are refused, and the message repeats each as it was given.
TEST_F(AudioExportTest, SampleFormatArgument) {
    struct Case {
        const char* name;
        const char* more;
        int bits;   // -1: fails with `error`
        const char* error;
    } cases[] = {
        {"absent is 24-bit", "", 24, ""},
        {"number 16", R"("bits": 16)", 16, ""},
        {"8-bit", R"("bits": "8")", 8, ""},
        {"32 float", R"("bits": "32f")", 32, ""},
        {"16.0 is not a format", R"("bits": 16.0)", -1, "error: invalid arguments: bad sample format 16.0"},
        {"no trimming", R"("bits": "24 ")", -1, "error: invalid arguments: bad sample format 24 "},
        {"a boolean", R"("bits": true)", -1, "error: invalid arguments: bad sample format true"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string result = run(session, "export.audio", out("f.wav", row.more));
        if (row.bits < 0) {
            EXPECT_EQ(result, row.error);
        } else {
            EXPECT_EQ(result, R"({"written":[")" + path("f.wav") + R"("]})");
            EXPECT_EQ(wav_bits(path("f.wav")), row.bits);
        }
    }
    // Equal bytes show that the number and the string select the same format, which the depth
    // alone would not prove.
    run(session, "export.audio", out("n.wav", R"("bits": 16)"));
    run(session, "export.audio", out("s.wav", R"("bits": "16")"));
    EXPECT_EQ(read_file(path("n.wav")), read_file(path("s.wav")));
}

// The container is chosen from the extension without regard to case. A name with no extension
// falls back to WAV, and so does ".aiff": a leading dot makes it a hidden file's name, not an
// extension.
TEST_F(AudioExportTest, ContainerFollowsTheExtension) {
    struct Case {
        const char* file;
        const char* magic;
    } cases[] = {{"a.AIFF", "FORM"}, {"b.aif", "FORM"}, {"c.AiFc", "FORM"}, {"d.WAV", "RIFF"},
                 {"noext", "RIFF"},  {".aiff", "RIFF"}, {"e.wav", "RIFF"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file);
        const auto answer = json(run(session, "render", out(row.file, R"("format": "16")")));
        ASSERT_TRUE(answer.is_object());
        EXPECT_EQ(read_file(path(row.file)).substr(0, 4), row.magic);
        EXPECT_EQ(load(path(row.file)).frames(), 4800u);
    }
    // AIFF float is AIFC and still reads back exactly.
    const auto answer = json(run(session, "render", out("f.aiff")));
    // The form type follows the 4 bytes of "FORM" and the 4 bytes of size, hence offset 8.
    EXPECT_EQ(read_file(path("f.aiff")).substr(8, 4), "AIFC");
    EXPECT_EQ(load(path("f.aiff")).sha256(), answer["sha256"].as_string());
}

// A pipe takes the file as it is written: an export that would cut its tails off after writing
// them is refused before anything is written, and the pipe stays a pipe.
TEST_F(AudioExportTest, AnExportWithoutTailsIsRefusedForAPipe) {
    auto audio = std::make_shared<AudioBuffer>(AudioBuffer::silent(48000, 1, 2000));
    for (std::size_t i = 0; i < 1200; ++i) audio->channels[0][i] = 0.25f;   // a silent tail to cut
    Session quiet = Session::make(48000);
    add_source(quiet, {}, audio);
    const fs::path pipe = folder / "pipe.wav";
    // Opening a pipe for writing normally waits for a reader, so the reader is set up before the
    // command runs.
    zandrel_vocrest_testing::PipeReader reader(pipe);
    ASSERT_TRUE(reader.made());
    const std::string result = run(quiet, "export.audio", out("pipe.wav", R"("include_tails": false)"));
    // No byte reached the reader, so the refusal came ahead of the first write, header included.
    EXPECT_EQ(reader.finish(), "");
    EXPECT_EQ(result, "error: invalid arguments: " + pipe.string() +
                          ": a stream cannot take an export without its tails; include the tails or write to a file");
    // A writer that replaced the target with a new file would leave a regular file here.
    // symlink_status looks at the name itself and follows no link.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
}

// A name whose extension the writer cannot write gets no WAV data under it.
TEST_F(AudioExportTest, ExtensionsTheWriterCannotWriteAreRefused) {
    struct Case {
        const char* command;
        const char* file;
    } cases[] = {{"render", "r.mp3"}, {"export.audio", "e.flac"}, {"render", "x.Ogg"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file);
        // The message repeats the extension in the case it was typed, so x.Ogg is refused as
        // ".Ogg". Taking it from the file name keeps the table and the expected text in step.
        const std::string extension = fs::path(row.file).extension().string();
        EXPECT_EQ(run(session, row.command, out(row.file)),
                  "error: invalid arguments: cannot write " + extension +
                      " files; audio is written as .wav, .aif, .aiff or .aifc");
        EXPECT_FALSE(fs::exists(path(row.file)));
    }
}

// A source whose audio was not found would render as silence: the render names it instead,
// unless its track is not heard.
TEST_F(AudioExportTest, ASourceWithoutItsAudioFailsTheRenderAndWritesNothing) {
    // Without a project the stored relative paths are looked for in the working folder.
    const std::string here = fs::current_path().string();
    const auto lost = [](const std::string& what) { return "error: source audio missing: " + what; };
    // Two sources with no audio, next to the fixture's good one. They appear in the errors as
    // take2.wav and take3.wav, and both are named in a single message, so a user sees all the
    // missing files at once.
    add_source(session, {}, {}, 0, "Lost");
    add_source(session, {}, {}, 0, "Lost too");
    for (const char* command : {"render", "export.audio"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(run(session, command, out("lost.wav")), lost("take2.wav not found (searched " + here + ", " + here + "/audio); take3.wav not found (searched " +
                   here + ", " + here + "/audio)"));
        EXPECT_FALSE(fs::exists(path("lost.wav")));
    }
    EXPECT_EQ(run(session, "export.audio", out("tracks", R"("per_track": true)")),
              lost("take2.wav not found (searched " + here + ", " + here + "/audio); take3.wav not found (searched " +
                   here + ", " + here + "/audio)"));
    // The folder for the tracks is not there either: the missing audio is noticed before the
    // folder is made.
    EXPECT_FALSE(fs::exists(path("tracks")));

    // mut() takes a position counted from 0, so 1 and 2 are the two lost tracks. With both muted
    // nothing missing is heard, and the render goes through.
    session.document.tracks.mut(1).muted = true;
    session.document.tracks.mut(2).muted = true;
    EXPECT_TRUE(json(run(session, "render", out("heard.wav"))).is_object());
    // The second track is audible again by its own flag, but the solo on the first keeps it out of
    // the mix, so the mix still succeeds.
    session.document.tracks.mut(1).muted = false;
    session.document.tracks.mut(0).solo = true;   // only the first track is heard in the mix
    EXPECT_TRUE(json(run(session, "export.audio", out("solo.wav"))).is_object());
    // A per-track export renders the tracks one by one, so the solo no longer hides take2.wav.
    // take3.wav is not named because its track is still muted.
    EXPECT_EQ(run(session, "export.audio", out("tracks", R"("per_track": true)")),
              lost("take2.wav not found (searched " + here + ", " + here + "/audio)"));
}

TEST_F(AudioExportTest, RangesOfTheAudioExport) {
    // The clip lies inside the 4800 samples, so the document keeps its length, and 500 frames can
    // only come from the track's own range.
    add_source(session, {}, ramp_audio(1, 500), 1000, "Second");   // track 2: 1000 to 1500
    session.document.tracks.push_back(bare_track(3, "Empty"));
    struct Case {
        const char* name;
        const char* range;
        const char* expected;   // frames, or the error
    } cases[] = {
        {"entire", R"("entire")", "4800"},
        {"a track's clips", R"("track:2")", "500"},
        {"leading plus", R"("track:+2")", "500"},
        {"a track without clips", R"("track:3")", "0"},
        {"no cycle", R"("cycle")", "error: no cycle range"},
        {"negative id", R"("track:-3")", "error: invalid arguments: bad track"},
        {"no id", R"("track:")", "error: invalid arguments: bad track"},
        {"overflow", R"("track:99999999999")", "error: invalid arguments: bad track"},
        {"unknown track", R"("track:9")", "error: invalid arguments: no track"},
        {"case matters", R"("Entire")", "error: invalid arguments: bad range Entire"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string result = run(session, "export.audio", out("r.wav", std::string("\"range\": ") + row.range));
        if (std::string_view(row.expected).starts_with("error")) {
            EXPECT_EQ(result, row.expected);
            continue;
        }
        ASSERT_EQ(result, R"({"written":[")" + path("r.wav") + R"("]})");
        EXPECT_EQ(std::to_string(load(path("r.wav")).frames()), row.expected);
    }

    // The cycle runs from 100 to 600, which makes 500 frames. The second pair ends past 4800 and
    // is refused, not cut down to the document.
    session.document.locators = zandrel_vocrest_model::SampleSpan{100, 600};
    run(session, "export.audio", out("c.wav", R"("range": "cycle")"));
    EXPECT_EQ(load(path("c.wav")).frames(), 500u);
    session.document.locators = zandrel_vocrest_model::SampleSpan{100, 9000};
    EXPECT_EQ(run(session, "export.audio", out("c.wav", R"("range": "cycle")")),
              "error: invalid arguments: span beyond the document length 4800: 100 to 9000");
}

// The clip ends at 2147000000 + 4800 = 2147004800. At 4 bytes a frame that is about 8.6 billion
// bytes, at 3 bytes about 6.4 billion, and a WAV size field has 32 bits, so it stops just under
// 4.3 billion. The last case doubles the frames by converting to 96000 Hz. The position itself
// must stay below 2147483648, or another limit could answer first.
TEST_F(AudioExportTest, ARenderLongerThanItsFileCanHoldIsRefusedAndWritesNothing) {
    // The clip placed just under the longest render: more frames than a WAV file holds at these
    // formats, refused from the figures before anything is rendered.
    session.document.tracks.mut(0).clips.front().position = 2147000000;
    struct Case {
        const char* command;
        const char* more;
    } cases[] = {
        {"render", ""},
        {"export.audio", R"("bits": "24")"},
        {"export.audio", R"("bits": "24", "sample_rate": 96000)"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.command) + " " + row.more);
        const std::string result = run(session, row.command, out("far.wav", row.more));
        EXPECT_NE(result.find("audio too long for a wav file"), std::string::npos) << result;
        EXPECT_FALSE(fs::exists(path("far.wav")));
    }
}

TEST_F(AudioExportTest, SampleRateConversionAndRefusedRates) {
    ASSERT_EQ(run(session, "export.audio", out("r.wav", R"("sample_rate": 44100, "bits": "32f")")),
              R"({"written":[")" + path("r.wav") + R"("]})");
    const AudioBuffer converted = load(path("r.wav"));
    EXPECT_EQ(converted.sample_rate, 44100u);
    // 4800 frames * 44100 / 48000 = 4410, the same tenth of a second.
    EXPECT_EQ(converted.frames(), 4410u);
    // Zero, one above the upper limit, and the largest 32-bit unsigned value, which must come back
    // in the message unchanged rather than wrapped.
    for (const char* rate : {"0", "768001", "4294967295"}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(run(session, "export.audio", out("r.wav", std::string("\"sample_rate\": ") + rate)),
                  std::string("error: invalid arguments: export.audio: `sample_rate` out of range 4000 to 768000: ") + rate);
    }
    // The document's own rate is checked apart from the argument, with a message of its own.
    session.document.sample_rate = 0;
    EXPECT_EQ(run(session, "render", out("r.wav")), "error: invalid arguments: bad sample rate 0");
}

// A conversion passed on window by window gives the whole conversion's samples, for rate
// pairs with short and long phase cycles and for windows shorter than a kernel and long
// enough to be read in place.
TEST(RateStreamTest, WindowByWindowEqualsTheWholeConversion) {
    using zandrel_vocrest_commands::cmd_export::convert_rate;
    using zandrel_vocrest_commands::cmd_export::RateStream;
    AudioBuffer input = AudioBuffer::silent(48000, 2, 0);
    // A fixed seed gives the same noise on every run, so a failure can be repeated. The seed
    // carries on between cases, which gives each its own samples.
    std::uint32_t seed = 7;
    const auto fill = [&](std::size_t frames) {
        for (auto& channel : input.channels) {
            channel.resize(frames);
            for (float& x : channel) {
                // Unsigned arithmetic wraps at 32 bits by definition, so the overflow here is
                // intended behaviour of the generator.
                seed = seed * 1664525u + 1013904223u;
                // The shift leaves 24 bits, which a float holds exactly. Dividing by 16777216,
                // which is 2 to the 24th, gives 0 up to just under 1, and the subtraction centres
                // it: -0.5 up to just under 0.5.
                x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            }
        }
    };
    struct Case {
        std::uint32_t from, to;
        std::size_t frames, window;
    };
    // 48000 to 44100 reduces to 160:147, a short cycle, while 44100 and 44101 share no factor and
    // give the longest one here. Windows of 1 push single frames, and 70 frames in windows of 30
    // arrive as 30, 30 and 10.
    for (const Case c : {Case{48000, 44100, 9000, 1}, Case{48000, 44100, 9000, 1000}, Case{44100, 48000, 9001, 37},
                         Case{48000, 16000, 5000, 64}, Case{16000, 96000, 3000, 4096}, Case{44100, 44101, 50000, 3000},
                         Case{22050, 48000, 70, 30}, Case{48000, 44100, 200000, 150000},
                         Case{44100, 48000, 150000, 70001}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << ", windows of " << c.window);
        fill(c.frames);
        input.sample_rate = c.from;
        auto whole = convert_rate(input, c.to);
        ASSERT_TRUE(whole);
        // The total input length is given up front, so the output length is known before the first
        // push, and it must equal that of the whole conversion.
        auto stream = RateStream::create(c.from, c.to, 2, c.frames);
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->output_frames(), whole->frames());
        AudioBuffer streamed = AudioBuffer::silent(c.to, 2, 0);
        // The last window takes what is left: 9001 frames in windows of 37 end with one of 10. No
        // closing call follows the loop, so the last push has to hand out the remaining frames or
        // the size check below fails.
        for (std::size_t at = 0; at < c.frames; at += c.window) {
            AudioBuffer window = AudioBuffer::silent(c.from, 2, 0);
            for (std::size_t ch = 0; ch < 2; ++ch)
                window.channels[ch].assign(input.channels[ch].begin() + static_cast<std::ptrdiff_t>(at),
                                           input.channels[ch].begin() +
                                               static_cast<std::ptrdiff_t>(std::min(c.frames, at + c.window)));
            // The blocks are appended in the order they arrive, so nothing here depends on how
            // many blocks one push produces.
            stream->push(window, [&](AudioBuffer& block) {
                EXPECT_EQ(block.sample_rate, c.to);
                for (std::size_t ch = 0; ch < 2; ++ch)
                    streamed.channels[ch].insert(streamed.channels[ch].end(), block.channels[ch].begin(),
                                                 block.channels[ch].end());
            });
        }
        for (std::size_t ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(streamed.channels[ch].size(), whole->channels[ch].size());
            // Compares bits, not values: as floats, 0.0 and -0.0 would count as equal, and a NaN
            // would never equal itself.
            for (std::size_t k = 0; k < streamed.channels[ch].size(); ++k)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(streamed.channels[ch][k]),
                          std::bit_cast<std::uint32_t>(whole->channels[ch][k]))
                    << "channel " << ch << " frame " << k;
        }
    }
    EXPECT_FALSE(RateStream::create(48000, 0, 1, 10));
}

TEST_F(AudioExportTest, MixChannelsFollowTheDecodedAudio) {
    // Ignores the command's answer and counts the channels in the file it wrote.
    const auto channels_of = [&](const char* command, const char* more) {
        run(session, command, out("c.wav", more));
        return load(path("c.wav")).channels.size();
    };
    EXPECT_EQ(channels_of("export.audio", ""), 1u);
    add_source(session, {}, ramp_audio(3, 4800), 0, "Surround");
    EXPECT_EQ(channels_of("export.audio", ""), 2u);   // a mix is at most stereo
    EXPECT_EQ(channels_of("render", ""), 3u);
    ASSERT_EQ(run(session, "export.audio", out("tracks", R"("per_track": true)")),
              R"({"written":[")" + path("tracks/Vocal.wav") + R"(",")" + path("tracks/Surround.wav") + R"("]})");
    // The mono track is written with three channels as well: the files of one export share the
    // channel count of the widest audio, and the stereo limit of the mix does not apply to them.
    EXPECT_EQ(load(path("tracks/Vocal.wav")).channels.size(), 3u);
}

TEST_F(AudioExportTest, WithoutTailsTheMixEndsAtItsLastSoundingFrame) {
    auto audio = std::make_shared<AudioBuffer>(AudioBuffer::silent(48000, 1, 2000));
    for (std::size_t i = 0; i < 1200; ++i) audio->channels[0][i] = 0.25f;
    // Negative zero is silence although its bits are not all zero. It lies beyond the last
    // sounding frame, so a bitwise test for silence would end the file at 1501 frames instead of
    // 1200.
    audio->channels[0][1500] = -0.0f;
    Session quiet = Session::make(48000);
    add_source(quiet, {}, audio);
    run(quiet, "export.audio", out("t.wav", R"("include_tails": false, "bits": "32f")"));
    EXPECT_EQ(load(path("t.wav")).frames(), 1200u);
    run(quiet, "export.audio", out("t.wav", R"("bits": "32f")"));
    EXPECT_EQ(load(path("t.wav")).frames(), 2000u);

    // With no sounding frame at all everything is cut, and the result is still a readable file,
    // with 0 frames.
    Session silent = Session::make(48000);
    add_source(silent, {}, std::make_shared<AudioBuffer>(AudioBuffer::silent(48000, 2, 900)));
    run(silent, "export.audio", out("s.wav", R"("include_tails": false)"));
    EXPECT_EQ(load(path("s.wav")).frames(), 0u);
}

TEST_F(AudioExportTest, PerTrackFileNamesStayInTheFolderAndNeverRepeat) {
    // The order of the names matters. The fixture's track is already "Vocal", so the sixth track
    // becomes "Vocal (2)", and the seventh, really called that, has to move on to "Vocal (2) (2)".
    // Slashes turn into underscores, which makes ".._escape" an ordinary file name.
    for (const char* name : {"../escape", "a/b", "..", ".", "Vocal", "Vocal (2)", ""})
        add_source(session, {}, ramp_audio(1, 4800), 0, name);
    const auto answer = json(run(session, "export.audio", out("out", R"("per_track": true)")));
    ASSERT_TRUE(answer.is_object()) << text(answer);
    std::vector<std::string> names;
    for (const auto& written : answer["written"].as_array()) {
        const fs::path file = written.as_string();
        EXPECT_EQ(file.parent_path(), folder / "out");
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
        names.push_back(file.filename().string());
    }
    // Empty, "." and ".." would give a hidden file or "...wav": such a track is called by its id.
    EXPECT_EQ(names, (std::vector<std::string>{"Vocal.wav", ".._escape.wav", "a_b.wav", "Track 4.wav", "Track 5.wav",
                                               "Vocal (2).wav", "Vocal (2) (2).wav", "Track 8.wav"}));
    // Used unchanged as paths, "../escape" would land beside the out folder and "a/b" would need a
    // folder inside it.
    EXPECT_FALSE(fs::exists(folder / "escape.wav"));
    EXPECT_FALSE(fs::exists(folder / "out" / "a"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder / "out")) ++files;
    EXPECT_EQ(files, names.size());   // no file was written twice
}

TEST_F(AudioExportTest, PerTrackRendersEachTrackAloneAndPutsSoloBack) {
    add_source(session, {}, ramp_audio(1, 4800), 0, "Muted");
    auto& tracks = session.document.tracks;
    // Muted and solo at once. If the solo stayed in force, the first track would come out silent,
    // so its match with the source audio below shows that solo is set aside for each file. Mute is
    // kept, and the second file is silent at full length.
    tracks.mut(1).muted = true;
    tracks.mut(1).solo = true;
    const std::string answer = run(session, "export.audio", out("solo", R"("per_track": true, "bits": "32f")"));
    ASSERT_EQ(answer, R"({"written":[")" + path("solo/Vocal.wav") + R"(",")" + path("solo/Muted.wav") + R"("]})");
    // Exact equality is possible because the export was asked for 32-bit float.
    EXPECT_EQ(load(path("solo/Vocal.wav")), *session.audio.at(1));
    const AudioBuffer muted = load(path("solo/Muted.wav"));
    ASSERT_EQ(muted.frames(), 4800u);
    for (float sample : muted.channels.at(0)) ASSERT_EQ(sample, 0.0f);
    EXPECT_FALSE(tracks[0].solo);
    EXPECT_TRUE(tracks[1].solo);

    // A write that fails stops the export with the writer's text and still restores the flags.
    fs::create_directories(folder / "blocked" / "Muted.wav");
    // A folder already stands where the second track's file should go, so the first write succeeds
    // and the second fails. The finished Vocal.wav is left in place.
    const std::string blocked = run(session, "export.audio", out("blocked", R"("per_track": true)"));
    EXPECT_TRUE(blocked.starts_with("error: wav: ")) << blocked;
    EXPECT_TRUE(fs::is_regular_file(folder / "blocked" / "Vocal.wav"));
    EXPECT_FALSE(tracks[0].solo);
    EXPECT_TRUE(tracks[1].solo);
}

TEST_F(AudioExportTest, PerTrackFolderHandling) {
    Session empty = Session::make(48000);
    // With no tracks the answer is an empty list, yet the folder is made, along with its missing
    // parents.
    EXPECT_EQ(run(empty, "export.audio", out("a/b/c", R"("per_track": true)")), R"({"written":[]})");
    EXPECT_TRUE(fs::is_directory(folder / "a" / "b" / "c"));

    // The temporary stream closes at the end of the statement, so the file is complete before the
    // command runs.
    std::ofstream(path("file")) << "x";
    const std::string refused = run(session, "export.audio", out("file", R"("per_track": true)"));
    EXPECT_TRUE(refused.starts_with("error: ")) << refused;
    // A regular file in the folder's place is reported as a file system failure that names the
    // path, not as an invalid argument, and its content stays as it was.
    EXPECT_FALSE(refused.starts_with("error: invalid arguments")) << refused;
    EXPECT_NE(refused.find(path("file") + ": "), std::string::npos) << refused;
    EXPECT_EQ(read_file(path("file")), "x");
}

TEST_F(AudioExportTest, AWriteIntoAMissingFolderFailsAndCreatesNothing) {
    // Unlike the per-track export, a single file does not get its parent folder created.
    const std::string result = run(session, "render", out("missing/mix.wav"));
    EXPECT_EQ(result, "error: " + path("missing/mix.wav") + ": No such file or directory");
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

}  // namespace
