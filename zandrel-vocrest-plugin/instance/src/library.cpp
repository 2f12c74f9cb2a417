#include "zandrel_vocrest_plugin/library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_telemetry/telemetry.h"
#include "zandrel_vocrest_commands/usage.h"

namespace zandrel_vocrest_plugin::library {

void pin_library(TraceSink trace) noexcept {
    static std::once_flag once;
    try {
        std::call_once(once, [trace] {
            void* handle = nullptr;
            Dl_info info{};
            if (::dladdr(reinterpret_cast<void*>(&pin_library), &info) != 0 && info.dli_fname != nullptr) {
                handle = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NODELETE);
            }
            // The handle is kept for ever: the library stays for the rest of the process.
            if (trace != nullptr) trace(std::string("library pinned in memory: ") + (handle != nullptr ? "true" : "false"));
        });
    } catch (...) {
    }
}

bool library_exit(std::chrono::nanoseconds timeout, TraceSink trace) noexcept {
    bool ended = false;
    try {
        ended = zandrel_vocrest_math::pool::shutdown(timeout);
        if (trace != nullptr) trace(std::string("library exit: detection threads ended=") + (ended ? "true" : "false"));
    } catch (...) {
    }
    return ended;
}

std::shared_ptr<zandrel_vocrest_telemetry::Telemetry> start_usage(FrontEnd format) noexcept {
    // The editor's usage hooks reach the process's service through the editor's own adapter.
    try {
        return zandrel_vocrest_commands::usage::start(format);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace zandrel_vocrest_plugin::library
