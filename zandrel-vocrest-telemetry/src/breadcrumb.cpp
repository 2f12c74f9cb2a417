/*
 * Leaves traces of a crash on disk and reads them back. While the program runs, write_breadcrumb
 * keeps the last feature, category and panel in a small text file. When std::terminate is called,
 * the installed handler judges from the stack whether the crash belongs to the product and, if so,
 * adds a line to a second file in the crash target's folder. take_crash turns both files into one
 * report. The handler records nothing until set_crash_target has named a folder and a format.
 */
#include "zandrel_vocrest_telemetry/breadcrumb.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <mutex>
#include <system_error>

#include "text_util.h"
#include "zandrel_vocrest_math/front_end.h"
#include "zandrel_vocrest_telemetry/contract.h"

namespace zandrel_vocrest_telemetry::breadcrumb {

namespace fs = std::filesystem;

namespace {

// The mutex guards the target, which set_crash_target may replace while another thread terminates.
// An empty target means that crashes are not recorded.
struct TargetCell {
    std::mutex mutex;
    std::optional<CrashTarget> target;
};

// Never destroyed: the hook may run while the process runs its static destructors.
TargetCell& crash_target() {
    static TargetCell* cell = new TargetCell();
    return *cell;
}

// Null until install_panic_hook stores the handler that was in place before; on_terminate passes
// control on to it.
std::terminate_handler previous_handler = nullptr;

// Matches parts of the path, so a versioned name such as "libstdc++.so.6" is recognised too.
bool is_runtime_object(std::string_view object) {
    return object.find("libstdc++") != std::string_view::npos || object.find("libgcc_s") != std::string_view::npos ||
           object.find("libc.so") != std::string_view::npos || object.find("libasan") != std::string_view::npos ||
           object.find("libubsan") != std::string_view::npos;
}

// The code object (executable or shared library) of the code that gave up. A crash has no
// source location in C++, so the object stands for it: the program's own code lives in an
// object whose path names the product. The stack holds this handler, then the C++ runtime
// that called it, then the code that threw or called terminate: the first frame after the
// runtime's frames is taken.
std::string crash_location() {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    // Frames before the first runtime frame belong to this handler. Without the flag its own
    // object would be returned for each crash. For a stack of plug-in, libstdc++, libgcc_s, host,
    // the result is the host.
    bool in_runtime = false;
    for (int i = 0; i < count; ++i) {
        Dl_info info{};
        if (::dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) continue;
        const std::string_view object = info.dli_fname;
        if (is_runtime_object(object)) {
            in_runtime = true;
        } else if (in_runtime) {
            return std::string(object);
        }
    }
    // No frame qualified among the innermost 64. is_own_panic rejects this empty path in a plug-in
    // format and accepts it otherwise.
    return {};
}

[[noreturn]] void on_terminate() {
    TargetCell& cell = crash_target();
    // A blocking lock could hold up the dying process while another thread has the mutex. When the
    // lock is not free, the crash goes unrecorded. The target is copied so that the file work runs
    // unlocked.
    if (cell.mutex.try_lock()) {
        std::optional<CrashTarget> target = cell.target;
        cell.mutex.unlock();
        try {
            if (target && is_own_panic(crash_location(), target->format)) record_crash(target->folder);
        } catch (...) {
        }
    }
    // A terminate handler must not return. The abort covers a null previous handler and one that
    // comes back.
    if (previous_handler != nullptr) previous_handler();
    std::abort();
}

}  // namespace

void install_panic_hook() {
    // A second installation would store on_terminate as its own previous handler, and the chain
    // would then call itself without end.
    static std::once_flag once;
    std::call_once(once, [] { previous_handler = std::set_terminate(on_terminate); });
}

void set_crash_target(std::optional<CrashTarget> target) {
    TargetCell& cell = crash_target();
    std::lock_guard lock(cell.mutex);
    cell.target = std::move(target);
}

bool is_own_panic(std::string_view file, zandrel_vocrest_math::front_end::FrontEnd format) {
    // A plug-in shares its process with the host, so there the object's path must name the
    // product. In other formats each crash counts as the product's.
    if (!zandrel_vocrest_math::front_end::is_plugin_format(format)) return true;
    std::string path(file);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path.find("zandrel-vocrest") != std::string::npos || path.find("zandrel_vocrest") != std::string::npos;
}

zandrel_vocrest_math::Result<void> write_breadcrumb(const fs::path& folder, const Breadcrumb& breadcrumb) {
    // A folder that could not be made shows up as a failed replace_file below, so this error is
    // not checked.
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    const std::string text = "last_feature=" + breadcrumb.last_feature + "\nlast_category=" + breadcrumb.last_category +
                             "\nlast_panel=" + breadcrumb.last_panel + "\n";
    const fs::path file = folder / "breadcrumb.txt";
    if (!text_util::replace_file(file, text)) return zandrel_vocrest_math::fail("cannot write " + file.string());
    return zandrel_vocrest_math::ok();
}

// A missing file gives an empty breadcrumb. Lines without "=" and unknown keys are skipped, and a
// repeated key takes its last value.
Breadcrumb read_breadcrumb(const fs::path& folder) {
    const std::string text = text_util::read_file(folder / "breadcrumb.txt").value_or(std::string());
    Breadcrumb crumb;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = text_util::trim(line.substr(0, equals));
        // The line is split at its first "=". A value with a character that clean_name does not
        // allow becomes empty: "last_panel=a=b" yields no panel.
        std::string value = contract::clean_name(text_util::trim(line.substr(equals + 1)));
        if (key == "last_feature") crumb.last_feature = std::move(value);
        else if (key == "last_category") crumb.last_category = std::move(value);
        else if (key == "last_panel") crumb.last_panel = std::move(value);
    }
    return crumb;
}

void record_crash(const fs::path& folder) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    const fs::path file = folder / "crashed.txt";
    // O_APPEND lets several processes add their lines without overwriting each other. O_NOFOLLOW
    // makes the open fail when the name is a symbolic link.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
    constexpr std::string_view line = "crash\n";
    std::size_t written = 0;
    // write may accept only part of the line or be interrupted by a signal. The loop goes on from
    // the bytes already written and gives up on any other failure.
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::optional<CrashReport> take_crash(const fs::path& folder) {
    const fs::path file = folder / "crashed.txt";
    const auto text = text_util::read_file(file);
    if (!text) return std::nullopt;
    std::error_code error;
    // Removed as soon as it is read, so that the next call does not report the same crashes again.
    fs::remove(file, error);
    std::uint64_t crashes = 0;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (!text_util::trim(rest.substr(0, end)).empty()) ++crashes;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    // A file with no text in it still proves that a handler got as far as creating it, so it
    // counts as one crash.
    return CrashReport{read_breadcrumb(folder), crashes == 0 ? 1 : crashes};
}

}  // namespace zandrel_vocrest_telemetry::breadcrumb
