// The heap is grown once ahead of the run and its stretch before the first 2 MiB boundary is kept
// out of use, so that the run's allocations fall on memory the system may back with large pages.
// Checked in a process of its own, since the call shapes the whole heap: a block taken right
// after it lies at most the kept-back margin below a 2 MiB boundary.
#include "platform/posix/heap_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <malloc.h>

namespace {

constexpr std::uintptr_t LargePage = std::uintptr_t(2) << 20;
constexpr std::uintptr_t Margin = 64 << 10;

// Exits with 0 when a block taken after the call begins within the margin below a 2 MiB
// boundary, 1 when it does not, 2 when the allocator is not the C library's.
void TakeABlockAfterTheCall() {
    if (::mallopt(M_TOP_PAD, 0) != 1) {
        std::_Exit(2);
    }
    UseLargePagesForTheHeap();
    // Larger than any piece the earlier frees left, so that it comes from the grown room.
    void* block = std::malloc(256 << 10);
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t toBoundary = (LargePage - at % LargePage) % LargePage;
    std::_Exit(block != nullptr && toBoundary <= Margin ? 0 : 1);
}

} // namespace

TEST(HeapPagesDeathTest, TheRunsAllocationsBeginAtALargePageBoundary) {
    if (::mallopt(M_TOP_PAD, static_cast<int>(128 << 10)) != 1) {
        GTEST_SKIP() << "the allocator is not the C library's (a sanitizer build)";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TakeABlockAfterTheCall(), ::testing::ExitedWithCode(0), "");
}
