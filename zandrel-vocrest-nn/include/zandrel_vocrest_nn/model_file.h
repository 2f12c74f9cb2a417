// Where optional network files are looked for, and the loading texts shared by every wrapper.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zandrel_vocrest_nn {

/// An optional model file: an environment variable that may name it and its path under the
/// "models" folder.
struct ModelLocation {
    std::string env_var;
    std::string relative_path;
};

/// The environment variable that names a folder of network files, laid out as the installed
/// models folder is (tests point it at the source tree's).
inline constexpr std::string_view models_folder_variable = "ZANDREL_VOCREST_NETWORKS_DIR";

/// The installed models folder: "share/zandrel-vocrest/models" under the install prefix, the
/// folder above the running executable's; empty when the executable cannot be found.
std::filesystem::path installed_models_folder();

/// The model file lookup: the environment variable's value when `use_env` and it is set; else
/// the relative path under the folder named by `models_folder_variable` when that file exists;
/// else the relative path under `installed_models_folder()` (not checked; empty without it).
/// Nothing else is looked at: no folder of the build, none beside the executable.
std::filesystem::path find_model_file(const ModelLocation& location, bool use_env);

/// The folder of the running executable, or empty when it cannot be found.
std::filesystem::path executable_folder();

}  // namespace zandrel_vocrest_nn
