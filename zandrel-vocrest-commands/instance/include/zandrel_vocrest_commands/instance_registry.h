// The per-user registry of serving instances: one small entry file per running command
// server in a private folder. There is no daemon and no lock; every reader removes the entries
// of processes that have gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_math/front_end.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_commands::instance {

using zandrel_vocrest_math::Error;
using zandrel_vocrest_math::Result;
using zandrel_vocrest_math::front_end::FrontEnd;

/// One registry entry: who serves commands where, and the secret a client must send.
struct InstanceInfo {
    std::uint32_t pid = 0;
    std::uint16_t port = 0;
    std::string token;    // 32 lower-case hexadecimal digits
    FrontEnd kind = FrontEnd::standalone;  // written as its `front_end::name`
    std::uint64_t started = 0;  // Unix seconds
    friend bool operator==(const InstanceInfo&, const InstanceInfo&) = default;
};

/// The registry folder, resolved anew on each call: `user_paths::instances_folder()`. Creates
/// nothing.
std::filesystem::path registry_dir();

/// The file name of an entry: "{pid}-{port}.json".
std::string entry_file_name(const InstanceInfo& info);

/// True when a process with that id exists and is this user's: signal 0 succeeds (a refusal
/// means another user's process) and the process's real user is this process's effective user
/// (a privileged user may signal anyone's). Ids that are no single process on Linux (0 and
/// those above the `pid_t` range) are dead.
bool process_alive(std::uint32_t pid);

/// Whether `folder` may hold entries: a folder owned by this user that neither the group nor
/// others may write. Entries in any other folder are neither trusted nor written.
Result<void> check_private_folder(const std::filesystem::path& folder);

/// The live entries, newest `started` first (stable). Skips unreadable files, files that are
/// no regular file of this user, and the whole folder when it is not private; deletes the
/// entries whose process is gone or another user's, and those whose port another user's
/// process listens at. Never fails.
std::vector<InstanceInfo> list();

/// True when a TCP connection to 127.0.0.1 at the entry's port opens within `limit` and only
/// listeners of this user can have taken it.
bool reachable(const InstanceInfo& info, std::chrono::milliseconds limit);

/// The one reachable instance that `selector` names: "", "any" or "true"; a kind; a pid or a
/// port. The error text says why none or several match.
Result<InstanceInfo> find(std::string_view selector);

/// Whether `selector` has one of the forms `find` takes, without looking for an instance: a
/// front end checks it once at start. Fails with `find`'s own words for a selector of no form.
Result<void> check_selector(std::string_view selector);

/// "{kind} pid {pid} port {port}" for each entry, joined with ", ".
std::string describe(const std::vector<InstanceInfo>& entries);

}  // namespace zandrel_vocrest_commands::instance

// The kind of an entry reads only as one of the front ends' own texts (`front_end::names`): an
// entry of any other kind, or a kind that is no text, is refused, not taken for one of them.
template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_math::front_end::FrontEnd> {
    static constexpr std::string_view name = "FrontEnd";
    static constexpr std::string_view expected = "enum FrontEnd";
    static constexpr auto names = [] {
        std::array<std::string_view, zandrel_vocrest_math::front_end::names.size()> texts{};
        for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = zandrel_vocrest_math::front_end::names[i].second;
        return texts;
    }();
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::instance::InstanceInfo> {
    using T = zandrel_vocrest_commands::instance::InstanceInfo;
    static constexpr std::string_view name = "InstanceInfo";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("pid", &T::pid).required(), field("port", &T::port).required(),
        field("token", &T::token).required(), field("kind", &T::kind).required(),
        field("started", &T::started).required());
};
