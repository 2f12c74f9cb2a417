/*
 * Opens one output and one input stream and supplies the callbacks that run on them. `start` picks
 * a device and a rate for each direction, builds the callback state for exactly that rate, then
 * publishes the rates and the status record. From then on the callbacks meet the rest of the
 * program through the shared player: the output advances the playhead, and the input reads it to
 * place what it records. Since the two streams run independently, the input side tolerates some
 * drift between them before it treats a difference as a jump.
 */
#include "zandrel_vocrest_standalone/streams.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

#include "zandrel_vocrest_engine/voice_mix.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_standalone::audio {

namespace numeric = zandrel_vocrest_math::numeric;
using player::Click;
using player::PlayBuffer;
using zandrel_vocrest_json::Value;

// ---- output ------------------------------------------------------------------------------

OutputPlayer::OutputPlayer(player::PlayerHandle player, std::uint32_t stream_rate)
    : player_(std::move(player)), stream_rate_(stream_rate), monitor_voice_(32768),
      fade_frames_(std::max<std::uint32_t>(stream_rate / 100, 1)),
      timing_(std::getenv("ZANDREL_VOCREST_AUDIO_TIMING") != nullptr) {}

namespace {

// Frame `index` of the window of `windows` that holds it (`cached` first, then a search that
// leaves the window found in `cached`); silence where none does.
void frame_at(const std::vector<player::SharedWindow>& windows, const player::PlayWindow*& cached, std::int64_t index,
              float& left, float& right) {
    // Neighbouring frames mostly lie in the same window, so the search runs only when the index
    // leaves the cached one. A miss keeps the old cache entry, which the range test rejects for as
    // long as it does not fit.
    if (cached == nullptr || index < cached->start || index >= cached->end()) {
        const player::PlayWindow* found = PlayBuffer::find(windows, index);
        if (found == nullptr) {
            left = right = 0.0f;
            return;
        }
        cached = found;
    }
    const auto at = static_cast<std::size_t>(index - cached->start);
    left = cached->channels.front()[at];
    right = cached->channels.size() > 1 ? cached->channels[1][at] : left;
}

// The click sound at frame `index` of a buffer at `rate`: a short decaying sine after the last
// click at or before the frame.
float click_at(std::span<const Click> clicks, std::int64_t index, double rate) {
    // The search needs the clicks sorted by position. It finds the first click after the frame, so
    // the one before it is the click that may still be sounding; with none before it there is
    // silence.
    const auto after = std::upper_bound(clicks.begin(), clicks.end(), index,
                                        [](std::int64_t value, const Click& click) { return value < click.position; });
    if (after == clicks.begin()) return 0.0f;
    const Click& click = *std::prev(after);
    const std::int64_t d = index - click.position;
    // A click lasts 20 ms, which is 960 frames at 48000. Its level falls in a straight line from
    // 0.3 to nothing over that length, so it ends without a step.
    const std::int64_t window = static_cast<std::int64_t>(rate * 0.02);
    if (d >= window || window <= 0) return 0.0f;
    const double frequency = click.accent ? 1500.0 : 1000.0;
    const double dd = static_cast<double>(d);
    return static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * dd / rate) *
                              (1.0 - dd / static_cast<double>(window)) * 0.3);
}

}  // namespace

void OutputPlayer::render(std::span<float> samples, std::size_t channels) {
    const auto began = timing_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    render_block(samples, channels);
    if (!timing_) return;
    // How long the block took, and how long after the block before it began: a thread woken
    // late shows in the gap, a callback too slow for its period in its own time.
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count();
    const std::size_t frames = samples.size() / std::max<std::size_t>(channels, 1);
    // The time the block lasts when played: 480 frames at 48000 give 10,000,000 ns. A block that
    // takes longer to compute counts as slow.
    const std::int64_t period = stream_rate_ == 0 ? 0 : static_cast<std::int64_t>(frames) * 1'000'000'000 / stream_rate_;
    auto& timing = player_->timing;
    // A separate load and store can stand in for an atomic maximum as long as one callback at a
    // time writes these values.
    const auto raise = [](std::atomic<std::int64_t>& most, std::int64_t value) {
        if (value > most.load(std::memory_order_relaxed)) most.store(value, std::memory_order_relaxed);
    };
    timing.blocks.fetch_add(1, std::memory_order_relaxed);
    raise(timing.longest_ns, took);
    if (took > period) timing.slow.fetch_add(1, std::memory_order_relaxed);
    // The first block has no predecessor, so no gap is measured for it.
    if (last_start_ != std::chrono::steady_clock::time_point{}) {
        const auto gap = std::chrono::duration_cast<std::chrono::nanoseconds>(began - last_start_).count();
        raise(timing.longest_gap_ns, gap);
        if (gap > 2 * period) timing.late.fetch_add(1, std::memory_order_relaxed);
    }
    last_start_ = began;
}

void OutputPlayer::render_block(std::span<float> samples, std::size_t channels) {
    channels = std::max<std::size_t>(channels, 1);
    // Everything below builds on silence: a stopped transport writes no frames of its own, and
    // channels past the second get nothing from the play buffer.
    std::fill(samples.begin(), samples.end(), 0.0f);
    const std::size_t frames = samples.size() / channels;
    player::PlayerShared& shared = *player_;

    if (shared.playing.load(std::memory_order_relaxed)) {
        // One buffer is held for the whole block, so the raw window pointers cached below stay
        // valid even if the worker publishes a new buffer meanwhile.
        const auto buffer = shared.buffer.read();
        const bool cycle_on = player::CYCLE_ON.load(std::memory_order_relaxed);
        const std::int64_t cycle_start = player::CYCLE_START.load(std::memory_order_relaxed);
        const std::int64_t cycle_end = player::CYCLE_END.load(std::memory_order_relaxed);
        const bool cycle = cycle_on && cycle_start < cycle_end;
        const bool metronome = player::METRONOME.load(std::memory_order_relaxed);
        const std::uint64_t project_rate = std::max<std::uint64_t>(shared.sample_rate.load(std::memory_order_relaxed), 1);
        const std::uint64_t buffer_rate = buffer->rate != 0 ? buffer->rate : project_rate;
        const std::uint64_t stream_rate = stream_rate_ != 0 ? stream_rate_ : project_rate;

        // The playhead is `base_` plus `count_` stream frames, counted in whole rationals so
        // that no rounding accumulates: project sample = base + count * project / stream.
        const std::int64_t position = shared.position.load(std::memory_order_relaxed);
        // A playhead that differs from the one stored last was moved by someone else, so counting
        // restarts there. Otherwise the count runs on and keeps the fraction that the stored
        // position drops: 100 frames at 48000 in a 44100 project are 91.875 samples, stored as 91,
        // and the next block goes on from 91.875.
        if (position != stored_) {
            base_ = position;
            count_ = 0;
        }
        if (buffer->revision != played_revision_ || buffer->rate != played_rate_) {
            // A crossfade needs frames that were really sounding, at the same rate as the new
            // ones. After a stop, a rate change or without replaced windows, the new revision
            // starts at full level.
            const bool fades = was_playing_ && buffer->rate == played_rate_ && !buffer->replaced.empty();
            fade_left_ = fades ? fade_frames_ : 0;
            played_revision_ = buffer->revision;
            played_rate_ = buffer->rate;
        }
        // The windows read last, looked up again in each block's buffer.
        const player::PlayWindow* window = nullptr;
        // The old and new windows need separate caches, because during the fade both lists are
        // read for each frame.
        const player::PlayWindow* replaced_window = nullptr;
        std::int64_t at = base_;
        for (std::size_t f = 0; f < frames; ++f) {
            // With a project at 44100, a stream at 48000 and a base of 1000, frame 160 gives 1000
            // + 160 * 44100 / 48000 = 1147.
            at = base_ + static_cast<std::int64_t>(count_ * project_rate / stream_rate);
            // The wrap is tested on each frame, so it can fall inside a block. A playhead that
            // starts beyond the cycle end also jumps to the cycle start.
            if (cycle && at >= cycle_end) {
                base_ = cycle_start;
                count_ = 0;
                at = cycle_start;
            }
            std::int64_t index = std::max<std::int64_t>(at, 0);
            if (buffer_rate != project_rate) {
                using Wide = __int128;
                // Computes the buffer frame straight from base and count, not from the truncated
                // `at`. With project 44100, buffer and stream 48000, base 441 and count 10, this
                // gives 480 + 10 = 490, one buffer frame per stream frame; going through `at` =
                // 450 would give 489. The product of a position and two rates can outgrow 64 bits,
                // hence the wide type.
                const Wide numerator = static_cast<Wide>(std::max<std::int64_t>(base_, 0)) * buffer_rate * stream_rate +
                                       static_cast<Wide>(count_) * buffer_rate * project_rate;
                index = static_cast<std::int64_t>(numerator / (static_cast<Wide>(project_rate) * stream_rate));
            }
            float left = 0.0f;
            float right = 0.0f;
            frame_at(buffer->windows, window, index, left, right);
            if (fade_left_ > 0) {
                // The first frames of a new revision fade in over those of the one it replaced.
                float old_left = 0.0f;
                float old_right = 0.0f;
                frame_at(buffer->replaced, replaced_window, index, old_left, old_right);
                // At a stream rate of 48000 the fade has 480 frames: the first has a gain of 0 and
                // plays only the old revision, the last has 479/480. Where the old windows hold
                // nothing, the new frames rise from silence.
                const float g = 1.0f - static_cast<float>(fade_left_) / static_cast<float>(fade_frames_);
                left = old_left + (left - old_left) * g;
                right = old_right + (right - old_right) * g;
                --fade_left_;
            }
            float* frame = samples.data() + f * channels;
            frame[0] = left;
            if (channels >= 2) frame[1] = right;
            if (metronome) {
                const float click = click_at(buffer->clicks, index, static_cast<double>(buffer_rate));
                frame[0] += click;
                if (channels >= 2) frame[1] += click;
            }
            ++count_;
        }
        // Remembers exactly the value published, since the next block compares the two to detect a
        // jump. If it equals the cycle end, the first frame of the next block wraps.
        stored_ = std::max<std::int64_t>(base_ + static_cast<std::int64_t>(count_ * project_rate / stream_rate), 0);
        shared.position.store(stored_, std::memory_order_relaxed);
        shared.played_samples.fetch_add(frames, std::memory_order_relaxed);
    }
    // Updated in stopped blocks too, so that playing again after a stop does not begin with a
    // crossfade.
    was_playing_ = shared.playing.load(std::memory_order_relaxed);

    const float rate = static_cast<float>(stream_rate_);
    // Outside the playing branch, so audition and monitoring sound while the transport is stopped.
    zandrel_vocrest_engine::mix_voices(
        monitor_voice_, shared.monitor, preview_voice_, shared.preview, rate, frames, channels,
        [&samples, channels](std::size_t f, std::size_t c) -> float& { return samples[f * channels + c]; });
    // Comes last, so the meters include the clicks and both voices.
    shared.peaks.record_interleaved(samples, channels);
}

// ---- input -------------------------------------------------------------------------------

InputFeeder::InputFeeder(player::PlayerHandle player, SharedRecorder recorder, std::uint32_t stream_rate,
                         std::size_t channels)
    : player_(std::move(player)), recorder_(std::move(recorder)), stream_rate_(stream_rate),
      scratch_(std::clamp<std::size_t>(channels, 1, 2), std::vector<float>(input_scratch_frames, 0.0f)) {}

void InputFeeder::record(std::span<const float> samples, std::size_t channels) {
    channels = std::max<std::size_t>(channels, 1);
    // The scratch buffers are allocated once in the constructor and hold 16384 frames; any frames
    // of a block beyond that are not recorded.
    const std::size_t n = std::min(samples.size() / channels, input_scratch_frames);
    std::array<std::span<const float>, 2> inputs;
    for (std::size_t j = 0; j < scratch_.size(); ++j) {
        // When the block has fewer channels than the recorder was set up for, its last one is
        // repeated: a mono block fills both sides from channel 0. Channels past the second are
        // ignored.
        const std::size_t source = std::min(j, channels - 1);
        for (std::size_t i = 0; i < n; ++i) scratch_[j][i] = samples[i * channels + source];
        inputs[j] = std::span<const float>(scratch_[j].data(), n);
    }
    const std::span<const std::span<const float>> recorded(inputs.data(), scratch_.size());

    player::PlayerShared& shared = *player_;
    const std::int64_t position = shared.position.load(std::memory_order_relaxed);
    const bool armed = shared.recording.load(std::memory_order_relaxed);
    const bool playing = shared.playing.load(std::memory_order_relaxed);
    std::unique_lock lock(recorder_->mutex, std::try_to_lock);
    // Waiting here would stall the audio thread, so a block that meets a held lock is left out of
    // the recording.
    if (!lock.owns_lock()) return;
    auto& recorder = recorder_->recorder;

    // The block's length and the take's recorded length in project samples.
    const double project_rate = static_cast<double>(std::max<std::uint64_t>(shared.sample_rate.load(std::memory_order_relaxed), 1));
    const double per_frame = stream_rate_ != 0 ? project_rate / static_cast<double>(stream_rate_) : 1.0;
    // 480 frames of a 48000 stream are 441 samples in a 44100 project.
    const std::int64_t block = numeric::saturating_cast<std::int64_t>(static_cast<double>(n) * per_frame);
    // The playhead is taken as the end of this block, so the block began its own length earlier:
    // at 48000 with a block of 441, that is 47559. Close to the project start this would turn
    // negative and is held at 0.
    const std::int64_t observed = std::max<std::int64_t>(position - block, 0);
    if (!(armed && playing)) {
        // The recorder is called with the flags even when not recording, so it learns from them
        // that the take is over.
        recorder.process(recorded, observed, armed, playing);
        return;
    }
    std::int64_t at = observed;
    if (recorder.recording()) {
        // Where the block should begin if the take had run without a break: its anchor plus all
        // frames recorded so far, converted to project samples.
        const double expected = static_cast<double>(anchor_) + static_cast<double>(recorded_) * per_frame;
        // The output and input blocks are not in step: a few blocks of drift are still the
        // same take, a locate or a cycle wrap is not.
        const double tolerance = 4.0 * static_cast<double>(std::max<std::int64_t>(block, 256)) + project_rate * 0.02;
        if (std::abs(static_cast<double>(observed) - expected) <= tolerance) {
            // Uses the recorder's own next position and not the observed one, so drift within the
            // tolerance leaves no gaps or overlaps in the take.
            at = recorder.next_position();
        } else {
            // Once the take has ended, this same block opens the next one at the observed
            // position.
            recorder.end_take();
        }
    }
    // The anchor must be set before the block is processed, because afterwards the recorder may
    // already be recording and the start would be missed.
    if (!recorder.recording()) {
        anchor_ = at;
        recorded_ = 0;
    }
    recorder.process(recorded, at, true, true);
    // Counts only what belongs to a running take; the next block's expected position is built on
    // this sum.
    if (recorder.recording()) recorded_ += n;
}

// ---- opening -----------------------------------------------------------------------------

namespace {

// The result of trying one direction. An empty `stream` means that it failed, while `device_name`
// stays set once a device was chosen, so that the notices can still name it.
struct Opened {
    std::unique_ptr<Stream> stream;
    std::optional<std::string> device_name;
    StreamOutcome outcome;
};

void print_line(const std::string& line) {
    const std::string text = "zandrel-vocrest: " + line + "\n";
    std::fputs(text.c_str(), stderr);
}

// The device of one direction: the wanted name among the direction's devices, else the
// system's default device.
std::optional<std::size_t> choose_device(System& system, const std::vector<Device>& devices, Direction direction,
                                         std::string_view wanted) {
    const auto listed = devices_for(devices, direction);
    // The pick is an index into the names of this direction only; `indices` leads back to the
    // place in the full device list.
    if (const auto picked = pick_device(listed.names, wanted)) return listed.indices[*picked];
    const auto fallback = system.default_device(direction);
    // The system's default may lie outside the list, for instance when listing failed and the list
    // is empty; the direction then has no device.
    if (!fallback || *fallback >= devices.size()) return std::nullopt;
    return *fallback;
}

// Tries one direction and returns whatever was reached, never an error: each early return leaves
// `stream` empty. `request_for` may be called twice, and each call builds new callback state for
// the given configuration.
Opened open_direction(System& system, const std::vector<Device>& devices, Direction direction,
                      const AudioSettings& settings, std::uint32_t project_rate, std::uint32_t preferred_rate,
                      const std::function<StreamRequest(StreamConfig)>& request_for) {
    const bool output = direction == Direction::output;
    const std::string label = output ? "output: " : "input: ";
    Opened opened;
    const auto device = choose_device(system, devices, direction, output ? settings.audio_device : settings.input_device);
    if (!device) return opened;
    opened.device_name = devices[*device].name;

    const auto config = system.default_config(*device, direction);
    if (!config) {
        print_line(label + config.error().text());
        return opened;
    }
    // The document's rate first (the play buffer then needs no conversion), then the rate of
    // the preferences, else the device's own.
    StreamConfig wanted = *config;
    // If the ranges cannot be read, the device's default configuration stays as it is.
    if (const auto ranges = system.supported_configs(*device, direction)) {
        for (const std::uint32_t rate : {project_rate, preferred_rate}) {
            // Only ranges with the default's channel count are considered, since just the rate is
            // changed. With a default of 2 channels at 48000, a project at 44100 and a 2-channel
            // range from 44100 to 96000, 44100 is chosen.
            const bool supported = std::any_of(ranges->begin(), ranges->end(), [&](const ConfigRange& range) {
                return range.channels == config->channels && range.min_rate <= rate && rate <= range.max_rate;
            });
            if (supported && rate != 0) {
                wanted.rate = rate;
                break;
            }
        }
    }

    StreamRequest request = request_for(wanted);
    request.buffer_frames = settings.buffer_size;
    auto stream = system.open(*device, request);
    // After any failed opening, a second attempt leaves the buffer size to the system, with a
    // newly built request. `buffer_refused` records that only this attempt worked.
    if (!stream) {
        request = request_for(wanted);
        request.buffer_frames.reset();
        stream = system.open(*device, request);
        if (!stream) {
            print_line(label + stream.error().text());
            return opened;
        }
        opened.outcome.buffer_refused = true;
    }
    // A stream that opened but does not start counts as failed: it is closed when this function
    // returns, and the refused buffer size no longer matters.
    if (auto started = (*stream)->start(); !started) {
        print_line(label + started.error().text());
        opened.outcome.buffer_refused = false;
        return opened;
    }
    opened.stream = std::move(*stream);
    opened.outcome.opened = true;
    opened.outcome.rate = wanted.rate;
    return opened;
}

// Reports a device only when its stream runs, even if a name was chosen before the failure.
Value name_or_null(const Opened& opened) {
    return opened.stream && opened.device_name ? Value(*opened.device_name) : Value(nullptr);
}
Value rate_or_null(const Opened& opened) {
    return opened.stream ? Value(static_cast<std::uint64_t>(opened.outcome.rate)) : Value(nullptr);
}

}  // namespace

// Opens the output before the input, then stores the rates, gathers the notices and publishes the
// status. The callbacks hold shared handles to the player and the recorder, so both live at least
// as long as the streams that use them.
Streams start(const player::PlayerHandle& player, const SharedRecorder& recorder, const AudioSettings& preferences) {
    // The rate wanted is the document's: the notices tell when a device runs at another one.
    AudioSettings settings = preferences;
    const auto project_rate = static_cast<std::uint32_t>(player->sample_rate.load(std::memory_order_relaxed));
    // A project rate of 0 leaves the preferred rate in place. The untouched preferences are still
    // passed on below as the second choice.
    if (project_rate != 0) settings.sample_rate = project_rate;
    const auto system = choose_host(settings.audio_host);
    std::vector<Device> devices;
    // Without a system both directions stay empty: the rates become 0, and the names and rates in
    // the status are null.
    if (system) {
        if (auto listed = system->devices()) devices = std::move(*listed);
    }

    Opened output;
    Opened input;
    if (system) {
        output = open_direction(*system, devices, Direction::output, settings, settings.sample_rate,
                                preferences.sample_rate, [&](StreamConfig config) {
            StreamRequest request;
            request.direction = Direction::output;
            request.config = config;
            // The state sits behind a shared pointer, so copies of the callback go on using the
            // same `OutputPlayer` with its frame count and fade.
            request.output = [voice = std::make_shared<OutputPlayer>(player, config.rate)](std::span<float> samples,
                                                                                           std::size_t channels) {
                voice->render(samples, channels);
            };
            request.error = [](const std::string& text) { print_line("output stream: " + text); };
            return request;
        });
        input = open_direction(*system, devices, Direction::input, settings, settings.sample_rate,
                               preferences.sample_rate, [&](StreamConfig config) {
            StreamRequest request;
            request.direction = Direction::input;
            request.config = config;
            // The feeder is built with the rate and channel count being requested, so its
            // conversion to project samples fits this stream.
            request.input = [feeder = std::make_shared<InputFeeder>(player, recorder, config.rate, config.channels)](
                                std::span<const float> samples, std::size_t channels) { feeder->record(samples, channels); };
            request.error = [](const std::string& text) { print_line("input stream: " + text); };
            return request;
        });
    }
    // The callbacks do not depend on these values, as each carries its own stream rate; a 0 tells
    // the worker that the direction has no stream.
    player->output_rate.store(output.stream ? output.outcome.rate : 0, std::memory_order_relaxed);
    player->input_rate.store(input.stream ? input.outcome.rate : 0, std::memory_order_relaxed);

    const std::string host = system ? system->name() : std::string();
    zandrel_vocrest_json::Array notices;
    // Fetches the names of this direction again and turns the outcome into notices, for a failed
    // direction as well.
    const auto add = [&](std::string_view word, const std::string& wanted, Direction direction, const Opened& opened) {
        const auto names = direction == Direction::output ? output_device_names(settings.audio_host)
                                                          : input_device_names(settings.audio_host);
        for (auto& note : notes_for(word, wanted, names, opened.device_name, opened.outcome, settings))
            notices.push_back(Value(std::move(note)));
    };
    add("Output", settings.audio_device, Direction::output, output);
    add("Input", settings.input_device, Direction::input, input);

    zandrel_vocrest_json::Array hosts;
    for (auto& name : host_names()) hosts.push_back(Value(std::move(name)));
    // The record is replaced as a whole, so a reader never sees the host of one start beside the
    // notices of another.
    player->set_audio_status(Value::object({
        {"host", host},
        {"hosts", Value(std::move(hosts))},
        {"input", name_or_null(input)},
        {"input_rate", rate_or_null(input)},
        {"notices", Value(std::move(notices))},
        {"output", name_or_null(output)},
        {"output_rate", rate_or_null(output)},
    }));

    Streams streams;
    // The streams are moved out only now: the status above tests them for presence and would
    // report null for both if they were already gone.
    streams.output = std::move(output.stream);
    streams.input = std::move(input.stream);
    return streams;
}

}  // namespace zandrel_vocrest_standalone::audio
