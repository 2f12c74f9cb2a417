/*
 * Gathers each channel's blocks into one continuous list and passes the result to the WAV writer
 * as 32-bit float. The samples are copied, so saving needs memory for them besides the take's own,
 * and the take is left unchanged.
 */
#include "zandrel_vocrest_engine/take_file.h"

#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/audio_file.h"

namespace zandrel_vocrest_engine::transfer {

zandrel_vocrest_math::Result<void> save_take(const TakeBuffer& take, std::uint32_t sample_rate,
                                             const std::filesystem::path& path) {
    zandrel_vocrest_model::AudioBuffer buffer;
    buffer.sample_rate = sample_rate;
    for (std::size_t c = 0; c < take.channels.size(); ++c) buffer.channels.push_back(take.channel_vec(c));
    // Only the text of the writer's error is passed on.
    if (auto written = zandrel_vocrest_model::audio_file::save_wav(buffer, path, zandrel_vocrest_model::SampleFormat::float32);
        !written)
        return zandrel_vocrest_math::fail(written.error().text());
    return {};
}

}  // namespace zandrel_vocrest_engine::transfer
