/*
 * Turns the editor's calls into loads and stores on the shared player's atomics, or passes them on
 * to its preview, monitor and peak objects. Transport calls only set flags and the playhead and
 * return at once; the output callback picks them up when it renders its next block. Device and
 * system lists are fetched anew on each call, so nothing is cached here.
 */
#include "zandrel_vocrest_standalone/standalone_host.h"

#include <algorithm>

#include "zandrel_vocrest_standalone/audio.h"

namespace zandrel_vocrest_standalone {

using zandrel_vocrest_ui::MonitorEvent;

std::int64_t StandaloneHost::position() { return player_->position.load(std::memory_order_relaxed); }
bool StandaloneHost::playing() { return player_->playing.load(std::memory_order_relaxed); }
void StandaloneHost::play() { player_->playing.store(true, std::memory_order_relaxed); }

void StandaloneHost::stop() {
    // The editor may stop while it holds the session lock, which is not re-entrant: the input
    // callback stops recording at once, the worker disarms the session at its next pass.
    player_->playing.store(false, std::memory_order_relaxed);
    player_->recording.store(false, std::memory_order_relaxed);
    player_->disarm_requested.store(true, std::memory_order_release);
}

void StandaloneHost::locate(std::int64_t position) {
    // A position before the start becomes 0: -20 is stored as 0, 480 as 480. The output callback
    // notices that the value differs from the one it stored last and restarts its frame count from
    // it.
    player_->position.store(std::max<std::int64_t>(position, 0), std::memory_order_relaxed);
}

void StandaloneHost::content_changed() { player_->raise_revision(); }

void StandaloneHost::play_scale(std::span<const double> frequencies_hz) { player_->preview.request(frequencies_hz); }
void StandaloneHost::play_chord(std::span<const double> frequencies_hz) {
    player_->preview.request_together(frequencies_hz);
}

void StandaloneHost::monitor(const MonitorEvent& event) {
    switch (event.kind) {
        case MonitorEvent::Kind::start: player_->monitor.start(event.note); break;
        case MonitorEvent::Kind::update: player_->monitor.update(event.offset_cents); break;
        case MonitorEvent::Kind::end: player_->monitor.end(); break;
    }
}

std::vector<std::string> StandaloneHost::audio_devices() { return audio::output_device_names(""); }
std::vector<std::string> StandaloneHost::audio_output_devices(const std::string& system) {
    return audio::output_device_names(system);
}
std::vector<std::string> StandaloneHost::audio_input_devices(const std::string& system) {
    return audio::input_device_names(system);
}
std::vector<std::string> StandaloneHost::audio_systems() { return audio::host_names(); }

std::vector<std::string> StandaloneHost::audio_notices() {
    // Works on a copy, so the list is walked after the status lock is released. Before the first
    // audio start the status is null, not an object, and the result is an empty list; entries that
    // are not strings are skipped.
    const auto status = player_->audio_status_copy();
    std::vector<std::string> notices;
    const auto* list = status.is_object() ? status.find("notices") : nullptr;
    if (list == nullptr || !list->is_array()) return notices;
    for (const auto& item : list->as_array())
        if (item.is_string()) notices.push_back(item.as_string());
    return notices;
}

std::optional<zandrel_vocrest_ui::OutputLevels> StandaloneHost::output_levels() {
    // Taking the peaks also resets them, so a second call with no block in between returns 0 for
    // both sides. This host always returns a value.
    const auto [left, right] = player_->peaks.take();
    return zandrel_vocrest_ui::OutputLevels{left, right};
}

}  // namespace zandrel_vocrest_standalone
