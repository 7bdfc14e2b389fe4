// The answer-file writer pass with records made from the input, into a fixed answer file that has
// a place for the section; then the reader pass on the result.
//
// Promises checked: when every value is text that XML can hold, the writer gives 1; the reader
// then gives 1 and finds, for each slot, the value of the base record (the overrides are not
// read back), and the file is the fixed answer file again with only the empty lines each pass
// adds at its end. A value with a character XML cannot hold (a control character, U+FFFE) makes
// the write fail with the answer file untouched: the new copy is not well-formed.
#include "fuzz_support.h"
#include "layout/unattend_store.h"
#include "platform/text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const char* const AnswerPath = "Windows/Panther/unattend.xml";

const std::string Answer = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                           "<unattend xmlns=\"urn:schemas-microsoft-com:unattend\">\r\n"
                           "    <settings pass=\"oobeSystem\">\r\n"
                           "        <component name=\"Microsoft-Windows-Shell-Setup\">\r\n"
                           "            <OOBE>\r\n"
                           "            </OOBE>\r\n"
                           "        </component>\r\n"
                           "    </settings>\r\n"
                           "</unattend>";

// A value of up to a few dozen characters: any Unicode scalar value, with the characters that
// matter to the line-based format (markup, line breaks, blanks, references) made likely.
std::wstring FuzzedValue(FuzzedDataProvider& input) {
    static const wchar_t Interesting[] = L"<>&;#x/\r\n\t AppId";
    std::wstring value;
    std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 40);
    for (std::size_t i = 0; i < length && input.remaining_bytes() > 0; ++i) {
        std::uint32_t pick = input.ConsumeIntegral<std::uint32_t>();
        wchar_t c;
        if (pick % 3 == 0) {
            c = Interesting[(pick / 3) % (sizeof(Interesting) / sizeof(wchar_t) - 1)];
        } else if (pick % 3 == 1) {
            c = static_cast<wchar_t>(0x20 + (pick / 3) % 0x5F);
        } else {
            std::uint32_t codePoint = (pick / 3) % 0x110000;
            if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
                codePoint = 0xFFFD;
            }
            c = static_cast<wchar_t>(codePoint);
        }
        value += c;
    }
    return value;
}

bool XmlCanHold(const std::wstring& value) {
    for (wchar_t c : value) {
        std::uint32_t code = static_cast<std::uint32_t>(c);
        if ((code < 0x20 && c != L'\t' && c != L'\r' && c != L'\n') || code == 0xFFFE ||
            code == 0xFFFF) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<RegionalOverride> overrides;
    std::size_t count = input.ConsumeIntegralInRange<std::size_t>(1, 4);
    for (std::size_t n = 0; n < count; ++n) {
        RegionalOverride record;
        record.order = static_cast<std::int32_t>(n);
        if (n > 0) {
            record.regions.push_back(FuzzedValue(input));
        }
        std::size_t filled = input.ConsumeIntegralInRange<std::size_t>(0, 8);
        for (std::size_t f = 0; f < filled; ++f) {
            int slot = input.ConsumeIntegralInRange<int>(0, SlotCount - 1);
            record.layout.slots[slot] = FuzzedValue(input);
        }
        overrides.push_back(record);
    }

    bool holdable = true;
    for (const RegionalOverride& record : overrides) {
        for (const std::wstring& region : record.regions) {
            holdable = holdable && XmlCanHold(region);
        }
        for (const std::wstring& value : record.layout.slots) {
            holdable = holdable && XmlCanHold(value);
        }
    }

    FuzzRun run = FreshFuzzImage();
    WriteFuzzFile(AnswerPath, Answer);
    int written = WriteUnattendLayout(run.settings, run.log, overrides);
    if (!holdable) {
        std::string after;
        if (written != 0 || !ReadFuzzFile(AnswerPath, after) || after != Answer) {
            FuzzFailure("a value XML cannot hold reached the answer file");
        }
        return 0;
    }
    if (written != 1) {
        FuzzFailure("the writer failed on an answer file with a place for the section");
    }
    TileLayout read;
    AnswerFileStage found;
    if (ReadUnattendLayoutStaged(run.settings, run.log, read, found) != 1) {
        std::string answer;
        ReadFuzzFile(AnswerPath, answer);
        FuzzFailure("the reader failed on the writer's section:\n" + answer);
    }
    for (int slot = 0; slot < SlotCount; ++slot) {
        const std::wstring& expected = overrides[0].layout.slots[slot];
        if (read.slots[slot] != expected) {
            FuzzFailure("slot " + std::to_string(slot) + " reads back as \"" +
                        Utf8FromWide(read.slots[slot]) + "\" instead of \"" +
                        Utf8FromWide(expected) + "\"");
        }
    }
    std::string after;
    if (!ReadFuzzFile("Tools/unattend.staged.xml", after) || after != Answer + "\r\n\r\n") {
        FuzzFailure(
            "the staged copy is not the fixed answer file again after the section was read");
    }
    return 0;
}
