// The editor's only view of whoever hosts it: transport, change notification, transfer
// recording, host tempo, auditioning, ARA state, plug-in instances, audio devices and output
// levels. The standalone and the plug-in front ends implement it; the editor receives one per
// frame and never keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_commands/session.h"

namespace zandrel_vocrest_ui {

using zandrel_vocrest_commands::Session;

/// Audition of a note while it is dragged: start with a note id, updates of its pitch offset
/// in cents, end.
struct MonitorEvent {
    enum class Kind : std::uint8_t { start, update, end };
    Kind kind = Kind::end;
    std::uint64_t note = 0;
    double offset_cents = 0.0;

    static MonitorEvent start(std::uint64_t note) { return {Kind::start, note, 0.0}; }
    static MonitorEvent update(double offset_cents) { return {Kind::update, 0, offset_cents}; }
    static MonitorEvent end() { return {Kind::end, 0, 0.0}; }
    friend bool operator==(const MonitorEvent&, const MonitorEvent&) = default;
};

/// One host tempo change: a document sample position and a tempo in BPM.
struct TempoChange {
    double position = 0.0;
    double bpm = 0.0;
};

/// The output peaks since the last call, linear amplitudes.
struct OutputLevels {
    float left = 0.0f;
    float right = 0.0f;
};

/// All operations run on the editor's thread. Every operation but `set_transfer`,
/// `content_changed` and `redraw` may be called while the frame holds the session mutex, which is
/// not re-entrant: none of them may wait for it. `set_transfer` may lock it (the frame calls it
/// with no lock held); `content_changed` and `redraw` are called with no lock held. The operations with bodies here are the defaults of a front end
/// that has nothing to offer.
class Host {
public:
    virtual ~Host() = default;

    virtual std::int64_t position() = 0;                      // the playhead, document samples
    virtual bool playing() = 0;
    virtual void play() = 0;
    virtual void stop() = 0;                                  // also disarms transfer recording
    virtual void locate(std::int64_t position) = 0;
    /// The document's content changed this frame (an edit, an undo, a document replaced, notes
    /// detected): render it again and tell whoever keeps it that it changed.
    virtual void content_changed() = 0;
    /// Only what the window shows changed this frame (the history, the file, the clipboard, the
    /// options): draw again, render nothing, tell no one. Default nothing.
    virtual void redraw();
    virtual bool is_plugin() = 0;
    virtual bool transfer_armed(const Session& session);      // default false
    virtual void set_transfer(bool armed);                    // default nothing
    virtual std::optional<double> host_tempo();               // default none
    virtual std::vector<TempoChange> take_tempo_changes() = 0;   // each change handed out once
    virtual void play_scale(std::span<const double> frequencies_hz) = 0;
    virtual void play_chord(std::span<const double> frequencies_hz) = 0;
    virtual void monitor(const MonitorEvent& event) = 0;
    virtual bool is_ara();                                    // default false
    virtual std::vector<std::string> plugin_instances();      // default empty
    virtual bool multiple_projects();                         // default false
    virtual std::vector<std::string> audio_devices();         // default empty
    virtual std::vector<std::string> audio_output_devices(const std::string& system);   // default empty
    virtual std::vector<std::string> audio_input_devices(const std::string& system);    // default empty
    virtual std::vector<std::string> audio_systems();         // default empty
    virtual std::vector<std::string> audio_notices();         // default empty
    virtual bool detect_in_background() = 0;
    virtual std::optional<OutputLevels> output_levels() = 0;
};

}  // namespace zandrel_vocrest_ui
