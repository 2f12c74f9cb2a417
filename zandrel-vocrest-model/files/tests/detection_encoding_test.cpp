/*
 * Checks the binary form of an Analysis from both sides: what encode_detection writes and what
 * decode_detection accepts or refuses. Some tests send an Analysis through both calls and compare
 * the result, floats by their bits; others assemble blocks by hand so that one length, count or
 * metadata field can be wrong at a time. Many blocks are decoded twice, once from memory and once
 * from a source that hands out a few bytes per call, and both ways must agree. Failures are
 * matched by their text, so rewording an error message breaks these tests.
 */
#include "zandrel_vocrest_model/detection_encoding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>
#include <limits>

#include <gtest/gtest.h>

namespace zandrel_vocrest_model {
namespace {

using detection_encoding::Reader;

// Writes the low byte first whatever the host's order, so 256 becomes 00 01 00 00.
std::vector<std::uint8_t> u32_bytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 24)};
}

// A block built by hand: magic, metadata text, hop, rate, the frame count and raw words.
std::vector<std::uint8_t> block(std::string_view meta, std::uint32_t hop, std::uint32_t rate, std::uint32_t count,
                                std::size_t words) {
    // The count and the number of words are separate arguments and nothing here compares them,
    // which lets a test announce more frames than it supplies.
    std::vector<std::uint8_t> out(detection_encoding::magic.begin(), detection_encoding::magic.end());
    for (auto b : u32_bytes(static_cast<std::uint32_t>(meta.size()))) out.push_back(b);
    out.insert(out.end(), meta.begin(), meta.end());
    for (std::uint32_t v : {hop, rate, count})
        for (auto b : u32_bytes(v)) out.push_back(b);
    // Word i is the float i, so a decoded value tells which position in the block it was read
    // from.
    for (std::size_t i = 0; i < words; ++i)
        for (auto b : u32_bytes(std::bit_cast<std::uint32_t>(static_cast<float>(i)))) out.push_back(b);
    return out;
}

// Leaves out beats, chords, keys and settings_hash, which a decoder must do without. It is 88
// bytes long, so in a block the frame header starts at offset 12 + 88 = 100 and the arrays at 112.
constexpr std::string_view minimal_meta =
    R"({"version":1,"algorithm":"melodic","params":{},"events":[],"sibilants":[],"tracker":"t"})";

// Fills the stored fields with values that differ from those of an empty Analysis, so a field
// dropped on the way shows up. The frame lists have three entries each, since the encoder refuses
// f0_hz, confidence, rms, flatness, high_band_share and flux when their lengths differ.
Analysis full_analysis() {
    Analysis analysis;
    // A NaN with extra bits set: a decoder that replaced it with a standard NaN would lose the
    // 0x1234, which only a comparison of bits can notice.
    const float payload_nan = std::bit_cast<float>(0x7fc01234u);
    analysis.frames.f0_hz = {220.0f, payload_nan, -0.0f};
    analysis.frames.confidence = {0.9f, 0.1f, 0.0f};
    analysis.frames.rms = {0.1f, 0.2f, 0.3f};
    analysis.frames.flatness = {0.5f, 0.25f, 0.125f};
    analysis.frames.high_band_share = {0.01f, 0.02f, 0.03f};
    analysis.frames.flux = {1.0f, 2.0f, 3.0f};
    // This list, zero_crossing_rate, mfcc and envelope_peaks are not part of the encoding. They
    // are filled here so the round trip can show that they come back empty.
    analysis.frames.band_flux = {1.0f, 1.0f, 1.0f};
    analysis.frames.zero_crossing_rate = {0.1f, 0.1f, 0.1f};
    for (float c : {1.0f, 2.0f, 3.0f}) analysis.frames.mfcc.push_back({c});
    analysis.frames.envelope_peaks = {{1.0f, 2.0f}, {1.0f, 2.0f}, {1.0f, 2.0f}};
    analysis.frames.hop = 256;
    analysis.frames.sample_rate = 44100;
    // The negative position checks that the sign survives the metadata.
    analysis.events = {{1024, 0.75f}, {-5, 0.1f}};
    analysis.sibilants = {{100, 200}};
    analysis.tracker = "yin-viterbi-1";
    analysis.settings_hash = "0123456789abcdef";
    ChordSpan chord;
    chord.start_beat = 0.5;
    chord.end_beat = 4.0;
    chord.chord.root = 9;
    chord.chord.quality = ChordQuality::minor7;
    chord.alternatives.push_back(Chord{0, ChordQuality::major, std::uint8_t{4}});
    analysis.chords = std::vector<ChordSpan>{chord};
    analysis.keys = std::vector<KeySpan>{{0.0, 8.0, 2, KeyMode::dorian}};
    Beats beats;
    beats.beats = {0, 22050, 44100};
    beats.downbeats = {0};
    beats.confidence = 0.8f;
    beats.tracker = "onset";
    analysis.beats = BeatsCell::ready(beats);
    analysis.params.formant_center_hz = 1200.5f;
    // An empty Analysis encodes as version 1 and melodic, so both values here must really be read
    // back from the block.
    analysis.version = 2;
    analysis.algorithm = Algorithm::percussive_pitched;
    return analysis;
}

// Comparing the floats themselves would fail on a NaN, which never equals itself, and would let
// -0.0 pass for 0.0.
std::vector<std::uint32_t> bits(const std::vector<float>& values) {
    std::vector<std::uint32_t> out;
    for (float v : values) out.push_back(std::bit_cast<std::uint32_t>(v));
    return out;
}

// A source giving `bytes` at most `piece` bytes at a time, as an inflating entry does.
ByteSource trickle(std::span<const std::uint8_t> bytes, std::size_t piece) {
    // The position lives in the closure, so a source serves one pass and each decode needs a new
    // one. The span doesn't own its bytes, so the buffer must outlive the source. Nine bytes in
    // pieces of 3 come as 3, 3, 3 and then 0, which marks the end.
    return [bytes, piece, at = std::size_t{0}](std::span<std::uint8_t> into) mutable {
        const std::size_t count = std::min({into.size(), piece, bytes.size() - at});
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
        at += count;
        return count;
    };
}

TEST(DetectionEncodingTest, RoundTripKeepsEveryStoredFieldBitForBit) {
    const Analysis original = full_analysis();
    auto bytes = encode_detection(original);
    ASSERT_TRUE(bytes) << bytes.error().text();
    auto decoded = decode_detection(*bytes);
    ASSERT_TRUE(decoded) << decoded.error().text();

    const Frames& a = original.frames;
    const Frames& b = decoded->frames;
    EXPECT_EQ(bits(b.f0_hz), bits(a.f0_hz));
    EXPECT_EQ(bits(b.confidence), bits(a.confidence));
    EXPECT_EQ(bits(b.rms), bits(a.rms));
    EXPECT_EQ(bits(b.flatness), bits(a.flatness));
    EXPECT_EQ(bits(b.high_band_share), bits(a.high_band_share));
    EXPECT_EQ(bits(b.flux), bits(a.flux));
    // Only the six lists above are stored; the other four were filled in the original and must be
    // empty now.
    EXPECT_TRUE(b.band_flux.empty() && b.zero_crossing_rate.empty() && b.mfcc.empty() && b.envelope_peaks.empty());
    EXPECT_EQ(b.hop, 256u);
    EXPECT_EQ(b.sample_rate, 44100u);
    EXPECT_EQ(decoded->events, original.events);
    EXPECT_EQ(decoded->sibilants, original.sibilants);
    EXPECT_EQ(decoded->tracker, original.tracker);
    EXPECT_EQ(decoded->settings_hash, original.settings_hash);
    EXPECT_EQ(decoded->chords, original.chords);
    EXPECT_EQ(decoded->keys, original.keys);
    EXPECT_EQ(decoded->params, original.params);
    EXPECT_EQ(decoded->version, 2u);
    EXPECT_EQ(decoded->algorithm, Algorithm::percussive_pitched);
    EXPECT_FALSE(decoded->beats.is_pending());
    ASSERT_NE(decoded->beats.peek(), nullptr);
    EXPECT_EQ(*decoded->beats.peek(), *original.beats.peek());
}

// Kept in part, the pitch and level come back bit for bit and the other four lists are read
// past, their bytes still counted: a block cut inside a list read past is still truncated.
TEST(DetectionEncodingTest, APartialDecodeKeepsThePitchAndLevelOnly) {
    const Analysis original = full_analysis();
    const auto bytes = *encode_detection(original);
    // Seven is not a multiple of four, so pieces end in the middle of a float and the reader has
    // to join them.
    auto kept = decode_detection(trickle(bytes, 7), bytes.size(), KeptFrames::pitch_and_level);
    ASSERT_TRUE(kept) << kept.error().text();
    EXPECT_EQ(bits(kept->frames.f0_hz), bits(original.frames.f0_hz));
    EXPECT_EQ(bits(kept->frames.rms), bits(original.frames.rms));
    EXPECT_TRUE(kept->frames.confidence.empty() && kept->frames.flatness.empty() &&
                kept->frames.high_band_share.empty() && kept->frames.flux.empty());
    EXPECT_EQ(kept->events, original.events);
    EXPECT_EQ(kept->frames.hop, original.frames.hop);
    // What was kept cannot be written back: f0_hz and rms hold three entries while confidence,
    // flatness, high_band_share and flux hold none, and the encoder refuses unequal lengths
    // instead of storing a partial result.
    const auto again = encode_detection(*kept);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "malformed: frame arrays differ in length");
    // The last list (flux) is read past; a block one byte short of it fails as it would whole.
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
    for (const KeptFrames which : {KeptFrames::all, KeptFrames::pitch_and_level}) {
        auto decoded = decode_detection(trickle(cut, 5), cut.size(), which);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().text(), "malformed: truncated detection data");
    }
}

TEST(DetectionEncodingTest, LayoutIsHeaderCompactMetadataThenArrays) {
    Analysis analysis;
    analysis.frames.hop = 512;
    analysis.frames.sample_rate = 48000;
    analysis.tracker = "yin-viterbi-1";
    auto bytes = encode_detection(analysis);
    ASSERT_TRUE(bytes);
    const std::vector<std::uint8_t> head(bytes->begin(), bytes->begin() + 8);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{'M', 'V', 'D', 'E', 'T', 0, 0, 1}));
    std::uint32_t length = 0;
    std::memcpy(&length, bytes->data() + 8, 4);
    // With no frames the fixed part is 8 bytes of magic, 4 of metadata length and 12 of hop, rate
    // and count: 24 in all.
    ASSERT_EQ(bytes->size(), 24u + length);
    const std::string meta(reinterpret_cast<const char*>(bytes->data() + 12), length);
    // The start and end of the text are compared literally, so the order of the keys is pinned as
    // well as their values.
    EXPECT_TRUE(meta.starts_with(R"({"version":1,"algorithm":"melodic","params":{"playback_type":"tonal",)")) << meta;
    EXPECT_TRUE(meta.ends_with(R"("events":[],"sibilants":[],"beats":null,"chords":null,"keys":null,"tracker":"yin-viterbi-1"})"))
        << meta;
    EXPECT_EQ(meta.find(' '), std::string::npos);
    // An empty hash is left out altogether, whereas absent beats, chords and keys are written as
    // null.
    EXPECT_EQ(meta.find("settings_hash"), std::string::npos);

    auto decoded = decode_detection(*bytes);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_TRUE(decoded->frames.f0_hz.empty());
    EXPECT_EQ(decoded->frames.hop, 512u);
    EXPECT_EQ(decoded->frames.sample_rate, 48000u);
    EXPECT_EQ(decoded->beats.peek(), nullptr);
    EXPECT_FALSE(decoded->chords.has_value());
    EXPECT_TRUE(decoded->settings_hash.empty());
}

TEST(DetectionEncodingTest, EncodingRefusesArraysOfDifferentLengths) {
    Analysis analysis = full_analysis();
    // Leaves two confidences against three entries in the other stored lists. The single frame
    // count in the header could not describe both.
    analysis.frames.confidence.pop_back();
    auto bytes = encode_detection(analysis);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().text(), "malformed: frame arrays differ in length");
}

TEST(DetectionEncodingTest, EncodingWaitsForPendingBeats) {
    std::promise<std::optional<Beats>> promise;
    Analysis analysis;
    // The cell starts without a value, so the encoder has to wait on the future until the producer
    // thread has set it; writing null instead would fail the check on the decoded beats.
    analysis.beats = BeatsCell::pending(promise.get_future());
    std::thread producer([&] {
        Beats beats;
        beats.beats = {7};
        promise.set_value(beats);
    });
    auto bytes = encode_detection(analysis);
    // Joined before the first ASSERT, because a failing ASSERT returns from the test and
    // destroying a thread that is still joinable ends the process.
    producer.join();
    ASSERT_TRUE(bytes);
    auto decoded = decode_detection(*bytes);
    ASSERT_TRUE(decoded && decoded->beats.peek());
    EXPECT_EQ(decoded->beats.peek()->beats, std::vector<std::int64_t>{7});
}

// JSON has no way to write NaN or infinity as a number, so such values are replaced: NaN comes
// back as 0, and the infinities as the largest and lowest finite float. This is the one place
// where a float does not return bit for bit.
TEST(DetectionEncodingTest, NonFiniteMetadataStaysReadable) {
    Analysis analysis;
    analysis.events = {{1, std::numeric_limits<float>::quiet_NaN()}, {2, std::numeric_limits<float>::infinity()}};
    analysis.params.synth_volume_db = -std::numeric_limits<float>::infinity();
    auto bytes = encode_detection(analysis);
    ASSERT_TRUE(bytes);
    auto decoded = decode_detection(*bytes);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->events[0].strength, 0.0f);
    EXPECT_EQ(decoded->events[1].strength, std::numeric_limits<float>::max());
    EXPECT_EQ(decoded->params.synth_volume_db, std::numeric_limits<float>::lowest());
}

TEST(DetectionEncodingTest, DecodingChecksEveryLength) {
    // Two frames in six lists take the 12 words, which makes a block of 112 + 48 = 160 bytes that
    // decodes.
    const auto good = block(minimal_meta, 256, 44100, 2, 12);
    std::vector<std::uint8_t> long_meta = good;
    // Offset 8 is the low byte of the metadata length, so 88 becomes 255 while only 148 bytes
    // follow the length.
    long_meta[8] = 0xFF;   // L far past the end
    // The order of the checks shows in the texts. Seven bytes are too few to judge the magic and
    // count as truncated, while eight wrong ones are reported as bad magic although nothing
    // follows them.
    struct Case { const char* name; std::vector<std::uint8_t> bytes; std::string text; };
    // A frame takes 24 bytes, one float in each of six lists. A count of 1000 needs 24,000 bytes
    // against a block of 112 and is refused by comparison with the whole length. A count of 4
    // needs 96, which is less than the block's 160, so it passes that comparison and fails only
    // when the 48 bytes left run out.
    const Case cases[] = {
        {"seven bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 7), "malformed: truncated detection data"},
        {"other magic", {'M', 'V', 'D', 'E', 'T', 0, 0, 2}, "malformed: bad detection magic"},
        {"magic only", std::vector<std::uint8_t>(good.begin(), good.begin() + 8), "malformed: truncated detection data"},
        {"magic and three bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 11), "malformed: truncated detection data"},
        {"metadata past the end", long_meta, "malformed: truncated detection data"},
        {"no frame header", std::vector<std::uint8_t>(good.begin(), good.begin() + 12 + minimal_meta.size() + 6),
         "malformed: truncated detection data"},
        {"count beyond the whole length", block(minimal_meta, 256, 44100, 1000, 0), "malformed: frame count exceeds data"},
        {"count fits the length but not the rest", block(minimal_meta, 256, 44100, 4, 12), "malformed: truncated detection data"},
        {"count near 2^32", block(minimal_meta, 256, 44100, 0xFFFFFFFFu, 0), "malformed: frame count exceeds data"},
    };
    // Whole, and as an entry inflating in pieces of 1 and 5 bytes gives it.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto decoded = decode_detection(row.bytes);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().text(), row.text);
        for (const std::size_t piece : {1, 5}) {
            auto streamed = decode_detection(trickle(row.bytes, piece), row.bytes.size());
            ASSERT_FALSE(streamed) << piece;
            EXPECT_EQ(streamed.error().text(), row.text) << piece;
        }
    }
    // Bytes after the last list are ignored, so a longer block still decodes.
    auto extra = good;
    extra.push_back(0xAB);
    auto decoded = decode_detection(extra);
    ASSERT_TRUE(decoded) << decoded.error().text();
    // Flux is the sixth list of two, so it holds words 10 and 11; any list skipped or read twice
    // would shift these values.
    EXPECT_EQ(decoded->frames.flux, (std::vector<float>{10.0f, 11.0f}));
    auto streamed = decode_detection(trickle(extra, 5), extra.size());
    ASSERT_TRUE(streamed) << streamed.error().text();
    EXPECT_EQ(streamed->frames, decoded->frames);
    // A source that ends before its size is a block that short.
    auto ended = decode_detection(trickle(std::span(good).first(good.size() - 1), 5), good.size());
    // The size promised is 160 but 159 bytes arrive, so the length checks pass and the last float
    // is the one that comes up short.
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().text(), "malformed: truncated detection data");
}

TEST(DetectionEncodingTest, MetadataJsonRules) {
    struct Case { const char* name; std::string meta; bool ok; std::string contains; };
    // The metadata may be an object or an array. In the array the place decides the meaning, in
    // the order the encoder writes its keys, with the hash last; only that tenth element may be
    // missing, so nine pass and eight fail. In an object, unknown keys are skipped with their
    // values, but an unknown algorithm is an error and is not replaced by a default.
    const Case cases[] = {
        {"trailing characters", std::string(minimal_meta) + "x", false, "trailing characters"},
        {"surrounding white space", "\n " + std::string(minimal_meta) + " \n", true, ""},
        {"missing version", R"({"algorithm":"melodic","params":{},"events":[],"sibilants":[],"tracker":"t"})", false,
         "missing field `version`"},
        {"unknown algorithm", R"({"version":1,"algorithm":"vocal","params":{},"events":[],"sibilants":[],"tracker":"t"})",
         false, "unknown variant `vocal`"},
        {"unknown keys skipped", R"({"version":1,"extra":[1],"algorithm":"melodic","params":{},"events":[],"sibilants":[],"tracker":"t"})",
         true, ""},
        {"array form of ten", R"([1,"melodic",{},[],[],null,null,null,"t","ab"])", true, ""},
        {"array form without the hash", R"([1,"melodic",{},[],[],null,null,null,"t"])", true, ""},
        {"array form too short", R"([1,"melodic",{},[],[],null,null,null])", false, "struct DetectionMeta with 10 elements"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // No frames and no words, so the metadata is the only part that can fail.
        auto decoded = decode_detection(block(row.meta, 1, 1, 0, 0));
        ASSERT_EQ(decoded.has_value(), row.ok) << (decoded ? "" : decoded.error().text());
        if (!row.ok) {
            // Errors in the text carry the json kind, so a caller can tell them from damage to the
            // block around it.
            EXPECT_EQ(decoded.error().kind, FormatError::Kind::json);
            EXPECT_NE(decoded.error().text().find(row.contains), std::string::npos) << decoded.error().text();
        }
    }
}

TEST(DetectionEncodingTest, ReaderLeavesThePositionOnAShortRead) {
    // A u32 of 1, the float 1.0 (00 00 80 3F) and one spare byte, so after two reads the position
    // is 8 and no further word fits.
    const std::vector<std::uint8_t> bytes = {1, 0, 0, 0, 0, 0, 128, 63, 9};
    const ByteSource source = trickle(bytes, 3);
    Reader reader(source, bytes.size());
    EXPECT_EQ(*reader.u32(), 1u);
    EXPECT_EQ(*reader.f32s(1), std::vector<float>{1.0f});
    EXPECT_EQ(reader.u32().error().text(), "malformed: truncated detection data");
    EXPECT_EQ(reader.position(), 8u);
    // At four bytes each this count overflows a 64-bit size: the product wraps to 2^64 - 4, and
    // adding the position 8 would give 4, which looks as if it fits. The reader must refuse it
    // without moving.
    EXPECT_FALSE(reader.f32s(std::numeric_limits<std::size_t>::max() / 2));
    EXPECT_EQ(reader.position(), 8u);
    // Zero floats need no bytes, so the read succeeds even where a whole word would not fit.
    EXPECT_TRUE(reader.f32s(0));
    // A source that ends before the size it was given fails the same way.
    const ByteSource short_source = trickle(std::span(bytes).first(6), 4);
    // Told 9 bytes but given 6: the second u32 fits the stated size, and only the source's early
    // end, after two of its four bytes, makes it fail.
    Reader short_reader(short_source, bytes.size());
    EXPECT_EQ(*short_reader.u32(), 1u);
    EXPECT_EQ(short_reader.u32().error().text(), "malformed: truncated detection data");
}

}  // namespace
}  // namespace zandrel_vocrest_model
