#include "zandrel_vocrest_vst3/library.h"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/version.h"
#include "zandrel_vocrest_telemetry/system.h"
#include "zandrel_vocrest_telemetry/telemetry.h"
#include "zandrel_vocrest_ui/prefs.h"
#include "zandrel_vocrest_vst3/host_io.h"

namespace zandrel_vocrest_vst3::library {

void pin_library() noexcept {
    static std::once_flag once;
    try {
        std::call_once(once, [] {
            void* handle = nullptr;
            Dl_info info{};
            if (::dladdr(reinterpret_cast<void*>(&pin_library), &info) != 0 && info.dli_fname != nullptr) {
                handle = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NODELETE);
            }
            // The handle is kept for ever: the library stays for the rest of the process.
            trace(std::string("library pinned in memory: ") + (handle != nullptr ? "true" : "false"));
        });
    } catch (...) {
    }
}

bool library_exit(std::chrono::nanoseconds timeout) noexcept {
    bool ended = false;
    try {
        ended = zandrel_vocrest_math::pool::shutdown(timeout);
        trace(std::string("library exit: detection threads ended=") + (ended ? "true" : "false"));
    } catch (...) {
    }
    return ended;
}

std::shared_ptr<zandrel_vocrest_telemetry::Telemetry> start_usage(std::string_view format) noexcept {
    try {
        const std::filesystem::path prefs = zandrel_vocrest_ui::prefs::Preferences::path();
        std::filesystem::path folder = prefs.parent_path();
        if (folder.empty()) folder = std::filesystem::temp_directory_path();
        std::vector<std::string> names;
        for (const auto& spec : zandrel_vocrest_commands::registry::registry()) names.emplace_back(spec.name);
        for (const char* extra : {"file.close", "instance.info", "transport.play", "transport.stop", "transport.locate"}) {
            names.emplace_back(extra);
        }
        auto service = zandrel_vocrest_telemetry::shared_in(folder, prefs, std::string(zandrel_vocrest_math::version::number),
                                                            format, std::move(names));
        if (service) service->instance_created(zandrel_vocrest_telemetry::system::detect_host());
        return service;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace zandrel_vocrest_vst3::library
