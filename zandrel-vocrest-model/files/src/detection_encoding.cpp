/*
 * Converts an analysis to and from one binary block: a magic tag, length-prefixed JSON metadata,
 * three 32-bit frame fields and six float arrays of equal length. Encoding copies the metadata,
 * makes its numbers finite, checks the sizes and hands the pieces to a sink in order. Decoding
 * pulls the same sequence through a `Reader`, which holds each request against the announced size
 * and a running position, so fields must be read in exactly the order they were written. The
 * vector and span overloads wrap the streaming ones, so the layout is set down once for each
 * direction.
 */
#include "zandrel_vocrest_model/detection_encoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_math/denormal.h"

namespace zandrel_vocrest_model {
namespace {

using detection_encoding::DetectionMeta;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

// `bytes_of` and `Reader::f32s` reinterpret float memory directly, with no byte swapping; the
// 32-bit integers go through shifts instead.
static_assert(std::endian::native == std::endian::little, "frame words are copied as little-endian bytes");

const char* const truncated = "truncated detection data";

// The metadata's JSON cannot hold NaN or infinity (they would be written as null, which no
// reader takes back for these numbers), so the copy that is written keeps them finite:
// NaN becomes 0 and an infinity the largest finite value of its sign.
template <typename F>
F finite(F value) {
    if (std::isnan(value)) return F{0};
    if (std::isinf(value)) return value > 0 ? std::numeric_limits<F>::max() : std::numeric_limits<F>::lowest();
    return value;
}

// Works on the copy held in `meta`, so the caller's analysis keeps its values. The frame arrays
// are not touched here: they are written as raw bits, where NaN and infinity survive.
void make_finite(DetectionMeta& meta) {
    AlgorithmParams& p = meta.params;
    for (float* value : {&p.transients_pct, &p.formant_correction_up_pct, &p.formant_correction_down_pct,
                         &p.formant_character_pct, &p.formant_center_hz, &p.preview_sibilance_pct, &p.synth_volume_db})
        *value = finite(*value);
    for (Event& event : meta.events) event.strength = finite(event.strength);
    if (meta.beats) meta.beats->confidence = finite(meta.beats->confidence);
    if (meta.chords)
        for (ChordSpan& span : *meta.chords) {
            span.start_beat = finite(span.start_beat);
            span.end_beat = finite(span.end_beat);
        }
    if (meta.keys)
        for (KeySpan& span : *meta.keys) {
            span.start_beat = finite(span.start_beat);
            span.end_beat = finite(span.end_beat);
        }
}

// Lowest byte first: 258 (0x0102) is appended as 02 01 00 00. `u32_at` is the inverse.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A view, not a copy: it is valid only while the vector lives and is not resized.
std::span<const std::uint8_t> bytes_of(const std::vector<float>& values) {
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * 4};
}

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

}  // namespace

namespace detection_encoding {

// Fills `into` completely or fails. The source may deliver less than asked, so the loop goes on
// with the remainder: a request for 8 bytes may arrive as 5 and then 3. On failure part of `into`
// may already be overwritten and the position advanced.
Result<void, FormatError> Reader::bytes(std::span<std::uint8_t> into) {
    if (position_ > size_ || size_ - position_ < into.size()) return fail(FormatError::malformed(truncated));
    for (std::span<std::uint8_t> rest = into; !rest.empty();) {
        // The clamp keeps `subspan` within range even if the source reports more than it was asked
        // for.
        const std::size_t got = std::min(source_(rest), rest.size());
        // Zero bytes means the source ended before the size it was announced with; without this
        // exit the loop would never finish.
        if (got == 0) return fail(FormatError::malformed(truncated));
        position_ += got;
        rest = rest.subspan(got);
    }
    return {};
}

// The source can only be read forward, so skipped bytes are read into a scratch block and dropped.
// Skipping 10000 bytes takes pieces of 4096, 4096 and 1808.
Result<void, FormatError> Reader::skip(std::uint64_t count) {
    if (position_ > size_ || left() < count) return fail(FormatError::malformed(truncated));
    std::array<std::uint8_t, 4096> scrap{};
    while (count > 0) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, scrap.size()));
        if (auto read = bytes(std::span(scrap).first(piece)); !read) return read;
        count -= piece;
    }
    return {};
}

Result<std::uint32_t, FormatError> Reader::u32() {
    std::array<std::uint8_t, 4> word{};
    if (auto read = bytes(word); !read) return fail(std::move(read.error()));
    return u32_at(word, 0);
}

Result<std::vector<float>, FormatError> Reader::f32s(std::size_t count) {
    // The first test keeps `count * 4` from overflowing, and the last refuses a count the data
    // cannot hold before the vector is allocated.
    if (count > std::numeric_limits<std::size_t>::max() / 4 || position_ > size_ || left() < count * 4)
        return fail(FormatError::malformed(truncated));
    std::vector<float> values(count);
    if (auto read = bytes({reinterpret_cast<std::uint8_t*>(values.data()), count * 4}); !read)
        return fail(std::move(read.error()));
    return values;
}

}  // namespace detection_encoding

Result<void, FormatError> encode_detection(const Analysis& analysis, const ByteSink& sink) {
    // A deferred beat job that runs here runs in the caller's floating-point mode.
    const Beats* beats = analysis.beats.as_ref();   // waits for a deferred beat job
    const zandrel_vocrest_math::denormal::ExactFloats exact;   // denormal values keep their bits
    DetectionMeta meta;
    meta.version = analysis.version;
    meta.algorithm = analysis.algorithm;
    meta.params = analysis.params;
    meta.events = analysis.events;
    meta.sibilants = analysis.sibilants;
    // A null pointer leaves `meta.beats` empty, so an analysis without beats is encoded as such.
    if (beats != nullptr) meta.beats = *beats;
    meta.chords = analysis.chords;
    meta.keys = analysis.keys;
    meta.tracker = analysis.tracker;
    meta.settings_hash = analysis.settings_hash;
    make_finite(meta);
    const std::string text = zandrel_vocrest_json::write_record(meta, zandrel_vocrest_json::Style::compact);

    const Frames& frames = analysis.frames;
    const std::size_t count = frames.f0_hz.size();
    for (const std::vector<float>* list : {&frames.confidence, &frames.rms, &frames.flatness, &frames.high_band_share,
                                           &frames.flux})
        if (list->size() != count) return fail(FormatError::malformed("frame arrays differ in length"));
    // The block stores both lengths in 32 bits.
    if (text.size() > std::numeric_limits<std::uint32_t>::max() || count > std::numeric_limits<std::uint32_t>::max())
        return fail(FormatError::malformed("analysis too large for the detection encoding"));

    // The header and the metadata, then the frame lengths, then each array as it is held.
    std::vector<std::uint8_t> head(detection_encoding::magic.begin(), detection_encoding::magic.end());
    // With 100 bytes of metadata the head is 8 + 4 + 100 + 12 = 124 bytes; 10 frames then add 6 *
    // 10 * 4 = 240. Every check that can fail comes before the first `sink` call, so a refused
    // analysis writes nothing.
    put_u32(head, static_cast<std::uint32_t>(text.size()));
    head.insert(head.end(), text.begin(), text.end());
    put_u32(head, frames.hop);
    put_u32(head, frames.sample_rate);
    put_u32(head, static_cast<std::uint32_t>(count));
    sink(head);
    // This order is part of the format and must match the list in `decode_detection`. The spans
    // point into the analysis itself, so the arrays are not gathered into another buffer here.
    for (const std::vector<float>* list : {&frames.f0_hz, &frames.confidence, &frames.rms, &frames.flatness,
                                           &frames.high_band_share, &frames.flux})
        if (!list->empty()) sink(bytes_of(*list));
    return {};
}

Result<std::vector<std::uint8_t>, FormatError> encode_detection(const Analysis& analysis) {
    std::vector<std::uint8_t> out;
    bool reserved = false;
    auto encoded = encode_detection(analysis, [&](std::span<const std::uint8_t> bytes) {
        // The first piece is the head, and the six arrays after it are as long as f0_hz.
        if (!reserved) out.reserve(bytes.size() + 24 * analysis.frames.f0_hz.size());
        reserved = true;
        out.insert(out.end(), bytes.begin(), bytes.end());
    });
    if (!encoded) return fail(std::move(encoded.error()));
    return out;
}


Result<Analysis, FormatError> decode_detection(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    // `at` never passes the end, because each count is capped by what remains; at the end the
    // source returns 0, which `Reader::bytes` takes as truncation.
    const ByteSource source = [&](std::span<std::uint8_t> into) {
        const std::size_t count = std::min(into.size(), bytes.size() - at);
        if (count > 0) std::memcpy(into.data(), bytes.data() + at, count);
        at += count;
        return count;
    };
    return decode_detection(source, bytes.size());
}

Result<Analysis, FormatError> decode_detection(const ByteSource& source, std::uint64_t size, KeptFrames kept) {
    const zandrel_vocrest_math::denormal::ExactFloats exact;   // denormal values keep their bits
    detection_encoding::Reader reader(source, size);
    std::array<std::uint8_t, 8> magic{};
    if (!reader.bytes(magic)) return fail(FormatError::malformed(truncated));
    if (magic != detection_encoding::magic) return fail(FormatError::malformed("bad detection magic"));
    auto meta_length = reader.u32();
    if (!meta_length) return fail(std::move(meta_length.error()));
    // Tested before the string is allocated, so a corrupt length cannot request up to 4 GiB for a
    // short input.
    if (*meta_length > reader.left()) return fail(FormatError::malformed(truncated));

    std::string text(*meta_length, '\0');
    if (auto read = reader.bytes({reinterpret_cast<std::uint8_t*>(text.data()), text.size()}); !read)
        return fail(std::move(read.error()));
    auto meta = zandrel_vocrest_json::read<DetectionMeta>(text);
    if (!meta) return fail(FormatError::json(std::move(meta.error().message)));
    // Gives the JSON text's memory back before the arrays are allocated; `clear` would keep the
    // capacity.
    text = std::string();

    auto hop = reader.u32();
    if (!hop) return fail(std::move(hop.error()));
    auto sample_rate = reader.u32();
    if (!sample_rate) return fail(std::move(sample_rate.error()));
    auto count = reader.u32();
    if (!count) return fail(std::move(count.error()));
    // Against the whole length, before any array is allocated.
    if (24 * std::uint64_t{*count} > size) return fail(FormatError::malformed("frame count exceeds data"));

    Analysis analysis;
    Frames& frames = analysis.frames;
    for (std::vector<float>* list : {&frames.f0_hz, &frames.confidence, &frames.rms, &frames.flatness,
                                     &frames.high_band_share, &frames.flux}) {
        // The arrays left out must still be skipped, since `rms` lies behind `confidence`. They
        // stay empty in the result, so with one or more frames `encode_detection` refuses such an
        // analysis for differing lengths.
        if (kept == KeptFrames::pitch_and_level && list != &frames.f0_hz && list != &frames.rms) {
            if (auto skipped = reader.skip(std::uint64_t{4} * *count); !skipped) return fail(std::move(skipped.error()));
            continue;
        }
        auto values = reader.f32s(*count);
        if (!values) return fail(std::move(values.error()));
        *list = std::move(*values);
    }
    frames.hop = *hop;
    frames.sample_rate = *sample_rate;
    // `meta` is taken apart from here on: its larger members are moved out and must not be read
    // again.
    analysis.events = std::move(meta->events);
    analysis.sibilants = std::move(meta->sibilants);
    analysis.tracker = std::move(meta->tracker);
    analysis.settings_hash = std::move(meta->settings_hash);
    analysis.chords = std::move(meta->chords);
    analysis.keys = std::move(meta->keys);
    analysis.beats = BeatsCell::ready(std::move(meta->beats));
    analysis.params = meta->params;
    analysis.version = meta->version;
    analysis.algorithm = meta->algorithm;
    return analysis;
}

}  // namespace zandrel_vocrest_model
