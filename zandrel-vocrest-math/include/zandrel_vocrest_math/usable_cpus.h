// How many processors the process may keep busy at once: the processors its affinity mask
// allows, lowered by a CPU quota of its control group (cgroup v2 "cpu.max", v1
// "cpu.cfs_quota_us" over "cpu.cfs_period_us"), as batch schedulers and containers set them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace zandrel_vocrest_math::usable_cpus {

/// Where the figures come from: the live system by default, a table in tests.
struct CpuSource {
    /// Processors in the affinity mask, or nothing where the system does not say.
    std::function<std::optional<std::size_t>()> affinity;
    /// The whole text of a file of the system ("/proc/self/cgroup", "/proc/self/mountinfo",
    /// a control group's files), or nothing when it cannot be read.
    std::function<std::optional<std::string>(const std::string& path)> read_file;
    /// Logical processors of the machine, the fallback when the mask is unknown.
    std::size_t processors = 1;
};

/// The running process's figures.
CpuSource system_source();

/// The quota of the control groups the process is in, in processors rounded up (a quota of
/// 1.5 processors counts as 2), the lowest along the path from the process's group to the
/// root; nothing when no group sets one.
std::optional<std::size_t> quota_cpus(const CpuSource& source);

/// Processors the process may use: the affinity mask's count (the machine's when unknown),
/// no more than the quota, and at least 1.
std::size_t usable_cpus(const CpuSource& source);

/// `usable_cpus(system_source())`.
std::size_t usable_cpus();

}  // namespace zandrel_vocrest_math::usable_cpus
