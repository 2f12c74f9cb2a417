// The session: one open project with everything needed to run commands on it (document,
// decoded audio, installed tuning settings and their layers, view and transport state, command
// log, undo and redo history, clipboards), and the operations on its settings and history.
//
// The installed settings sit behind a handle: a source that reads them includes
// "zandrel_vocrest_commands/tuning_settings.h"; one that does not compiles none of their records.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/view_state.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_math/file_lock.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_model/tempo.h"

namespace zandrel_vocrest_commands {

namespace tuning_settings {
struct Settings;   // tuning_settings.h
}

using zandrel_vocrest_json::Value;
using zandrel_vocrest_model::Document;
using tuning_settings::Settings;

/// One history step: the document as it was before the command named by `label` ran.
/// Decoded audio is never part of it; note lists and analyses are shared with the live
/// document until one side changes them.
struct UndoEntry {
    std::string label;
    Document document;
    /// A step of the editing mix: undoing or redoing it puts its document's mix back. Every
    /// other step leaves the session's mix where it is.
    bool restores_editing_mix = false;
};

/// A snapshot taken by `Session::begin_undo` for a change that may still fail: kept by
/// `commit_undo`, or put back by `cancel_undo`, which restores the document, the redo
/// history and the modified flag as they were. Used once.
struct PendingUndo {
    std::deque<UndoEntry> redo;   // the redo history the snapshot emptied
    std::size_t limit = 1;        // the undo-level limit when the snapshot was taken
    bool modified = false;        // the modified flag before the snapshot
};

/// One open project and everything commands need around it.
///
/// No lock and no thread. The owner (the editor's host, the engine, the standalone) keeps it
/// behind its own mutex and holds that for each whole command (`execute`) and for every read:
/// nothing of a session may be read while another thread holds the lock, not even the
/// document for drawing. The session may move between threads. Decoded audio is shared with
/// detection and render jobs through immutable reference-counted buffers; the installed
/// settings are shared the same way (`shared_settings`). Taking an undo snapshot copies the
/// document (sharing its note lists), never the audio.
///
/// Which member is what: `document` is the document (saved in the project file and the only
/// member an undo snapshot holds); `undo_stack` and `redo_stack` are the history; everything
/// else belongs to the open project but is neither saved nor undone.
struct Session {
    // ---- the document ----
    Document document;

    // ---- around the document: neither saved nor undone ----
    std::unordered_map<std::uint32_t, zandrel_vocrest_model::SharedAudioBuffer> audio;
    std::optional<std::string> project_path;
    // The project file as this session last read or wrote it: a save to the same path refuses
    // to replace a file that has changed since. None: not known (nothing is compared).
    std::optional<zandrel_vocrest_math::file_lock::FileStamp> project_stamp;
    ViewState view;
    std::vector<Value> settings_layers;            // oldest first
    // A session that only renders and never saves (a command-line `render`): a project opened
    // into it keeps of each analysis only the frame lists a render reads (pitch and level).
    bool renders_only = false;
    std::optional<Value> last_copied;              // what the latest copy command left
    std::optional<std::vector<double>> tempo_clipboard;
    std::vector<std::string> command_log;          // every command that succeeded, in order

    // ---- the history ----
    std::deque<UndoEntry> undo_stack;              // oldest first
    std::deque<UndoEntry> redo_stack;              // oldest first

    TransportState transport;
    double reflect_window_cents = 5.0;
    double default_reference_pitch = 440.0;
    zandrel_vocrest_model::TempoEditConfig tempo_edit;
    std::uint32_t installed_rules = 0;             // 0: none installed since the last replacement
    bool defer_beats_on_import = true;
    bool modified = false;
    std::optional<zandrel_vocrest_model::Algorithm> auto_algorithm;

    /// The most snapshots a history keeps, whatever a project file asks for.
    static constexpr std::uint64_t max_undo_levels = 100;

    /// The sample rate of the document a session starts with before a project or a source
    /// gives it one.
    static constexpr std::uint32_t default_sample_rate = 48000;

    /// An empty document at `default_sample_rate` with the code defaults of every settings
    /// section installed (`installed_rules` 0); `make` and `around` install a rules version's
    /// settings.
    Session();

    /// A session around a new empty document at the sample rate, with the settings of its
    /// rules version installed.
    static Session make(std::uint32_t sample_rate);
    /// A session around a given document (the file commands' way in), settings installed.
    static Session around(Document document);

    // ---- history ----

    /// How many snapshots the history keeps: the document's `undo_levels` held to 1 to 100.
    std::size_t undo_limit() const;
    /// Takes a snapshot labelled `label` before a change: the redo history is emptied, the
    /// oldest snapshots beyond the undo-level limit (the document's `undo_levels` held to 1 to
    /// 100) are dropped, and the session is marked modified. `commit_undo(begin_undo(label))`.
    void push_undo(std::string label);
    /// The first half of `push_undo` for a change that may fail: the snapshot joins the undo
    /// history, the redo history is set aside and the session is marked modified; nothing is
    /// dropped yet. Throws only when memory runs out, and then changes nothing.
    PendingUndo begin_undo(std::string label);
    /// Keeps the snapshot: the redo history set aside is dropped and the oldest snapshots
    /// beyond the limit taken at `begin_undo` go.
    void commit_undo(PendingUndo pending);
    /// Puts back what `begin_undo` changed: the snapshot's document becomes the document again
    /// (whatever the change did to it is dropped), the redo history and the modified flag are
    /// restored. Cannot fail.
    void cancel_undo(PendingUndo pending) noexcept;
    /// Puts the newest snapshot in place and returns its label; "nothing to undo" when empty.
    CmdResult<std::string> undo();
    /// The mirror of `undo` over the redo history; fails with "nothing to redo" when empty.
    CmdResult<std::string> redo();
    /// Labels of the undo history, oldest first.
    std::vector<std::string> undo_names() const;

    // ---- settings ----

    /// The installed settings: the four sections (tuning_settings.h). Valid until the next
    /// install or `settings_mut`.
    const Settings& settings() const { return *settings_; }
    /// The installed settings for a change in place (tuning and tests); a copy of its own
    /// first when a job still shares them. Changing `render.editing_mix` this way breaks its
    /// tie to the document: use `set_editing_mix`.
    Settings& settings_mut();
    /// The installed settings as a shared, never-changed handle, for a job that runs without
    /// the session's lock.
    std::shared_ptr<const Settings> shared_settings() const { return settings_; }

    /// Makes `settings` the installed settings; the render section's editing mix follows the
    /// document's preference.
    void install_settings(Settings settings);
    /// Sets the editing mix of the document's preferences and of the installed render section.
    void set_editing_mix(float mix);
    /// Drops every layer and installs the code defaults of the document's rules version.
    void reset_settings();
    /// Reinstalls when the document's rules version differs from the installed one; a failure
    /// leaves everything as it is.
    void refresh_settings();
    /// `Settings::effective` of the document's rules version and the layers; installs nothing.
    CmdResult<Settings> effective_settings() const;
    /// A copy of the installed sections.
    Settings installed_settings() const;
    /// Adds a layer and installs the result; a refused layer is taken off again.
    CmdResult<void> push_settings_layer(Value layer);
    /// Becomes `next`, keeping this session's settings layers (installed for the new document).
    void replace_keeping_settings(Session next);

    // ---- audio ----

    /// The decoded audio of a source, shared; none when not loaded.
    zandrel_vocrest_model::SharedAudioBuffer audio_of(std::uint32_t source) const;
    /// The largest channel count of the decoded audio, at least 1.
    std::size_t channel_count() const;

private:
    void restore(UndoEntry entry);

    // Never null. Shared with jobs (`shared_settings`) and with copies of the session; changed
    // only by replacing it, or in place by `settings_mut` once it is this session's alone.
    std::shared_ptr<Settings> settings_;
};

}  // namespace zandrel_vocrest_commands
