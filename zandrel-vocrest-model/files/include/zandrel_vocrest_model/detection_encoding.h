// The detection encoding: one source's analysis as a self-contained byte block. A fixed
// header, the non-array data as compact JSON (`DetectionMeta`), then the six stored frame
// arrays as raw little-endian 32-bit floats. Project containers and analysis sidecars carry it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/analysis.h"
#include "zandrel_vocrest_model/byte_sink.h"
#include "zandrel_vocrest_model/format_error.h"

namespace zandrel_vocrest_model {

/// Encodes `analysis` (waiting for its beats if a deferred beat job is still running). Fails
/// with `malformed` "frame arrays differ in length" when one of the stored arrays is not as
/// long as `f0_hz`, and with `json` when the metadata cannot be written.
zandrel_vocrest_math::Result<std::vector<std::uint8_t>, FormatError> encode_detection(const Analysis& analysis);
/// The same block handed to `sink` in pieces (the frame arrays straight from the analysis);
/// on a failure nothing has been handed on.
zandrel_vocrest_math::Result<void, FormatError> encode_detection(const Analysis& analysis, const ByteSink& sink);

/// Decodes one block into a new analysis (its four unstored frame arrays empty, its beats
/// ready). Every length is checked against the bytes present before anything is allocated.
zandrel_vocrest_math::Result<Analysis, FormatError> decode_detection(std::span<const std::uint8_t> bytes);
/// Which stored frame lists a decode keeps: all six, or only the pitch and the level (`f0_hz`
/// and `rms`, all that a render reads), the other four then read past and left empty. An
/// analysis kept in part cannot be encoded again ("frame arrays differ in length").
enum class KeptFrames { all, pitch_and_level };

/// The same from a block of `size` bytes that `source` gives in order (an archive entry as it
/// inflates): the frame arrays are filled as the bytes come, so the block is never held whole.
/// The lengths are checked against `size`; a source that ends sooner fails as a block that
/// short would. Bytes after the frame arrays are left unread.
zandrel_vocrest_math::Result<Analysis, FormatError> decode_detection(const ByteSource& source, std::uint64_t size,
                                                                     KeptFrames kept = KeptFrames::all);

namespace detection_encoding {

/// "MVDET" and the bytes 0, 0, 1.
inline constexpr std::array<std::uint8_t, 8> magic = {'M', 'V', 'D', 'E', 'T', 0x00, 0x00, 0x01};

/// Everything of an analysis except its frame arrays, as written into the block's JSON text.
struct DetectionMeta {
    std::uint32_t version = 1;
    Algorithm algorithm = Algorithm::melodic;
    AlgorithmParams params;
    std::vector<Event> events;
    std::vector<SampleSpan> sibilants;
    std::optional<Beats> beats;
    std::optional<std::vector<ChordSpan>> chords;
    std::optional<std::vector<KeySpan>> keys;
    std::string tracker;
    std::string settings_hash;
};

/// A read cursor over a block of `size` bytes that a source gives in order. A read past `size`
/// fails with `malformed` "truncated detection data" and leaves the position where it was; so
/// does a source that ends sooner than `size`, though then the position is past what it gave.
class Reader {
public:
    Reader(const ByteSource& source, std::uint64_t size, std::uint64_t position = 0)
        : source_(source), size_(size), position_(position) {}

    zandrel_vocrest_math::Result<void, FormatError> bytes(std::span<std::uint8_t> into);
    zandrel_vocrest_math::Result<std::uint32_t, FormatError> u32();
    zandrel_vocrest_math::Result<std::vector<float>, FormatError> f32s(std::size_t count);
    /// Reads past `count` bytes, holding none of them.
    zandrel_vocrest_math::Result<void, FormatError> skip(std::uint64_t count);
    std::uint64_t position() const { return position_; }
    std::uint64_t left() const { return size_ - position_; }

private:
    const ByteSource& source_;
    std::uint64_t size_;
    std::uint64_t position_;
};

}  // namespace detection_encoding
}  // namespace zandrel_vocrest_model

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::detection_encoding::DetectionMeta> {
    using T = zandrel_vocrest_model::detection_encoding::DetectionMeta;
    static constexpr std::string_view name = "DetectionMeta";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("version", &T::version).required(),
        field("algorithm", &T::algorithm).required(),
        field("params", &T::params).required(),
        field("events", &T::events).required(),
        field("sibilants", &T::sibilants).required(),
        field("beats", &T::beats).required_in_array(),
        field("chords", &T::chords).required_in_array(),
        field("keys", &T::keys).required_in_array(),
        field("tracker", &T::tracker).required(),
        field("settings_hash", &T::settings_hash).skip_if_empty());
};
