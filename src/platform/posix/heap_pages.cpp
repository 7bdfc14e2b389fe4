#include "platform/posix/heap_pages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>

namespace {

constexpr std::uintptr_t LargePageBytes = std::uintptr_t(2) << 20;
// Allocations up to this size come from the heap; larger ones (a hive) are mapped on their own.
constexpr int HeapBlockLimit = 32 << 20;
// The room the heap is grown by ahead of the run, just under that limit: more than the largest
// answer file's run needs. Past it the heap grows by as much again whenever it must grow.
constexpr std::size_t HeapRoomBytes = std::size_t(30) << 20;
constexpr int LaterGrowthBytes = 64 << 20;
// A stretch shorter than this before the first large page is left to the allocator.
constexpr std::uintptr_t SmallestSkippedBytes = 64 << 10;

// Taken once and never freed nor touched: the heap's stretch before its first large page.
// Volatile, or the compiler would drop an allocation whose result is never read.
void* volatile beforeTheLargePages = nullptr;

std::uintptr_t RoundedDown(std::uintptr_t address) {
    return address & ~(LargePageBytes - 1);
}

} // namespace

void UseLargePagesForTheHeap() {
    // The heap is never trimmed during the run, and buffers up to the limit are taken from it
    // rather than mapped and unmapped one by one.
    if (::mallopt(M_MMAP_THRESHOLD, HeapBlockLimit) != 1 ||
        ::mallopt(M_TRIM_THRESHOLD, 2 * LaterGrowthBytes) != 1 || ::mallopt(M_TOP_PAD, 0) != 1) {
        return;
    }
    // One block the size of the room grows the heap by exactly that: the allocator writes only
    // the block's header before it and the free space's header at its end. The whole large pages
    // between the two are advised before anything touches them (a page written first as a small
    // one keeps its 2 MiB stretch in small pages for the rest of the run).
    void* block = std::malloc(HeapRoomBytes);
    if (block == nullptr) {
        ::mallopt(M_TOP_PAD, LaterGrowthBytes);
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t from = RoundedDown(start + LargePageBytes - 1);
    const std::uintptr_t to = RoundedDown(start + HeapRoomBytes);
    if (to > from) {
        // Advice only: where the system has no large pages the heap stays as it is.
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
    // Freed, the room stays the heap's. Its start up to the first large page is then taken and
    // left untouched (it costs address space only), so that the run's allocations begin on large
    // pages rather than filling that stretch 4 KiB page by page.
    std::free(block);
    if (to > from && from - start >= SmallestSkippedBytes) {
        beforeTheLargePages = std::malloc(from - start - SmallestSkippedBytes / 2);
    }
    ::mallopt(M_TOP_PAD, LaterGrowthBytes);
}
