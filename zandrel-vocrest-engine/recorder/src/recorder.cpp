/*
 * Carries input from the audio thread into takes and back to the worker. For every segment process
 * decides whether a take starts, goes on or ends; TakeBuffer::append then draws blocks from the
 * ring and copies the samples. end_take pushes the buffer to the worker, and a buffer that could
 * not be pushed or holds nothing stays in current_take_ for the next start. The worker has to call
 * stock before the first segment and regularly after it, or takes find no buffer or run out of
 * blocks.
 */
#include "zandrel_vocrest_engine/recorder.h"

#include <algorithm>
#include <cstring>

namespace zandrel_vocrest_engine::transfer {

namespace spsc = zandrel_vocrest_math::spsc;

TakeBuffer::TakeBuffer(std::size_t channel_count) : channels(std::max<std::size_t>(channel_count, 1)) {
    // With this room reserved, push_back in append does not reallocate on the audio thread.
    for (auto& blocks : channels) blocks.reserve(max_blocks);
}

std::uint64_t TakeBuffer::capacity() const {
    if (channels.empty()) return 0;
    std::size_t fewest = channels[0].size();
    for (const auto& blocks : channels) fewest = std::min(fewest, blocks.size());
    return static_cast<std::uint64_t>(fewest) * block_samples;
}

bool TakeBuffer::append(std::span<const std::span<const float>> inputs, spsc::Consumer<Block>& blocks) {
    if (inputs.empty() || channels.empty()) return true;
    const std::uint64_t n = inputs[0].size();
    const std::uint64_t end = len + n;
    // Blocks for the whole segment are secured before a sample is copied. With len 60000 and 10000
    // new samples, end is 70000, so one block of 65536 is too few and each channel gets a second.
    while (capacity() < end) {
        for (auto& list : channels) {
            // Channels can differ in block count after an append that failed halfway; those with
            // enough are passed over.
            if (static_cast<std::uint64_t>(list.size()) * block_samples >= end) continue;
            // The limit is checked before a block is taken, so a full take never frees one
            // on the audio thread: the block stays in the ring for the next take.
            if (list.size() >= max_blocks) {
                overflowed = true;
                return false;
            }
            auto block = blocks.pop();
            if (!block || !*block) {
                overflowed = true;
                // len is unchanged here, so the take keeps its earlier samples and the whole new
                // segment is dropped.
                return false;
            }
            list.push_back(std::move(*block));
        }
    }
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const std::span<const float> input = inputs[std::min(i, inputs.size() - 1)];
        std::uint64_t position = len;
        std::size_t done = 0;
        while (done < n) {
            const std::size_t block = static_cast<std::size_t>(position / block_samples);
            // Position 70000 falls in block 1 at offset 4464.
            const std::size_t offset = static_cast<std::size_t>(position % block_samples);
            const std::size_t count = std::min<std::size_t>(block_samples - offset, n - done);
            // An input shorter than the first is filled up with zeros, which also covers old
            // samples in a reused buffer.
            const std::size_t available = done < input.size() ? std::min(count, input.size() - done) : 0;
            float* target = channels[i][block].get() + offset;
            if (available > 0) std::memcpy(target, input.data() + done, available * sizeof(float));
            if (available < count) std::memset(target + available, 0, (count - available) * sizeof(float));
            done += count;
            position += count;
        }
    }
    len = end;
    return true;
}

std::vector<float> TakeBuffer::channel_vec(std::size_t channel) const {
    // An index out of range throws std::out_of_range.
    const auto& blocks = channels.at(channel);
    std::vector<float> samples;
    samples.reserve(len);
    std::uint64_t left = len;
    for (const Block& block : blocks) {
        // A take can hold more blocks than len needs, for example after a lost take's buffer was
        // reused.
        if (left == 0) break;
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, block_samples));
        samples.insert(samples.end(), block.get(), block.get() + count);
        left -= count;
    }
    return samples;
}

Recorder::Recorder(spsc::Producer<TakePtr> finished, spsc::Consumer<TakePtr> fresh, spsc::Consumer<Block> blocks,
                   std::shared_ptr<RecorderCounters> counters)
    : finished_(std::move(finished)), fresh_(std::move(fresh)), blocks_(std::move(blocks)), counters_(std::move(counters)) {}

bool Recorder::start_take(std::int64_t position) {
    if (!current_take_) {
        auto fresh = fresh_.pop();
        // Without a spare buffer this segment goes unrecorded; process tries again at the next one
        // with samples.
        if (!fresh || !*fresh) return false;
        current_take_ = std::move(*fresh);
    }
    current_take_->start = position;
    // Only the length is reset: the blocks stay in the buffer and are overwritten as the new take
    // grows.
    current_take_->len = 0;
    current_take_->overflowed = false;
    recording_ = true;
    return true;
}

void Recorder::append(std::span<const std::span<const float>> inputs) {
    // After an overflow the next armed, playing segment with samples starts a new take.
    if (!current_take_->append(inputs, blocks_)) end_take();
}

void Recorder::process(std::span<const std::span<const float>> inputs, std::int64_t position, bool armed, bool playing) {
    const std::size_t n = inputs.empty() ? 0 : inputs[0].size();
    if (recording_) {
        if (armed && playing) {
            // The old take ends before the new samples are added: with 128 expected and 1000
            // given, it closes at 128 and another starts at 1000.
            if (position != next_position_) end_take();
            if (n >= 1) {
                if (recording_) append(inputs);
                else if (start_take(position)) append(inputs);
            }
        } else {
            end_take();
        }
    } else if (armed && playing && n > 0) {
        if (start_take(position)) append(inputs);
    }
    // Kept up to date even when nothing is recorded.
    next_position_ = position + static_cast<std::int64_t>(n);
}

void Recorder::end_take() {
    recording_ = false;
    if (!current_take_ || current_take_->len == 0) return;
    if (!finished_.push(current_take_)) {
        // The worker has not taken the earlier takes: this one stays for reuse and its
        // samples are lost; the worker reports the count.
        if (counters_) counters_->lost_takes.fetch_add(1, std::memory_order_relaxed);
    }
}

RecorderWorker::RecorderWorker(spsc::Consumer<TakePtr> finished, spsc::Producer<TakePtr> fresh, spsc::Producer<Block> blocks,
                               std::shared_ptr<RecorderCounters> counters)
    : finished_(std::move(finished)), fresh_(std::move(fresh)), blocks_(std::move(blocks)), counters_(std::move(counters)) {}

void RecorderWorker::stock(std::size_t channels, std::size_t spare) {
    while (fresh_.size() < spare && !fresh_.full()) {
        auto take = std::make_unique<TakeBuffer>(channels);
        // A refused buffer is freed here, on the worker's thread.
        if (!fresh_.push(take)) break;
    }
    while (!blocks_.full()) {
        // The trailing parentheses zero the samples.
        Block block(new float[block_samples]());
        if (!blocks_.push(block)) break;
    }
}

TakePtr RecorderWorker::take_finished() {
    auto take = finished_.pop();
    return take ? std::move(*take) : nullptr;
}

std::uint64_t RecorderWorker::take_lost_count() {
    // Reading and clearing in one step keeps a loss counted meanwhile for the next call.
    return counters_ ? counters_->lost_takes.exchange(0, std::memory_order_relaxed) : 0;
}

std::pair<Recorder, RecorderWorker> recorder(std::size_t take_slots, std::size_t block_slots) {
    // Each ring's producer goes to the half that fills it: finished takes come from the recorder,
    // fresh buffers and blocks from the worker.
    auto [finished_in, finished_out] = spsc::ring<TakePtr>(take_slots);
    auto [fresh_in, fresh_out] = spsc::ring<TakePtr>(take_slots);
    auto [blocks_in, blocks_out] = spsc::ring<Block>(block_slots);
    auto counters = std::make_shared<RecorderCounters>();
    return {Recorder(std::move(finished_in), std::move(fresh_out), std::move(blocks_out), counters),
            RecorderWorker(std::move(finished_out), std::move(fresh_in), std::move(blocks_in), counters)};
}

}  // namespace zandrel_vocrest_engine::transfer
