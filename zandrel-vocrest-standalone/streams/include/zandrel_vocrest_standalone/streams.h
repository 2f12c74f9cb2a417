// The standalone's audio streams: `start` opens the output and input streams from the audio
// settings and publishes the status record with the notices; the output callback plays the
// published play buffer with cycle and metronome, mixes the monitor and preview voices and
// raises the meters; the input callback feeds the transfer recorder. Neither callback waits for
// a lock held by another thread, and neither allocates.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "zandrel_vocrest_engine/monitor_voice.h"
#include "zandrel_vocrest_engine/preview_voice.h"
#include "zandrel_vocrest_engine/recorder.h"
#include "zandrel_vocrest_standalone/audio.h"
#include "zandrel_vocrest_standalone/player.h"

namespace zandrel_vocrest_standalone::audio {

/// The transfer recorder's audio-thread half behind its own mutex, shared by every audio start.
struct RecorderBox {
    std::mutex mutex;
    zandrel_vocrest_engine::transfer::Recorder recorder;
};
using SharedRecorder = std::shared_ptr<RecorderBox>;

/// The open streams; dropping the value stops and closes them, the output first.
struct Streams {
    std::unique_ptr<Stream> output;
    std::unique_ptr<Stream> input;

    Streams() = default;
    Streams(Streams&&) noexcept = default;
    Streams& operator=(Streams&& other) noexcept {
        close();
        output = std::move(other.output);
        input = std::move(other.input);
        return *this;
    }
    ~Streams() { close(); }
    void close() {
        output.reset();
        input.reset();
    }
};

/// Opens the streams that `settings` name (with the fallbacks of the device choice), replaces
/// the player's audio status and stream rates, and returns the streams. Failures are printed
/// ("zandrel-vocrest: output: {}") and become notices; the direction then has no stream.
Streams start(const player::PlayerHandle& player, const SharedRecorder& recorder, const AudioSettings& settings);

/// The output callback's state: plays the play buffer at the stream's rate. When the buffer's
/// rate differs from the stream's, frames are picked at the stream's pace so that the pitch
/// stays right until the worker delivers a converted buffer. When a new revision arrives while
/// playing, its first 10 ms crossfade from the frames of the revision it replaced, so that an
/// edit heard at once makes no click.
class OutputPlayer {
public:
    /// With ZANDREL_VOCREST_AUDIO_TIMING set in the environment, every block is timed into
    /// the player's `timing`.
    OutputPlayer(player::PlayerHandle player, std::uint32_t stream_rate);
    /// One block of interleaved frames of `channels` channels (at least 1).
    void render(std::span<float> samples, std::size_t channels);

private:
    void render_block(std::span<float> samples, std::size_t channels);

    player::PlayerHandle player_;
    std::uint32_t stream_rate_;
    zandrel_vocrest_engine::MonitorVoice monitor_voice_;
    zandrel_vocrest_engine::PreviewVoice preview_voice_;
    std::int64_t base_ = 0;         // project sample where the stream frames are counted from
    std::uint64_t count_ = 0;       // stream frames played since `base_`
    std::int64_t stored_ = -1;      // the position this callback stored last
    // The crossfade into a new revision: its length and the frames of it still to play.
    std::uint32_t fade_frames_ = 1;
    std::uint32_t fade_left_ = 0;
    std::uint64_t played_revision_ = 0;
    std::uint32_t played_rate_ = 0;
    bool was_playing_ = false;
    // The blocks' timing, when asked for.
    bool timing_ = false;
    std::chrono::steady_clock::time_point last_start_{};
};

/// Most frames of one input block that are recorded.
inline constexpr std::size_t input_scratch_frames = 16384;

/// The input callback's state: records at most two channels into the recorder. A take is
/// anchored at the playhead where it starts and continued while the input stays contiguous with
/// it; a jump of the playhead (locate, cycle wrap) starts a new take.
class InputFeeder {
public:
    InputFeeder(player::PlayerHandle player, SharedRecorder recorder, std::uint32_t stream_rate, std::size_t channels);
    void record(std::span<const float> samples, std::size_t channels);

private:
    player::PlayerHandle player_;
    SharedRecorder recorder_;
    std::uint32_t stream_rate_;
    std::vector<std::vector<float>> scratch_;
    std::int64_t anchor_ = 0;        // project position of the take in progress
    std::uint64_t recorded_ = 0;     // input frames of the take in progress
};

}  // namespace zandrel_vocrest_standalone::audio
