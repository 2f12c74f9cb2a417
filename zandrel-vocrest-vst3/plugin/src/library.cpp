/*
 * Keeps the shared library loaded, ends the thread pool within a time limit and connects a plug-in
 * instance to the process's usage telemetry. start_usage fetches the shared service, notes the new
 * instance with the detected host and installs hooks through which the editor reports. The caller
 * gets the owning pointer and must keep it, because the hooks alone do not keep the service alive.
 * The three entry points are noexcept: failures are swallowed or show in the return value.
 */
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
#include "zandrel_vocrest_telemetry/contract.h"
#include "zandrel_vocrest_ui/prefs.h"
#include "zandrel_vocrest_ui/usage.h"
#include "zandrel_vocrest_vst3/host_io.h"

namespace zandrel_vocrest_vst3::library {

// The work runs once per process. An exception inside call_once leaves the flag unset, so a later
// call tries again; a dlopen that fails without throwing counts as done.
void pin_library() noexcept {
    static std::once_flag once;
    try {
        std::call_once(once, [] {
            void* handle = nullptr;
            Dl_info info{};
            // dladdr returns 0 on failure. It finds the path of the library holding this very
            // function, and opening that path again with RTLD_NODELETE marks the loaded copy so
            // that a later dlclose by the host does not unmap it.
            if (::dladdr(reinterpret_cast<void*>(&pin_library), &info) != 0 && info.dli_fname != nullptr) {
                handle = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NODELETE);
            }
            // The handle is kept for ever: the library stays for the rest of the process.
            trace(std::string("library pinned in memory: ") + (handle != nullptr ? "true" : "false"));
        });
    } catch (...) {
    }
}

// False means that the threads did not end within the timeout or that the shutdown threw. An
// exception from building the trace line comes after the result is stored and does not change it.
bool library_exit(std::chrono::nanoseconds timeout) noexcept {
    bool ended = false;
    try {
        ended = zandrel_vocrest_math::pool::shutdown(timeout);
        trace(std::string("library exit: detection threads ended=") + (ended ? "true" : "false"));
    } catch (...) {
    }
    return ended;
}

namespace {

using zandrel_vocrest_telemetry::Telemetry;
namespace contract = zandrel_vocrest_telemetry::contract;
namespace usage = zandrel_vocrest_ui::usage;

// The editor's usage hooks over the process's service. It holds the service weakly: the
// instances own it, and once the last one is gone the hooks do nothing.
class TelemetryUsage final : public usage::Service {
public:
    explicit TelemetryUsage(std::weak_ptr<Telemetry> service) : service_(std::move(service)) {}
    void activity() override {
        // lock() gives a shared owner for the length of the call, so the service cannot be
        // destroyed on another thread halfway through. The other hooks that use the service do the
        // same.
        if (auto s = service_.lock()) s->activity();
    }
    void count_command(std::string_view name) override {
        if (auto s = service_.lock()) s->count_command(name);
    }
    void count_command_failure(std::string_view name, usage::FailureKind kind) override {
        // The cast carries the number over unchanged, which is right only while both enums agree;
        // the static_assert below stops the build for the kinds it lists if they drift apart.
        if (auto s = service_.lock()) s->count_command_failure(name, static_cast<contract::ErrorKind>(kind));
    }
    void editor_opened() override {
        if (auto s = service_.lock()) s->editor_opened();
    }
    void editor_closed() override {
        if (auto s = service_.lock()) s->editor_closed();
    }
    void set_user_enabled(bool enabled) override {
        if (auto s = service_.lock()) s->set_user_enabled(enabled);
    }
    usage::FailureKind kind_from_message(std::string_view text) override {
        // This and is_cancel need no service, so they still answer after the last owner has gone.
        return static_cast<usage::FailureKind>(contract::kind_from_message(text));
    }
    bool is_cancel(std::string_view text) override { return contract::is_cancel(text); }

private:
    std::weak_ptr<Telemetry> service_;
};

// The two lists of failure kinds are the same, in the same order.
static_assert(static_cast<int>(usage::FailureKind::io) == static_cast<int>(contract::ErrorKind::io) &&
              static_cast<int>(usage::FailureKind::timeout) == static_cast<int>(contract::ErrorKind::timeout) &&
              static_cast<int>(usage::FailureKind::invalid_input) == static_cast<int>(contract::ErrorKind::invalid_input) &&
              static_cast<int>(usage::FailureKind::plugin_load) == static_cast<int>(contract::ErrorKind::plugin_load) &&
              static_cast<int>(usage::FailureKind::render) == static_cast<int>(contract::ErrorKind::render) &&
              static_cast<int>(usage::FailureKind::network) == static_cast<int>(contract::ErrorKind::network) &&
              static_cast<int>(usage::FailureKind::internal) == static_cast<int>(contract::ErrorKind::internal));

}  // namespace

// A null result means that usage is not running; callers must check for it before using the
// service.
std::shared_ptr<zandrel_vocrest_telemetry::Telemetry> start_usage(std::string_view format) noexcept {
    try {
        const std::filesystem::path prefs = zandrel_vocrest_ui::prefs::Preferences::path();
        std::filesystem::path folder = prefs.parent_path();
        // A preferences path without a folder part has an empty parent, and the service needs a
        // real folder, so the temporary one is used.
        if (folder.empty()) folder = std::filesystem::temp_directory_path();
        std::vector<std::string> names;
        // The service gets the names of the registered commands plus a few listed here by hand.
        for (const auto& spec : zandrel_vocrest_commands::registry::registry()) names.emplace_back(spec.name);
        for (const char* extra : {"file.close", "instance.info", "transport.play", "transport.stop", "transport.locate"}) {
            names.emplace_back(extra);
        }
        auto service = zandrel_vocrest_telemetry::shared_in(folder, prefs, std::string(zandrel_vocrest_math::version::number),
                                                            format, std::move(names));
        // shared_in may give null; then no instance is counted and the current hooks stay as they
        // are.
        if (service) {
            service->instance_created(zandrel_vocrest_telemetry::system::detect_host());
            // The editor windows report through the usage hooks.
            usage::set_current(std::make_shared<TelemetryUsage>(service));
        }
        return service;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace zandrel_vocrest_vst3::library
