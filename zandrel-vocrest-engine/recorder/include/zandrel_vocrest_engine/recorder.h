// The transfer recorder: the audio thread's half records input into take buffers, the
// worker's half stocks it with empty take buffers and zeroed sample blocks and takes finished
// takes back. Three single-producer single-consumer rings join the halves; the audio thread
// never allocates and never blocks.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zandrel_vocrest_math/spsc_ring.h"

namespace zandrel_vocrest_engine::transfer {

/// Samples per block.
inline constexpr std::size_t block_samples = 65536;
/// The most blocks per channel of one take (2 h 2 min 52.8 s at 48000 Hz).
inline constexpr std::size_t max_blocks = 5400;
/// The most input channels recorded.
inline constexpr std::size_t max_channels = 16;

/// One zeroed block of `block_samples` samples.
using Block = std::unique_ptr<float[]>;

/// One take: per channel a list of blocks with room for `max_blocks` reserved up front.
struct TakeBuffer {
    std::vector<std::vector<Block>> channels;
    std::int64_t start = 0;     // host position of the first sample, host samples
    std::uint64_t len = 0;      // samples recorded per channel
    bool overflowed = false;    // stopped for want of a block or at the block limit

    /// `channel_count` empty channels (at least one).
    explicit TakeBuffer(std::size_t channel_count = 1);

    /// The smallest block count over the channels times `block_samples` (0 without channels).
    std::uint64_t capacity() const;
    /// Appends one block of input (take channel i from input min(i, inputs - 1)), taking blocks
    /// from `blocks` as needed. False, with `overflowed` set, when no block is available or a
    /// channel holds `max_blocks` already. Never allocates.
    bool append(std::span<const std::span<const float>> inputs, zandrel_vocrest_math::spsc::Consumer<Block>& blocks);
    /// The first `len` samples of a channel as one list.
    std::vector<float> channel_vec(std::size_t channel) const;
};

using TakePtr = std::unique_ptr<TakeBuffer>;

/// What both halves count: takes that could not be handed over.
struct RecorderCounters {
    std::atomic<std::uint64_t> lost_takes{0};   // finished-take ring full: the take's samples are lost
};

/// The audio thread's half.
class Recorder {
public:
    Recorder() = default;
    Recorder(zandrel_vocrest_math::spsc::Producer<TakePtr> finished, zandrel_vocrest_math::spsc::Consumer<TakePtr> fresh,
             zandrel_vocrest_math::spsc::Consumer<Block> blocks, std::shared_ptr<RecorderCounters> counters);

    /// Records one block segment of 1 to 16 equal-length channels at host `position`.
    void process(std::span<const std::span<const float>> inputs, std::int64_t position, bool armed, bool playing);
    /// Ends the take in progress (hands it to the worker when it has samples).
    void end_take();

    bool recording() const { return recording_; }
    std::int64_t next_position() const { return next_position_; }
    const TakeBuffer* current_take() const { return current_take_.get(); }

private:
    bool start_take(std::int64_t position);
    void append(std::span<const std::span<const float>> inputs);

    zandrel_vocrest_math::spsc::Producer<TakePtr> finished_;
    zandrel_vocrest_math::spsc::Consumer<TakePtr> fresh_;
    zandrel_vocrest_math::spsc::Consumer<Block> blocks_;
    std::shared_ptr<RecorderCounters> counters_;
    TakePtr current_take_;
    std::int64_t next_position_ = 0;
    bool recording_ = false;
};

/// The worker's half.
class RecorderWorker {
public:
    RecorderWorker() = default;
    RecorderWorker(zandrel_vocrest_math::spsc::Consumer<TakePtr> finished, zandrel_vocrest_math::spsc::Producer<TakePtr> fresh,
                   zandrel_vocrest_math::spsc::Producer<Block> blocks, std::shared_ptr<RecorderCounters> counters);

    /// Keeps `spare` empty take buffers of `channels` channels and a full ring of zeroed blocks
    /// ready for the audio thread.
    void stock(std::size_t channels, std::size_t spare);
    /// The oldest finished take, or none.
    TakePtr take_finished();
    /// Takes lost since the last call (the finished-take ring was full), counted back to 0.
    std::uint64_t take_lost_count();

    std::size_t fresh_count() const { return fresh_.size(); }
    std::size_t block_count() const { return blocks_.size(); }

private:
    zandrel_vocrest_math::spsc::Consumer<TakePtr> finished_;
    zandrel_vocrest_math::spsc::Producer<TakePtr> fresh_;
    zandrel_vocrest_math::spsc::Producer<Block> blocks_;
    std::shared_ptr<RecorderCounters> counters_;
};

/// A connected pair: take rings of `take_slots` and a block ring of `block_slots` places.
std::pair<Recorder, RecorderWorker> recorder(std::size_t take_slots, std::size_t block_slots);

}  // namespace zandrel_vocrest_engine::transfer
