/*
 * Works out each path from the environment at the time of the call and stores nothing, so a
 * changed variable shows in the next result. Two readers of variables set the rules: one accepts
 * an empty value, the other treats it as unset. Apart from `preferences_path`, which may copy an
 * older file into place, the functions create no files or folders.
 */
#include "zandrel_vocrest_commands/user_paths.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace zandrel_vocrest_commands::user_paths {

namespace fs = std::filesystem;

namespace {

// An override of ours: its value as it is whenever it is set, empty included.
std::optional<fs::path> override_of(const char* name) {
    // Null means unset. An empty value is kept and gives an empty path.
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return fs::path(value);
}

// A base folder of the system's (HOME, XDG_RUNTIME_DIR, USERPROFILE): its value when it is set
// and not empty.
std::optional<fs::path> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
}

fs::path support_folder(const fs::path& base, const char* product) {
    return base / "Library/Application Support" / product;
}

}  // namespace

fs::path home_or_temporary() { return variable("HOME").value_or(temporary_folder()); }

fs::path temporary_folder() {
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    // `temp_directory_path` reports an error when the folder it finds is not a directory, which
    // leads to "/tmp".
    return error || folder.empty() ? fs::path("/tmp") : folder;
}

fs::path preferences_path() {
    // Returns before the copy below, so an override never causes a file to be written.
    if (auto given = override_of("ZANDREL_VOCREST_PREFS")) return *given;
    const fs::path base = home_or_temporary();
    const fs::path current = support_folder(base, "Zandrel - Vocrest") / "preferences.json";
    const fs::path former = support_folder(base, "Melvark") / "preferences.json";
    std::error_code error;
    const fs::file_status status = fs::status(current, error);
    // A status error also leads here, but `copy_file` without an overwrite option refuses an
    // existing target, so current preferences aren't replaced. Copy errors are dropped and the
    // path is returned either way.
    if ((error || !fs::exists(status)) && fs::is_regular_file(former, error)) {
        fs::create_directories(current.parent_path(), error);
        fs::copy_file(former, current, error);
    }
    return current;
}

fs::path scales_folder(const std::optional<fs::path>& preferences) {
    // "/p/prefs.json" gives "/p/Scales"; a bare "preferences.json" has no parent and falls through
    // to the temporary folder.
    if (preferences && preferences->has_parent_path()) return preferences->parent_path() / "Scales";
    return temporary_folder() / "Scales";
}

fs::path scales_folder() { return scales_folder(preferences_path()); }

fs::path usage_folder(const fs::path& preferences) {
    return preferences.has_parent_path() ? preferences.parent_path() : temporary_folder();
}

fs::path instances_folder() {
    if (auto given = override_of("ZANDREL_VOCREST_INSTANCE_DIR")) return *given;
    if (auto runtime = variable("XDG_RUNTIME_DIR")) return *runtime / "zandrel-vocrest" / "instances";
    return home_or_temporary() / ".local" / "state" / "zandrel-vocrest" / "instances";
}

fs::path transfers_folder() {
    if (auto given = override_of("ZANDREL_VOCREST_TRANSFER_DIR")) return *given;
    // Reads HOME directly, not through `home_or_temporary`, because the fallback has another
    // shape: a single folder in the temporary folder, with no "Library" path under it.
    if (auto home = variable("HOME")) return support_folder(*home, "Zandrel - Vocrest") / "Transfers";
    return temporary_folder() / "zandrel-vocrest-transfers";
}

fs::path recordings_folder() {
    auto home = variable("USERPROFILE");
    // An empty USERPROFILE counts as unset too, so HOME gets its turn.
    if (!home) home = variable("HOME");
    if (!home) return temporary_folder() / "zandrel-vocrest-recordings";
    return *home / "Documents" / "Zandrel - Vocrest" / "Recordings";
}

}  // namespace zandrel_vocrest_commands::user_paths
