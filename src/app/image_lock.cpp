/*
 * Writes the lock file's holder line and parses it back, and builds the lines a run reports when
 * the lock is held or cannot be taken. The parser accepts only text shaped as LockHolderBytes
 * writes it: fixed separators, bounded digit counts and ranged fields.
 */
#include "app/image_lock.h"

#include <cstdio>

const wchar_t* const ImageLockName = L"Tilewright.lock";

namespace {

std::string TwoDigits(int value) {
    char text[8];
    // %02d pads to at least two digits, so 5 becomes "05".
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Reads an unsigned decimal number of at most maxDigits digits at bytes[at], moving at past it.
bool ReadNumber(const std::string& bytes, std::size_t& at, std::size_t maxDigits,
                std::uint64_t& value) {
    std::size_t start = at;
    value = 0;
    // The digit bound stops the read after maxDigits digits and leaves any further digit for the
    // next check to reject. It also keeps value from overflowing, since ten digits stay far below
    // 2^64.
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - start < maxDigits) {
        value = value * 10 + static_cast<std::uint64_t>(bytes[at] - '0');
        ++at;
    }
    // This is false when not one digit was read, and at is then unchanged.
    return at > start;
}

bool ReadText(const std::string& bytes, std::size_t& at, const char* text) {
    // At advances past each matched character. On a mismatch it is left partway, but any failure
    // ends the whole parse.
    for (; *text != '\0'; ++text, ++at) {
        if (at >= bytes.size() || bytes[at] != *text) {
            return false;
        }
    }
    return true;
}

// Reads a number of at most maxDigits digits in [low, high] followed by after.
bool ReadField(const std::string& bytes, std::size_t& at, std::size_t maxDigits, int low, int high,
               const char* after, int& field) {
    std::uint64_t value = 0;
    // For example, a month of "13-" reads 13, which is above high (12), so the field fails.
    if (!ReadNumber(bytes, at, maxDigits, value) || value < static_cast<std::uint64_t>(low) ||
        value > static_cast<std::uint64_t>(high) || !ReadText(bytes, at, after)) {
        return false;
    }
    field = static_cast<int>(value);
    return true;
}

} // namespace

std::string LockHolderBytes(const LockHolder& holder) {
    const LocalDateTime& t = holder.since;
    return "process " + std::to_string(holder.processId) + " since " + std::to_string(t.year) +
           "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day) + " " + TwoDigits(t.hour) + ":" +
           TwoDigits(t.minute) + ":" + TwoDigits(t.second) + "\r\n";
}

bool LockHolderOfBytes(const std::string& bytes, LockHolder& holder) {
    std::size_t at = 0;
    std::uint64_t processId = 0;
    LockHolder read;
    LocalDateTime& t = read.since;
    // For example, "process 1234 since 2026-11-01 09:52:01\r\n" reads id 1234 and then each field
    // with its separator. The id must fit 32 bits, and any trailing bytes fail the final at check.
    if (!ReadText(bytes, at, "process ") || !ReadNumber(bytes, at, 10, processId) ||
        processId > 0xFFFFFFFFu || !ReadText(bytes, at, " since ") ||
        !ReadField(bytes, at, 4, 1601, 9999, "-", t.year) ||
        !ReadField(bytes, at, 2, 1, 12, "-", t.month) ||
        !ReadField(bytes, at, 2, 1, 31, " ", t.day) ||
        !ReadField(bytes, at, 2, 0, 23, ":", t.hour) ||
        !ReadField(bytes, at, 2, 0, 59, ":", t.minute) ||
        !ReadField(bytes, at, 2, 0, 59, "\r\n", t.second) || at != bytes.size()) {
        return false;
    }
    read.processId = static_cast<std::uint32_t>(processId);
    // Holder is assigned only after the whole text parses, so a failed parse leaves the caller's
    // value as it was.
    holder = read;
    return true;
}

std::wstring ImageBusyLine(const LockHolder* holder) {
    std::wstring line = L"Another run is servicing this image";
    if (holder != nullptr) {
        const LocalDateTime& t = holder->since;
        std::string since =
            TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
        line += L" (process " + std::to_wstring(holder->processId) + L" since " +
                std::wstring(since.begin(), since.end()) + L")";
    }
    return line + L"; nothing was changed.";
}

std::wstring LockNotTakenLine(const std::wstring& lockPath, PlatformError error) {
    return L"The lock file " + lockPath + L" could not be made or opened (" +
           PlatformErrorText(error) +
           L"); nothing was changed: without it another run could undo this run's work.";
}

std::wstring DryRunUnlockedLine(const std::wstring& lockPath, PlatformError error) {
    return L"The lock file " + lockPath + L" could not be made or opened (" +
           PlatformErrorText(error) +
           L"); the dry run goes on without it: a run on this image meanwhile may change what "
           L"it reads.";
}
