/*
 * Records each call and then answers from the public fields a test has set. Every override goes
 * through record first, which also notes the state of the session mutex, so the list of calls
 * shows both order and locking. Most answers stay as set, while tempo changes and output levels
 * are used up by the call that returns them.
 */
#include "zandrel_vocrest_ui/fake_host.h"

namespace zandrel_vocrest_ui {
namespace {

// Joins the values with commas, six decimals each: 440 and 550.5 become "440.000000,550.500000".
// An empty span gives an empty string.
std::string list_text(std::span<const double> values) {
    std::string out;
    for (double v : values) {
        if (!out.empty()) out += ",";
        out += std::to_string(v);
    }
    return out;
}

}  // namespace

void FakeHost::record(std::string operation, std::string args) {
    bool held = false;
    if (mutex_ != nullptr) {
        // POSIX: a try-lock of a normal mutex fails while any thread, this one included, holds it.
        if (mutex_->try_lock())
            mutex_->unlock();
        else
            held = true;
    }
    calls_.push_back({std::move(operation), std::move(args), held});
}

std::vector<HostCall> FakeHost::calls_named(std::string_view operation) const {
    std::vector<HostCall> out;
    for (const HostCall& call : calls_)
        if (call.operation == operation) out.push_back(call);
    return out;
}

std::vector<HostCall> FakeHost::lock_violations() const {
    std::vector<HostCall> out;
    // Other operations may come while the frame holds the lock, so a held lock counts only for
    // these three.
    for (const HostCall& call : calls_)
        if (call.lock_held && (call.operation == "set_transfer" || call.operation == "content_changed" ||
                               call.operation == "redraw")) out.push_back(call);
    return out;
}

std::int64_t FakeHost::position() {
    record("position");
    return position_value;
}
bool FakeHost::playing() {
    record("playing");
    return playing_value;
}
void FakeHost::play() { record("play"); }
void FakeHost::stop() { record("stop"); }
void FakeHost::locate(std::int64_t position) { record("locate", std::to_string(position)); }
void FakeHost::content_changed() { record("content_changed"); }
void FakeHost::redraw() { record("redraw"); }
bool FakeHost::is_plugin() {
    record("is_plugin");
    return plugin;
}
bool FakeHost::is_ara() {
    record("is_ara");
    return ara;
}
// Stays false even after set_transfer(true), which is recorded but not remembered as a state.
bool FakeHost::transfer_armed(const Session&) {
    record("transfer_armed");
    return false;
}
void FakeHost::set_transfer(bool armed) { record("set_transfer", armed ? "true" : "false"); }
std::optional<double> FakeHost::host_tempo() {
    record("host_tempo");
    return tempo;
}
std::vector<TempoChange> FakeHost::take_tempo_changes() {
    record("take_tempo_changes");
    // The exchange empties the field, so each change is handed out once and a second call returns
    // nothing until the test sets more.
    return std::exchange(tempo_changes, {});
}
void FakeHost::play_scale(std::span<const double> f) { record("play_scale", list_text(f)); }
void FakeHost::play_chord(std::span<const double> f) { record("play_chord", list_text(f)); }
void FakeHost::monitor(const MonitorEvent& event) {
    // The kind is written as its number, start 0, update 1 and end 2, so an update by 12.5 cents
    // reads "1 0 12.500000".
    record("monitor", std::to_string(static_cast<int>(event.kind)) + " " + std::to_string(event.note) + " " +
                          std::to_string(event.offset_cents));
}
bool FakeHost::multiple_projects() {
    record("multiple_projects");
    return several_projects;
}
bool FakeHost::detect_in_background() {
    record("detect_in_background");
    return background_detection;
}
std::optional<OutputLevels> FakeHost::output_levels() {
    record("output_levels");
    // Levels cover the time since the last call, so they are cleared when read and the next call
    // gives none.
    return std::exchange(levels, std::nullopt);
}

std::vector<std::string> FakeHost::plugin_instances() {
    record("plugin_instances");
    return instances;
}
std::vector<std::string> FakeHost::audio_output_devices(const std::string& system) {
    record("audio_output_devices", system);
    return outputs;
}
std::vector<std::string> FakeHost::audio_input_devices(const std::string& system) {
    record("audio_input_devices", system);
    return inputs;
}
std::vector<std::string> FakeHost::audio_systems() {
    record("audio_systems");
    return systems;
}
std::vector<std::string> FakeHost::audio_notices() {
    record("audio_notices");
    return notices;
}

}  // namespace zandrel_vocrest_ui
