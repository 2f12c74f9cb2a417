/*
 * Works out how many processors the process may use: its affinity count, or the machine's
 * processor count when there is none, capped by the cgroup CPU quota and never below 1. All system
 * access goes through a CpuSource, so the rules can run on supplied text and numbers as well as on
 * the real system. quota_cpus reads the process's groups, finds where each CPU hierarchy is
 * mounted, and keeps the smallest quota on the way up to the mount. Throughout, an empty optional
 * means "no limit known" and not zero.
 */
#include "zandrel_vocrest_math/usable_cpus.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

// A group's quota is found by joining the path the process's group file names with where that
// hierarchy is mounted (the mount's own root taken off, as inside a container whose view starts
// at its group), then reading the quota in that folder and in each one above it up to the mount:
// a parent's limit binds its children too.

namespace zandrel_vocrest_math::usable_cpus {

namespace {

// The parts are views into `text`, which must outlive them; the same holds for lines and words.
// Empty parts are kept, so empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::string_view line : split(text, '\n'))
        if (!line.empty()) out.push_back(line);
    return out;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\n') ++i;
        // The test skips the empty word that trailing blanks would otherwise produce.
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

std::optional<std::int64_t> integer(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number, so "12x", "max" and empty text give nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Compares whole entries: "cpu" is found in "rw,cpu,cpuacct" but not in "rw,cpuset".
bool has_token(std::string_view list, std::string_view token) {
    for (std::string_view part : split(list, ','))
        if (part == token) return true;
    return false;
}

// Processors a quota of `quota` over `period` microseconds allows, rounded up; nothing for no
// limit or a value that makes no sense.
std::optional<std::size_t> processors_of(std::optional<std::int64_t> quota, std::optional<std::int64_t> period) {
    // A v1 quota of -1 means unlimited and ends here as no limit.
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    // 150000 over 100000 gives 249999 / 100000 = 2, so one and a half processors count as two.
    return static_cast<std::size_t>((*quota + *period - 1) / *period);
}

struct Mount {
    std::string root;
    std::string point;
};

// The mount of the v2 hierarchy (`v2`) or of the v1 hierarchy holding the cpu controller.
std::optional<Mount> find_mount(const CpuSource& source, bool v2) {
    const std::optional<std::string> info = source.read_file("/proc/self/mountinfo");
    if (!info) return std::nullopt;
    for (std::string_view line : lines(*info)) {
        const std::vector<std::string_view> fields = words(line);
        // A varying number of optional fields stands before the "-", so the type and options are
        // located from the dash, while the root and mount point have fixed places at the front.
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // The line must reach field 4 at the front and dash[3] at the back before either is
        // indexed.
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
        const std::string_view type = dash[1];
        // All v1 hierarchies share the type "cgroup"; only the mount options after the source tell
        // which controllers one holds.
        const bool matches = v2 ? type == "cgroup2" : type == "cgroup" && has_token(dash[3], "cpu");
        // Copies into strings, because the fields view `info`, which ends with this function.
        if (matches) return Mount{std::string(fields[3]), std::string(fields[4])};
    }
    return std::nullopt;
}

// Folders from the process's group up to the mount point, innermost first.
std::vector<std::string> group_folders(const Mount& mount, std::string_view path) {
    std::string_view relative = path;
    if (mount.root != "/") {
        // The group lies outside what this mount shows, so there is no folder to read.
        if (path.substr(0, mount.root.size()) != mount.root) return {};
        // With root "/docker/x" and path "/docker/x/app", "/app" remains and is looked up below
        // the mount point.
        relative = path.substr(mount.root.size());
    }
    // Without trailing slashes, the lengths of `folder` and `point` can be compared to tell when
    // the climb has reached the mount.
    std::string point = mount.point;
    while (point.size() > 1 && point.back() == '/') point.pop_back();
    std::vector<std::string> folders;
    // A path of "/" leaves just the mount point once the trailing slash is gone.
    std::string folder = point + std::string(relative);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    for (;;) {
        folders.push_back(folder);
        if (folder.size() <= point.size()) break;
        // Cuts the last path component: "/sys/fs/cgroup/a/b" is followed by "/sys/fs/cgroup/a" and
        // then "/sys/fs/cgroup".
        folder.erase(folder.rfind('/'));
        if (folder.size() < point.size()) break;
    }
    return folders;
}

std::optional<std::string> first_word(const CpuSource& source, const std::string& path) {
    const std::optional<std::string> text = source.read_file(path);
    if (!text) return std::nullopt;
    const std::vector<std::string_view> found = words(*text);
    if (found.empty()) return std::nullopt;
    return std::string(found[0]);
}

std::optional<std::size_t> folder_quota(const CpuSource& source, const std::string& folder, bool v2) {
    if (v2) {
        const std::optional<std::string> text = source.read_file(folder + "/cpu.max");
        if (!text) return std::nullopt;
        const std::vector<std::string_view> fields = words(*text);
        // v2 keeps quota and period in one line, "200000 100000" for two processors, with "max" as
        // the quota when there is no limit.
        if (fields.size() < 2 || fields[0] == "max") return std::nullopt;
        return processors_of(integer(fields[0]), integer(fields[1]));
    }
    // v1 keeps the two numbers in separate files, and both are needed.
    const std::optional<std::string> quota = first_word(source, folder + "/cpu.cfs_quota_us");
    const std::optional<std::string> period = first_word(source, folder + "/cpu.cfs_period_us");
    if (!quota || !period) return std::nullopt;
    return processors_of(integer(*quota), integer(*period));
}

// The smaller of two limits, where a missing one does not bind. std::min on the optionals would
// rank an empty one lowest and lose the real limit.
std::optional<std::size_t> lower(std::optional<std::size_t> a, std::optional<std::size_t> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

std::optional<std::string> read_whole(const std::string& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    // Copies until the end without asking for a size, since files under /proc report 0. An empty
    // file sets a fail bit on `text` only, so it comes back as an empty string.
    text << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return text.str();
}

std::optional<std::size_t> affinity_count() {
#if defined(__linux__)
    // The kernel answers EINVAL when the mask is smaller than its own, so the size doubles from
    // 1024 up to 1048576 until it fits.
    for (std::size_t cpus = 1024; cpus <= (std::size_t{1} << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return std::nullopt;
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const int got = sched_getaffinity(0, bytes, set);
        // Saved at once, because the calls that follow may change errno.
        const int error = errno;
        const std::size_t count = got == 0 ? static_cast<std::size_t>(CPU_COUNT_S(bytes, set)) : 0;
        // Freed before any of the returns below, so each round releases its own set.
        CPU_FREE(set);
        if (got == 0) return count;
        if (error != EINVAL) return std::nullopt;
    }
#endif
    return std::nullopt;
}

}  // namespace

CpuSource system_source() {
    CpuSource source;
    source.affinity = affinity_count;
    source.read_file = read_whole;
    // hardware_concurrency may return 0 when the count is unknown.
    source.processors = std::max(1u, std::thread::hardware_concurrency());
    return source;
}

// Calls source.read_file without testing it, so it must be set; usable_cpus checks that first.
std::optional<std::size_t> quota_cpus(const CpuSource& source) {
    const std::optional<std::string> groups = source.read_file("/proc/self/cgroup");
    if (!groups) return std::nullopt;
    std::optional<std::size_t> quota;
    for (std::string_view line : lines(*groups)) {
        // "hierarchy:controllers:path"; the path may itself hold colons.
        const std::size_t first = line.find(':');
        // Searching only from the first colon on and taking the rest as the path keeps later
        // colons in it: "4:cpu,cpuacct:/a:b" has the path "/a:b".
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        // The v2 entry looks like "0::/some/group", with number 0 and no controllers.
        const bool v2 = line.substr(0, first) == "0" && controllers.empty();
        if (!v2 && !has_token(controllers, "cpu")) continue;
        const std::optional<Mount> mount = find_mount(source, v2);
        // The customary mount points serve when the mount table cannot be read or has no match.
        const Mount where = mount ? *mount : Mount{"/", v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/cpu"};
        // `quota` carries over between lines too, so when v1 and v2 entries both apply the
        // tightest limit wins.
        for (const std::string& folder : group_folders(where, path)) quota = lower(quota, folder_quota(source, folder, v2));
    }
    return quota;
}

std::size_t usable_cpus(const CpuSource& source) {
    std::optional<std::size_t> count = source.affinity ? source.affinity() : std::nullopt;
    // An affinity count of 0 is treated like a missing one.
    if (!count || *count == 0) count = source.processors;
    const std::optional<std::size_t> quota = source.read_file ? quota_cpus(source) : std::nullopt;
    // Eight processors with a quota of 2 give 2. The outer maximum covers a source that reports 0
    // processors.
    return std::max<std::size_t>(1, quota ? std::min(*count, *quota) : *count);
}

std::size_t usable_cpus() { return usable_cpus(system_source()); }

}  // namespace zandrel_vocrest_math::usable_cpus
