/*
 * Writes audio buffers to WAV and AIFF in a scratch folder, checks the bytes at fixed offsets, and
 * reads files back through the WAV reader and the probing decoder. Small little-endian and
 * big-endian helpers take the headers apart, while hand-built byte vectors supply files the savers
 * would not make, such as damaged or 64-bit float ones. The later tests turn to the layer beneath:
 * replacement through a temporary file, links, size limits, killed writers, progress and
 * cancelling, and SHA-256 of files. The fixture's folder is the state shared by a test's steps,
 * and several tests count its entries, so a stray file there can make them fail. Two tests fork a
 * child that writes into the same folder, which the parent then inspects.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "zandrel_vocrest_model/atomic_write.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_model/sha256.h"
#include "zandrel_vocrest_model/audio_file.h"
#include "zandrel_vocrest_testing/wav_file.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace zandrel_vocrest_model {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class AudioFileTest : public ::testing::Test {
protected:
    // Runs before each test body, so every path built from the folder starts from an empty place;
    // tests that count directory entries rely on that.
    void SetUp() override {
        folder = zandrel_vocrest_testing::fresh_folder("zv-audio-file");
    }
    // Removes whatever the test left, including subfolders, pipes and links; remove_all deletes a
    // link itself and does not follow it.
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

// A file that cannot be opened gives an empty vector, not an error, so a missing file shows up as
// a size or content mismatch in the caller. Binary mode keeps the bytes as they are on disk.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates whatever is at the path. The stream closes on return, so the bytes have left its
// buffer before the code under test opens the file.
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads four bytes, least significant first, with no bounds check: callers assert the size of the
// file beforehand. The top byte is widened to unsigned before the shift, because a value of 0x80
// or more shifted by 24 would not fit a signed int. Bytes 44 AC 00 00 give 0xAC44, which is 44100.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// The operands are promoted to int by the shift, hence the cast back to 16 bits. Bytes 00 80 give
// 0x8000, the pattern of the sample -32768.
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Most significant byte first, as the size and count fields of an AIFF file are stored; bytes 00
// 00 00 12 give 18.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (static_cast<std::uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
// The explicit length of 4 matters: chunk tags have no terminator in the file, and without it the
// string would run on into the size field.
std::string tag_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// Every channel gets the same samples, which is enough for the header checks made with it; a test
// for the order of channels needs a buffer whose channels differ.
AudioBuffer with_channels(std::size_t count, std::vector<float> samples, std::uint32_t rate = 44100) {
    AudioBuffer buffer;
    buffer.channels.assign(count, zandrel_vocrest_model::ChannelSamples(samples));
    buffer.sample_rate = rate;
    return buffer;
}

// These are the short spellings, a separate vocabulary from the JSON names: "int16" is refused
// here, and "24" is refused by the JSON reader in the next test. Case counts, so "f32" passes and
// "F32" does not, and a bare "32" means the integer format.
TEST(SampleFormatTest, ParsesTheShortSpellingsExactly) {
    // An empty optional in a row means that the spelling must be refused.
    struct Case { const char* text; std::optional<SampleFormat> expected; };
    const Case cases[] = {
        {"8", SampleFormat::int8},     {"16", SampleFormat::int16},   {"24", SampleFormat::int24},
        {"32", SampleFormat::int32},   {"32i", SampleFormat::int32},  {"32f", SampleFormat::float32},
        {"f32", SampleFormat::float32}, {"float", SampleFormat::float32}, {"int16", std::nullopt},
        {"int32", std::nullopt},       {"F32", std::nullopt},         {"32F", std::nullopt},
        {"32I", std::nullopt},         {"", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_sample_format(row.text), row.expected);
    }
}

TEST(SampleFormatTest, JsonFormIsTheName) {
    EXPECT_EQ(zandrel_vocrest_json::write_record(SampleFormat::int24), "\"int24\"");
    EXPECT_EQ(*zandrel_vocrest_json::read<SampleFormat>("\"float32\""), SampleFormat::float32);
    // The short spelling that parse_sample_format accepts is no JSON form; only the full
    // enumerator name is.
    EXPECT_FALSE(zandrel_vocrest_json::read<SampleFormat>("\"24\""));
    // Anything but a name fails naming the enumeration, from text and from a value alike.
    struct Case { const char* text; const char* expected; };
    // The messages are pinned to the letter, position included. The column depends on the kind of
    // value: a null is reported at its last character, column 4, and a map at column 0.
    const Case refused[] = {
        {"5", "invalid type: integer `5`, expected enum SampleFormat at line 1 column 1"},
        {"null", "invalid type: null, expected enum SampleFormat at line 1 column 4"},
        {"{\"int16\":null}", "invalid type: map, expected enum SampleFormat at line 1 column 0"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.text);
        const auto from_text = zandrel_vocrest_json::read<SampleFormat>(row.text);
        ASSERT_FALSE(from_text);
        EXPECT_EQ(from_text.error().message, row.expected);
        // The row is parsed to a generic value first and converted afterwards. Each text is valid
        // JSON, so the parse itself succeeds and the refusal comes from the conversion alone.
        const auto from_value = zandrel_vocrest_json::from_value<SampleFormat>(*zandrel_vocrest_json::parse(row.text));
        ASSERT_FALSE(from_value);
        const std::string expected = row.expected;
        // A parsed value no longer knows where it stood in the text, so its message lacks the
        // position. Cutting the expected text at the last " at line " leaves, for the null row,
        // "invalid type: null, expected enum SampleFormat".
        EXPECT_EQ(from_value.error().message, expected.substr(0, expected.rfind(" at line ")));
    }
    zandrel_vocrest_json::SchemaBuilder builder;
    // The reference is asked for only for its effect on the builder: it registers the definition
    // that definitions() hands out below.
    builder.reference<SampleFormat>();
    const auto schema = zandrel_vocrest_json::write(zandrel_vocrest_json::Value(builder.definitions()));
    // The search pins the order of the names as well as their spelling, since the whole array has
    // to appear as one piece of text without spaces.
    EXPECT_NE(schema.find("\"enum\":[\"int8\",\"int16\",\"int24\",\"int32\",\"float32\"]"), std::string::npos) << schema;
    EXPECT_NE(schema.find("Sample formats for export."), std::string::npos) << schema;
}

// Two channels at 16 bits is a case the 44-byte plain header can describe. With two frames the
// data takes 2 x 2 x 2 = 8 bytes, so the file has 44 + 8 = 52.
TEST_F(AudioFileTest, PlainWavHeaderForStereo16Bit) {
    const fs::path path = folder / "plain.wav";
    AudioBuffer buffer;
    // One vector per channel, not per frame: the left channel holds 1.0 and 0.5, the right -1.0
    // and NaN. The NaN is there because converting it to an integer has no defined result in C++,
    // so the writer has to treat it apart.
    buffer.channels = {{1.0f, 0.5f}, {-1.0f, std::numeric_limits<float>::quiet_NaN()}};
    buffer.sample_rate = 44100;
    ASSERT_TRUE(audio_file::save_wav(buffer, path, SampleFormat::int16));
    const auto bytes = read_bytes(path);
    // A fatal assertion, because the reads below index up to byte 51 without checking.
    ASSERT_EQ(bytes.size(), 52u);
    EXPECT_EQ(tag_at(bytes, 0), "RIFF");
    // The RIFF size leaves out the tag and the size field themselves: 52 - 8 = 44.
    EXPECT_EQ(le32(bytes, 4), 44u);
    EXPECT_EQ(tag_at(bytes, 8), "WAVE");
    EXPECT_EQ(le32(bytes, 16), 16u);
    EXPECT_EQ(le16(bytes, 20), 1u);
    EXPECT_EQ(le16(bytes, 22), 2u);
    EXPECT_EQ(le32(bytes, 24), 44100u);
    // Bytes per second are the rate times the bytes of a frame, here 2 channels x 2 bytes = 4; the
    // field at 32 holds that frame size.
    EXPECT_EQ(le32(bytes, 28), 44100u * 4);
    EXPECT_EQ(le16(bytes, 32), 4u);
    EXPECT_EQ(le16(bytes, 34), 16u);
    EXPECT_EQ(tag_at(bytes, 36), "data");
    EXPECT_EQ(le32(bytes, 40), 8u);
    // 1.0 clamps to 32767, -1.0 is -32768, 0.5 is 16384, NaN is 0; frames interleave L, R.
    EXPECT_EQ(le16(bytes, 44), 32767u);
    // The second sample in the file is the right channel's first, which shows the interleaving; a
    // writer that stored channel after channel would have 16384 here.
    EXPECT_EQ(le16(bytes, 46), 0x8000u);
    EXPECT_EQ(le16(bytes, 48), 16384u);
    EXPECT_EQ(le16(bytes, 50), 0u);
}

// The longer header is needed either for the format (24 and 32 bits, float) or for the channel
// count (six at 16 bits). Its fmt chunk has 40 bytes where the plain one has 16, which moves the
// data from offset 44 to 68.
TEST_F(AudioFileTest, ExtensibleWavHeaderWhereThePlainFormCannotSay) {
    // The bytes that close the fmt chunk. Rows differ in the first one only, which each row gives
    // as its sub value, so the comparison below starts at the second.
    static constexpr std::uint8_t pcm[] = {0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    // The mask has as many low bits set as there are channels: 0x1 for one, 0x3 for two, 0x3F for
    // six. The sub value is 1 for the integer formats and 3 for float32.
    struct Case { const char* name; std::size_t channels; SampleFormat format; std::uint32_t mask; std::uint8_t sub; };
    const Case cases[] = {
        {"mono int24", 1, SampleFormat::int24, 0x1, 1},
        {"stereo float32", 2, SampleFormat::float32, 0x3, 3},
        {"six channels int16", 6, SampleFormat::int16, 0x3F, 1},
        {"stereo int32", 2, SampleFormat::int32, 0x3, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path path = folder / "ext.wav";
        ASSERT_TRUE(audio_file::save_wav(with_channels(row.channels, {0.25f, -0.25f}), path, row.format));
        const auto bytes = read_bytes(path);
        const std::uint32_t bits = bits_per_sample(row.format);
        // Two frames per channel: six channels at 16 bits make 2 x 6 x 16 / 8 = 24 bytes, hence a
        // file of 68 + 24 = 92 and a RIFF size of 84.
        const std::uint32_t data = 2 * row.channels * bits / 8;
        ASSERT_EQ(bytes.size(), 68u + data);
        EXPECT_EQ(le32(bytes, 4), 60u + data);
        EXPECT_EQ(le32(bytes, 16), 40u);
        EXPECT_EQ(le16(bytes, 20), 0xFFFEu);
        EXPECT_EQ(le16(bytes, 22), row.channels);
        EXPECT_EQ(le16(bytes, 34), bits);
        EXPECT_EQ(le16(bytes, 36), 22u);
        EXPECT_EQ(le16(bytes, 38), bits);
        EXPECT_EQ(le32(bytes, 40), row.mask);
        EXPECT_EQ(bytes[44], row.sub);
        // Skips the byte checked just above and compares the remaining 15, which are the same for
        // integer and float data.
        EXPECT_EQ(std::memcmp(bytes.data() + 45, pcm + 1, 15), 0);
        EXPECT_EQ(tag_at(bytes, 60), "data");
        EXPECT_EQ(le32(bytes, 64), data);
    }
}

TEST_F(AudioFileTest, IntegerSamplesRoundHalfAwayAndClamp) {
    // 8-bit WAV is stored unsigned, 8-bit AIFF signed.
    const fs::path wav = folder / "eight.wav";
    const fs::path aiff = folder / "eight.aiff";
    // Scaled by 128, the last two samples are exactly 0.5 and -0.5, the ties that tell rounding
    // away from zero (1 and -1) from rounding to even (0 and 0). The 1.5 lies beyond full scale
    // and must clamp to 127.
    const AudioBuffer buffer = AudioBuffer::mono(8000, {0.0f, -1.0f, 1.5f, 0.5f / 128.0f, -0.5f / 128.0f});
    ASSERT_TRUE(audio_file::save_wav(buffer, wav, SampleFormat::int8));
    ASSERT_TRUE(audio_file::save_aiff(buffer, aiff, SampleFormat::int8));
    const auto w = read_bytes(wav);
    // Stored with an offset of 128: -128 becomes 0x00, 127 becomes 0xFF, 1 becomes 0x81 and -1
    // becomes 0x7F. The comparison runs to the end of the file, so it also shows that no pad byte
    // follows these five data bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(w.begin() + 44, w.end()), (std::vector<std::uint8_t>{0x80, 0x00, 0xFF, 0x81, 0x7F}));
    const auto a = read_bytes(aiff);
    // The same five values in two's complement. The range stops at 59 on purpose, since an odd
    // data length in AIFF is followed by a pad byte.
    EXPECT_EQ(std::vector<std::uint8_t>(a.begin() + 54, a.begin() + 59), (std::vector<std::uint8_t>{0x00, 0x80, 0x7F, 0x01, 0xFF}));

    // float32 is written bit for bit, without clamping.
    const fs::path f32 = folder / "float.wav";
    ASSERT_TRUE(audio_file::save_wav(AudioBuffer::mono(8000, {1.5f}), f32, SampleFormat::float32));
    // Float data takes the longer header, so the first sample stands at 68 even for one channel.
    // Comparing the bit pattern shows that 1.5 came through whole.
    EXPECT_EQ(le32(read_bytes(f32), 68), std::bit_cast<std::uint32_t>(1.5f));
}

// Three one-byte samples make an odd data length, the case in which the container needs a pad byte
// to end on an even offset.
TEST_F(AudioFileTest, AiffLayoutWithPadByte) {
    const fs::path path = folder / "odd.aiff";
    ASSERT_TRUE(audio_file::save_aiff(AudioBuffer::mono(44100, {0.0f, 0.0f, 0.0f}), path, SampleFormat::int8));
    const auto b = read_bytes(path);
    // The samples start at 54: 12 bytes of FORM header, 26 of COMM (8 + 18), and 16 of SSND before
    // its data. Three samples and one pad byte bring the file to 58.
    ASSERT_EQ(b.size(), 54u + 3 + 1);
    EXPECT_EQ(tag_at(b, 0), "FORM");
    // The outer size counts the pad byte, 58 - 8 = 50, whereas the SSND size further down does
    // not.
    EXPECT_EQ(be32(b, 4), b.size() - 8);
    EXPECT_EQ(tag_at(b, 8), "AIFF");
    EXPECT_EQ(tag_at(b, 12), "COMM");
    EXPECT_EQ(be32(b, 16), 18u);
    EXPECT_EQ(be32(b, 22), 3u);
    // An 80-bit extended float: 44100 lies between 2^15 and 2^16, so the exponent field is 16383 +
    // 15 = 0x400E, and the mantissa keeps its leading one explicitly, which leaves 0xAC44 at the
    // top.
    const std::vector<std::uint8_t> rate44100 = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 28, b.begin() + 38), rate44100);
    EXPECT_EQ(tag_at(b, 38), "SSND");
    // Eight bytes of offset and block size plus the three samples; a reader that trusted a size
    // including the pad byte would see a fourth sample.
    EXPECT_EQ(be32(b, 42), 11u);
    EXPECT_EQ(b.back(), 0u);
}

// The rate's exponent and mantissa are derived from the integer, so the rows cover neighbouring
// exponents, the smallest rate and zero.
TEST_F(AudioFileTest, AiffSampleRateAsExtendedFloat) {
    // 48000 and 96000 share the mantissa 0xBB80 and differ by one in the exponent, since one is
    // twice the other. A rate of 1 has the bare bias 0x3FFF and only the leading bit set. Zero has
    // no leading bit to normalise by and must come out as ten zero bytes.
    struct Case { std::uint32_t rate; std::vector<std::uint8_t> bytes; };
    const Case cases[] = {
        {48000, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
        {96000, {0x40, 0x0F, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
        {1, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {0, std::vector<std::uint8_t>(10, 0)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.rate);
        const fs::path path = folder / "rate.aiff";
        ASSERT_TRUE(audio_file::save_aiff(AudioBuffer::mono(row.rate, {0.0f}), path, SampleFormat::int16));
        const auto b = read_bytes(path);
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 28, b.begin() + 38), row.bytes);
    }
}

// Plain AIFF has no way to say that samples are floats, so this format switches to the AIFC form,
// with an FVER chunk and a compression type in COMM. The value -2.0 lies beyond full scale and
// must be kept.
TEST_F(AudioFileTest, Float32AiffIsAifc) {
    const fs::path path = folder / "float.aiff";
    ASSERT_TRUE(audio_file::save_aiff(AudioBuffer::mono(48000, {-2.0f}), path, SampleFormat::float32));
    const auto b = read_bytes(path);
    // The samples start at 76: 12 bytes of FORM, 12 of FVER, 36 of COMM (8 + 28) and 16 of SSND
    // before its data. One float adds 4.
    ASSERT_EQ(b.size(), 76u + 4);
    EXPECT_EQ(tag_at(b, 8), "AIFC");
    EXPECT_EQ(tag_at(b, 12), "FVER");
    EXPECT_EQ(be32(b, 20), 0xA2805140u);
    EXPECT_EQ(tag_at(b, 24), "COMM");
    // The 18 bytes of the plain chunk, 4 for the compression type and 6 for its name: a count
    // byte, four characters and a pad byte that keeps the length even. The checks at 50 to 59 walk
    // through those last ten.
    EXPECT_EQ(be32(b, 28), 28u);
    EXPECT_EQ(tag_at(b, 50), "fl32");
    EXPECT_EQ(b[54], 4u);
    EXPECT_EQ(tag_at(b, 55), "fl32");
    EXPECT_EQ(b[59], 0u);
    EXPECT_EQ(tag_at(b, 60), "SSND");
    EXPECT_EQ(be32(b, 76), std::bit_cast<std::uint32_t>(-2.0f));
}

// AIFF accepts a buffer without channels, unlike WAV, and still writes every header: 54 bytes,
// zero channels, zero frames, and an SSND chunk holding just its 8 bytes of offset and block size.
TEST_F(AudioFileTest, AiffOfNoChannelsIsEmpty) {
    const fs::path path = folder / "none.aiff";
    AudioBuffer empty;
    empty.sample_rate = 44100;
    ASSERT_TRUE(audio_file::save_aiff(empty, path, SampleFormat::int16));
    const auto b = read_bytes(path);
    ASSERT_EQ(b.size(), 54u);
    EXPECT_EQ(b[20], 0u);
    EXPECT_EQ(b[21], 0u);
    EXPECT_EQ(be32(b, 22), 0u);
    EXPECT_EQ(be32(b, 42), 8u);
}

// Without channels or without a sample rate the WAV writer refuses with an error, and the first
// refusal is checked to leave nothing under the target name.
TEST_F(AudioFileTest, WavRefusesBuffersItCannotDescribe) {
    AudioBuffer empty;
    empty.sample_rate = 44100;
    EXPECT_EQ(audio_file::save_wav(empty, folder / "a.wav", SampleFormat::int16).error().kind, AudioError::Kind::wav);
    EXPECT_FALSE(audio_file::save_wav(AudioBuffer::mono(0, {0.0f}), folder / "b.wav", SampleFormat::int16));
    EXPECT_FALSE(fs::exists(folder / "a.wav"));
}

// The parent folder is missing, so creating the file fails. Both texts name the path the caller
// gave, and not that of a temporary file; the WAV writer's error carries the prefix "wav: " in
// addition, the AIFF writer's does not.
TEST_F(AudioFileTest, WriteErrorsNameTheFileAndCarryTheSystemText) {
    const fs::path missing = folder / "no-such-folder" / "x.wav";
    const AudioBuffer buffer = AudioBuffer::mono(8000, {0.0f});
    EXPECT_EQ(audio_file::save_wav(buffer, missing, SampleFormat::int16).error().text(),
              "wav: " + missing.string() + ": No such file or directory");
    EXPECT_EQ(audio_file::save_aiff(buffer, missing, SampleFormat::int16).error().text(),
              missing.string() + ": No such file or directory");
}

// Each buffer is saved in every format and read back three ways: by the WAV reader, by the decoder
// from the same bytes, and by the decoder from an AIFF file. Comparison is exact, so the samples
// have to be values that even 8 bits can hold.
TEST_F(AudioFileTest, WrittenWavReadsBackThroughBothPaths) {
    AudioBuffer stereo;
    stereo.channels = {{0.0f, 0.5f, -1.0f, 0.25f}, {-0.5f, 0.125f, 0.75f, -0.25f}};
    stereo.sample_rate = 22050;
    // Mono goes straight into place, over several of the reader's blocks; multiples of 1/128
    // that every format holds exactly.
    AudioBuffer mono;
    mono.channels = {std::vector<float>(100003)};
    // i * 37 % 255 lies between 0 and 254, so the samples run from -127/128 to 127/128.
    // Neighbouring samples differ, so a block put in the wrong place or read twice would show.
    for (std::size_t i = 0; i < mono.channels[0].size(); ++i)
        mono.channels[0][i] = static_cast<float>(static_cast<int>(i * 37 % 255) - 127) / 128.0f;
    mono.sample_rate = 48000;
    for (const AudioBuffer& buffer : {stereo, mono}) {
        for (SampleFormat format : {SampleFormat::int8, SampleFormat::int16, SampleFormat::int24, SampleFormat::int32,
                                    SampleFormat::float32}) {
            SCOPED_TRACE(static_cast<int>(format));
            SCOPED_TRACE(buffer.channels.size());
            const fs::path path = folder / "round.wav";
            ASSERT_TRUE(audio_file::save_wav(buffer, path, format));
            auto wav = audio_file::load_wav(path);
            ASSERT_TRUE(wav) << wav.error().text();
            EXPECT_EQ(*wav, buffer);
            // The same bytes under another name go through the probing decoder.
            const fs::path other = folder / "round.bin";
            // The names are reused on every pass; without the overwrite option the copy would
            // throw on the second format.
            fs::copy_file(path, other, fs::copy_options::overwrite_existing);
            auto decoded = audio_file::load(other);
            ASSERT_TRUE(decoded) << decoded.error().text();
            EXPECT_EQ(*decoded, buffer);
            auto aiff_path = folder / "round.aiff";
            ASSERT_TRUE(audio_file::save_aiff(buffer, aiff_path, format));
            // The name does not end in a WAV extension, so this goes straight to the decoder,
            // which has to handle both the AIFF and the AIFC form.
            auto aiff = audio_file::load(aiff_path);
            ASSERT_TRUE(aiff) << aiff.error().text();
            EXPECT_EQ(*aiff, buffer);
        }
    }
}

// A plain PCM WAV file of `bits` per sample holding `raw` (interleaved, little-endian).
std::vector<std::uint8_t> pcm_wav(std::uint16_t channels, std::uint16_t bits, const std::vector<std::int64_t>& raw) {
    // Whole bytes per sample; the callers pass 8, 16, 24 or 32. The header is the plain one at
    // every depth, even where save_wav would write the longer form, so the reader has to accept
    // both.
    const std::uint32_t bytes = bits / 8;
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(raw.size()) * bytes;
    std::vector<std::uint8_t> file;
    auto put = [&](std::uint64_t value, std::uint32_t size) {
        // Emits the lowest byte first and drops everything above the requested size, so the second
        // argument alone sets the width of the field.
        for (std::uint32_t i = 0; i < size; ++i) file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // Copies exactly four characters and leaves the terminator of the literal out.
    auto tag = [&](const char* text) { file.insert(file.end(), text, text + 4); };
    tag("RIFF");
    // The 44 header bytes less the 8 that the size does not count, plus the data.
    put(36 + data_bytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(48000, 4);
    put(48000u * channels * bytes, 4);
    put(channels * bytes, 2);
    put(bits, 2);
    tag("data");
    put(data_bytes, 4);
    // The cast to unsigned keeps the shifts in put well defined. Only the low bytes of a value are
    // stored, so the caller passes bit patterns and not signed samples.
    for (std::int64_t value : raw) put(static_cast<std::uint64_t>(value), bytes);
    return file;
}

TEST_F(AudioFileTest, PcmSamplesReadAsTheirExactlyScaledValuesOnEveryChannel) {
    // Every sample is s x 2^-(b-1) in double precision, narrowed to the nearest float (8-bit
    // samples are offset by 128); spread over the whole range of each depth, over several of
    // the reader's blocks, on one and on three channels.
    for (std::uint16_t bits : {8, 16, 24, 32}) {
        for (std::uint16_t channels : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << bits << " bits, " << channels << " channels");
            // The number of patterns at this depth; it needs 64 bits because 2^32 does not fit an
            // int.
            const std::int64_t span = std::int64_t{1} << bits;
            const std::size_t frames = 70001;
            std::vector<std::int64_t> raw(frames * channels);
            std::vector<zandrel_vocrest_model::ChannelSamples> expected(channels, zandrel_vocrest_model::ChannelSamples(frames));
            // One over half the span: 1/32768 for 16 bits. It is a power of two, so multiplying by
            // it is exact in double precision.
            const double scale = 1.0 / static_cast<double>(std::uint64_t{1} << (bits - 1));
            for (std::size_t j = 0; j < raw.size(); ++j) {
                // The multiplier is odd, so modulo a power of two it visits every pattern once
                // before repeating. Over 70001 frames that covers all 256 patterns of 8 bits and
                // all 65536 of 16 bits; the deeper formats get a spread of theirs.
                const std::int64_t value = static_cast<std::int64_t>((j * 2654435761u) % static_cast<std::uint64_t>(span));
                raw[j] = value;
                // Turns the stored pattern into the signed sample. At 16 bits 32767 stays, 32768
                // becomes -32768 and 65535 becomes -1; at 8 bits, where storage is offset, 0
                // becomes -128 and 255 becomes 127.
                const std::int64_t sample = bits == 8 ? value - 128 : (value >= span / 2 ? value - span : value);
                // Undoes the interleaving: with three channels, sample 7 belongs to channel 1,
                // frame 2. The product is formed in double, which holds a 32-bit sample exactly,
                // so the value is rounded just once, on narrowing to float.
                expected[j % channels][j / channels] = static_cast<float>(static_cast<double>(sample) * scale);
            }
            const fs::path path = folder / "pcm.wav";
            write_bytes(path, pcm_wav(channels, bits, raw));
            auto loaded = audio_file::load_wav(path);
            ASSERT_TRUE(loaded) << loaded.error().text();
            EXPECT_TRUE(loaded->channels == expected);
        }
    }
}

TEST_F(AudioFileTest, WavScalingIsExactAtFullScale) {
    // 24-bit extensible: 8388607 reads as 8388607/8388608.
    const fs::path path = folder / "full.wav";
    // The two 3-byte samples at the end are the largest and the smallest 24-bit values, 0x7FFFFF
    // and 0x800000. The RIFF size is left at 0, and the reader is expected to load the file all
    // the same.
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 40, 0, 0, 0,
                                      0xFE, 0xFF, 1, 0, 0x44, 0xAC, 0, 0, 0x8C, 0xE3, 0x01, 0, 3, 0, 24, 0, 22, 0, 24, 0,
                                      4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71,
                                      'd', 'a', 't', 'a', 6, 0, 0, 0, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
    write_bytes(path, file);
    auto loaded = audio_file::load_wav(path);
    ASSERT_TRUE(loaded) << loaded.error().text();
    // 8388607 needs 23 bits, so a float holds the quotient exactly and the comparison can be
    // strict; scaling by 8388607 instead would give 1.0 here.
    EXPECT_EQ(loaded->channels, (std::vector<zandrel_vocrest_model::ChannelSamples>{{8388607.0f / 8388608.0f, -1.0f}}));
    EXPECT_EQ(loaded->sample_rate, 44100u);
}

TEST_F(AudioFileTest, DamagedWavHeadersFailInTheWavReaderWithItsText) {
    // 16-bit mono at 8000 Hz, one frame of data; each row damages one size field.
    auto wav = [](std::uint32_t fmt_size, std::uint32_t data_size) {
        std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F', 38, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(fmt_size >> (8 * i)));
        const std::vector<std::uint8_t> fmt = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a'};
        file.insert(file.end(), fmt.begin(), fmt.end());
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(data_size >> (8 * i)));
        file.push_back(0x00);
        file.push_back(0x40);
        return file;
    };
    // A null text marks the row that must load; it shows that the other rows fail because of the
    // changed size and not because of the rest of the file.
    struct Case { const char* name; std::vector<std::uint8_t> file; const char* text; };
    const Case cases[] = {
        {"sound", wav(16, 2), nullptr},
        {"fmt chunk claims about 4 GB", wav(0xFFFFFFF0u, 2), "wav: fmt chunk too long"},
        {"data chunk runs past the end", wav(16, 4000), "wav: data chunk runs past the end of the file"},
    };
    // Calls load_wav directly. The data size that it refuses here is no failure for
    // audio_file::load, which reads what is there and reports it, as the test of a file cut short
    // shows.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path path = folder / "damaged.wav";
        write_bytes(path, row.file);
        auto loaded = audio_file::load_wav(path);
        if (row.text == nullptr) {
            ASSERT_TRUE(loaded) << loaded.error().text();
            EXPECT_EQ(loaded->channels, (std::vector<zandrel_vocrest_model::ChannelSamples>{{0.5f}}));
        } else {
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error().text(), row.text);
        }
    }
}

// The extension sends the file to the WAV reader first, so a successful load proves that its
// refusal was not the final answer. Both values are exact in float, so narrowing from 64 bits
// loses nothing.
TEST_F(AudioFileTest, WavThatTheReaderRefusesFallsBackToTheDecoder) {
    // 64-bit float data: refused by the WAV reader, decoded by the probing decoder.
    const fs::path path = folder / "double.WAV";
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                      3, 0, 1, 0, 0x40, 0x1F, 0, 0, 0, 0xFA, 0, 0, 8, 0, 64, 0, 'd', 'a', 't', 'a', 16, 0, 0, 0};
    for (double value : {0.5, -0.25}) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        // Writes the bit pattern of the double lowest byte first, whatever the byte order of the
        // machine.
        for (int i = 0; i < 8; ++i) file.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    write_bytes(path, file);
    EXPECT_EQ(audio_file::load_wav(path).error().kind, AudioError::Kind::wav);
    auto loaded = audio_file::load(path);
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->channels, (std::vector<zandrel_vocrest_model::ChannelSamples>{{0.5f, -0.25f}}));
    EXPECT_EQ(loaded->sample_rate, 8000u);
}

TEST_F(AudioFileTest, AWavCutShortLoadsWhatItHoldsAndSaysSo) {
    AudioBuffer buffer;
    buffer.sample_rate = 8000;
    buffer.channels.resize(1);
    for (int i = 0; i < 1000; ++i) buffer.channels[0].push_back(static_cast<float>(i % 100) / 200.0f);
    const fs::path path = folder / "cut.wav";
    ASSERT_TRUE(audio_file::save_wav(buffer, path, SampleFormat::int16));
    audio_file::LoadNotice whole;
    ASSERT_TRUE(audio_file::load(path, &whole));
    // The notice is filled only when something is missing; for a complete file the optional stays
    // empty.
    EXPECT_FALSE(whole.short_read);
    // The header still claims 1000 frames; the file now ends after 400 of them.
    fs::resize_file(path, fs::file_size(path) - 600 * 2);
    audio_file::LoadNotice notice;
    auto loaded = audio_file::load(path, &notice);
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(loaded->frames(), 400u);
    ASSERT_TRUE(notice.short_read);
    // A short file is a success with a remark, not an error: the samples are usable and the text
    // names the file and the number of frames read.
    EXPECT_EQ(*notice.short_read, path.string() + ": the file ends before its header says: read 400 frames");
}

TEST_F(AudioFileTest, TakesLongerThanTwoHoursAreRefusedBeforeDecoding) {
    // That is 2,073,600,000 frames, or 4,147,200,000 bytes in 16-bit mono, which still fits the
    // 32-bit size fields of a WAV header.
    constexpr std::uint64_t hours12 = 12ull * 3600 * 48000;
    constexpr std::uint64_t hours2 = 2ull * 3600 * 48000;
    // frames is what the header claims, held what the file contains. An empty refusal marks a
    // length that is allowed.
    struct Case { const char* name; std::uint16_t channels; std::uint64_t frames, held; std::string refusal; };
    const Case cases[] = {
        // 4 GiB of 16-bit mono: read from its header, through either path.
        {"long.wav", 1, hours12, hours12, "12:00:00 of audio is longer than the 2:00:00 a take may be"},
        {"long.bin", 1, hours12, hours12, "12:00:00 of audio is longer than the 2:00:00 a take may be"},
        {"over.wav", 2, hours2 + 48000, hours2 + 48000, "2:00:01 of audio is longer than the 2:00:00 a take may be"},
        // One frame past the bound is a second past it, not the bound itself.
        {"frame.wav", 1, hours2 + 1, hours2 + 1, "2:00:01 of audio is longer than the 2:00:00 a take may be"},
        {"limit.wav", 2, hours2, hours2, ""},
        // A header that claims more than the file holds counts what it holds.
        {"claims.wav", 1, hours12, 48000, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path path = folder / row.name;
        // Written sparse, so the hours of silence need next to no disk space; only the sizes
        // matter to the check.
        zandrel_vocrest_testing::wav_file::write_sparse_pcm16(path, 48000, row.channels, row.frames, row.held);
        const bool wav = std::string_view(row.name).ends_with(".wav");
        const auto checked = audio_file::check_length(path);
        // check_length speaks for WAV names only: long.bin passes it although it is too long, and
        // the refusal for that file has to come from load below.
        ASSERT_EQ(checked.has_value(), !wav || row.refusal.empty());
        if (!checked) {
            EXPECT_EQ(checked.error().text(), row.refusal);
        }
        if (row.refusal.empty()) continue;   // loading would decode hours of audio
        const auto loaded = audio_file::load(path);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind, AudioError::Kind::length);
        EXPECT_EQ(loaded.error().text(), row.refusal);
    }
    // The one a cut-short header leaves is read as far as the file goes.
    audio_file::LoadNotice notice;
    // Uses the file the loop left behind. Its header claims 12 hours, but the 48000 frames it
    // holds are one second, so it loads, with a notice that it is short.
    const auto cut = audio_file::load(folder / "claims.wav", &notice);
    ASSERT_TRUE(cut) << cut.error().text();
    EXPECT_EQ(cut->frames(), 48000u);
    EXPECT_TRUE(notice.short_read);
}

TEST_F(AudioFileTest, OnlyWavExtensionsTakeTheWavPath) {
    // A sample rate of 0: the WAV reader takes the file as it is, the probing decoder refuses it,
    // which shows the path each name takes.
    const std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                            1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0,
                                            0xE8, 0x03, 0x18, 0xFC};
    // The last extension decides, in any case, so take.wav.mp3 is not a WAV name. For
    // std::filesystem a name that is only ".wav" is a stem without an extension, which is why that
    // row goes to the decoder.
    struct Case { const char* name; bool wav_path; };
    const Case cases[] = {
        {"take.wav", true}, {"take.WAV", true}, {"take.Wave", true}, {"take.wav.mp3", false},
        {"take", false},    {".wav", false},    {"take.wav2", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        write_bytes(folder / row.name, file);
        auto loaded = audio_file::load(folder / row.name);
        // A wrong path shows either way: the WAV reader would load a file that is expected to
        // fail, and the decoder would refuse one that is expected to load.
        ASSERT_EQ(loaded.has_value(), row.wav_path) << (loaded ? "" : loaded.error().text());
        if (loaded) {
            EXPECT_EQ(loaded->sample_rate, 0u);
            EXPECT_EQ(loaded->channels, (std::vector<zandrel_vocrest_model::ChannelSamples>{{1000.0f / 32768.0f, -1000.0f / 32768.0f}}));
        } else {
            EXPECT_EQ(loaded.error().kind, AudioError::Kind::decode);
        }
    }
}

TEST_F(AudioFileTest, LoadErrorsNameTheirKind) {
    write_bytes(folder / "text.mp3", std::vector<std::uint8_t>(400, 'a'));
    write_bytes(folder / "text.wav", std::vector<std::uint8_t>(400, 'a'));
    // Nothing opens the other end of this pipe, so a blocking open for reading would hang the
    // test; the type has to be settled without one.
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    struct Case { const char* name; fs::path path; std::string text; };
    // Load errors carry the reason without the path, unlike the write errors above. The text file
    // named .wav ends with the same message as the one named .mp3: after the WAV reader's refusal
    // the decoder has the last word.
    const Case cases[] = {
        {"missing file", folder / "missing.wav", "No such file or directory"},
        {"missing file without extension", folder / "missing", "No such file or directory"},
        {"folder", folder, "not a regular file"},
        // Neither may block or read for ever.
        {"FIFO", folder / "pipe.wav", "not a regular file"},
        {"endless device", "/dev/zero", "not a regular file"},
        {"text named mp3", folder / "text.mp3", "not an audio file in a format this program reads (WAV, AIFF, CAF, FLAC, MP3, AAC, ALAC or Ogg Vorbis)"},
        {"text named wav", folder / "text.wav", "not an audio file in a format this program reads (WAV, AIFF, CAF, FLAC, MP3, AAC, ALAC or Ogg Vorbis)"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto loaded = audio_file::load(row.path);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().text(), row.text);
    }
}

// No particular outcome is demanded of a cut file. It may fail or load, but what loads must be
// consistent.
TEST_F(AudioFileTest, DamagedFilesFailWithoutCrashing) {
    const fs::path good = folder / "good.wav";
    std::vector<float> samples(4000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.01f * static_cast<float>(i));
    ASSERT_TRUE(audio_file::save_wav(AudioBuffer::mono(16000, samples), good, SampleFormat::int16));
    ASSERT_TRUE(audio_file::save_aiff(AudioBuffer::mono(16000, samples), folder / "good.aiff", SampleFormat::int16));
    for (const char* name : {"good.wav", "good.aiff"}) {
        const auto bytes = read_bytes(folder / name);
        // The cuts fall into the first chunk header, into the format chunk, just behind the WAV
        // header (still within the 54 bytes of the AIFF one), and into the last samples, where 3
        // bytes are one and a half frames.
        for (std::size_t cut : {std::size_t{5}, std::size_t{30}, std::size_t{50}, bytes.size() - 3}) {
            SCOPED_TRACE(::testing::Message() << name << " cut at " << cut);
            // The prefix goes in front so that the extension survives and the damaged copy takes
            // the same path as the whole file.
            const fs::path damaged = folder / ("cut-" + std::string(name));
            write_bytes(damaged, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
            auto loaded = audio_file::load(damaged);
            if (loaded) {
                // A decoder may salvage the whole frames before the cut; channels stay equal.
                for (const auto& channel : loaded->channels) EXPECT_EQ(channel.size(), loaded->frames());
                EXPECT_LE(loaded->frames(), samples.size());
            }
        }
    }
}

TEST_F(AudioFileTest, AtomicWriteKeepsThePreviousFileUntilCommit) {
    const fs::path path = folder / "keep.bin";
    write_bytes(path, {1, 2, 3});
    {
        // The inner block ends the object's life before the checks: without a commit its
        // destructor has to discard what was written and leave the target alone.
        atomic_write::AtomicFile file;
        ASSERT_TRUE(file.open(path));
        std::fputs("half", file.stream());
        // Dropped without commit, as when a write fails midway.
    }
    EXPECT_EQ(read_bytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
    const std::vector<std::uint8_t> fresh = {9, 8};
    ASSERT_TRUE(atomic_write::write_file(path, fresh));
    EXPECT_EQ(read_bytes(path), fresh);
    // A single entry in the folder means that neither the dropped write nor the finished one left
    // a temporary file beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Counts by the ".tmp-" within the name, whoever wrote the file; the top level of the folder is
// all it looks at.
std::size_t temporary_files_in(const fs::path& dir) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        count += entry.path().filename().string().find(".tmp-") != std::string::npos ? 1 : 0;
    return count;
}

TEST_F(AudioFileTest, AtomicWriteThroughALinkReplacesTheFileItPointsTo) {
    fs::create_directories(folder / "real");
    fs::create_directories(folder / "links");
    const fs::path real = folder / "real" / "take.bin";
    // The last element of a chain is the real file, the ones before it are names of further links
    // in the same folder.
    struct Case { const char* name; std::vector<fs::path> chain; };   // each link points to the next
    const Case cases[] = {
        {"relative link", {"../real/take.bin"}},
        {"absolute link", {real}},
        {"link to a link", {"second", "../real/take.bin"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        write_bytes(real, {1, 2, 3});
        // Builds the chain from its entry: each round makes a link at the current name, then moves
        // on to the name it points to. For the two-link row that gives first -> second ->
        // ../real/take.bin. Relative targets are resolved from the folder of the link.
        fs::path link = folder / "links" / "first";
        const fs::path entry = link;
        for (const fs::path& to : row.chain) {
            fs::remove(link);
            fs::create_symlink(to, link);
            link = folder / "links" / to.filename();
        }
        const std::vector<std::uint8_t> fresh = {7, 7};
        ASSERT_TRUE(atomic_write::write_file(entry, fresh));
        // Renaming onto the given name would have turned the link into a regular file; the
        // replacement has to happen at the end of the chain.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(entry)));
        EXPECT_EQ(read_bytes(real), fresh);
        // Both folders are counted, since a temporary file could have been put beside the link or
        // beside its target.
        EXPECT_EQ(temporary_files_in(folder / "real") + temporary_files_in(folder / "links"), 0u);
        fs::remove(entry);
        fs::remove(folder / "links" / "second");
    }

    // A dangling link gets its target made; a cycle is refused and nothing is written.
    fs::create_symlink("../real/new.bin", folder / "links" / "dangling");
    ASSERT_TRUE(atomic_write::write_file(folder / "links" / "dangling", std::vector<std::uint8_t>{5}));
    EXPECT_EQ(read_bytes(folder / "real" / "new.bin"), std::vector<std::uint8_t>{5});
    // The first link is made while its target does not exist yet, which symlink allows; the second
    // closes the circle.
    fs::create_symlink("b", folder / "links" / "a");
    fs::create_symlink("a", folder / "links" / "b");
    const auto cycle = atomic_write::write_file(folder / "links" / "a", std::vector<std::uint8_t>{5});
    ASSERT_FALSE(cycle);
    EXPECT_EQ(cycle.error().message, (folder / "links" / "a").string() + ": Too many levels of symbolic links");
}

// A write past the file-size limit, in a child process since the limit and the signal are
// process-wide. With the signal ignored it fails with EFBIG and leaves no temporary file.
TEST_F(AudioFileTest, AtomicWritePastTheFileSizeLimitFailsCleanly) {
    // The forked child writes into this test's folder (a re-executed child would make its own).
    GTEST_FLAG_SET(death_test_style, "fast");
    const fs::path path = folder / "big.bin";
    write_bytes(path, {1, 2, 3});
    // 65536 bytes, sixteen times the limit set below, so the write cannot complete.
    const std::vector<std::uint8_t> bytes(1 << 16, 0x55);
    // Runs in the forked child only and reports through its exit code: 2 if the limit could not be
    // set, 3 for a wrong result or message, 4 for a temporary file left over, 5 for a changed
    // target. Zero means that all held.
    auto write_limited = [&](bool ignore_signal) {
        // Must come before the write: the default action of SIGXFSZ ends the process, and only
        // with it ignored does the write return an error that the writer can clean up after.
        if (ignore_signal) atomic_write::ignore_file_size_signal();
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
        const auto written = atomic_write::write_file(path, bytes);
        if (written || written.error().message != path.string() + ": File too large") std::_Exit(3);
        if (temporary_files_in(folder) != 0) std::_Exit(4);
        // _Exit leaves without destructors or exit handlers, so the child does not tidy up
        // anything that the parent still uses.
        std::_Exit(read_bytes(path) == std::vector<std::uint8_t>{1, 2, 3} ? 0 : 5);
    };
    EXPECT_EXIT(write_limited(true), ::testing::ExitedWithCode(0), "");
    // Without that the signal ends the process midway and the temporary file stays behind.
    EXPECT_EXIT(write_limited(false), ::testing::KilledBySignal(SIGXFSZ), "");
    // This is the file of the second child, which had no chance to clean up; the first one checked
    // its own count before it ended.
    EXPECT_EQ(temporary_files_in(folder), 1u);
    EXPECT_EQ(read_bytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(AudioFileTest, AtomicWriteRefusesAFileItsUserMadeReadOnly) {
    // Checked by the mode bits, so that it holds for root too, whom the kernel would let write.
    const fs::path path = folder / "locked.zandrel-vocrest";
    write_bytes(path, {1, 2, 3});
    // No write bit for anyone. A rename needs write permission on the folder alone, so the mode of
    // the old file would not stop a replacement by itself.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto written = atomic_write::write_file(path, std::vector<std::uint8_t>{9});
    ASSERT_FALSE(written);
    // The wording is the writer's own, in lower case, and not the system's text for EACCES.
    EXPECT_EQ(written.error().message, path.string() + ": permission denied");
    EXPECT_EQ(read_bytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
    // The refusal must not change the mode either; the mask limits the comparison to the read,
    // write and execute bits.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(temporary_files_in(folder), 0u);
    // Made writable again, it is replaced as any other file.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(atomic_write::write_file(path, std::vector<std::uint8_t>{9}));
    EXPECT_EQ(read_bytes(path), std::vector<std::uint8_t>{9});
}

// A writer killed midway leaves its temporary file; the next write into the folder removes it,
// but never one whose writer still runs, nor a file of another name.
TEST_F(AudioFileTest, AtomicWriteRemovesTheTemporaryFilesOfKilledWriters) {
    // As in the test of the size limit, the child has to write into this very folder, because the
    // parent looks for its leftovers afterwards.
    GTEST_FLAG_SET(death_test_style, "fast");
    const fs::path path = folder / "take.zandrel-vocrest";
    write_bytes(path, {1, 2, 3});
    // Writes half a file and dies. The flush moves the text out of the stream's buffer first, and
    // SIGKILL cannot be caught, so no destructor removes the temporary file.
    auto killed_midway = [&] {
        atomic_write::AtomicFile file;
        if (!file.open(path)) std::_Exit(2);
        std::fputs("half", file.stream());
        std::fflush(file.stream());
        ::raise(SIGKILL);
    };
    EXPECT_EXIT(killed_midway(), ::testing::KilledBySignal(SIGKILL), "");
    ASSERT_EQ(temporary_files_in(folder), 1u);

    // The number after ".tmp-" is a process id. The parent of the test process is another process
    // that is still running, so its file must survive, while the killed child has been reaped and
    // its id belongs to no one.
    const std::string running = ".other.bin.tmp-" + std::to_string(::getppid()) + "-7-0";
    // Contains ".tmp-" but no process id after it, so it is not a name the writer makes and must
    // be left alone.
    const std::string foreign = ".notes.tmp-gone";
    write_bytes(folder / running, {4});
    write_bytes(folder / foreign, {5});
    // The target is a different file on purpose: the sweep covers the whole folder and not just
    // leftovers of the name being written.
    ASSERT_TRUE(atomic_write::write_file(folder / "next.bin", std::vector<std::uint8_t>{6}));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    // Directory iteration has no set order. After sorting, the names with a leading dot come
    // first, ".notes" before ".other".
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{foreign, running, "next.bin", "take.zandrel-vocrest"}));
    EXPECT_EQ(read_bytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(AudioFileTest, LoadingAndHashingReportTheShareReadAndStopWhenAsked) {
    // 20 MB of 16-bit silence, a hole in the file; named .wav for the WAV reader and .raw for
    // the probing decoder.
    for (const char* name : {"long.wav", "long.raw"})
        zandrel_vocrest_testing::wav_file::write_sparse_pcm16(folder / name, 8000, 1, 10'000'000, 10'000'000);
    using Run = std::function<std::optional<std::string>(zandrel_vocrest_math::ProgressFn&)>;
    // Brings results of different types to one form: nothing for success, the error text
    // otherwise.
    const auto error_of = [](const auto& result) -> std::optional<std::string> {
        if (result) return std::nullopt;
        return result.error().text();
    };
    const std::pair<const char*, Run> runs[] = {
        {"the WAV reader", [&](auto& progress) { return error_of(audio_file::load(folder / "long.wav", nullptr, &progress)); }},
        {"the decoder", [&](auto& progress) { return error_of(audio_file::load(folder / "long.raw", nullptr, &progress)); }},
        {"the hash", [&](auto& progress) { return error_of(file_sha256(folder / "long.wav", &progress)); }},
    };
    for (const auto& [what, run] : runs) {
        SCOPED_TRACE(what);
        // The callback's return value says whether to go on. This first run lets the work finish
        // and records every fraction.
        std::vector<float> seen;
        zandrel_vocrest_math::ProgressFn watch = [&seen](float fraction) {
            seen.push_back(fraction);
            return true;
        };
        EXPECT_EQ(run(watch), std::nullopt);
        // More than one report is required, in rising order and within 1.0. The last need not be
        // exactly 1, so callers cannot wait for that value as the sign of the end.
        ASSERT_GE(seen.size(), 2u);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_GT(seen.back(), 0.5f);
        EXPECT_LE(seen.back(), 1.0f);
        int asked = 0;
        // Agrees on the first call and refuses on the second. A count of exactly 2 then shows that
        // nothing asks again after a refusal, which also means that a cancelled WAV read does not
        // start over in the decoder.
        zandrel_vocrest_math::ProgressFn stop = [&asked](float) { return ++asked < 2; };
        EXPECT_EQ(run(stop), "cancelled");
        EXPECT_EQ(asked, 2);
    }
}

TEST_F(AudioFileTest, FileSha256HashesExactlyTheBytes) {
    // An empty file is valid input and has a digest of its own; the two digests below are the
    // well-known ones for the empty message and for "abc".
    write_bytes(folder / "empty", {});
    write_bytes(folder / "abc", {'a', 'b', 'c'});
    EXPECT_EQ(*file_sha256(folder / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(*file_sha256(folder / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(file_sha256("/dev/zero").error().text(), "not a regular file");   // hashed for ever before
    EXPECT_EQ(file_sha256(folder / "missing").error().text(), "No such file or directory");

    // Equal audio, different headers: different file hashes.
    const AudioBuffer buffer = AudioBuffer::mono(8000, {0.5f});
    ASSERT_TRUE(audio_file::save_wav(buffer, folder / "a.wav", SampleFormat::int16));
    ASSERT_TRUE(audio_file::save_aiff(buffer, folder / "a.aiff", SampleFormat::int16));
    // The hash identifies a file, not the sound in it: the same sample in two containers gives two
    // digests.
    EXPECT_NE(*file_sha256(folder / "a.wav"), *file_sha256(folder / "a.aiff"));
}

// Written a window at a time, a file is the one the whole-buffer writers make, in both
// containers (an AIFF of odd length keeps its one pad byte at the end); a count that does not
// match the header's leaves no file.
TEST_F(AudioFileTest, FilesWrittenInWindowsAreTheWholeBuffersFileAndMayBeCutAtTheEnd) {
    AudioBuffer stereo;
    stereo.sample_rate = 44100;
    stereo.channels.resize(2);
    // An odd number of frames, so that one-byte mono samples give an odd data length and the AIFF
    // file needs its pad byte.
    for (int i = 0; i < 20001; ++i) {
        stereo.channels[0].push_back(std::sin(0.01f * static_cast<float>(i)));
        stereo.channels[1].push_back(0.5f * std::cos(0.003f * static_cast<float>(i)));
    }
    // Copies a stretch of every channel. With a count of 0 the channels remain, only empty, so
    // that such a window can still be saved as WAV, which refuses a buffer of no channels.
    const auto window_of = [&](const AudioBuffer& whole, std::size_t from, std::size_t count) {
        AudioBuffer w;
        w.sample_rate = whole.sample_rate;
        for (const auto& c : whole.channels) w.channels.emplace_back(c.begin() + from, c.begin() + from + count);
        return w;
    };
    AudioBuffer mono = window_of(stereo, 0, 20001);
    mono.channels.pop_back();
    // The rows point to the two buffers above instead of holding copies, so those have to outlive
    // the loop.
    struct Case {
        audio_file::AudioContainer container;
        SampleFormat format;
        const AudioBuffer* buffer;
    } cases[] = {{audio_file::AudioContainer::wav, SampleFormat::int16, &stereo},
                 {audio_file::AudioContainer::wav, SampleFormat::float32, &mono},
                 {audio_file::AudioContainer::aiff, SampleFormat::int8, &mono},
                 {audio_file::AudioContainer::aiff, SampleFormat::int24, &stereo},
                 {audio_file::AudioContainer::aiff, SampleFormat::float32, &stereo}};
    for (const auto& row : cases) {
        const bool wav = row.container == audio_file::AudioContainer::wav;
        SCOPED_TRACE(std::string(wav ? "wav " : "aiff ") + std::to_string(bits_per_sample(row.format)));
        const AudioBuffer& buffer = *row.buffer;
        // The names have no extension: the container comes from the argument and not from the
        // path.
        const fs::path whole = folder / "whole", windowed = folder / "windowed";
        ASSERT_TRUE(wav ? audio_file::save_wav(buffer, whole, row.format) : audio_file::save_aiff(buffer, whole, row.format));
        audio_file::AudioFileWriter writer;
        // The total number of frames is given up front, before any sample, because the header in
        // front of the data states it.
        ASSERT_TRUE(writer.open(windowed, row.container, buffer.channels.size(), buffer.sample_rate, buffer.frames(), row.format));
        // Window sizes grow unevenly: 1, 10, 73, 514, 3601, and then the remaining 15802. The step
        // adds the old size to the position before it computes the next, and that order keeps the
        // windows adjoining.
        for (std::size_t from = 0, count = 1; from < buffer.frames(); from += count, count = count * 7 + 3) {
            count = std::min(count, buffer.frames() - from);
            ASSERT_TRUE(writer.append(window_of(buffer, from, count)));
        }
        ASSERT_TRUE(writer.commit());
        EXPECT_EQ(read_bytes(windowed), read_bytes(whole));

        // Cut after all were appended: the file of the first frames alone (odd counts give
        // AIFF its pad byte), and a cut past what was appended is refused.
        for (const std::size_t kept : {std::size_t{0}, std::size_t{1}, std::size_t{12345}}) {
            SCOPED_TRACE(kept);
            const AudioBuffer first = window_of(buffer, 0, kept);
            ASSERT_TRUE(wav ? audio_file::save_wav(first, whole, row.format) : audio_file::save_aiff(first, whole, row.format));
            audio_file::AudioFileWriter cut;
            ASSERT_TRUE(cut.open(windowed, row.container, buffer.channels.size(), buffer.sample_rate, buffer.frames(), row.format));
            ASSERT_TRUE(cut.append(window_of(buffer, 0, 7000)));
            ASSERT_TRUE(cut.append(window_of(buffer, 7000, buffer.frames() - 7000)));
            // The file was opened for all 20001 frames, so equality with the short file requires
            // the sizes in the header to be corrected as well as the surplus data and the pad byte
            // to be right.
            ASSERT_TRUE(cut.commit_first(kept));
            EXPECT_EQ(read_bytes(windowed), read_bytes(whole));
        }
        audio_file::AudioFileWriter over;
        const fs::path over_file = folder / "over";
        ASSERT_TRUE(over.open(over_file, row.container, buffer.channels.size(), buffer.sample_rate, 3, row.format));
        ASSERT_TRUE(over.append(window_of(buffer, 0, 3)));
        // Three frames were announced and appended, so there is no fourth to keep.
        EXPECT_FALSE(over.commit_first(4));
        EXPECT_FALSE(fs::exists(over_file));

        // One frame short, or one too many: refused, and nothing is left under the name.
        const fs::path short_file = folder / "short", long_file = folder / "long";
        audio_file::AudioFileWriter short_writer, long_writer;
        ASSERT_TRUE(short_writer.open(short_file, row.container, buffer.channels.size(), buffer.sample_rate, 3, row.format));
        ASSERT_TRUE(short_writer.append(window_of(buffer, 0, 2)));
        // Too few frames come to light only on commit, as more could still have followed. The kind
        // of error depends on the container: wav for WAV, io for AIFF.
        EXPECT_EQ(short_writer.commit().error().kind, wav ? AudioError::Kind::wav : AudioError::Kind::io);
        ASSERT_TRUE(long_writer.open(long_file, row.container, buffer.channels.size(), buffer.sample_rate, 3, row.format));
        // Too many are refused by the append itself, before any commit.
        EXPECT_FALSE(long_writer.append(window_of(buffer, 0, 4)));
        // Checked while both writers are still alive, so the names have to be free already at this
        // point and not just after the destructors have run.
        EXPECT_FALSE(fs::exists(short_file));
        EXPECT_FALSE(fs::exists(long_file));
    }
}

}  // namespace
}  // namespace zandrel_vocrest_model
