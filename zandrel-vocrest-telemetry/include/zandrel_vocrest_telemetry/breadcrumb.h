// Crash breadcrumbs: the last feature used, kept in "breadcrumb.txt" while the program runs,
// and the crash record "crashed.txt", to which the process-wide crash hook appends one line
// per crash of the program's own code. The next service takes the record as a `CrashReport`.
//
// The crash hook is the process's terminate handler (an exception that nothing catches, a
// throw out of a noexcept function or a thread body): it records the crash, then calls the
// handler that was in force before it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zandrel_vocrest_math/front_end.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_telemetry::breadcrumb {

/// The last counted feature, its category and its panel; each may be empty.
struct Breadcrumb {
    std::string last_feature;
    std::string last_category;
    std::string last_panel;
    friend bool operator==(const Breadcrumb&, const Breadcrumb&) = default;
};

/// The previous run's crashes (at least 1) with the breadcrumb of that run.
struct CrashReport {
    Breadcrumb breadcrumb;
    std::uint64_t crashes = 1;
};

/// Where the hook records crashes: the telemetry folder and the front end.
struct CrashTarget {
    std::filesystem::path folder;
    zandrel_vocrest_math::front_end::FrontEnd format = zandrel_vocrest_math::front_end::FrontEnd::standalone;
};

/// Installs the crash hook; once per process, later calls do nothing.
void install_panic_hook();

/// Points the hook at a folder, or (nullopt) makes it record nothing.
void set_crash_target(std::optional<CrashTarget> target);

/// Whether a crash located in `file` (a source or code-object path) counts as the program's
/// own: always outside a plug-in format; in a plug-in (VST3, CLAP) only when the path names the
/// product ("zandrel-vocrest" or "zandrel_vocrest", any separators).
bool is_own_panic(std::string_view file, zandrel_vocrest_math::front_end::FrontEnd format);

/// Replaces "breadcrumb.txt" in `folder` (created when missing); fails with the write's error.
zandrel_vocrest_math::Result<void> write_breadcrumb(const std::filesystem::path& folder, const Breadcrumb& breadcrumb);

/// The fields of "breadcrumb.txt", each cleaned; empty fields when the file cannot be read.
Breadcrumb read_breadcrumb(const std::filesystem::path& folder);

/// Appends one crash line to "crashed.txt" in `folder`; every error is ignored.
void record_crash(const std::filesystem::path& folder);

/// Takes (reads and deletes) the crash record of `folder`; nothing when there is none.
std::optional<CrashReport> take_crash(const std::filesystem::path& folder);

}  // namespace zandrel_vocrest_telemetry::breadcrumb
