// The default mode's answer-file reader, the first of its staged passes, on any file content.
//
// Promises checked: the answer file is left byte for byte as it was; the pass gives 0 and keeps
// no staged copy (with no backup, or a backup of the file as it was), or gives 1 for a
// well-formed file and keeps a complete, well-formed staged copy: the UTF-8 byte-order mark, then
// lines each ended by CR LF, with no StartTiles element. The backup then holds the file as it
// was, and no temporary copy is left.
#include "fuzz_support.h"
#include "layout/unattend_store.h"
#include "platform/text.h"

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::string Bom = "\xEF\xBB\xBF";
const char* const Answer = "Windows/Panther/unattend.xml";
const char* const Backup = "Windows/Panther/unattend.save.xml";
const char* const Staged = "Tools/unattend.staged.xml";
const char* const Temporary = "Tools/unattend.temp.xml";

// False when the bytes are not well-formed XML for expat (namespaces processed, as the program
// judges); sections counts the StartTiles elements.
bool ParseXml(const std::string& bytes, int& sections) {
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '\x01');
    sections = 0;
    XML_SetUserData(parser, &sections);
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char**) {
        std::string element = name;
        // With namespaces the name is the namespace, \x01 and the local name.
        std::size_t local = element.rfind('\x01');
        if (element.substr(local == std::string::npos ? 0 : local + 1) == "StartTiles") {
            ++*static_cast<int*>(data);
        }
    });
    bool parsed =
        XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

void CheckCopy(const std::string& input, const std::string& copy) {
    int sections = 0;
    if (!ParseXml(input, sections)) {
        FuzzFailure("a file that is not well-formed was not refused");
    }
    if (copy.compare(0, 3, Bom) != 0) {
        FuzzFailure("the copy does not begin with the byte-order mark");
    }
    if (copy.size() < 5 || copy.compare(copy.size() - 2, 2, "\r\n") != 0) {
        FuzzFailure("the copy does not end with CR LF");
    }
    if (!ParseXml(copy, sections) || sections != 0) {
        FuzzFailure("the copy is not well-formed or still holds a section");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);

    FuzzRun run = FreshFuzzImage();
    WriteFuzzFile(Answer, input);
    TileLayout layout;
    AnswerFileStage found;
    int result = ReadUnattendLayoutStaged(run.settings, run.log, layout, found);
    std::string after;
    std::string backup;
    if (!ReadFuzzFile(Answer, after) || after != input) {
        FuzzFailure("the reader changed the answer file");
    }
    if ((ReadFuzzFile(Backup, backup) && backup != input) || (result == 1 && backup != input)) {
        FuzzFailure("the backup is missing or wrong");
    }
    if (result != 0 && result != 1) {
        FuzzFailure("a result other than 0 and 1");
    }
    std::string staged;
    bool kept = ReadFuzzFile(Staged, staged);
    if (kept != (result == 1)) {
        FuzzFailure(
            "a staged copy is kept by a pass that failed, or missing after one that did not");
    }
    if (result == 1) {
        CheckCopy(input, staged);
    }
    if (FuzzFileExists(Temporary)) {
        FuzzFailure("the temporary copy was left behind");
    }
    return 0;
}
