// The checks a file a command is about to write passes first, in every front end: its extension
// names what is written, its folder is there to be written, and it is none of the files the
// project is made of (a source recording, its analysis sidecar, the project file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_model/document.h"

namespace zandrel_vocrest_commands::util {

/// What a written file holds, as far as its extension tells.
enum class FileKind : std::uint8_t { audio, midi, json, text, project, sidecar, scala_scale, scala_mapping, scale };

/// The word a command's record calls a kind by where it marks a member that names a file the
/// command writes (`.output(word_of(FileKind::midi))`).
constexpr std::string_view word_of(FileKind kind) {
    switch (kind) {
        case FileKind::audio: return "audio";
        case FileKind::midi: return "midi";
        case FileKind::json: return "json";
        case FileKind::text: return "text";
        case FileKind::project: return "project";
        case FileKind::sidecar: return "sidecar";
        case FileKind::scala_scale: return "scl";
        case FileKind::scala_mapping: return "kbm";
        case FileKind::scale: return "scale";
    }
    return {};
}

/// The kind `word_of` calls `word`; none for any other word.
std::optional<FileKind> file_kind_called(std::string_view word);

/// The kind an extension names, in any letter case (".wav", ".mid", ".json", ".txt",
/// ".zandrel-vocrest", ".zandrel-vocrest-analysis", ".scl", ".kbm", ".mts", and the other audio
/// extensions that are read: ".flac", ".mp3", ".ogg", ".aif"...); none for an extension that names nothing known
/// and for a path without one.
std::optional<FileKind> kind_named_by(const std::filesystem::path& path);

/// Refuses, as invalid arguments, a path whose extension names another kind of file ("m.wav"
/// for MIDI: "cannot write MIDI as .wav, an audio extension; MIDI is written as .mid or .midi").
/// Audio goes through `check_audio_path` (only the extensions written are taken). An unknown
/// extension or none passes.
CmdResult<void> check_extension(const std::filesystem::path& path, FileKind kind);

/// Refuses a path where no file can be written: "{path}: {system text}" when its folder (of
/// the file a link at the path points to) is missing, no folder or not writable, and when the
/// path is itself a folder.
CmdResult<void> check_writable(const std::filesystem::path& path);

/// Refuses a path that is the same file (device and inode, links followed) as a file the
/// project is made of: a source's audio ("{path}: is the source recording of the project; write
/// elsewhere"), an analysis sidecar of one (for any kind but a sidecar), or the project file
/// (for any kind but a project).
/// A source's audio is its stored path (as stored and against the project's folder), or a file
/// of its name in the places it is looked for that holds its content.
CmdResult<void> check_not_project_input(const zandrel_vocrest_model::Document& document,
                                        const std::optional<std::string>& project_path,
                                        const std::filesystem::path& path, FileKind kind);

/// The check every file a command writes passes, run by the command table on each member its
/// record marks as an output before the command's body runs: refuses what
/// `check_not_project_input` refuses, then an extension of another of the program's formats
/// ("cannot write a Scala scale as .wav, an audio extension; a Scala scale is written as .scl").
CmdResult<void> check_marked_output(const zandrel_vocrest_model::Document& document,
                                    const std::optional<std::string>& project_path,
                                    const std::filesystem::path& path, FileKind kind);

/// `check_extension`, `check_not_project_input`, then `check_writable`.
CmdResult<void> check_output(const zandrel_vocrest_model::Document& document,
                             const std::optional<std::string>& project_path, const std::filesystem::path& path,
                             FileKind kind);

/// True when the regular file at `path` is a project: a ZIP archive whose directory lists
/// "project.json" (only its first bytes and its end are read).
bool is_project_file(const std::filesystem::path& path);

}  // namespace zandrel_vocrest_commands::util
