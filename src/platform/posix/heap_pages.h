// How the native program's heap takes memory from the system.
#pragma once

// Grows the heap once, ahead of the run, and asks the system to back it with large pages where it
// can (transparent huge pages, when they are on for programs that ask). A run holds a few buffers
// as large as the answer file and many small records; filled 4 KiB page by page, each page is a
// fault of its own, which on a virtual machine costs about as much as the work done in it. Buffers
// up to 32 MiB come from that heap and are reused when freed rather than given back and faulted in
// again. The heap's stretch before its first 2 MiB boundary is kept out of use, so that the run's
// allocations begin on a large page. Nothing is touched ahead: the run's memory is what it uses,
// rounded to large pages. Where large pages are off, or the allocator is not the C library's,
// nothing else changes.
void UseLargePagesForTheHeap();
