// An instance's shared state: the audio-thread side (`AudioShared`) and, beside it, the
// instance's session behind its mutex, the transfer folder, the host tempo log, what the
// instance last exchanged with the song registry and the host's track name. One record per
// plug-in instance, shared by the audio thread, the worker, the command server and the editor
// for the instance's whole life.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/command_channel.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_engine/audio_shared.h"
#include "zandrel_vocrest_engine/debug_mutex.h"
#include "zandrel_vocrest_engine/processor.h"
#include "zandrel_vocrest_engine/trace.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_model/harmony.h"
#include "zandrel_vocrest_model/key.h"

namespace zandrel_vocrest_engine {

using zandrel_vocrest_commands::CmdResult;
using zandrel_vocrest_commands::Session;
using zandrel_vocrest_json::Value;

/// What an instance last exchanged with the song registry.
struct SongSync {
    std::vector<zandrel_vocrest_model::ChordSpan> chords;
    std::vector<zandrel_vocrest_model::KeySpan> keys;
    std::uint64_t generation = 0;
    /// The host restored the document since the last exchange: it joins the song afresh, and
    /// what that exchange publishes or adopts is no edit the host is told of.
    bool restored = false;
};

/// One host tempo change heard while playing: host position and BPM.
using TempoChange = std::pair<std::int64_t, double>;

struct Shared : AudioShared {
    /// A session at `sample_rate`, host rate `sample_rate`, the default transfer folder and
    /// everything else empty or 0.
    explicit Shared(std::uint32_t sample_rate);

    Guarded<Session> session;
    Guarded<std::filesystem::path> transfer_dir;
    Guarded<std::vector<TempoChange>> tempo_log;
    Guarded<SongSync> song_sync;
    Guarded<std::string> host_track_name;

    /// Runs a command on the session under its lock; raises the revision, still under the
    /// lock, when it succeeded and the command table says it changes the document, and then, outside the lock, tells the
    /// edit listener. No exception leaves it (running out of memory is the failure "out of
    /// memory").
    CmdResult<Value> execute(std::string_view name, Value args);
    /// The command channel `execute` runs through; the remote channel adds the commands the
    /// instance answers itself.
    const zandrel_vocrest_commands::instance::Channel& commands() const { return commands_; }

    /// Who hears that the document was changed (by a command, the editor, a finished take or
    /// another instance of the song), so the host learns that the instance's state is no longer
    /// the one it saved: the plug-in binding. Empty: nobody. Replacing it does not wait for a
    /// call in progress (that call may be inside the host, waiting for the thread that replaces
    /// it): the owner joins the threads that may still be calling before the old listener's
    /// objects go away.
    void set_edit_listener(std::function<void()> listener);
    /// Calls the edit listener, on the calling thread, holding no lock of the instance.
    void tell_edited() noexcept;

    /// Replaces the host's name for the instance's track.
    void set_host_track_name(std::string_view name) noexcept;
    /// Logs the host tempo while the host plays, when it moved by more than 0.001 BPM.
    void log_host_tempo();
    /// True when the host reports a tempo that differs by more than 0.01 BPM from the
    /// document's tempo map at the host position.
    bool tempo_differs() noexcept;
    /// Takes every logged tempo change out of the log (the editor's view of it), positions as
    /// 64-bit floats.
    std::vector<std::pair<double, double>> take_tempo_changes();
    /// Teaches the document the logged tempo changes (`tempo.learn`), emptying the log; with
    /// an empty log and a known host tempo, that one tempo from position 0.
    CmdResult<Value> learn_tempo(bool stretch);

private:
    CmdResult<Value> learn_logged_tempo(bool stretch);

    Guarded<std::shared_ptr<const std::function<void()>>> edit_listener_;
    zandrel_vocrest_commands::instance::Channel commands_;
};

/// One plug-in instance's engine as a binding creates it: the shared state and the processor
/// (whose recorder worker half the binding hands to the worker).
struct Instance {
    std::shared_ptr<Shared> shared;
    Processor processor;
};

/// A new instance at `sample_rate` (the bindings pass 48000; the host's rate comes later).
/// None, traced, when it cannot be made (out of memory): the binding refuses the instance.
std::optional<Instance> create_instance(std::uint32_t sample_rate) noexcept;

}  // namespace zandrel_vocrest_engine
