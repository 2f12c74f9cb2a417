// The three entry points a host looks for in the library; nothing else is exported.
#include <chrono>
#include <new>

#include "zandrel_vocrest_vst3/abi.h"
#include "zandrel_vocrest_plugin/library.h"
#include "zandrel_vocrest_vst3/host_io.h"
#include "zandrel_vocrest_vst3/plugin.h"

#define ZANDREL_VOCREST_EXPORT extern "C" __attribute__((visibility("default")))

ZANDREL_VOCREST_EXPORT bool ModuleEntry(void*) { return true; }

ZANDREL_VOCREST_EXPORT bool ModuleExit() {
    zandrel_vocrest_plugin::library::library_exit(std::chrono::seconds(2), &zandrel_vocrest_vst3::trace);
    return true;
}

ZANDREL_VOCREST_EXPORT zandrel_vocrest_vst3::abi::IPluginFactory* GetPluginFactory() {
    return new (std::nothrow) zandrel_vocrest_vst3::Factory();
}
