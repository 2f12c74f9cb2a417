// The per-user folders a plug-in instance uses (its command channel's registry, transfers,
// preferences) moved below one private folder, and usage statistics off, for every instance a
// test process makes from here on.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace zandrel_vocrest_testing {

inline void use_private_plugin_folders(const std::filesystem::path& home) {
    ::setenv("ZANDREL_VOCREST_TELEMETRY", "0", 1);
    ::setenv("ZANDREL_VOCREST_INSTANCE_DIR", (home / "instances").c_str(), 1);
    ::setenv("ZANDREL_VOCREST_TRANSFER_DIR", (home / "transfers").c_str(), 1);
    ::setenv("ZANDREL_VOCREST_PREFS", (home / "prefs.json").c_str(), 1);
}

}  // namespace zandrel_vocrest_testing
