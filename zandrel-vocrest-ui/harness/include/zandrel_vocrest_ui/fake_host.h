// A host for tests: answers what it is told, records every call in order, and notes whether
// the session mutex was held at each call by trying to take it (a call that may lock the
// session, or `changed`, made while the frame holds the lock is a fault the tests look for).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_ui/host.h"

namespace zandrel_vocrest_ui {

struct HostCall {
    std::string operation;
    std::string args;        // the arguments as text, "" when none
    bool lock_held = false;  // the session mutex was held when the call came
};

class FakeHost : public Host {
public:
    /// `session_mutex` is the mutex the frame locks (may be null: lock states are not probed).
    explicit FakeHost(std::mutex* session_mutex = nullptr) : mutex_(session_mutex) {}

    // Answers.
    std::int64_t position_value = 0;
    bool playing_value = false;
    bool plugin = false;
    bool ara = false;
    bool several_projects = false;
    bool background_detection = false;
    std::optional<double> tempo;
    std::vector<TempoChange> tempo_changes;
    std::optional<OutputLevels> levels;
    std::vector<std::string> instances;
    std::vector<std::string> systems;
    std::vector<std::string> notices;
    /// Output and input devices, the same for every audio system.
    std::vector<std::string> outputs;
    std::vector<std::string> inputs;

    const std::vector<HostCall>& calls() const { return calls_; }
    std::vector<HostCall> calls_named(std::string_view operation) const;
    /// Calls of `set_transfer`, `content_changed` or `redraw` made while the session mutex was held.
    std::vector<HostCall> lock_violations() const;
    void clear() { calls_.clear(); }

    std::int64_t position() override;
    bool playing() override;
    void play() override;
    void stop() override;
    void locate(std::int64_t position) override;
    void content_changed() override;
    void redraw() override;
    bool is_plugin() override;
    bool is_ara() override;
    bool transfer_armed(const Session& session) override;
    void set_transfer(bool armed) override;
    std::optional<double> host_tempo() override;
    std::vector<TempoChange> take_tempo_changes() override;
    void play_scale(std::span<const double> frequencies_hz) override;
    void play_chord(std::span<const double> frequencies_hz) override;
    void monitor(const MonitorEvent& event) override;
    std::vector<std::string> plugin_instances() override;
    bool multiple_projects() override;
    std::vector<std::string> audio_output_devices(const std::string& system) override;
    std::vector<std::string> audio_input_devices(const std::string& system) override;
    std::vector<std::string> audio_systems() override;
    std::vector<std::string> audio_notices() override;
    bool detect_in_background() override;
    std::optional<OutputLevels> output_levels() override;

private:
    void record(std::string operation, std::string args = {});

    std::mutex* mutex_;
    std::vector<HostCall> calls_;
};

}  // namespace zandrel_vocrest_ui
