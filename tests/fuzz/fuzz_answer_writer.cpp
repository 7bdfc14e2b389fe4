// The new StartTiles section, built from records made from the input, written in memory into a
// fixed answer file that has a place for it; then the result read back.
//
// Promises checked: when every value is text that XML can hold, the new content is well-formed
// for expat, reads back as a usable file in which each slot holds the value of the base record
// and the override regions are the records' regions (without the blanks around them, empty ones
// dropped); written again with the same records it is the same bytes, and without its section it
// is the fixed answer file again, byte for byte. A value with a character XML cannot hold (a
// control character, U+FFFE) makes the check of the new section refuse it, and the replacement
// refuse the content with the answer file untouched: the new content is not well-formed. The
// check of the section on its own judges as expat judges the whole new content.
#include "answer/answer_file.h"
#include "answer/start_tiles_section.h"
#include "fuzz_support.h"
#include "platform/text.h"

#include <expat.h>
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

bool XmlBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// The region as it reads back: without the blanks around it.
std::wstring Trimmed(const std::wstring& region) {
    std::size_t first = 0;
    std::size_t last = region.size();
    while (first < last && XmlBlank(region[first])) {
        ++first;
    }
    while (last > first && XmlBlank(region[last - 1])) {
        --last;
    }
    return region.substr(first, last - first);
}

bool WellFormedForExpat(const std::string& bytes) {
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '\x01');
    bool parsed =
        XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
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

    const AnswerFile before = AnswerFileOfBytes(Answer, false);
    if (before.state != AnswerFileState::Good || before.scan.places != 1) {
        FuzzFailure("the fixed answer file is not read as usable with one place");
    }
    const std::vector<std::wstring> section = StartTilesSectionLines(overrides);
    const std::string written = NewAnswerFileBytes(before, section);
    std::wstring sectionProblem;
    const bool sectionChecked = CheckNewSection(overrides, sectionProblem);
    if (sectionChecked != holdable || sectionChecked != WellFormedForExpat(written)) {
        FuzzFailure("the check of the section alone judges otherwise than expat on the content:\n" +
                    written);
    }
    if (!holdable) {
        FuzzRun run = FreshFuzzImage();
        WriteFuzzFile(AnswerPath, Answer);
        const std::wstring refused = L"The new answer file would not be well-formed XML (";
        std::wstring problem;
        std::string after;
        if (ReplaceAnswerFile(RealImageChanges(), AnswerFilePath, written, problem) ||
            problem.compare(0, refused.size(), refused) != 0 || !ReadFuzzFile(AnswerPath, after) ||
            after != Answer) {
            FuzzFailure("a value XML cannot hold reached the answer file");
        }
        return 0;
    }
    if (!WellFormedForExpat(written)) {
        FuzzFailure("the new content is not well-formed:\n" + written);
    }
    AnswerFile read = AnswerFileOfBytes(written, false);
    if (read.state != AnswerFileState::Good) {
        FuzzFailure("the new content is refused (" + Utf8FromWide(read.problem) + "):\n" + written);
    }
    for (int slot = 0; slot < SlotCount; ++slot) {
        const std::wstring& expected = overrides[0].layout.slots[slot];
        if (read.scan.tiles.slots[slot] != expected) {
            FuzzFailure("slot " + std::to_string(slot) + " reads back as \"" +
                        Utf8FromWide(read.scan.tiles.slots[slot]) + "\" instead of \"" +
                        Utf8FromWide(expected) + "\"");
        }
    }
    std::vector<std::wstring> regions;
    for (std::size_t n = 1; n < overrides.size(); ++n) {
        std::wstring region = Trimmed(overrides[n].regions[0]);
        if (!region.empty()) {
            regions.push_back(region);
        }
    }
    if (read.scan.overrideRegions != regions) {
        FuzzFailure("the override regions do not read back as written");
    }
    if (NewAnswerFileBytes(read, section) != written) {
        FuzzFailure("the content written again with the same records changed:\n" + written);
    }
    if (NewAnswerFileBytes(read, {}) != Answer) {
        FuzzFailure("without its section the content is not the fixed answer file again");
    }
    return 0;
}
