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

/// The model file lookup: the environment variable's value when `use_env` and it is set;
/// else "models/<relative_path>" beside the running executable when that file exists; else
/// the same path under the "models" folder of this component's source tree (not checked).
std::filesystem::path find_model_file(const ModelLocation& location, bool use_env);

/// The folder of the running executable, or empty when it cannot be found.
std::filesystem::path executable_folder();

}  // namespace zandrel_vocrest_nn
