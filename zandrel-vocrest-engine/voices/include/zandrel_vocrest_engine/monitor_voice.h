// Note monitoring: the request area the editor writes while a note is dragged, the window the
// worker renders and publishes for it, and the audio-thread player that loops the newest
// window and crossfades to each newer one.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_engine/hazard_cell.h"

namespace zandrel_vocrest_engine {

/// One published monitor window: at most two channels that loop seamlessly.
struct MonitorBuf {
    std::vector<std::vector<float>> channels;
    std::uint64_t publication = 0;   // `publications` after it was raised for this window
    std::uint64_t generation = 0;    // the request's `generation` when it was read
};

/// The monitoring request area (one per instance). The editor writes the request, the worker
/// reads it and publishes windows, the audio thread reads both without locking. The values
/// are relaxed atomics; the counters are raised last (release), so a reader that sees a new
/// count sees the values written before it.
struct MonitorShared {
    double window_ms = 50.0;
    double loop_fade_ms = 8.0;
    std::uint64_t capacity = 32768;
    float voice_fade_ms = 6.0f;
    std::atomic<float> level{1.0f};

    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::uint64_t> note_id{0};
    std::atomic<std::uint64_t> change_count{0};
    std::atomic<std::uint64_t> rendered_change_count{0};
    std::atomic<std::uint64_t> publications{0};
    HazardCell<MonitorBuf> window;
    std::atomic<float> value{0.0f};
    std::atomic<bool> active{false};

    /// A new gesture on `note`: value 0, generation and change count raised, then active.
    void start(std::uint64_t note);
    /// A newer value of the gesture (stored as a 32-bit float); the change count is raised.
    void update(double value);
    /// The gesture ended.
    void end();
    bool is_active() const { return active.load(std::memory_order_acquire); }
    /// Publishes `channels` (at most two kept) as the newest window of `generation`.
    void publish_window(std::vector<std::vector<float>> channels, std::uint64_t generation);
};

/// The player's monitor state on the audio thread: two slots allocated once, the newest
/// window copied into one while the other fades out.
class MonitorVoice {
public:
    struct Slot {
        std::vector<float> left;
        std::vector<float> right;
        std::size_t len = 0;
        std::size_t pos = 0;
        explicit Slot(std::size_t capacity = 0) : left(capacity, 0.0f), right(capacity, 0.0f) {}
    };

    explicit MonitorVoice(std::size_t capacity = 32768);

    /// Once per block, before mixing: takes a newer window, follows the gesture's state.
    /// Never locks, never allocates.
    void sync(MonitorShared& shared, float sample_rate);
    /// Once per sample: (left, right, gain); gain 0 means the frame is not used.
    std::tuple<float, float, float> next_frame();

    float gain() const { return gain_; }
    float target() const { return target_; }
    const Slot& slot(std::size_t index) const { return slots_[index]; }
    std::size_t active_slot() const { return active_slot_; }

private:
    std::array<Slot, 2> slots_;
    std::size_t active_slot_ = 0;
    std::uint64_t seen_publication_ = 0;
    std::uint64_t seen_generation_ = 0;
    std::uint32_t fade_remaining_ = 0;
    std::uint32_t fade_length_ = 1;
    float gain_ = 0.0f;
    float target_ = 0.0f;
    float step_ = 1.0f;
    float level_ = 1.0f;
};

}  // namespace zandrel_vocrest_engine
