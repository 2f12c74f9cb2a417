// Where the per-user files and folders live, one rule for every caller. Each place is named by
// its environment variable when that is set, else lies under the home folder (HOME), else in
// the system's temporary folder: TMPDIR when it names a folder, else "/tmp" (never the working
// folder, which a relative path would mean).
//   preferences   ZANDREL_VOCREST_PREFS, else "Library/Application Support/Zandrel - Vocrest/
//                 preferences.json" under the home folder
//   Scales        the folder "Scales" beside the preferences file
//   usage         the folder that holds the preferences file (usage statistics keep their
//                 "telemetry" folder in it)
//   instances     ZANDREL_VOCREST_INSTANCE_DIR, else "zandrel-vocrest/instances" under
//                 XDG_RUNTIME_DIR, else ".local/state/zandrel-vocrest/instances" under the home
//   transfers     ZANDREL_VOCREST_TRANSFER_DIR, else "Library/Application Support/Zandrel -
//                 Vocrest/Transfers" under the home folder, else "zandrel-vocrest-transfers"
//                 in the temporary folder
//   recordings    "Documents/Zandrel - Vocrest/Recordings" under USERPROFILE or else HOME, else
//                 "zandrel-vocrest-recordings" in the temporary folder
// Our own variables (ZANDREL_VOCREST_*) are taken as they are whenever set, empty included;
// a base folder of the system's (HOME, XDG_RUNTIME_DIR, USERPROFILE) that is set but empty
// counts as not set.
#pragma once

#include <filesystem>
#include <optional>

namespace zandrel_vocrest_commands::user_paths {

/// The system's temporary folder: TMPDIR when it names a folder, else "/tmp".
std::filesystem::path temporary_folder();

/// The home folder (HOME), else the temporary folder.
std::filesystem::path home_or_temporary();

/// The preferences file. With ZANDREL_VOCREST_PREFS set, its value unchanged (nothing copied
/// or tested). Otherwise the file under the home folder (or the temporary folder); when it does
/// not exist yet and the file of the former name ("Melvark" in place of "Zandrel - Vocrest") is
/// a regular file, that file is copied there first (its folders created), failures ignored.
std::filesystem::path preferences_path();

/// The folder "Scales" in the folder that holds `preferences`; in the temporary folder when
/// there is no preferences path or it has no parent.
std::filesystem::path scales_folder(const std::optional<std::filesystem::path>& preferences);

/// `scales_folder(preferences_path())`.
std::filesystem::path scales_folder();

/// The folder of the usage statistics' own files: the one that holds `preferences`, else the
/// temporary folder.
std::filesystem::path usage_folder(const std::filesystem::path& preferences);

/// The folder of the registry of running instances.
std::filesystem::path instances_folder();

/// The folder the plug-ins record transfers into, unless a project names its own.
std::filesystem::path transfers_folder();

/// The folder the standalone application keeps its recordings in.
std::filesystem::path recordings_folder();

}  // namespace zandrel_vocrest_commands::user_paths
