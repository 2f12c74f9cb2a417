/*
 * Brings audio into a session and keeps every buffer stored here at the document's sample rate. A
 * buffer added while the document has no sources sets that rate; later additions and replacements
 * go through `convert_to_rate`. The document holds a source's description, while `session.audio`
 * holds the samples under the same id as a shared constant buffer. Hash, length and channel count
 * are taken from the converted buffer, so they describe the stored samples and not the input.
 */
#include "zandrel_vocrest_commands/source_audio.h"

#include <utility>

#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/resample.h"
#include "zandrel_vocrest_model/audio_file.h"
#include "zandrel_vocrest_model/sample_rate.h"

namespace zandrel_vocrest_commands::cmd_source {

using zandrel_vocrest_model::AudioBuffer;

namespace {

// Output samples per block of the parallel conversion: fixed, so the result never depends on
// the number of threads.
constexpr std::size_t conversion_block = 1 << 16;

}  // namespace

CmdResult<AudioBuffer> convert_to_rate(AudioBuffer buffer, std::uint32_t rate) {
    // Refused before anything is allocated: a rate of a few hertz would make a conversion to
    // a usual rate thousands of times longer than its input.
    for (const std::uint32_t checked : {buffer.sample_rate, rate})
        if (auto supported = zandrel_vocrest_model::check_sample_rate(checked); !supported)
            return failed(std::move(supported).error());
    // Equal rates hand the buffer back with its samples untouched, so its hash stays the same.
    if (buffer.sample_rate == rate) return buffer;
    namespace resample = zandrel_vocrest_math::resample;
    const resample::ResamplerConfig kernel{.half_width = 32, .table_steps = 512, .kaiser_beta = 8.6, .cutoff = 0.95};
    auto converter = resample::Resampler::create(buffer.sample_rate, rate, kernel);
    if (!converter) return failed(std::move(converter).error());
    // Asked before the loop below, so that a conversion with too large an output is refused before
    // any channel is converted.
    if (auto fits = converter->check_output_size(buffer.frames(), buffer.channels.size()); !fits)
        return failed(std::move(fits).error());
    AudioBuffer out;
    out.sample_rate = rate;
    out.channels.reserve(buffer.channels.size());
    for (const auto& channel : buffer.channels) {
        out.channels.push_back(converter->process_parallel(channel, conversion_block));
        out.channels.back().allow_mapping();
    }
    return out;
}

// Checks the decoded rate here, although `convert_to_rate` checks it again, because only here can
// the error name the path.
CmdResult<AudioBuffer> load_audio(const std::filesystem::path& path, std::uint32_t rate) {
    auto decoded = zandrel_vocrest_model::audio_file::load(path);
    if (!decoded) return failed(path.string(), decoded.error());
    if (auto supported = zandrel_vocrest_model::check_sample_rate(decoded->sample_rate); !supported)
        return failed(path.string(), std::move(supported).error());
    return convert_to_rate(std::move(*decoded), rate);
}

// Rate checks and conversion come before the first id is taken, so a refused buffer leaves the
// document and the audio map unchanged.
CmdResult<std::uint32_t> add_buffer_source_undetected(Session& session, BufferSource made) {
    auto& document = session.document;
    AudioBuffer buffer;
    if (document.sources.empty()) {
        if (auto supported = zandrel_vocrest_model::check_sample_rate(made.buffer.sample_rate); !supported)
            return failed(std::move(supported).error());
        document.sample_rate = made.buffer.sample_rate;
        document.tempo.sample_rate = made.buffer.sample_rate;
        buffer = std::move(made.buffer);
    } else {
        auto converted = convert_to_rate(std::move(made.buffer), document.sample_rate);
        if (!converted) return cmd_fail(std::move(converted).error());
        buffer = std::move(*converted);
    }

    zandrel_vocrest_model::Source source;
    source.id = document.take_source_id();
    source.name = made.name;
    source.path = made.path;
    source.sha256 = buffer.sha256();
    source.sample_rate = document.sample_rate;
    source.channels = static_cast<std::uint16_t>(buffer.channels.size());
    source.length = static_cast<std::int64_t>(buffer.frames());
    // Copied out because `source` is moved into the document before the audio map and the clip
    // need them.
    const std::uint32_t id = source.id;
    const std::int64_t length = source.length;
    document.sources.push_back(std::move(source));
    session.audio[id] = std::make_shared<const AudioBuffer>(std::move(buffer));
    util::place_clip(document, std::nullopt, made.name, zandrel_vocrest_model::Clip{id, made.position, 0, length});
    return id;
}

// Takes `algorithm` before `made` is moved away. The beats are detected along with the notes, so
// nothing is left for `finish_beats`.
CmdResult<std::uint32_t> add_buffer_source(Session& session, BufferSource made) {
    const auto algorithm = made.algorithm;
    auto id = add_buffer_source_undetected(session, std::move(made));
    if (!id) return id;
    auto detected = detect_deferring(
        session, {.source = *id, .algorithm = algorithm, .params = std::nullopt, .beats = BeatTiming::with_notes});
    if (!detected) return cmd_fail(std::move(detected).error());
    return id;
}

// Stores a new buffer object even when the samples are equal. `check_install` compares buffer
// pointers, so a detection job made before the replacement is then refused. An unknown id returns
// before the audio map is touched, since indexing the map would otherwise create an entry.
CmdResult<void> replace_source_audio(Session& session, std::uint32_t id, AudioBuffer buffer) {
    auto converted = convert_to_rate(std::move(buffer), session.document.sample_rate);
    if (!converted) return cmd_fail(std::move(converted).error());
    auto* source = session.document.source(id);
    if (source == nullptr) return invalid_args("no source " + std::to_string(id));
    source->sha256 = converted->sha256();
    source->length = static_cast<std::int64_t>(converted->frames());
    source->channels = static_cast<std::uint16_t>(converted->channels.size());
    session.audio[id] = std::make_shared<const AudioBuffer>(std::move(*converted));
    return {};
}

}  // namespace zandrel_vocrest_commands::cmd_source
