// Reads files made by other tools (sox, ffmpeg) and has other tools read the files we write.
// Skips cleanly when the tools are missing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/audio_bytes.h"
#include "zandrel_vocrest_model/audio_file.h"
#include "zandrel_vocrest_model/channel_samples.h"
#include "zandrel_vocrest_model/decode.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace zandrel_vocrest_model {
namespace {

namespace fs = std::filesystem;

bool has_command(const char* name) { return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0; }

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
        ::pclose(pipe);
    }
    return output;
}

std::vector<float> read_f32(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// One folder of generated files shared by the whole suite: a stereo 48 kHz reference of two
// sines, half a second long, at 16 and 24 bits, with dither off so the values are reproducible.
class AudioInteropTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!has_command("sox") || !has_command("ffmpeg") || !has_command("ffprobe")) return;
        folder = new fs::path(zandrel_vocrest_testing::fresh_folder("zv-interop"));
        sh("sox -D -n -r 48000 -c 2 -b 24 ref24.wav synth 0.5 sine 440 sine 660 gain -6");
        sh("sox -D ref24.wav -b 16 ref16.wav");
    }
    static void TearDownTestSuite() {
        if (folder != nullptr) fs::remove_all(*folder);
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        if (folder == nullptr) GTEST_SKIP() << "sox, ffmpeg or ffprobe not installed";
    }

    static int sh(const std::string& command) {
        return std::system(("cd '" + folder->string() + "' && " + command + " >/dev/null 2>&1").c_str());
    }
    static fs::path at(const std::string& name) { return *folder / name; }

    static fs::path* folder;
};
fs::path* AudioInteropTest::folder = nullptr;

struct LosslessCase { const char* name; const char* file; const char* command; unsigned channels; };

// Every lossless file must load to exactly the samples that ffmpeg itself decodes to 32-bit float.
TEST_F(AudioInteropTest, LosslessFilesMatchAnotherDecoderExactly) {
    const LosslessCase cases[] = {
        {"wav 16-bit stereo", "s16.wav", "ffmpeg -y -i ref16.wav -c:a pcm_s16le s16.wav", 2},
        {"wav 16-bit mono", "mono.wav", "sox -D ref16.wav mono.wav remix 1", 1},
        {"wav 24-bit extensible", "s24.wav", "ffmpeg -y -i ref24.wav -c:a pcm_s24le s24.wav", 2},
        {"wav 32-bit integer", "s32.wav", "sox -D ref24.wav -b 32 -e signed-integer s32.wav", 2},
        {"wav 32-bit float", "f32.wav", "sox -D ref24.wav -b 32 -e floating-point f32.wav", 2},
        {"wav 8-bit", "u8.wav", "sox -D ref16.wav -b 8 u8.wav", 2},
        {"aiff 16-bit", "a.aiff", "sox -D ref16.wav a.aiff", 2},
        {"aiff 24-bit", "a24.aiff", "sox -D ref24.wav a24.aiff", 2},
        {"aifc float", "a.aifc", "sox -D ref24.wav -e floating-point -b 32 a.aifc", 2},
        {"caf 16-bit", "a.caf", "ffmpeg -y -i ref16.wav a.caf", 2},
        {"flac 16-bit", "a.flac", "sox -D ref16.wav a.flac", 2},
        {"flac 24-bit", "a24.flac", "ffmpeg -y -i ref24.wav -c:a flac a24.flac", 2},
        {"alac in mp4", "alac.m4a", "ffmpeg -y -i ref16.wav -c:a alac alac.m4a", 2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(sh(row.command), 0) << row.command;
        ASSERT_EQ(sh("ffmpeg -y -i " + std::string(row.file) + " -f f32le -c:a pcm_f32le expected.f32"), 0);
        const std::vector<float> expected = read_f32(at("expected.f32"));
        auto loaded = audio_file::load(at(row.file));
        ASSERT_TRUE(loaded) << loaded.error().text();
        EXPECT_EQ(loaded->sample_rate, 48000u);
        ASSERT_EQ(loaded->channels.size(), row.channels);
        EXPECT_EQ(loaded->frames(), 24000u);
        EXPECT_EQ(loaded->interleaved(), expected);
    }
    // The 24-bit file really uses the extensible header form.
    std::ifstream s24(at("s24.wav"), std::ios::binary);
    char tag[22] = {};
    s24.read(tag, sizeof tag);
    EXPECT_EQ(static_cast<unsigned char>(tag[20]) | (static_cast<unsigned char>(tag[21]) << 8), 0xFFFE);
}

// The WAV reader agrees with sox's own reading of its 24-bit file, value for value.
TEST_F(AudioInteropTest, WavReaderMatchesSoxValues) {
    ASSERT_EQ(sh("sox ref24.wav -t f32 -e floating-point ref24.f32"), 0);
    auto loaded = audio_file::load_wav(at("ref24.wav"));
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->interleaved(), read_f32(at("ref24.f32")));
}

double correlation_at_best_lag(std::span<const float> reference, std::span<const float> decoded, int max_lag) {
    const std::size_t start = 4000, length = 8000;
    double best = -1.0;
    for (int lag = 0; lag <= max_lag; ++lag) {
        double cross = 0.0, a2 = 0.0, b2 = 0.0;
        for (std::size_t i = start; i < start + length; ++i) {
            const double a = reference[i], b = decoded[i + static_cast<std::size_t>(lag)];
            cross += a * b;
            a2 += a * a;
            b2 += b * b;
        }
        best = std::max(best, cross / std::sqrt(a2 * b2 + 1e-30));
    }
    return best;
}

struct LossyCase { const char* name; const char* file; const char* command; long frame_size; };

// Lossy files keep the encoder's delay and fill: the length is the decoder's whole output,
// counted from the packets that ffprobe sees, and the audio matches the source after that delay.
TEST_F(AudioInteropTest, LossyFilesKeepTheirWholeDecodedLength) {
    const LossyCase cases[] = {
        {"mp3", "a.mp3", "ffmpeg -y -i ref16.wav -c:a libmp3lame -b:a 192k a.mp3", 1152},
        {"aac in mp4", "aac.m4a", "ffmpeg -y -i ref16.wav -c:a aac -b:a 192k aac.m4a", 1024},
        {"ogg vorbis", "a.ogg", "ffmpeg -y -i ref16.wav -c:a libvorbis a.ogg", 0},
    };
    auto reference = audio_file::load(at("ref16.wav"));
    ASSERT_TRUE(reference);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        if (sh(row.command) != 0) {
            ADD_FAILURE() << "could not make the file: " << row.command;
            continue;
        }
        auto loaded = audio_file::load(at(row.file));
        ASSERT_TRUE(loaded) << loaded.error().text();
        EXPECT_EQ(loaded->sample_rate, 48000u);
        ASSERT_EQ(loaded->channels.size(), 2u);
        if (row.frame_size > 0) {
            const long packets = std::stol(run("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                                               "stream=nb_read_packets -of csv=p=0 '" + at(row.file).string() + "'"));
            EXPECT_EQ(static_cast<long>(loaded->frames()), packets * row.frame_size);
        } else {
            // Vorbis blocks overlap, so the total is not a multiple; it still covers the source.
            EXPECT_GE(loaded->frames(), reference->frames());
            EXPECT_LT(loaded->frames(), reference->frames() + 2048);
        }
        for (std::size_t c = 0; c < 2; ++c)
            EXPECT_GT(correlation_at_best_lag(reference->channels[c], loaded->channels[c], 3000), 0.99);
    }
}

// A clip of one or two MP3 frames gives the probe little to go on; it is still an MP3 file.
TEST_F(AudioInteropTest, VeryShortMp3Loads) {
    for (const char* duration : {"0.02", "0.05"}) {
        SCOPED_TRACE(duration);
        const std::string name = std::string("short-") + duration + ".mp3";
        ASSERT_EQ(sh(std::string("ffmpeg -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=") + duration +
                     " -c:a libmp3lame " + name),
                  0);
        auto loaded = audio_file::load(at(name));
        ASSERT_TRUE(loaded) << loaded.error().text();
        EXPECT_EQ(loaded->sample_rate, 44100u);
        EXPECT_EQ(loaded->frames() % 1152, 0u);
        EXPECT_GT(loaded->frames(), 0u);
    }
}

TEST_F(AudioInteropTest, ContainerWithoutAudioSaysSo) {
    ASSERT_EQ(sh("ffmpeg -y -f lavfi -i testsrc=size=16x16:rate=1:duration=1 -c:v mpeg4 video.mkv"), 0);
    auto loaded = audio_file::load(at("video.mkv"));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text(), "no audio track");
}

// Other tools read our WAV and AIFF files with the format we meant.
// Bytes read as from a pipe: no length, no way back, a little at a time. Before each read it
// notes how many bytes of the temporary folder's unnamed files the process has mapped (where
// long decoded audio lives), so the peak is seen while the stream is decoded.
class PipeSource final : public audio_bytes::ByteSource {
public:
    explicit PipeSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::ptrdiff_t read(std::span<std::uint8_t> out) override {
        peak_ = std::max(peak_, mapped_temporary_bytes());
        return bytes_.read(out.first(std::min<std::size_t>(out.size(), 512)));
    }
    bool seek(std::uint64_t offset) override { return offset == bytes_.position() && bytes_.seek(offset); }
    std::uint64_t position() const override { return bytes_.position(); }
    std::int64_t size() const override { return -1; }
    std::string error() const override { return {}; }
    std::size_t peak() const { return peak_; }

    static std::size_t mapped_temporary_bytes() {
        const std::string folder = fs::temp_directory_path().string();
        std::ifstream maps("/proc/self/maps");
        std::size_t total = 0;
        for (std::string line; std::getline(maps, line);) {
            if (line.find(" " + folder) == std::string::npos || !line.ends_with("(deleted)")) continue;
            const std::size_t dash = line.find('-');
            total += std::stoull(line.substr(dash + 1, line.find(' ') - dash - 1), nullptr, 16) -
                     std::stoull(line.substr(0, dash), nullptr, 16);
        }
        return total;
    }

private:
    audio_bytes::MemorySource bytes_;
    std::size_t peak_ = 0;
};

// A FLAC stream that does not say how long it is is stopped as it passes the length a take may
// have, having written no more than that much decoded audio; one of that length loads whole.
TEST_F(AudioInteropTest, AStreamOfUnknownLengthIsStoppedAtTheBoundHavingWrittenNoMore) {
    const std::size_t threshold = ChannelSamples::mapping_threshold();
    ChannelSamples::set_mapping_threshold(0);   // every decoded channel lives in a temporary file
    struct Case { const char* name; int seconds; unsigned channels; bool refused; };
    const Case cases[] = {{"mono past the bound", 50, 1, true}, {"stereo past the bound", 50, 2, true},
                          {"mono at the bound", 20, 1, false}};
    constexpr std::uint64_t bound_seconds = 20;
    constexpr std::size_t rate = 8000;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string name = "stream" + std::to_string(row.seconds) + "-" + std::to_string(row.channels) + ".flac";
        // Written to a pipe, the encoder cannot go back to put the length in the header.
        ASSERT_EQ(sh("(ffmpeg -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=" + std::to_string(row.seconds) +
                     " -ac " + std::to_string(row.channels) + " -c:a flac -f flac - > " + name + ")"),
                  0);
        std::ifstream in(at(name), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty());
        PipeSource source(bytes);
        const auto decoded = decode::decode_all(source, "-", bound_seconds);
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t bound_bytes = (bound_seconds * rate * sizeof(float) + page - 1) / page * page;
        EXPECT_GT(source.peak(), 0u);
        EXPECT_LE(source.peak(), row.channels * bound_bytes);
        if (row.refused) {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().text(), "the audio runs longer than the 0:00:20 a take may be");
        } else {
            ASSERT_TRUE(decoded) << decoded.error().text();
            EXPECT_EQ(decoded->frames(), bound_seconds * rate);
        }
    }
    ChannelSamples::set_mapping_threshold(threshold);
}

TEST_F(AudioInteropTest, OtherToolsReadWhatWeWrite) {
    auto reference = audio_file::load(at("ref24.wav"));
    ASSERT_TRUE(reference);
    struct Case { const char* file; SampleFormat format; const char* sox_encoding; const char* ffprobe_codec; };
    const Case cases[] = {
        {"o8.wav", SampleFormat::int8, "8-bit Unsigned Integer PCM", "pcm_u8"},
        {"o16.wav", SampleFormat::int16, "16-bit Signed Integer PCM", "pcm_s16le"},
        {"o24.wav", SampleFormat::int24, "24-bit Signed Integer PCM", "pcm_s24le"},
        {"o32.wav", SampleFormat::int32, "32-bit Signed Integer PCM", "pcm_s32le"},
        {"of.wav", SampleFormat::float32, "32-bit Floating Point PCM", "pcm_f32le"},
        {"o8.aiff", SampleFormat::int8, "8-bit Signed Integer PCM", "pcm_s8"},
        {"o16.aiff", SampleFormat::int16, "16-bit Signed Integer PCM", "pcm_s16be"},
        {"o24.aiff", SampleFormat::int24, "24-bit Signed Integer PCM", "pcm_s24be"},
        {"o32.aiff", SampleFormat::int32, "32-bit Signed Integer PCM", "pcm_s32be"},
        {"of.aiff", SampleFormat::float32, "32-bit Floating Point PCM", "pcm_f32be"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file);
        const std::string name = row.file;
        const bool is_wav = name.ends_with(".wav");
        auto saved = is_wav ? audio_file::save_wav(*reference, at(name), row.format) : audio_file::save_aiff(*reference, at(name), row.format);
        ASSERT_TRUE(saved) << saved.error().text();
        const std::string info = run("sox --i '" + at(name).string() + "' 2>&1");
        EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
        EXPECT_NE(info.find("Sample Rate    : 48000"), std::string::npos) << info;
        EXPECT_NE(info.find("24000 samples"), std::string::npos) << info;
        EXPECT_NE(info.find(row.sox_encoding), std::string::npos) << info;
        // sox finds nothing to warn about, except the one warning it gives every extensible
        // float WAV (ffmpeg's as well): after the extension it looks for a second cbSize.
        std::string warnings;
        for (std::size_t at = info.find("WARN"); at != std::string::npos; at = info.find("WARN", at + 1))
            warnings += info.substr(at, info.find('\n', at) - at) + "\n";
        const bool extensible_float = is_wav && row.format == SampleFormat::float32;
        EXPECT_EQ(warnings, extensible_float ? "WARN wav: wave header missing extended part of fmt chunk\n" : "");
        const std::string probe = run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" +
                                      at(name).string() + "'");
        EXPECT_EQ(probe, std::string(row.ffprobe_codec) + ",48000,2\n");
    }
}

}  // namespace
}  // namespace zandrel_vocrest_model
