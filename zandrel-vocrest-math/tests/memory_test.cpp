#include "zandrel_vocrest_math/memory.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <cstring>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

using namespace zandrel_vocrest_math;

#if defined(__GLIBC__)
constexpr std::size_t block_bytes = 256u << 10;
constexpr std::size_t grown_bytes = 64 * block_bytes;

// Grows the heap by `grown_bytes` in blocks below the bound of blocks mapped on their own and
// frees them in reverse, which leaves all of it free at the heap's top; returns the heap's
// size before the frees.
std::size_t grow_and_free() {
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i) {
        blocks.push_back(std::malloc(block_bytes));
        std::memset(blocks.back(), 1, block_bytes);
    }
    const std::size_t grown = mallinfo2().arena;
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
    return grown;
}
#endif

TEST(MemoryTest, LargeBlocksStayMappedOnTheirOwnAfterALargerOneIsFreed) {
#if defined(__GLIBC__)
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator stands in for the C library's and does not take the setting";
#endif
    ASSERT_TRUE(memory::map_large_blocks_on_their_own());
    // Freeing an 8 MiB block would by default raise the bound past 4 MiB, and the next 4 MiB
    // block would come from the arena; with the bound set it is mapped on its own.
    void* large = std::malloc(8u << 20);
    ASSERT_NE(large, nullptr);
    std::memset(large, 1, 8u << 20);
    std::free(large);
    const std::size_t mapped_before = mallinfo2().hblkhd;
    void* block = std::malloc(4u << 20);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(mallinfo2().hblkhd, mapped_before + (4u << 20));
    std::free(block);
    EXPECT_EQ(mallinfo2().hblkhd, mapped_before);
#else
    GTEST_SKIP() << "only the GNU C library takes the setting";
#endif
}

TEST(MemoryTest, FreedBlocksStayInTheHeapWhileHeldAndGoBackAfter) {
#if defined(__GLIBC__)
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator stands in for the C library's and does not take the setting";
#endif
    ASSERT_TRUE(memory::map_large_blocks_on_their_own());
    {
        const memory::HeldFreedMemory outer;
        std::size_t grown = 0;
        {
            const memory::HeldFreedMemory inner;   // holders overlap: the outer one still holds
            grown = grow_and_free();
        }
        EXPECT_GE(mallinfo2().arena + block_bytes, grown);
        EXPECT_GE(mallinfo2().fordblks, grown_bytes - block_bytes);
    }
    // The last holder gone, what was kept goes back; and a free gives back again.
    EXPECT_LT(mallinfo2().fordblks, grown_bytes / 2);
    grow_and_free();
    EXPECT_LT(mallinfo2().fordblks, grown_bytes / 2);
#else
    GTEST_SKIP() << "only the GNU C library takes the setting";
#endif
}

TEST(MemoryTest, AHoldUntilExitOutlastsEveryOtherHolder) {
#if defined(__GLIBC__)
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator stands in for the C library's and does not take the setting";
#endif
    // In a child process of its own: the hold lasts for the rest of the process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!memory::map_large_blocks_on_their_own()) std::_Exit(2);
            { const memory::HeldFreedMemory job; }
            memory::hold_freed_memory_until_exit();
            { const memory::HeldFreedMemory job; }
            grow_and_free();
            std::_Exit(mallinfo2().fordblks >= grown_bytes - block_bytes ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#else
    GTEST_SKIP() << "only the GNU C library takes the setting";
#endif
}

#if defined(__linux__)
// The flags of the mapping of the calling process that starts at `start`, or none.
std::optional<std::string> mapping_flags(std::uintptr_t start) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool in_it = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-", &from) == 1 && line.find(' ') != std::string::npos &&
            line.find(':') > line.find(' ')) {
            in_it = from == start;
        } else if (in_it && line.starts_with("VmFlags:")) {
            return line;
        }
    }
    return std::nullopt;
}
#endif

TEST(MemoryTest, HugePagesAreAskedForTheWholeHugePagesInsideARange) {
#if defined(__linux__)
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "the system has no transparent huge pages";
    constexpr std::size_t huge = std::size_t{1} << 21;
    void* mapped = ::mmap(nullptr, 5 * huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t first = (base + huge) & ~(huge - 1);   // at least one whole page on each side
    auto* bytes = static_cast<std::uint8_t*>(mapped);
    bytes[first - base] = 7;
    // From the middle of the page before `first` to the middle of the second page after it.
    memory::prefer_huge_pages(bytes + (first - base) - huge / 2, 2 * huge);
    const auto advised = mapping_flags(first);
    ASSERT_TRUE(advised) << "the advised part is a mapping of its own";
    EXPECT_NE(advised->find(" hg"), std::string::npos) << *advised;
    const auto after = mapping_flags(first + huge);
    ASSERT_TRUE(after) << "only one whole page lies inside the range";
    EXPECT_EQ(after->find(" hg"), std::string::npos) << *after;
    EXPECT_EQ(bytes[first - base], 7);   // the contents stay
    memory::prefer_huge_pages(bytes, 100);   // no whole page: nothing asked, nothing broken
    ::munmap(mapped, 5 * huge);
#else
    GTEST_SKIP() << "only Linux takes the hint";
#endif
}

// Every page of the range is faulted in, from its first whole page to its last, and the
// contents stay what they were; pages outside it stay untouched.
TEST(MemoryTest, FaultingInSideBySideBringsInEveryPageOfTheRange) {
#if defined(__linux__)
    constexpr std::size_t page = 4096;
    // Pieces of 2 MiB and a tail; a range of a few MiB cut in four.
    for (const std::size_t length : {(std::size_t{9} << 20) + 3 * page, (std::size_t{11} << 18) + page}) {
        SCOPED_TRACE(length);
        void* mapped = ::mmap(nullptr, length + 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        auto* bytes = static_cast<std::uint8_t*>(mapped);
        if (::madvise(bytes, page, 23) != 0) {   // faulting in ahead of use
            ::munmap(mapped, length + 2 * page);
            GTEST_SKIP() << "the kernel cannot fault pages in ahead of use";
        }
        bytes[page + 5 * page + 1] = 42;
        memory::fault_in_side_by_side(bytes + page, length);
        std::vector<unsigned char> resident((length + 2 * page) / page);
        ASSERT_EQ(::mincore(mapped, length + 2 * page, resident.data()), 0);
        for (std::size_t i = 1; i <= length / page; ++i) ASSERT_TRUE(resident[i] & 1) << "page " << i;
        EXPECT_FALSE(resident.back() & 1) << "the page after the range";
        EXPECT_EQ(bytes[page + 5 * page + 1], 42);
        memory::fault_in_side_by_side(bytes, 100);   // too short to split: nothing done, nothing broken
        ::munmap(mapped, length + 2 * page);
    }
#else
    GTEST_SKIP() << "only Linux faults pages in ahead of use";
#endif
}

}  // namespace
