// The editor's host in the standalone application: a thin view of the player state that
// answers the transport, audition, monitoring, meter and audio-device questions directly. Only
// `audio_notices` takes a lock (the audio status), for a moment.
#pragma once

#include "zandrel_vocrest_standalone/player.h"
#include "zandrel_vocrest_ui/host.h"

namespace zandrel_vocrest_standalone {

class StandaloneHost : public zandrel_vocrest_ui::Host {
public:
    explicit StandaloneHost(player::PlayerHandle player) : player_(std::move(player)) {}

    const player::PlayerHandle& player() const { return player_; }

    std::int64_t position() override;
    bool playing() override;
    void play() override;
    /// Also disarms recording: at once for the input, through the worker for the session.
    void stop() override;
    void locate(std::int64_t position) override;
    /// Raises the player's revision, so the worker renders again.
    void content_changed() override;
    bool is_plugin() override { return false; }
    std::vector<zandrel_vocrest_ui::TempoChange> take_tempo_changes() override { return {}; }
    void play_scale(std::span<const double> frequencies_hz) override;
    void play_chord(std::span<const double> frequencies_hz) override;
    void monitor(const zandrel_vocrest_ui::MonitorEvent& event) override;
    bool multiple_projects() override { return true; }
    std::vector<std::string> audio_devices() override;
    std::vector<std::string> audio_output_devices(const std::string& system) override;
    std::vector<std::string> audio_input_devices(const std::string& system) override;
    std::vector<std::string> audio_systems() override;
    std::vector<std::string> audio_notices() override;
    bool detect_in_background() override { return true; }
    std::optional<zandrel_vocrest_ui::OutputLevels> output_levels() override;

private:
    player::PlayerHandle player_;
};

}  // namespace zandrel_vocrest_standalone
