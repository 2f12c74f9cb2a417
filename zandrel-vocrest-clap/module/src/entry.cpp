// The one symbol a host looks for in the library.
#include "zandrel_vocrest_clap/abi.h"
#include "zandrel_vocrest_clap/plugin.h"

extern "C" __attribute__((visibility("default"))) const zandrel_vocrest_clap::abi::PluginEntry clap_entry{
    zandrel_vocrest_clap::abi::version,
    [](const char* path) noexcept { return zandrel_vocrest_clap::entry_init(path); },
    []() noexcept { zandrel_vocrest_clap::entry_deinit(); },
    [](const char* id) noexcept { return zandrel_vocrest_clap::entry_factory(id); },
};
