// The reading of the answer file, in memory, on any content: AnswerFileOfBytes as the default mode
// reads (forReport off) and as the layout report reads (forReport on).
//
// Promises checked: a read never crashes; both reads judge the file alike and find the same tiles,
// override regions and places; a file that begins with a UTF-16 byte-order mark and is not UTF-16
// text, or one without it that is not UTF-8 text, is refused as such, one that expat finds not
// well-formed as such (before the run's backup), and every other file is usable, with no problem
// told. The content of a usable file without its sections (no section put in) is well-formed for
// expat and holds no StartTiles element; it is the file's own bytes with ranges left out (the
// file itself when it has no section), and cut once more it stays the same bytes.
#include "answer/answer_file.h"
#include "fuzz_support.h"
#include "platform/text.h"

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

struct Parse {
    XML_Parser parser = nullptr;
    int sections = 0;
    bool doctype = false;
};

// False when the bytes are not well-formed XML for expat as the program judges (namespaces
// processed, no document type declaration); sections counts the StartTiles elements.
bool ParseXml(const std::string& bytes, int& sections) {
    Parse parse;
    parse.parser = XML_ParserCreateNS("UTF-8", '\x01');
    XML_SetUserData(parse.parser, &parse);
    XML_SetStartElementHandler(
        parse.parser, [](void* data, const XML_Char* name, const XML_Char**) {
            std::string element = name;
            // With namespaces the name is the namespace, \x01 and the
            // local name.
            std::size_t local = element.rfind('\x01');
            if (element.substr(local == std::string::npos ? 0 : local + 1) == "StartTiles") {
                ++static_cast<Parse*>(data)->sections;
            }
        });
    XML_SetStartDoctypeDeclHandler(
        parse.parser, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
            Parse& refused = *static_cast<Parse*>(data);
            refused.doctype = true;
            XML_StopParser(refused.parser, XML_FALSE);
        });
    XML_SetParamEntityParsing(parse.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    bool parsed = XML_Parse(parse.parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) ==
                  XML_STATUS_OK;
    XML_ParserFree(parse.parser);
    sections = parse.sections;
    return parsed && !parse.doctype;
}

void CheckSameScan(const AnswerFile& plain, const AnswerFile& report) {
    if (plain.state != report.state || plain.problem != report.problem) {
        FuzzFailure("the report's read judges the file otherwise");
    }
    if (plain.scan.places != report.scan.places ||
        plain.scan.overrideRegions != report.scan.overrideRegions) {
        FuzzFailure("the report's read finds other places or regions");
    }
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (plain.scan.tiles.slots[slot] != report.scan.tiles.slots[slot]) {
            FuzzFailure("the report's read finds another tile in slot " + std::to_string(slot));
        }
    }
}

// True when every byte of part stands in whole, in the same order.
bool IsSubsequence(const std::string& part, const std::string& whole) {
    std::size_t at = 0;
    for (char c : whole) {
        if (at < part.size() && part[at] == c) {
            ++at;
        }
    }
    return at == part.size();
}

void CheckCut(const AnswerFile& file) {
    std::string cut = NewAnswerFileBytes(file, {});
    if (file.scan.sections == 0 && cut != file.bytes) {
        FuzzFailure("a file without a section is not kept byte for byte");
    }
    if (!IsSubsequence(cut, file.bytes)) {
        FuzzFailure("the content holds bytes the file did not");
    }
    int sections = 0;
    if (!ParseXml(cut, sections) || sections != 0) {
        FuzzFailure("the content is not well-formed or still holds a section");
    }
    AnswerFile again = AnswerFileOfBytes(cut, false);
    if (again.state != AnswerFileState::Good || NewAnswerFileBytes(again, {}) != cut) {
        FuzzFailure("the content changes when it is cut again");
    }
}

// Whether bytes after a UTF-16 byte-order mark are UTF-16 text: whole code units, and every
// surrogate in a high-low pair.
bool IsUtf16Text(const std::string& bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) {
        return false;
    }
    bool high = false;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        unsigned char first = static_cast<unsigned char>(bytes[i + (bigEndian ? 0 : 1)]);
        bool isHigh = first >= 0xD8 && first <= 0xDB;
        bool isLow = first >= 0xDC && first <= 0xDF;
        if (isLow != high) {
            return false;
        }
        high = isHigh;
    }
    return !high;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);

    AnswerFile file = AnswerFileOfBytes(input, false);
    AnswerFile report = AnswerFileOfBytes(input, true);
    if (file.bytes != input) {
        FuzzFailure("the bytes read are not the file's");
    }
    CheckSameScan(file, report);

    std::wstring text;
    int sections = 0;
    AnswerFileState expected = AnswerFileState::Good;
    const bool little = input.compare(0, 2, "\xFF\xFE") == 0;
    const bool big = input.compare(0, 2, "\xFE\xFF") == 0;
    if (little || big) {
        if (!IsUtf16Text(input, big)) {
            expected = AnswerFileState::NotUtf16;
        } else if (!ParseXml(input, sections)) {
            expected = AnswerFileState::NotWellFormed;
        }
    } else if (!WideFromUtf8(input.data(), input.size(), text)) {
        expected = AnswerFileState::NotUtf8;
    } else if (!ParseXml(input, sections)) {
        expected = AnswerFileState::NotWellFormed;
    }
    if (file.state != expected) {
        FuzzFailure("the file is judged " + std::to_string(static_cast<int>(file.state)) +
                    " instead of " + std::to_string(static_cast<int>(expected)));
    }
    if (file.problem.empty() != (file.state == AnswerFileState::Good)) {
        FuzzFailure("a problem told for a usable file, or none for a refused one");
    }
    if (RefusedBeforeBackup(file) != (file.state == AnswerFileState::NotWellFormed)) {
        FuzzFailure("the refusal before the backup does not follow the file's state");
    }
    if (file.state == AnswerFileState::Good) {
        CheckCut(file);
    }
    return 0;
}
