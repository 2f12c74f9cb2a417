// Where the per-user files live. One rule for every caller (the preferences record, the
// editor's Scale window): the environment variable ZANDREL_VOCREST_PREFS names the
// preferences file outright; otherwise it is "preferences.json" in
// "Library/Application Support/Zandrel - Vocrest" under the home folder (HOME, else the
// system's temporary folder). The "Scales" folder lies beside that file.
#pragma once

#include <filesystem>
#include <optional>

namespace zandrel_vocrest_commands::user_paths {

/// The preferences file. With ZANDREL_VOCREST_PREFS set, its value unchanged (nothing copied
/// or tested). Otherwise the file under the home folder; when it does not exist yet and the
/// file of the former name ("Melvark" in place of "Zandrel - Vocrest") is a regular file, that
/// file is copied there first (its folders created), failures ignored.
std::filesystem::path preferences_path();

/// The folder "Scales" in the folder that holds `preferences`; in the system's temporary
/// folder when there is no preferences path or it has no parent.
std::filesystem::path scales_folder(const std::optional<std::filesystem::path>& preferences);

/// `scales_folder(preferences_path())`.
std::filesystem::path scales_folder();

}  // namespace zandrel_vocrest_commands::user_paths
