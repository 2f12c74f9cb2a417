// The editor's dialogs, which the menus and panes ask for through `WindowRequests` and the frame
// opens and draws after the panes: the path window through which every file is named and the
// three correction macro windows with their live preview.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/macro_preview.h"
#include "zandrel_vocrest_ui/window_requests.h"

namespace zandrel_vocrest_ui {

using zandrel_vocrest_commands::Session;

/// How the tempo lane shows its map: the project tempo (0) or a source's file tempo in
/// note-assignment mode (1).
enum class TempoDisplay : std::uint8_t { project = 0, assignment = 1 };

namespace dialogs {

/// What the path window names a file for; each has its title and the command its OK queues.
enum class PathKind : std::uint8_t {
    open,
    import_audio,
    save_as,
    export_audio,
    import_tempo,
    export_tempo_map,
    export_lead_sheet,
    relink_audio,   // the recording of a source whose audio is missing (`Dialogs::relink_source`)
};

/// The path window's title: "Open", "Import", "Save As", "Export", "Import Tempo",
/// "Export with Tempo Map", "Export Lead Sheet", "Relink Recording".
std::string_view path_title(PathKind kind);
/// The project file extension, ".zandrel-vocrest".
inline constexpr std::string_view project_extension = ".zandrel-vocrest";
/// `path` with the project extension appended when it does not end with it (any case), so
/// that Open takes the file back as a project.
std::string with_project_extension(std::string path);
/// The project's name: its file's stem, else the stem of its first source's audio file, else
/// "Untitled".
std::string project_name(const Session& session);
/// The absolute folder a path window offers: beside the project, else beside its first take,
/// else `last_folder`, else the home folder; with `last_first`, `last_folder` comes first.
/// Never a relative path, which would land in the process's working folder.
std::filesystem::path offered_folder(const Session& session, std::string_view last_folder, bool last_first);
/// What Save As offers: the project's own path, else `project_name` with the project extension
/// in `offered_folder`.
std::string save_as_path(const Session& session, std::string_view folder);
/// Whether the path window names a file to write for `kind` (Save As and the exports).
bool writes_file(PathKind kind);
/// What a path window opened for `kind` offers: Save As its `save_as_path`; an export
/// `project_name` with its file's extension (".wav", ".mid", ".txt") in `offered_folder`, with
/// " edited" after the name when that is one of the project's takes; a
/// file to read the folder last used (else the project's or the take's), ending in a separator.
std::string offered_path(PathKind kind, const Session& session, std::string_view last_folder);
/// "tempo.import_midi" for a path ending in ".mid" or ".midi" (any case), else
/// "tempo.import_project".
std::string import_tempo_command(std::string_view path);
/// The command the path window's OK queues for `path`, with the path under "path" or "out".
QueuedCommand path_command(PathKind kind, const std::string& path);

/// One open Correct Pitch window (also the settings kept from the last one closed with OK).
struct CorrectPitchDialog {
    float intensity_pct = 0.0f;
    float drift_pct = 0.0f;
    bool snap_to_chord_scale = false;
    bool include_manual = false;
    PreviewState preview;

    bool operator==(const CorrectPitchDialog&) const = default;
};

/// One open Note Leveling window.
struct LevelingDialog {
    float raise_quiet_pct = 0.0f;
    float lower_loud_pct = 0.0f;
    PreviewState preview;

    bool operator==(const LevelingDialog&) const = default;
};

/// The result of a window's button row in one frame.
enum class DialogButton : std::uint8_t { none, ok, cancel };

/// A row of a standard "Cancel" then a standard "OK" button.
DialogButton buttons(toolkit::Area& area);
/// Between a dialog's begin and end: the button clicked, else Escape as Cancel and Enter as
/// the default button (OK) while the dialog has the focus.
DialogButton keys_pressed(toolkit::Ui& ui, DialogButton clicked);

/// A standard push button, recorded for accessibility under its label.
bool standard_button(toolkit::Ui& ui, const char* label);

/// The answer to the "Unsaved changes" question in one frame.
enum class UnsavedAnswer : std::uint8_t { none, save, discard, cancel };
/// The "Unsaved changes" window: `text`, then "Save", "Discard" and "Cancel".
UnsavedAnswer unsaved_changes(toolkit::Area& area, const std::string& text);

/// The arguments each macro window previews with.
zandrel_vocrest_json::Value correct_pitch_args(const CorrectPitchDialog& dialog);
zandrel_vocrest_json::Value quantize_args(const Quantize& dialog);
zandrel_vocrest_json::Value level_args(const LevelingDialog& dialog);

}  // namespace dialogs

struct Dialogs {
    /// The recent files the File menu lists, refreshed every frame.
    std::vector<std::string> recent_list;
    /// The plug-in instances window is open.
    bool show_instances = false;

    /// The path window is open for this purpose; `path` keeps its text from one use to the next.
    std::optional<dialogs::PathKind> path_kind;
    std::string path;
    /// The folder of the last path the path window gave a command.
    std::string last_folder;
    /// The source the path window relinks (`PathKind::relink_audio`).
    std::uint32_t relink_source = 0;
    /// A Save As onto an existing file, waiting for the "Replace File" question's answer.
    std::optional<std::string> replace_path;
    /// The macro windows, each open while present.
    std::optional<dialogs::CorrectPitchDialog> correct_pitch;
    std::optional<dialogs::Quantize> quantize;
    std::optional<dialogs::LevelingDialog> level;
    /// The Correct Pitch settings last closed with OK, offered to its next opening.
    dialogs::CorrectPitchDialog correct_pitch_confirmed;

    /// Opens the path window for Save As, starting from this project's own file (or its name in
    /// the folder last used), never from a path typed for another tab or purpose.
    void open_save_as(const Session& session);
    /// Opens the path window for `kind`: a file to write (`dialogs::writes_file`) is offered by
    /// `dialogs::offered_path`, a file to read keeps the text typed last; a path window already
    /// open is retitled and keeps its text. On OK a relative path is taken beside the project or
    /// the take (`dialogs::offered_folder`).
    void open_path(dialogs::PathKind kind, const Session& session);
    /// Opens the path window to relink `source`, whose audio is missing, offering the folder its
    /// recording was in; OK queues "source.relink" with the path.
    void open_relink(std::uint32_t source, const Session& session);
    /// Opens the dialogs asked for in `requests` (the path window for its purpose, for Save As
    /// or for a lead sheet; a macro window not yet open) and takes those requests.
    void open_asked(WindowRequests& requests, const Session& session);
    /// Draws the open macro windows and the path window (after the panes) and queues their
    /// commands; `session` tells the previews whether their application is still on top.
    void show(toolkit::Area& area, const Session& session, CommandQueue& queue);
};

}  // namespace zandrel_vocrest_ui
