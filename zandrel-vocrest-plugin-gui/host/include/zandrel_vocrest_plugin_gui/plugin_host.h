// The editor's host for a plug-in instance: it answers from the instance's engine state and
// owns no thread and no buffer. Every operation runs on the editor's thread, is short and never
// waits for the audio thread (position, playing, tempo and meters are atomic reads). The host
// owns the transport, so play, stop and locate do nothing. A window opened for an instance bound
// to a shared document (an ARA document) edits that document instead of the instance's own
// session; the instance hands it in as an `EditedDocument`. The host is the one place outside
// the instance that reaches the instance's engine state: it opens on the instance's editor link.
#pragma once

#include <memory>

#include "zandrel_vocrest_plugin/bound_document.h"
#include "zandrel_vocrest_plugin/instance.h"
#include "zandrel_vocrest_ui/host.h"

namespace zandrel_vocrest_engine {
struct Shared;
}

namespace zandrel_vocrest_plugin_gui {

/// A document the editor edits in place of its instance's session: the plug-in instance fills
/// it in from the document it is bound to.
using EditedDocument = zandrel_vocrest_plugin::EditedDocument;

class PluginHost final : public zandrel_vocrest_ui::Host {
public:
    /// The editor of the instance behind `link`; `document`, when given, is the bound document
    /// the editor works on.
    explicit PluginHost(const zandrel_vocrest_plugin::EditorLink& link, std::shared_ptr<EditedDocument> document = nullptr);
    /// The same over an engine state of its own (the editor host's tests).
    explicit PluginHost(std::shared_ptr<zandrel_vocrest_engine::Shared> shared,
                        std::shared_ptr<EditedDocument> document = nullptr);

    /// The mutex the editor locks for drawing and for running its queued commands: the bound
    /// document's when there is one, else the instance's session mutex.
    zandrel_vocrest_engine::DebugMutex& session();
    zandrel_vocrest_commands::Session& unguarded_session();
    const std::shared_ptr<zandrel_vocrest_engine::Shared>& shared() const { return shared_; }

    std::int64_t position() override;
    bool playing() override;
    void play() override {}
    void stop() override {}
    void locate(std::int64_t) override {}
    /// Raises the instance revision, so the worker renders again; a bound document is also
    /// reported edited; the instance's host is told that its state changed. A redraw alone
    /// (`Host::redraw`) does none of these: the window draws again after its own commands.
    void content_changed() override;
    bool is_plugin() override { return true; }
    /// The transfer-armed flag of the instance's session: `session` itself when the editor works
    /// on the instance (it holds it locked), else read under the instance's own lock.
    bool transfer_armed(const zandrel_vocrest_ui::Session& session) override;
    /// Locks the instance's session and sets its transfer-armed flag (never the bound document's).
    void set_transfer(bool armed) override;
    /// The host's tempo once the audio thread has seen one above 0.
    std::optional<double> host_tempo() override;
    std::vector<zandrel_vocrest_ui::TempoChange> take_tempo_changes() override;
    /// One tone after another (at most the first 64 frequencies).
    void play_scale(std::span<const double> frequencies_hz) override;
    /// All tones at once (at most the first 64).
    void play_chord(std::span<const double> frequencies_hz) override;
    void monitor(const zandrel_vocrest_ui::MonitorEvent& event) override;
    bool is_ara() override { return document_ != nullptr; }
    bool detect_in_background() override { return true; }
    /// The peaks since the last call, each reset to 0.
    std::optional<zandrel_vocrest_ui::OutputLevels> output_levels() override;

private:
    std::shared_ptr<zandrel_vocrest_engine::Shared> shared_;
    std::shared_ptr<EditedDocument> document_;
};

}  // namespace zandrel_vocrest_plugin_gui
