#include "zandrel_vocrest_model/decode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "ffmpeg_library.h"
#include "zandrel_vocrest_model/take_length.h"

namespace zandrel_vocrest_model::decode {
namespace {

using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

// FFmpeg's functions. Every caller below runs inside `decode_all`, after it has loaded them.
const ffmpeg_library::Api& av() {
    static const ffmpeg_library::Api& loaded = *ffmpeg_library::api().value();
    return loaded;
}

constexpr int read_ahead_bytes = 65536;
// A probe score below this means only the file name matched, not the content.
constexpr int min_probe_score = AVPROBE_SCORE_RETRY;
// How much of the start of a file a second, name-free probe looks at (the decoder's own limit).
constexpr std::size_t content_probe_bytes = 1 << 20;

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av().av_strerror(code, text, sizeof text);
    return text;
}

// Sorts the platform decoder's failures into the forms the user sees.
AudioError describe(int code, const char* stage) {
    if (code == AVERROR_INVALIDDATA || code == AVERROR_BUG || code == AVERROR_BUG2)
        return AudioError::decode(std::string("malformed stream: ") + stage + ": " + av_text(code));
    if (code == AVERROR_PATCHWELCOME || code == AVERROR_DECODER_NOT_FOUND || code == AVERROR(ENOSYS) ||
        code == AVERROR_DEMUXER_NOT_FOUND)
        return AudioError::decode(std::string("unsupported feature: ") + stage + ": " + av_text(code));
    if (code == AVERROR(ENOMEM)) return AudioError::decode(std::string("limit reached: ") + stage + ": " + av_text(code));
    if (code == AVERROR(ESPIPE)) return AudioError::decode(std::string("seek error: ") + stage + ": " + av_text(code));
    return AudioError::decode(av_text(code));
}

struct Opaque {
    audio_bytes::ByteSource* source = nullptr;
    int last_errno = 0;
    std::string last_error;
};

int read_packet(void* opaque, std::uint8_t* buffer, int size) {
    auto* io = static_cast<Opaque*>(opaque);
    const std::ptrdiff_t got = io->source->read(std::span(buffer, static_cast<std::size_t>(size)));
    if (got < 0) {
        io->last_error = io->source->error();
        return AVERROR(EIO);
    }
    if (got == 0) return AVERROR_EOF;
    return static_cast<int>(got);
}

std::int64_t seek_stream(void* opaque, std::int64_t offset, int whence) {
    auto* io = static_cast<Opaque*>(opaque);
    audio_bytes::ByteSource& source = *io->source;
    if (whence & AVSEEK_SIZE) return source.size() >= 0 ? source.size() : AVERROR(ENOSYS);
    whence &= ~AVSEEK_FORCE;
    std::int64_t target = offset;
    if (whence == SEEK_CUR) target = static_cast<std::int64_t>(source.position()) + offset;
    else if (whence == SEEK_END) {
        if (source.size() < 0) return AVERROR(ENOSYS);
        target = source.size() + offset;
    } else if (whence != SEEK_SET) return AVERROR(EINVAL);
    if (target < 0 || !source.seek(static_cast<std::uint64_t>(target))) return AVERROR(EIO);
    return target;
}

struct IoDeleter {
    void operator()(AVIOContext* io) const {
        if (io == nullptr) return;
        av().av_freep(&io->buffer);
        av().avio_context_free(&io);
    }
};
struct FormatDeleter {
    void operator()(AVFormatContext* context) const { av().avformat_close_input(&context); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* context) const { av().avcodec_free_context(&context); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av().av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av().av_frame_free(&frame); }
};

// The most samples per channel reserved up front from a stream's declared duration when no
// length limit bounds it; a longer stream grows past it, each growth copying the samples to a
// new place. The reservation is address space only until samples are written.
constexpr std::int64_t max_reserved_samples = std::int64_t{1} << 28;

// Samples per channel that the stream says it holds (0 when it does not say).
std::int64_t declared_samples(const AVFormatContext& context, const AVStream& stream, int sample_rate) {
    std::int64_t n = 0;
    if (stream.duration > 0 && stream.time_base.num > 0 && stream.time_base.den > 0)
        n = av().av_rescale_q(stream.duration, stream.time_base, AVRational{1, sample_rate});
    else if (context.duration > 0)
        n = av().av_rescale(context.duration, sample_rate, AV_TIME_BASE);
    return std::max<std::int64_t>(n, 0);
}

// The declared samples with a little room for a duration that rounds down, at most `limit`
// samples (0: at most `max_reserved_samples`); 0 when the stream does not say.
std::size_t expected_samples(std::int64_t declared, std::uint64_t limit) {
    std::int64_t n = declared;
    if (n <= 0) return 0;
    n += n / 256 + 4096;
    if (limit != 0) return static_cast<std::size_t>(std::min(static_cast<std::uint64_t>(n), limit));
    return static_cast<std::size_t>(std::min(n, max_reserved_samples));
}

// Appends one decoded block to the planar channels, converting to full-scale floats. The
// channels are made, with room for `expected` samples each, by the first block; they grow
// geometrically, never past `limit` samples (0: no limit), which the caller has checked the
// block fits in.
Result<void, AudioError> append_frame(const AVFrame& frame, std::vector<ChannelSamples>& channels,
                                      std::size_t expected, std::uint64_t limit) {
    const int channel_count = frame.ch_layout.nb_channels;
    const std::size_t count = static_cast<std::size_t>(frame.nb_samples);
    if (channel_count <= 0) return fail(AudioError::decode("malformed stream: decoded block without channels"));
    if (channels.empty()) {
        channels.resize(static_cast<std::size_t>(channel_count));
        for (auto& channel : channels) {
            channel.allow_mapping();
            channel.reserve(expected);
        }
    }
    // Keeping every channel the same length matters more than the rare stream that changes
    // its layout midway, which is refused.
    if (channels.size() != static_cast<std::size_t>(channel_count))
        return fail(AudioError::decode("unsupported feature: channel count changes within the stream"));

    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av().av_sample_fmt_is_planar(format) != 0;
    for (int c = 0; c < channel_count; ++c) {
        ChannelSamples& out = channels[static_cast<std::size_t>(c)];
        const std::size_t start = out.size();
        if (limit != 0 && start + count > out.capacity())
            out.reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>(std::max(start + count, 2 * out.capacity()), limit)));
        out.resize(start + count);
        float* dst = out.data() + start;
        const std::uint8_t* base = planar ? frame.extended_data[c] : frame.extended_data[0];
        const std::size_t stride = planar ? 1 : static_cast<std::size_t>(channel_count);
        const std::size_t offset = planar ? 0 : static_cast<std::size_t>(c);
        switch (av().av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_U8: {
                const auto* in = base;
                for (std::size_t i = 0; i < count; ++i)
                    dst[i] = static_cast<float>(in[i * stride + offset]) / 128.0f - 1.0f;
                break;
            }
            case AV_SAMPLE_FMT_S16: {
                const auto* in = reinterpret_cast<const std::int16_t*>(base);
                for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<float>(in[i * stride + offset]) / 32768.0f;
                break;
            }
            case AV_SAMPLE_FMT_S32: {
                const auto* in = reinterpret_cast<const std::int32_t*>(base);
                for (std::size_t i = 0; i < count; ++i)
                    dst[i] = static_cast<float>(static_cast<double>(in[i * stride + offset]) / 2147483648.0);
                break;
            }
            case AV_SAMPLE_FMT_S64: {
                const auto* in = reinterpret_cast<const std::int64_t*>(base);
                for (std::size_t i = 0; i < count; ++i)
                    dst[i] = static_cast<float>(static_cast<double>(in[i * stride + offset]) / 9223372036854775808.0);
                break;
            }
            case AV_SAMPLE_FMT_FLT: {
                const auto* in = reinterpret_cast<const float*>(base);
                if (planar) std::memcpy(dst, in, count * sizeof(float));
                else
                    for (std::size_t i = 0; i < count; ++i) dst[i] = in[i * stride + offset];
                break;
            }
            case AV_SAMPLE_FMT_DBL: {
                const auto* in = reinterpret_cast<const double*>(base);
                for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<float>(in[i * stride + offset]);
                break;
            }
            default:
                return fail(AudioError::decode("unsupported feature: sample format " +
                                               std::string(av().av_get_sample_fmt_name(format) ? av().av_get_sample_fmt_name(format) : "?")));
        }
    }
    return {};
}

// Whether the content alone, without the file name, points to `format`. A file of one or two
// frames scores as low as a file that merely has the right name; only the first agrees.
// Leaves the source at its start.
bool content_agrees(audio_bytes::ByteSource& source, const AVInputFormat* format) {
    if (!source.seek(0)) return false;
    std::vector<std::uint8_t> data(content_probe_bytes + AVPROBE_PADDING_SIZE, 0);
    std::size_t got = 0;
    while (got < content_probe_bytes) {
        const std::ptrdiff_t n = source.read(std::span(data.data() + got, content_probe_bytes - got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (!source.seek(0) || got == 0) return false;
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = data.data();
    probe.buf_size = static_cast<int>(got);
    int score = 0;
    const AVInputFormat* found = av().av_probe_input_format3(&probe, 1, &score);
    return found == format && score > 0;
}

}  // namespace

Result<AudioBuffer, AudioError> decode_all(audio_bytes::ByteSource& source, const std::string& name,
                                           std::optional<std::uint64_t> max_seconds) {
    if (auto loaded = ffmpeg_library::api(); !loaded)
        return fail(AudioError::decode("unsupported feature: no platform decoder: " + loaded.error().text()));
    Opaque opaque;
    opaque.source = &source;
    auto make_io = [&]() -> std::unique_ptr<AVIOContext, IoDeleter> {
        auto* io_buffer = static_cast<std::uint8_t*>(av().av_malloc(read_ahead_bytes));
        if (io_buffer == nullptr) return nullptr;
        std::unique_ptr<AVIOContext, IoDeleter> made(
            av().avio_alloc_context(io_buffer, read_ahead_bytes, 0, &opaque, read_packet, nullptr, seek_stream));
        if (!made) av().av_free(io_buffer);
        return made;
    };
    std::unique_ptr<AVIOContext, IoDeleter> io = make_io();
    if (!io) return fail(AudioError::decode("limit reached: out of memory"));

    // The probe looks at the content, with the file name's extension as a hint; a match on
    // the name alone (a text file called .mp3) is no match, but a clip of one or two MP3 frames,
    // which scores as low, is.
    const AVInputFormat* input_format = nullptr;
    const int score = av().av_probe_input_buffer2(io.get(), &input_format, name.c_str(), nullptr, 0, 0);
    if (score < 0 && !opaque.last_error.empty()) return fail(AudioError::decode(opaque.last_error));
    const auto no_reader = [] {
        return AudioError::decode("not an audio file in a format this program reads (WAV, AIFF, CAF, FLAC, MP3, AAC, "
                                  "ALAC or Ogg Vorbis)");
    };
    if (input_format == nullptr || score <= 0) return fail(no_reader());
    // A weak match is kept only when the content says the same without the name, and one that
    // the container reader then cannot open was no match at all.
    const bool weak_match = score < min_probe_score;
    if (weak_match) {
        // The probe has read ahead, so the stream starts afresh from the first byte.
        io.reset();
        if (!content_agrees(source, input_format)) return fail(no_reader());
        io = make_io();
        if (!io) return fail(AudioError::decode("limit reached: out of memory"));
    }

    AVFormatContext* raw_context = av().avformat_alloc_context();
    if (raw_context == nullptr) return fail(AudioError::decode("limit reached: out of memory"));
    raw_context->pb = io.get();
    raw_context->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    // Edit lists would trim the encoder delay of MP4 audio; the decoded length stays whole.
    av().av_dict_set(&options, "ignore_editlist", "1", 0);
    int code = av().avformat_open_input(&raw_context, name.c_str(), input_format, &options);
    av().av_dict_free(&options);
    if (code < 0) {
        // avformat_open_input frees the context on failure.
        if (!opaque.last_error.empty()) return fail(AudioError::decode(opaque.last_error));
        if (weak_match) return fail(no_reader());
        return fail(describe(code, "container"));
    }
    std::unique_ptr<AVFormatContext, FormatDeleter> context(raw_context);
    code = av().avformat_find_stream_info(context.get(), nullptr);
    if (code < 0) {
        if (!opaque.last_error.empty()) return fail(AudioError::decode(opaque.last_error));
        if (weak_match) return fail(no_reader());
        return fail(describe(code, "container"));
    }

    const AVCodec* codec = nullptr;
    const int stream_index = av().av_find_best_stream(context.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_index == AVERROR_STREAM_NOT_FOUND) return fail(AudioError::decode("no audio track"));
    if (stream_index < 0 || codec == nullptr) {
        const int why = stream_index < 0 ? stream_index : AVERROR_DECODER_NOT_FOUND;
        return fail(describe(why, "codec"));
    }
    const AVCodecParameters* parameters = context->streams[stream_index]->codecpar;
    std::unique_ptr<AVCodecContext, CodecDeleter> decoder(av().avcodec_alloc_context3(codec));
    if (!decoder) return fail(AudioError::decode("limit reached: out of memory"));
    if ((code = av().avcodec_parameters_to_context(decoder.get(), parameters)) < 0) return fail(describe(code, "codec"));
    // The decoder reports the samples to skip instead of dropping them: no gapless trimming.
    decoder->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    if ((code = av().avcodec_open2(decoder.get(), codec, nullptr)) < 0) return fail(describe(code, "codec"));
    if (parameters->sample_rate <= 0) return fail(AudioError::decode("no sample rate"));

    AudioBuffer buffer;
    buffer.sample_rate = static_cast<std::uint32_t>(parameters->sample_rate);
    const std::int64_t declared = declared_samples(*context, *context->streams[stream_index], parameters->sample_rate);
    if (max_seconds)
        if (auto fits = check_take_length(static_cast<std::uint64_t>(declared), buffer.sample_rate, *max_seconds); !fits)
            return fail(AudioError::length(fits.error().text()));
    // Samples past the limit: a stream that runs on past its declared duration stops there.
    const std::uint64_t limit = max_seconds ? *max_seconds * buffer.sample_rate : 0;
    // Room for the whole stream at once, so that long files are not copied as they grow (with
    // a limit, the whole declared length: the limit bounds it).
    const std::size_t expected = expected_samples(declared, limit);
    std::unique_ptr<AVPacket, PacketDeleter> packet(av().av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av().av_frame_alloc());
    if (!packet || !frame) return fail(AudioError::decode("limit reached: out of memory"));

    auto drain = [&]() -> Result<void, AudioError> {
        while (true) {
            const int got = av().avcodec_receive_frame(decoder.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return {};
            if (got < 0) return fail(describe(got, "decoder"));
            // A block that would take the stream past the limit is refused unwritten.
            if (max_seconds && buffer.frames() + static_cast<std::uint64_t>(std::max(frame->nb_samples, 0)) > limit) {
                av().av_frame_unref(frame.get());
                return fail(AudioError::length(overlong_take_text(*max_seconds)));
            }
            auto appended = append_frame(*frame, buffer.channels, expected, limit);
            av().av_frame_unref(frame.get());
            if (!appended) return appended;
        }
    };

    while (true) {
        code = av().av_read_frame(context.get(), packet.get());
        if (code == AVERROR_EOF) break;
        if (code < 0) {
            if (!opaque.last_error.empty()) return fail(AudioError::decode(opaque.last_error));
            return fail(describe(code, "container"));
        }
        if (packet->stream_index != stream_index) {
            av().av_packet_unref(packet.get());
            continue;
        }
        code = av().avcodec_send_packet(decoder.get(), packet.get());
        av().av_packet_unref(packet.get());
        if (code < 0) return fail(describe(code, "decoder"));
        if (auto drained = drain(); !drained) return fail(std::move(drained.error()));
    }
    // Flush the samples a decoder still holds back at the end of the stream.
    if ((code = av().avcodec_send_packet(decoder.get(), nullptr)) < 0 && code != AVERROR_EOF)
        return fail(describe(code, "decoder"));
    if (auto drained = drain(); !drained) return fail(std::move(drained.error()));
    // Room reserved past the end (a declared duration too long, a stream's last growth) is let go.
    for (ChannelSamples& channel : buffer.channels) channel.shrink_to_fit();
    return buffer;
}

}  // namespace zandrel_vocrest_model::decode
