// Writing buffers as WAV and AIFF files. Both writers put the file beside the target and rename
// it into place, so a failed write never costs the previous file.
#include "zandrel_vocrest_model/audio_file.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <span>
#include <utility>
#include <vector>

#include <unistd.h>

#include "zandrel_vocrest_model/audio_bytes.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_model/atomic_write.h"

namespace zandrel_vocrest_model {
namespace {

using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;
namespace numeric = zandrel_vocrest_math::numeric;

enum class Endian { little, big };

// This table and the next differ only in their first byte, 0x01 for integer samples and 0x03 for
// float. wav_header appends one of them to an extensible header.
constexpr std::uint8_t pcm_subformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint8_t float_subformat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The most frames append encodes at once, which bounds its scratch block: stereo int24 needs at
// most 8192 * 2 * 3 = 49152 bytes.
constexpr std::size_t block_frames = 8192;

// Writes the low `bytes` bytes of the value, lowest first, and drops the rest: 0x1234 in 2 bytes
// becomes 34 12. put_be writes the same bytes as 12 34.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void put_be(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void put_tag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

// The integer a sample becomes in `bits` bits: scaled in double precision, halves rounded away
// from zero, clamped to the format's range, NaN giving 0. No dither.
std::int64_t quantize(float sample, int bits) {
    // For 16 bits the scale is 32768, so 0.5 gives 16384 and -1.0 gives -32768, while 1.0 gives
    // 32768 and is clamped to 32767.
    const double full_scale = static_cast<double>(std::int64_t{1} << (bits - 1));
    const auto value = numeric::round_to<std::int64_t>(static_cast<double>(sample) * full_scale);
    return numeric::clamp<std::int64_t>(value, -(std::int64_t{1} << (bits - 1)), (std::int64_t{1} << (bits - 1)) - 1);
}

// Appends frames [first, first + count) interleaved in the file's sample encoding.
void encode_frames(const AudioBuffer& buffer, SampleFormat format, Endian endian, bool unsigned_8bit,
                   std::size_t first, std::size_t count, std::vector<std::uint8_t>& out) {
    const int bits = bits_per_sample(format);
    const int bytes = bits / 8;
    auto put = endian == Endian::little ? put_le : put_be;
    for (std::size_t i = first; i < first + count; ++i) {
        for (const auto& channel : buffer.channels) {
            // The same index is used for every channel, so all channels must hold at least first +
            // count samples.
            const float sample = channel[i];
            if (is_float(format)) {
                // Float samples keep their exact bits: values beyond 1.0 and NaN reach the file
                // unclamped.
                put(out, std::bit_cast<std::uint32_t>(sample), 4);
            } else if (bits == 8) {
                const std::int64_t value = quantize(sample, 8);
                // WAV stores 8-bit samples unsigned, so -128, 0 and 127 become 0, 128 and 255.
                // AIFF stores them signed, and -1 becomes the byte 0xFF.
                out.push_back(static_cast<std::uint8_t>(unsigned_8bit ? value + 128 : value));
            } else {
                // The cast keeps the two's complement pattern, and put takes only its low bytes:
                // -1 in 24 bits is written as FF FF FF.
                put(out, static_cast<std::uint64_t>(quantize(sample, bits)), bytes);
            }
        }
    }
}

using audio_file::AudioContainer;

// Gives a failure the kind that belongs to the container: AIFF has none of its own here and
// reports as io.
AudioError error_of(AudioContainer container, std::string text) {
    return container == AudioContainer::wav ? AudioError::wav(std::move(text)) : AudioError::io(std::move(text));
}

// The header of a WAV file of `frames` frames (plain for 8/16-bit mono or stereo, extensible
// otherwise), or the refusal of a buffer a header cannot describe.
Result<std::vector<std::uint8_t>, AudioError> wav_header(std::size_t channel_count, std::uint32_t sample_rate,
                                                         std::uint64_t frames, SampleFormat format) {
    if (channel_count == 0) return fail(AudioError::wav("no channels to write"));
    if (channel_count > std::numeric_limits<std::uint16_t>::max())
        return fail(AudioError::wav("too many channels " + std::to_string(channel_count)));
    if (sample_rate == 0) return fail(AudioError::wav("sample rate 0"));

    const std::uint32_t bytes_per_sample = bits_per_sample(format) / 8u;
    const std::uint64_t data_length = frames * channel_count * bytes_per_sample;
    const bool extensible = channel_count > 2 || format == SampleFormat::int24 || format == SampleFormat::int32 ||
                            format == SampleFormat::float32;
    // RIFF tag, size and WAVE take 12 bytes, the fmt chunk 8 + 16 or 8 + 40, and the data chunk's
    // tag and size 8: 44 or 68 in all. These must match the bytes pushed below, because the size
    // fields are computed from them.
    const std::uint64_t header_length = extensible ? 68 : 44;
    // The RIFF size field is 32 bits wide and counts everything after its own first 8 bytes, so
    // the header uses up part of the limit too.
    if (data_length + header_length - 8 > std::numeric_limits<std::uint32_t>::max())
        return fail(AudioError::wav("audio too long for a wav file"));

    std::vector<std::uint8_t> header;
    put_tag(header, "RIFF");
    put_le(header, header_length - 8 + data_length, 4);
    put_tag(header, "WAVE");
    put_tag(header, "fmt ");
    put_le(header, extensible ? 40 : 16, 4);
    put_le(header, extensible ? 0xFFFE : 1, 2);
    put_le(header, channel_count, 2);
    put_le(header, sample_rate, 4);
    // Bytes per second, then bytes per frame: int16 stereo at 48000 gives 192000 and 4.
    put_le(header, std::uint64_t{sample_rate} * channel_count * bytes_per_sample, 4);
    put_le(header, channel_count * bytes_per_sample, 2);
    put_le(header, bits_per_sample(format), 2);
    if (extensible) {
        put_le(header, 22, 2);
        put_le(header, bits_per_sample(format), 2);
        // One speaker bit is set for each channel, from the lowest up: 2 channels give 0x3, 6 give
        // 0x3F. Beyond 18 channels the mask stays at 18 bits.
        const std::uint64_t mask_bits = std::min<std::uint64_t>(channel_count, 18);
        put_le(header, (std::uint64_t{1} << mask_bits) - 1, 4);
        const std::uint8_t* subformat = is_float(format) ? float_subformat : pcm_subformat;
        header.insert(header.end(), subformat, subformat + 16);
    }
    put_tag(header, "data");
    put_le(header, data_length, 4);
    return header;
}

// The header of an AIFF file (AIFC for float32) of `frames` frames, up to the sound data. A
// file of no channels is a header alone.
Result<std::vector<std::uint8_t>, AudioError> aiff_header(std::size_t channel_count, std::uint32_t sample_rate,
                                                          std::uint64_t frames, SampleFormat format) {
    if (channel_count > std::numeric_limits<std::uint16_t>::max())
        return fail(AudioError::io("too many channels " + std::to_string(channel_count)));
    const bool aifc = is_float(format);
    const std::uint64_t frame_count = channel_count == 0 ? 0 : frames;
    const std::uint64_t data_length = frame_count * channel_count * (bits_per_sample(format) / 8u);
    // The pad byte counts towards the FORM size but not towards the SSND chunk's own size. It is
    // written by commit, not here.
    const std::uint64_t pad = data_length & 1u;
    // FORM takes 12 bytes, COMM 8 + 18 and SSND 16, making 54. AIFC adds a 12-byte FVER chunk and
    // 10 bytes to COMM, making 76.
    const std::uint64_t header_length = aifc ? 76 : 54;
    if (header_length - 8 + data_length + pad > std::numeric_limits<std::uint32_t>::max() ||
        frame_count > std::numeric_limits<std::uint32_t>::max())
        return fail(AudioError::io("audio too long for an aiff file"));

    std::vector<std::uint8_t> bytes;
    put_tag(bytes, "FORM");
    put_be(bytes, header_length - 8 + data_length + pad, 4);
    put_tag(bytes, aifc ? "AIFC" : "AIFF");
    if (aifc) {
        put_tag(bytes, "FVER");
        put_be(bytes, 4, 4);
        put_be(bytes, 0xA2805140u, 4);  // the AIFC format version timestamp
    }
    put_tag(bytes, "COMM");
    put_be(bytes, aifc ? 28 : 18, 4);
    put_be(bytes, channel_count, 2);
    put_be(bytes, frame_count, 4);
    put_be(bytes, bits_per_sample(format), 2);
    // The rate as an 80-bit extended float: a normalised 64-bit mantissa and a biased exponent.
    if (sample_rate == 0) {
        // Zero has no top bit to normalise, so the loop below would never end on it; ten zero
        // bytes encode it instead.
        bytes.insert(bytes.end(), 10, 0);
    } else {
        std::uint64_t mantissa = sample_rate;
        std::uint32_t exponent = 16383 + 63;
        // Each shift towards bit 63 lowers the exponent by one. 48000 (0xBB80) has its top bit at
        // 15, so it shifts 48 times, giving exponent 16446 - 48 = 16398 and a mantissa starting BB
        // 80.
        while ((mantissa & (std::uint64_t{1} << 63)) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        put_be(bytes, exponent, 2);
        put_be(bytes, mantissa, 8);
    }
    if (aifc) {
        put_tag(bytes, "fl32");
        // The compression name is a counted string: the length 4, four characters, then a zero
        // that brings its 5 bytes to an even 6.
        bytes.push_back(4);
        put_tag(bytes, "fl32");
        bytes.push_back(0);
    }
    put_tag(bytes, "SSND");
    // The chunk size includes the two zero 4-byte fields, offset and block size, that stand before
    // the samples.
    put_be(bytes, data_length + 8, 4);
    put_be(bytes, 0, 4);
    put_be(bytes, 0, 4);
    return bytes;
}

}  // namespace

namespace audio_file {

// While `open` is true the header has been accepted, and `written` never exceeds `frames`, the
// count that header promises. A failed write or a wrong count discards the file and clears `open`,
// so later calls are refused.
struct AudioFileWriter::State {
    atomic_write::AtomicFile file;
    std::filesystem::path path;
    AudioContainer container = AudioContainer::wav;
    SampleFormat format = SampleFormat::float32;
    std::size_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint64_t frames = 0;
    std::uint64_t written = 0;
    bool open = false;
    std::vector<std::uint8_t> block;

    AudioError error(std::string text) const { return error_of(container, std::move(text)); }

    Result<void, AudioError> put(std::span<const std::uint8_t> bytes) {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
            // errno is saved before discard, whose close and unlink may change it. Since the
            // stream is buffered, a full disk may show up only when commit flushes.
            const int error_number = errno != 0 ? errno : EIO;
            file.discard();
            open = false;
            return fail(error(path.string() + ": " + audio_bytes::system_text(error_number)));
        }
        return {};
    }
};

// Builds the real header and drops it, so the answer follows the same limits as
// AudioFileWriter::open without touching a file.
Result<void, AudioError> check_fits(AudioContainer container, std::size_t channel_count, std::uint32_t sample_rate,
                                    std::uint64_t frames, SampleFormat format) {
    auto header = container == AudioContainer::wav ? wav_header(channel_count, sample_rate, frames, format)
                                                   : aiff_header(channel_count, sample_rate, frames, format);
    if (!header) return fail(header.error());
    return {};
}

AudioFileWriter::AudioFileWriter() : state_(std::make_unique<State>()) {}
// Destroying the state runs AtomicFile's destructor, so a temporary file that was never committed
// is deleted.
AudioFileWriter::~AudioFileWriter() = default;

Result<void, AudioError> AudioFileWriter::open(const std::filesystem::path& path, AudioContainer container,
                                               std::size_t channel_count, std::uint32_t sample_rate,
                                               std::uint64_t frames, SampleFormat format) {
    // The header is built first, so a buffer it cannot describe is refused before any file is
    // created.
    auto header = container == AudioContainer::wav ? wav_header(channel_count, sample_rate, frames, format)
                                                   : aiff_header(channel_count, sample_rate, frames, format);
    if (!header) return fail(header.error());
    State& s = *state_;
    // Set before the file is opened, because s.error picks the kind of error from it.
    s.container = container;
    if (auto opened = s.file.open(path); !opened) return fail(s.error(opened.error().message));
    s.path = path;
    s.format = format;
    s.channels = channel_count;
    s.sample_rate = sample_rate;
    // Matches the header, where AIFF without channels states 0 frames; otherwise commit would wait
    // for frames that cannot come.
    s.frames = channel_count == 0 ? 0 : frames;
    s.written = 0;
    s.open = true;
    return s.put(*header);
}

Result<void, AudioError> AudioFileWriter::append(const AudioBuffer& window) {
    State& s = *state_;
    if (!s.open) return fail(s.error("the file is not open"));
    const std::size_t frame_count = window.frames();
    // The whole window is checked before any of it is encoded. A window with another channel count
    // is refused as well, since its samples would not fit the frame size in the header.
    if (window.channels.size() != s.channels || s.written + frame_count > s.frames) {
        s.file.discard();
        s.open = false;
        return fail(s.error(s.path.string() + ": frames beyond the header's count"));
    }
    const bool wav = s.container == AudioContainer::wav;
    for (std::size_t done = 0; done < frame_count;) {
        // A window of 20000 frames goes out as 8192, 8192 and 3616. Clearing the block keeps its
        // memory for the next round.
        const std::size_t take = std::min(block_frames, frame_count - done);
        s.block.clear();
        encode_frames(window, s.format, wav ? Endian::little : Endian::big, wav, done, take, s.block);
        if (auto put = s.put(s.block); !put) return put;
        done += take;
    }
    s.written += frame_count;
    return {};
}

Result<void, AudioError> AudioFileWriter::commit() {
    State& s = *state_;
    if (!s.open) return fail(s.error("the file is not open"));
    // The header already states the frame count, so a file with fewer frames must not replace the
    // target.
    if (s.written != s.frames) {
        s.open = false;
        s.file.discard();
        return fail(s.error(s.path.string() + ": fewer frames than the header's count"));
    }
    // An AIFF chunk of odd length is padded to an even one.
    const std::uint64_t data_length = s.frames * s.channels * (bits_per_sample(s.format) / 8u);
    // Three frames of int8 mono are 3 bytes and get one zero byte after them, which aiff_header
    // has already counted in the FORM size.
    if (s.container == AudioContainer::aiff && (data_length & 1u) != 0) {
        const std::uint8_t pad = 0;
        if (auto put = s.put({&pad, 1}); !put) return put;
    }
    // Cleared before the file's own commit, so the writer is closed even if the rename fails.
    s.open = false;
    if (auto committed = s.file.commit(); !committed) return fail(s.error(committed.error().message));
    return {};
}

// Commits only the first `frames` frames, dropping the tail. Every frame promised at open must
// have been appended first.
Result<void, AudioError> AudioFileWriter::commit_first(std::uint64_t frames) {
    State& s = *state_;
    if (!s.open) return fail(s.error("the file is not open"));
    if (s.written != s.frames || frames > s.frames) {
        s.open = false;
        s.file.discard();
        return fail(s.error(s.path.string() + ": fewer frames than the header's count"));
    }
    if (frames == s.frames) return commit();
    // The header's length does not depend on the frame count, so the new one overwrites it.
    auto header = s.container == AudioContainer::wav ? wav_header(s.channels, s.sample_rate, frames, s.format)
                                                     : aiff_header(s.channels, s.sample_rate, frames, s.format);
    if (!header) {
        s.open = false;
        s.file.discard();
        return fail(header.error());
    }
    const std::uint64_t frame_bytes = s.channels * (bits_per_sample(s.format) / 8u);
    std::FILE* stream = s.file.stream();
    // Opened for 1000 frames of int16 stereo WAV and cut to 600, the file ends at 44 + 600 * 4 =
    // 2444 bytes.
    const auto cut = static_cast<off_t>(header->size() + frames * frame_bytes);
    // The flush has to come before the cut, or samples still in the buffer would be written past
    // the new end later. A target written in place that cannot be truncated, such as a pipe, fails
    // here.
    if (std::fflush(stream) != 0 || ::ftruncate(::fileno(stream), cut) != 0 || std::fseek(stream, 0, SEEK_SET) != 0) {
        const int error_number = errno != 0 ? errno : EIO;
        s.open = false;
        s.file.discard();
        return fail(s.error(s.path.string() + ": " + audio_bytes::system_text(error_number)));
    }
    if (auto put = s.put(*header); !put) return put;
    // commit may still add an AIFF pad byte. Without this seek it would overwrite the first sample
    // byte after the header.
    if (std::fseek(stream, 0, SEEK_END) != 0) {
        const int error_number = errno != 0 ? errno : EIO;
        s.open = false;
        s.file.discard();
        return fail(s.error(s.path.string() + ": " + audio_bytes::system_text(error_number)));
    }
    // Both counts change together: commit requires them to be equal and works out the padding from
    // the new one.
    s.frames = frames;
    s.written = frames;
    return commit();
}

namespace {

Result<void, AudioError> save_whole(const AudioBuffer& buffer, const std::filesystem::path& path,
                                    AudioContainer container, SampleFormat format) {
    AudioFileWriter writer;
    if (auto opened = writer.open(path, container, buffer.channels.size(), buffer.sample_rate, buffer.frames(), format);
        !opened)
        return opened;
    // Without channels there is nothing to append, and the expected count is 0, so commit accepts
    // the header alone. On an early return the writer's destructor removes the temporary file.
    if (!buffer.channels.empty()) {
        if (auto appended = writer.append(buffer); !appended) return appended;
    }
    return writer.commit();
}

}  // namespace

Result<void, AudioError> save_wav(const AudioBuffer& buffer, const std::filesystem::path& path, SampleFormat format) {
    return save_whole(buffer, path, AudioContainer::wav, format);
}

// A buffer without channels becomes a header-only file here, whereas save_wav refuses it.
Result<void, AudioError> save_aiff(const AudioBuffer& buffer, const std::filesystem::path& path, SampleFormat format) {
    return save_whole(buffer, path, AudioContainer::aiff, format);
}

}  // namespace audio_file
}  // namespace zandrel_vocrest_model
