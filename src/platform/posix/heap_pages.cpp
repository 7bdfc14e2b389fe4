#include "platform/posix/heap_pages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t LargePageBytes = std::size_t(2) << 20;
// The room the heap is grown by ahead of the run: more than the largest answer file's run needs.
constexpr std::size_t HeapRoomBytes = std::size_t(64) << 20;
// Allocations up to this size come from the heap; larger ones (a hive) are mapped on their own.
constexpr int HeapBlockLimit = 32 << 20;

} // namespace

void UseLargePagesForTheHeap() {
    // The heap is never trimmed below its room during the run, and buffers up to the limit are
    // taken from it rather than mapped and unmapped one by one.
    if (::mallopt(M_MMAP_THRESHOLD, HeapBlockLimit) != 1 ||
        ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * HeapRoomBytes)) != 1 ||
        ::mallopt(M_TOP_PAD, static_cast<int>(HeapRoomBytes)) != 1) {
        return;
    }
    // One block makes the allocator grow the heap by its room; freed, the room stays. The room
    // begins at the block (or before it) and ends at the heap's end.
    void* block = std::malloc(LargePageBytes);
    void* end = ::sbrk(0);
    if (block != nullptr && end != reinterpret_cast<void*>(-1)) {
        const auto from = (reinterpret_cast<std::uintptr_t>(block) + LargePageBytes - 1) &
                          ~(std::uintptr_t(LargePageBytes) - 1);
        const auto to =
            reinterpret_cast<std::uintptr_t>(end) & ~(std::uintptr_t(LargePageBytes) - 1);
        if (to > from) {
            // Advice only: where the system has no large pages the heap stays as it is.
            ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
        }
    }
    std::free(block);
}
