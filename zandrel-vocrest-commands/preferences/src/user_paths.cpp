/*
 * Works out the per-user paths from the environment, falling back from the home folder to a
 * temporary one. Looking up the preferences path can also write to disk, because it brings over a
 * file kept under the former name.
 */
#include "zandrel_vocrest_commands/user_paths.h"

#include <cstdlib>
#include <system_error>

namespace zandrel_vocrest_commands::user_paths {

namespace fs = std::filesystem;

namespace {

fs::path temporary_folder() {
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    // On an error `folder` is empty, and joining names to it would give a path relative to the
    // working folder.
    return error ? fs::path("/tmp") : folder;
}

fs::path support_folder(const fs::path& base, const char* product) {
    return base / "Library/Application Support" / product;
}

}  // namespace

fs::path preferences_path() {
    if (const char* given = std::getenv("ZANDREL_VOCREST_PREFS")) return fs::path(given);
    const char* home = std::getenv("HOME");
    const fs::path base = home != nullptr ? fs::path(home) : temporary_folder();
    const fs::path current = support_folder(base, "Zandrel - Vocrest") / "preferences.json";
    const fs::path former = support_folder(base, "Melvark") / "preferences.json";
    std::error_code error;
    const fs::file_status status = fs::status(current, error);
    if ((error || !fs::exists(status)) && fs::is_regular_file(former, error)) {
        fs::create_directories(current.parent_path(), error);
        // Without an overwrite option `copy_file` refuses an existing target, so a current file is
        // kept even when its status could not be read.
        fs::copy_file(former, current, error);
    }
    return current;
}

fs::path scales_folder(const std::optional<fs::path>& preferences) {
    // "/a/b/preferences.json" gives "/a/b/Scales"; a bare "preferences.json" has no parent and
    // falls through.
    if (preferences && preferences->has_parent_path()) return preferences->parent_path() / "Scales";
    return temporary_folder() / "Scales";
}

fs::path scales_folder() { return scales_folder(preferences_path()); }

}  // namespace zandrel_vocrest_commands::user_paths
