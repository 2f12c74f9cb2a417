/*
 * Plays a looping window of audio for the gesture currently requested through atomics and a
 * published buffer. The requesting side starts a generation, publishes windows stamped with it and
 * ends it. The voice picks these up in sync, once per block, and next_frame then produces the
 * samples. Two slots let a new window fade in over the previous one, while a separate gain fades
 * the whole voice in and out.
 */
#include "zandrel_vocrest_engine/monitor_voice.h"

#include <algorithm>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_engine {

namespace numeric = zandrel_vocrest_math::numeric;

void MonitorShared::start(std::uint64_t note) {
    note_id.store(note, std::memory_order_relaxed);
    value.store(0.0f, std::memory_order_relaxed);
    // The new generation is stored before `active`, so a voice that sees this call's `active` also
    // sees its generation and drops the old windows.
    generation.fetch_add(1, std::memory_order_release);
    change_count.fetch_add(1, std::memory_order_release);
    active.store(true, std::memory_order_release);
}

void MonitorShared::update(double new_value) {
    value.store(static_cast<float>(new_value), std::memory_order_relaxed);
    change_count.fetch_add(1, std::memory_order_release);
}

void MonitorShared::end() { active.store(false, std::memory_order_release); }

void MonitorShared::publish_window(std::vector<std::vector<float>> channels, std::uint64_t for_generation) {
    if (channels.size() > 2) channels.resize(2);
    MonitorBuf buf;
    buf.channels = std::move(channels);
    // A fresh number per call lets sync notice a second window published for the same generation.
    buf.publication = publications.fetch_add(1, std::memory_order_acq_rel) + 1;
    buf.generation = for_generation;
    window.publish(std::move(buf));
}

MonitorVoice::MonitorVoice(std::size_t capacity) : slots_{Slot(capacity), Slot(capacity)} {}

void MonitorVoice::sync(MonitorShared& shared, float sample_rate) {
    const std::uint32_t fade =
        std::max<std::uint32_t>(numeric::saturating_cast<std::uint32_t>(shared.voice_fade_ms * 0.001f * sample_rate), 1);
    // The gain moves by this much per frame: 6 ms at 48000 Hz gives 288 frames and steps of 1/288.
    step_ = 1.0f / static_cast<float>(fade);
    level_ = shared.level.load(std::memory_order_relaxed);

    const std::uint64_t generation = shared.generation.load(std::memory_order_acquire);
    if (generation != seen_generation_) {
        seen_generation_ = generation;
        for (Slot& slot : slots_) slot.len = slot.pos = 0;
    }
    if (!shared.active.load(std::memory_order_acquire)) {
        // The slots keep their audio here, so an ended gesture fades out instead of cutting off.
        target_ = 0.0f;
        return;
    }

    const auto window = shared.window.read();
    if (window->publication == seen_publication_ || window->generation != generation) {
        target_ = slots_[active_slot_].len > 0 ? 1.0f : 0.0f;
        return;
    }
    seen_publication_ = window->publication;
    const Slot& previous = slots_[active_slot_];
    const std::size_t previous_len = previous.len;
    const std::size_t previous_pos = previous.pos;
    active_slot_ ^= 1;
    Slot& slot = slots_[active_slot_];
    const auto& channels = window->channels;
    const std::size_t length = channels.empty() ? 0 : channels[0].size();
    slot.len = std::min(length, slot.left.size());
    // The new window carries on at the old loop position, wrapped to its own length: position 700
    // in a window of 500 becomes 200.
    slot.pos = slot.len > 0 && previous_len > 0 ? previous_pos % slot.len : 0;
    if (slot.len > 0) {
        const auto& left = channels[0];
        // With one channel the index is 0, so both sides play the same samples.
        const auto& right = channels[std::min<std::size_t>(1, channels.size() - 1)];
        std::copy_n(left.begin(), slot.len, slot.left.begin());
        std::copy_n(right.begin(), std::min(slot.len, right.size()), slot.right.begin());
    }
    fade_length_ = fade;
    // With no previous audio there is nothing to fade from, and the gain ramp alone brings the
    // voice in.
    fade_remaining_ = previous_len > 0 ? fade : 0;
    target_ = slot.len > 0 ? 1.0f : 0.0f;
}

std::tuple<float, float, float> MonitorVoice::next_frame() {
    if (gain_ == 0.0f && target_ == 0.0f) return {0.0f, 0.0f, 0.0f};
    if (gain_ < target_) gain_ = std::min(gain_ + step_, target_);
    else if (gain_ > target_) gain_ = std::max(gain_ - step_, target_);

    // `x` is the share of the previous slot: 1 on the first frame of a crossfade, falling to 0.
    const float x = fade_remaining_ > 0 ? static_cast<float>(fade_remaining_) / static_cast<float>(fade_length_) : 0.0f;
    Slot& c = slots_[active_slot_];
    Slot& o = slots_[active_slot_ ^ 1];
    const float c_left = c.len > 0 ? c.left[c.pos] : 0.0f;
    const float c_right = c.len > 0 ? c.right[c.pos] : 0.0f;
    const float o_left = o.len > 0 ? o.left[o.pos] : 0.0f;
    const float o_right = o.len > 0 ? o.right[o.pos] : 0.0f;
    const float left = (c_left * (1.0f - x) + o_left * x) * level_;
    const float right = (c_right * (1.0f - x) + o_right * x) * level_;
    if (c.len > 0) c.pos = (c.pos + 1) % c.len;
    if (fade_remaining_ > 0) {
        if (o.len > 0) o.pos = (o.pos + 1) % o.len;
        --fade_remaining_;
    }
    return {left, right, gain_};
}

}  // namespace zandrel_vocrest_engine
