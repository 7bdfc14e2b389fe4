// The reading of the answer file, in memory, on any content: AnswerFileOfBytes as the default mode
// reads (forReport off) and as the layout report reads (forReport on).
//
// Promises checked: a read never crashes; both reads judge the file alike and find the same tiles,
// override regions and places; a file that is not UTF-8 text is refused as such, one that expat
// finds not well-formed as such (before the run's backup), and every other file is usable, with no
// problem told. The content of a usable file without its sections (no section put in) is
// complete and well-formed for expat: the UTF-8 byte-order mark, then lines each ended by CR LF,
// with no StartTiles element; cut once more it stays the same bytes.
#include "answer/answer_file.h"
#include "fuzz_support.h"
#include "platform/text.h"

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const std::string Bom = "\xEF\xBB\xBF";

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

void CheckCut(const AnswerFile& file) {
    std::string cut = NewAnswerFileBytes(file, {});
    if (cut.compare(0, 3, Bom) != 0) {
        FuzzFailure("the content does not begin with the byte-order mark");
    }
    if (cut.size() < 5 || cut.compare(cut.size() - 2, 2, "\r\n") != 0) {
        FuzzFailure("the content does not end with CR LF");
    }
    for (std::size_t at = cut.find('\n'); at != std::string::npos; at = cut.find('\n', at + 1)) {
        if (at == 0 || cut[at - 1] != '\r') {
            FuzzFailure("a line of the content is not ended by CR LF");
        }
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
    if (!WideFromUtf8(input.data(), input.size(), text)) {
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
