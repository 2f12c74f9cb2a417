/*
 * Finds the running instances of this user from the JSON entry files in one folder, and picks one
 * by a selector. Entries are read only from a folder and files that pass ownership checks, and
 * those whose process has gone are deleted while listing, so a plain listing also writes to the
 * folder. Selection adds a connection test on top of the listing, then matches a kind, a pid or a
 * port. Failures while listing shorten or empty the list; only selection reports an error text.
 */
#include "zandrel_vocrest_commands/instance_registry.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "port_holder.h"
#include "socket_io.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_math/front_end.h"
#include "zandrel_vocrest_commands/user_paths.h"
#include "zandrel_vocrest_math/user_file.h"

namespace zandrel_vocrest_commands::instance {

namespace fs = std::filesystem;
using zandrel_vocrest_math::fail;

fs::path registry_dir() { return zandrel_vocrest_commands::user_paths::instances_folder(); }

// Pid 4321 on port 40123 gives "4321-40123.json", so one process can hold an entry for each port
// it serves.
std::string entry_file_name(const InstanceInfo& info) {
    return std::to_string(info.pid) + "-" + std::to_string(info.port) + ".json";
}

namespace {

// The real user of a live process, from its status file ("Uid:\treal\teffective...").
std::optional<uid_t> process_user(std::uint32_t pid) {
    // If the process has gone, no line is read and the result is nullopt, which process_alive
    // finds unequal to this user's id.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream words(line.substr(4));
        unsigned long real = 0;
        if (words >> real) return static_cast<uid_t>(real);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

bool process_alive(std::uint32_t pid) {
    // kill(0) and negative ids address process groups, not one process.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
    // A refusal (EPERM) means another user's process: never the owner of one of our entries.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    // A privileged user may signal anyone's process: the process must be this user's too.
    return process_user(pid) == std::optional<uid_t>(::geteuid());
}

// Other users may read the folder but not write to it: mode 0755 passes, 0775 fails. stat follows
// links, so a link is judged by the folder it leads to.
Result<void> check_private_folder(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return fail(folder.string() + ": " + detail::errno_text(errno));
    if (!S_ISDIR(st.st_mode)) return fail(folder.string() + ": not a folder");
    if (st.st_uid != ::geteuid()) return fail(folder.string() + ": not owned by this user");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return fail(folder.string() + ": writable by other users");
    return {};
}

namespace {

// The whole content of a regular file of this user, read without following a link.
std::optional<std::string> read_own_file(const fs::path& path) {
    namespace user_file = zandrel_vocrest_math::user_file;
    auto opened = user_file::open_regular(path, user_file::Links::refuse);
    if (!opened) return std::nullopt;
    struct stat st {};
    // The owner is taken from the open descriptor, not the path, so the file checked is the file
    // read even if the path is replaced in between.
    if (::fstat(opened->fd(), &st) != 0 || st.st_uid != ::geteuid()) return std::nullopt;
    auto content = user_file::read_open(*opened, path);
    if (!content) return std::nullopt;
    return std::move(*content);
}

// An unsigned decimal number with at most one leading "+", up to 4294967295.
std::optional<std::uint32_t> parse_selector_number(std::string_view text) {
    // "+5" gives 5, while "+" alone and "++5" are refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps value within 32 bits before the next step, so the 64-bit
        // product cannot overflow however long the text is; 4294967296 is refused at its last
        // digit.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<InstanceInfo> list() {
    std::vector<InstanceInfo> entries;
    const fs::path folder = registry_dir();
    if (!check_private_folder(folder)) return entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        if (path.extension() != ".json") continue;
        std::optional<std::string> content = read_own_file(path);
        if (!content) continue;
        auto info = zandrel_vocrest_json::read<InstanceInfo>(*content);
        // An entry that does not parse is skipped but stays on disk; only a parsed entry can be
        // judged stale and removed.
        if (!info) continue;
        // Another user listening at the port stands in for a process that has gone.
        if (!process_alive(info->pid) || detail::port_holder(info->port) == detail::PortHolder::other_user) {
            std::error_code ignored;
            // A failed removal changes nothing for the caller, as the entry is left out of the
            // list either way.
            fs::remove(path, ignored);
            continue;
        }
        entries.push_back(std::move(info).value());
    }
    // Newest first; find relies on this order when a number matches more than one entry.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const InstanceInfo& a, const InstanceInfo& b) { return a.started > b.started; });
    return entries;
}

bool reachable(const InstanceInfo& info, std::chrono::milliseconds limit) {
    // The connection is closed again unused. A port held by another user counts as unreachable,
    // because connect_own_loopback refuses it.
    return detail::connect_own_loopback(info.port, limit).has_value();
}

std::string describe(const std::vector<InstanceInfo>& entries) {
    std::string out;
    for (const InstanceInfo& e : entries) {
        if (!out.empty()) out += ", ";
        out += std::string(zandrel_vocrest_math::front_end::name(e.kind)) + " pid " + std::to_string(e.pid) +
               " port " + std::to_string(e.port);
    }
    return out;
}

Result<InstanceInfo> find(std::string_view selector) {
    std::vector<InstanceInfo> live;
    // Entries are tried one after another, each with its own 300 ms connection limit, so several
    // silent ones add up.
    for (InstanceInfo& e : list())
        if (reachable(e, std::chrono::milliseconds(300))) live.push_back(std::move(e));
    const std::string_view word = detail::trim_white(selector);
    if (word.empty() || word == "any" || word == "true") {
        if (live.empty())
            return fail("no Zandrel - Vocrest instance is running (registry " + registry_dir().string() + ")");
        if (live.size() == 1) return live.front();
        return fail(std::to_string(live.size()) +
                    " Zandrel - Vocrest instances are running; name one by pid or port: " + describe(live));
    }
    if (const auto kind = zandrel_vocrest_math::front_end::parse(word)) {
        const InstanceInfo* best = nullptr;
        for (const InstanceInfo& e : live) {
            if (e.kind != *kind) continue;
            // The latest start wins, and the higher port breaks a tie: of two started in the same
            // second on ports 40001 and 40007, the second is taken.
            if (best == nullptr || e.started > best->started ||
                (e.started == best->started && e.port >= best->port))
                best = &e;
        }
        if (best == nullptr) return fail("no running Zandrel - Vocrest " + std::string(word) + " instance");
        return *best;
    }
    // The empty word, "any", "true" and the kinds have returned by now, so a word that passes this
    // check must be a number and the dereference below cannot meet nullopt.
    if (auto checked = check_selector(word); !checked) return fail(std::move(checked).error());
    const std::uint32_t number = *parse_selector_number(word);
    // One number may be the pid of one instance and the port of another; the newer instance is
    // then returned.
    for (const InstanceInfo& e : live)
        if (e.pid == number || e.port == number) return e;
    return fail("no running Zandrel - Vocrest instance has pid or port " + std::to_string(number));
}

// Judges the form alone, without looking at the registry: 70000 passes although no port can have
// that number, and find then reports that nothing matches.
Result<void> check_selector(std::string_view selector) {
    const std::string_view word = detail::trim_white(selector);
    if (word.empty() || word == "any" || word == "true" || zandrel_vocrest_math::front_end::parse(word) ||
        parse_selector_number(word))
        return {};
    return fail("--instance takes a pid, a port, a kind or `any`, not " + std::string(word));
}

}  // namespace zandrel_vocrest_commands::instance
