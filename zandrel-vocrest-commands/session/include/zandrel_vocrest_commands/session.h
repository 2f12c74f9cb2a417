// The session: one open project with everything needed to run commands on it (document,
// decoded audio, installed tuning settings and their layers, view and transport state, command
// log, undo and redo history, clipboards), and the operations on its settings and history.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_commands/view_state.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_model/span.h"
#include "zandrel_vocrest_model/tempo.h"

namespace zandrel_vocrest_commands {

using zandrel_vocrest_json::Value;
using zandrel_vocrest_model::Document;
using tuning_settings::Settings;

/// One history step: the document as it was before the command named by `label` ran.
/// Decoded audio is never part of it; note lists and analyses are shared with the live
/// document until one side changes them.
struct UndoEntry {
    std::string label;
    Document document;
};

/// One open project and everything commands need around it.
///
/// No lock and no thread: the owner keeps it behind its own mutex and holds that for each
/// whole command (`execute`). The session may move between threads. Decoded audio is shared
/// with detection and render jobs through immutable reference-counted buffers. Taking an undo
/// snapshot copies the document (sharing its note lists), never the audio.
struct Session {
    Document document;
    std::unordered_map<std::uint32_t, zandrel_vocrest_model::SharedAudioBuffer> audio;
    std::optional<std::string> project_path;
    ViewState view;
    tuning_settings::DetectConfig detect;
    tuning_settings::RenderConfig render;
    tuning_settings::MacroConfig macros;
    tuning_settings::HarmonyConfig harmony;
    std::vector<Value> settings_layers;            // oldest first
    std::optional<Value> last_copied;              // what the latest copy command left
    std::optional<std::vector<double>> tempo_clipboard;
    std::vector<std::string> command_log;          // every command that succeeded, in order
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

    /// A session around a new empty document at the sample rate, with the settings of its
    /// rules version installed.
    static Session make(std::uint32_t sample_rate);
    /// A session around a given document (the file commands' way in), settings installed.
    static Session around(Document document);

    /// How many snapshots the history keeps: the document's `undo_levels` held to 1 to 100.
    std::size_t undo_limit() const;
    /// Takes a snapshot labelled `label` before a change: the redo history is emptied, the
    /// oldest snapshots beyond the undo-level limit (the document's `undo_levels` held to 1 to
    /// 100) are dropped, and the session is marked modified.
    void push_undo(std::string label);
    /// Puts the newest snapshot in place and returns its label; "nothing to undo" when empty.
    CmdResult<std::string> undo();
    /// The mirror of `undo` over the redo history; fails with "nothing to undo" too.
    CmdResult<std::string> redo();
    /// Labels of the undo history, oldest first.
    std::vector<std::string> undo_names() const;

    /// Makes `settings` the installed settings; the render section's editing mix follows the
    /// document's preference.
    void install_settings(Settings settings);
    /// Drops every layer and installs the code defaults of the document's rules version.
    void reset_settings();
    /// Reinstalls when the document's rules version differs from the installed one; a failure
    /// leaves everything as it is.
    void refresh_settings();
    /// `Settings::effective` of the document's rules version and the layers; installs nothing.
    CmdResult<Settings> effective_settings() const;
    /// The installed sections as one value.
    Settings installed_settings() const;
    /// Adds a layer and installs the result; a refused layer is taken off again.
    CmdResult<void> push_settings_layer(Value layer);
    /// Becomes `next`, keeping this session's settings layers (installed for the new document).
    void replace_keeping_settings(Session next);

    /// The decoded audio of a source, shared; none when not loaded.
    zandrel_vocrest_model::SharedAudioBuffer audio_of(std::uint32_t source) const;
    /// The largest channel count of the decoded audio, at least 1.
    std::size_t channel_count() const;

    /// The document mixed down with the installed render settings over `range` (document
    /// samples; none: the whole document) into max(`channels`, 1) channels. The renderer
    /// borrows the decoded audio through shared handles; sources without audio are left out.
    /// (Named apart from the `render` settings member, which C++ cannot share a name with.)
    zandrel_vocrest_model::AudioBuffer render_document(std::optional<zandrel_vocrest_model::SampleSpan> range,
                                                       std::size_t channels) const;

private:
    void restore(UndoEntry entry);
};

/// Shrinks a timing move by a tolerance (0 to 1): moves below the dead zone 1 - sqrt(t) pass
/// unchanged, larger ones are scaled towards it. NaN gives NaN.
double tolerance_move(double delta, double tolerance);

}  // namespace zandrel_vocrest_commands
