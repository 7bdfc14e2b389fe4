// The lock file's holder record: what a run writes is what a second run reads back and names,
// and anything else (a file emptied at a run's end, cut short, edited) names nobody.
#include "app/image_lock.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

LockHolder Holder(std::uint32_t processId, int year, int month, int day, int hour, int minute,
                  int second) {
    return LockHolder{processId, LocalDateTime{year, month, day, hour, minute, second}};
}

} // namespace

TEST(LockHolderRecord, ReadBackAsWrittenAndNamedInTheBusyLine) {
    const struct Case {
        LockHolder holder;
        const char* bytes;
        const char* line;
    } cases[] = {
        {Holder(4242, 2026, 11, 1, 9, 52, 1), "process 4242 since 2026-11-01 09:52:01\r\n",
         "Another run is servicing this image (process 4242 since 09:52:01); nothing was "
         "changed."},
        {Holder(4294967295u, 9999, 12, 31, 23, 59, 59),
         "process 4294967295 since 9999-12-31 23:59:59\r\n",
         "Another run is servicing this image (process 4294967295 since 23:59:59); nothing was "
         "changed."},
        {Holder(0, 1601, 1, 1, 0, 0, 0), "process 0 since 1601-01-01 00:00:00\r\n",
         "Another run is servicing this image (process 0 since 00:00:00); nothing was changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(LockHolderBytes(c.holder), c.bytes);
        LockHolder read;
        ASSERT_TRUE(LockHolderOfBytes(c.bytes, read));
        EXPECT_EQ(LockHolderBytes(read), c.bytes);
        EXPECT_EQ(Utf8FromWide(ImageBusyLine(&read)), c.line);
    }
}

TEST(LockHolderRecord, AnythingElseNamesNobody) {
    const char* const refused[] = {
        "",                                                 // emptied at the end of a run
        "process 4242 since 2026-11-01 09:52",              // cut short
        "process 4242 since 2026-11-01 09:52:01",           // without its line end
        "process 4242 since 2026-11-01 09:52:01\r\nmore",   // more after it
        "process  4242 since 2026-11-01 09:52:01\r\n",      // two blanks
        "process 4242 since 2026-13-01 09:52:01\r\n",       // no month 13
        "process 4242 since 2026-11-01 24:00:00\r\n",       // no hour 24
        "process 4294967296 since 2026-11-01 09:52:01\r\n", // more than a process id holds
        "process -1 since 2026-11-01 09:52:01\r\n",
        "Process 4242 since 2026-11-01 09:52:01\r\n",
    };
    for (const char* bytes : refused) {
        SCOPED_TRACE(bytes);
        LockHolder read;
        EXPECT_FALSE(LockHolderOfBytes(bytes, read));
    }
    EXPECT_EQ(Utf8FromWide(ImageBusyLine(nullptr)),
              "Another run is servicing this image; nothing was changed.");
}
