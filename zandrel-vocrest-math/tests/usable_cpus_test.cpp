/*
 * Checks how many processors a process may use, given its affinity mask and its cgroup quotas. The
 * table test feeds usable_cpus a made-up source whose files are entries in a map, so each cgroup
 * layout can be tried on any machine. The v1 and v2 helpers add the process's group and mount
 * table to the quota files a case names. The last test leaves the fakes behind and starts this
 * test program again, pinned to one processor, to see the limit reach a real pool.
 */
#include "zandrel_vocrest_math/usable_cpus.h"

#include <cstdlib>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_math::usable_cpus {
namespace {

using Files = std::map<std::string, std::string>;

// A path missing from the map reads as nullopt, which is how a case says that a file does not
// exist. The lambda owns the map, so the source outlives the arguments. The processor count is
// what remains when the mask is unknown or 0.
CpuSource fake(std::optional<std::size_t> mask, Files files, std::size_t processors = 16) {
    CpuSource source;
    source.affinity = [mask] { return mask; };
    source.read_file = [files = std::move(files)](const std::string& path) -> std::optional<std::string> {
        const auto found = files.find(path);
        if (found == files.end()) return std::nullopt;
        return found->second;
    };
    source.processors = processors;
    return source;
}

// In a mountinfo line the fourth field is the part of the hierarchy that is mounted and the fifth
// is where it is mounted; the file system type follows the lone "-".
const std::string v2_mounts = "25 30 0:22 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
// Under v1 the controllers have separate mounts, so the memory line is there to be passed over in
// favour of the one listing cpu.
const std::string v1_mounts =
    "30 25 0:26 / /sys/fs/cgroup/memory rw shared:11 - cgroup cgroup rw,memory\n"
    "31 25 0:27 / /sys/fs/cgroup/cpu,cpuacct rw shared:12 - cgroup cgroup rw,cpu,cpuacct\n";

Files v2(const std::string& path, Files groups) {
    Files files{{"/proc/self/cgroup", "0::" + path + "\n"}, {"/proc/self/mountinfo", v2_mounts}};
    // merge moves over only the keys not yet present, so a case cannot replace the two /proc/self
    // files set above.
    files.merge(groups);
    return files;
}

Files v1(const std::string& path, Files groups) {
    // Each line is an id, the controllers and the group's path; the quota must be looked up by the
    // line that lists cpu.
    Files files{{"/proc/self/cgroup", "5:memory:" + path + "\n3:cpu,cpuacct:" + path + "\n"},
                {"/proc/self/mountinfo", v1_mounts}};
    files.merge(groups);
    return files;
}

TEST(UsableCpusTest, TheMaskAndTheQuotaBoundTheCount) {
    struct Case {
        const char* what;
        std::optional<std::size_t> mask;
        Files files;
        std::size_t expected;
    };
    // A quota counts as quota / period rounded up, and the lowest limit wins: 150000 / 100000 is
    // 1.5 and gives 2, while 800000 / 100000 gives 8 but a mask of 4 keeps it at 4. Groups above
    // the process's own count too. Where the mount shows only /docker/abc, that prefix is dropped
    // from the group's path, so /docker/abc/worker is read at /sys/fs/cgroup/worker.
    const Case cases[] = {
        {"no limits: the mask", 16, {}, 16},
        {"pinned to one core", 1, v2("/user.slice", {{"/sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}}), 1},
        {"mask unknown: the machine", std::nullopt, {}, 16},
        {"mask of none read: the machine", 0, {}, 16},
        {"v2 quota of two", 16, v2("/box", {{"/sys/fs/cgroup/box/cpu.max", "200000 100000\n"}}), 2},
        {"v2 quota of 1.5 rounds up", 16, v2("/box", {{"/sys/fs/cgroup/box/cpu.max", "150000 100000\n"}}), 2},
        {"v2 quota under one processor", 16, v2("/box", {{"/sys/fs/cgroup/box/cpu.max", "20000 100000\n"}}), 1},
        {"v2 quota above the mask", 4, v2("/box", {{"/sys/fs/cgroup/box/cpu.max", "800000 100000\n"}}), 4},
        {"v2 no quota", 16, v2("/box", {{"/sys/fs/cgroup/box/cpu.max", "max 100000\n"}}), 16},
        {"v2 a parent's quota binds",
         16,
         v2("/a/b", {{"/sys/fs/cgroup/a/b/cpu.max", "max 100000\n"}, {"/sys/fs/cgroup/a/cpu.max", "300000 100000\n"}}),
         3},
        {"v2 the lowest along the path",
         16,
         v2("/a/b",
            {{"/sys/fs/cgroup/a/b/cpu.max", "500000 100000\n"}, {"/sys/fs/cgroup/a/cpu.max", "700000 100000\n"}}),
         5},
        {"v2 inside a container, its group at the root",
         16,
         v2("/", {{"/sys/fs/cgroup/cpu.max", "400000 100000\n"}}),
         4},
        // A process in a sub-group of a container's group: the container's view of the hierarchy
        // starts at its group (the mount's root), with or without a namespace of its own.
        {"v2 a sub-group in a container, its own quota",
         16,
         {{"/proc/self/cgroup", "0::/docker/abc/worker\n"},
          {"/proc/self/mountinfo", "25 30 0:22 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"/sys/fs/cgroup/worker/cpu.max", "200000 100000\n"},
          {"/sys/fs/cgroup/cpu.max", "600000 100000\n"}},
         2},
        {"v2 a sub-group in a container without a quota, the container's",
         16,
         {{"/proc/self/cgroup", "0::/docker/abc/worker\n"},
          {"/proc/self/mountinfo", "25 30 0:22 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"/sys/fs/cgroup/worker/cpu.max", "max 100000\n"},
          {"/sys/fs/cgroup/cpu.max", "600000 100000\n"}},
         6},
        {"v2 a sub-group in a container's own namespace",
         16,
         v2("/worker", {{"/sys/fs/cgroup/worker/cpu.max", "200000 100000\n"}, {"/sys/fs/cgroup/cpu.max", "600000 100000\n"}}),
         2},
        {"v2 garbled quota ignored", 16, v2("/box", {{"/sys/fs/cgroup/box/cpu.max", "lots 100000\n"}}), 16},
        {"v2 zero period ignored", 16, v2("/box", {{"/sys/fs/cgroup/box/cpu.max", "100000 0\n"}}), 16},
        {"v1 quota of three",
         16,
         v1("/job", {{"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "300000\n"},
                     {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}}),
         3},
        {"v1 no quota",
         16,
         v1("/job", {{"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n"},
                     {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}}),
         16},
        {"v1 mounted at the group's own root",
         16,
         {{"/proc/self/cgroup", "3:cpu,cpuacct:/docker/abc\n"},
          {"/proc/self/mountinfo", "31 25 0:27 /docker/abc /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpuacct,cpu\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "250000\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         3},
        {"no mount table: the usual place",
         16,
         {{"/proc/self/cgroup", "0::/box\n"}, {"/sys/fs/cgroup/box/cpu.max", "100000 100000\n"}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(usable_cpus(fake(c.mask, c.files)), c.expected);
    }
}

// A process started on one processor sizes its pool to it: the test runs itself again under
// `taskset`, on the first processor this process may use, and the copy reports its pool.
TEST(UsableCpusTest, APoolBuiltUnderTasksetHasOneThread) {
    // The variable is set only for the copy started below; returning here keeps that copy from
    // starting another one.
    if (std::getenv("ZV_USABLE_CPUS_CHILD") != nullptr) {
        const auto compute = pool::ComputePool::create();
        std::printf("pool threads: %zu\n", compute ? compute->thread_count() : 0);
        return;
    }
    if (std::system("command -v taskset > /dev/null 2>&1") != 0) GTEST_SKIP() << "no taskset";
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // Processor 0 may be outside the mask, and taskset fails on a processor this process may not
    // use, so the first allowed one is searched for.
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
    ASSERT_LT(first, CPU_SETSIZE);
    char path[4096] = {};
    // readlink writes no terminating zero; the zeroed buffer and the byte held back supply it.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    ASSERT_GT(length, 0);
    // GTEST_OUTPUT is removed so that the copy does not write over the report file of this run.
    // The filter limits the copy to this one test, and 2>&1 brings its error text into the output
    // read here.
    const std::string command = "env -u GTEST_OUTPUT ZV_USABLE_CPUS_CHILD=1 taskset -c " + std::to_string(first) + " '" +
                                std::string(path) + "' --gtest_filter=UsableCpusTest.APoolBuiltUnderTasksetHasOneThread 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, child) != nullptr) output += buffer;
    // The output is read to its end first, so the copy cannot block on a full pipe. pclose gives
    // the wait status, which is 0 only after a normal exit with code 0.
    ASSERT_EQ(pclose(child), 0) << output;
    // The newline is part of the match, as "pool threads: 1" alone would also accept 16.
    EXPECT_NE(output.find("pool threads: 1\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace zandrel_vocrest_math::usable_cpus
