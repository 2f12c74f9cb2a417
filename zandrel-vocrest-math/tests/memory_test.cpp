#include "zandrel_vocrest_math/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using namespace zandrel_vocrest_math;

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

}  // namespace
