// The editor's host for a plug-in instance: it answers from the instance's engine state and
// owns no thread and no buffer. Every operation runs on the editor's thread, is short and never
// waits for the audio thread (position, playing, tempo and meters are atomic reads). The host
// owns the transport, so play, stop and locate do nothing.
#pragma once

#include <memory>

#include "zandrel_vocrest_engine/shared.h"
#include "zandrel_vocrest_ui/host.h"

namespace zandrel_vocrest_plugin_gui {

class PluginHost final : public zandrel_vocrest_ui::Host {
public:
    explicit PluginHost(std::shared_ptr<zandrel_vocrest_engine::Shared> shared);

    /// The mutex the editor locks for drawing and for running its queued commands: the
    /// instance's session mutex.
    zandrel_vocrest_engine::DebugMutex& session();
    zandrel_vocrest_commands::Session& unguarded_session();
    const std::shared_ptr<zandrel_vocrest_engine::Shared>& shared() const { return shared_; }

    std::int64_t position() override;
    bool playing() override;
    void play() override {}
    void stop() override {}
    void locate(std::int64_t) override {}
    /// Raises the document revision, so the worker renders again.
    void changed() override;
    bool is_plugin() override { return true; }
    /// The transfer-armed flag of `session`, the instance's own, which the editor holds locked.
    bool transfer_armed(const zandrel_vocrest_ui::Session& session) override;
    /// Locks the instance's session and sets its transfer-armed flag.
    void set_transfer(bool armed) override;
    /// The host's tempo once the audio thread has seen one above 0.
    std::optional<double> host_tempo() override;
    std::vector<zandrel_vocrest_ui::TempoChange> take_tempo_changes() override;
    /// One tone after another (at most the first 64 frequencies).
    void play_scale(std::span<const double> frequencies_hz) override;
    /// All tones at once (at most the first 64).
    void play_chord(std::span<const double> frequencies_hz) override;
    void monitor(const zandrel_vocrest_ui::MonitorEvent& event) override;
    bool detect_in_background() override { return true; }
    /// The peaks since the last call, each reset to 0.
    std::optional<zandrel_vocrest_ui::OutputLevels> output_levels() override;

private:
    std::shared_ptr<zandrel_vocrest_engine::Shared> shared_;
};

}  // namespace zandrel_vocrest_plugin_gui
