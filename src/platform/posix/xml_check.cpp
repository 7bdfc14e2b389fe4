// The stand-in's XML verdict comes from expat, with namespaces processed (an unbound prefix is
// an error, as it is for XmlLite) and any document type declaration refused.
#include "platform/platform.h"
#include "platform/text.h"

#include <expat.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t ChunkBytes = 64 * 1024;

struct ExpatRun {
    XML_Parser parser = nullptr;
    bool doctype = false; // stopped at a document type declaration
};

void XMLCALL RefuseDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    ExpatRun* run = static_cast<ExpatRun*>(userData);
    run->doctype = true;
    XML_StopParser(run->parser, XML_FALSE);
}

// The verdict at the place where expat stopped.
void RecordFault(const ExpatRun& run, XmlVerdict& verdict) {
    verdict.wellFormed = false;
    verdict.line = XML_GetCurrentLineNumber(run.parser);
    verdict.column = XML_GetCurrentColumnNumber(run.parser) + 1;
    if (run.doctype) {
        verdict.reason = L"a document type declaration is not allowed";
        return;
    }
    const XML_LChar* text = XML_ErrorString(XML_GetErrorCode(run.parser));
    std::string reason = text != nullptr ? text : "not well-formed";
    verdict.reason.assign(reason.begin(), reason.end());
}

} // namespace

bool CheckXmlFile(const std::wstring& path, XmlVerdict& verdict) {
    verdict = XmlVerdict();
    FileHandle file;
    if (!OpenFile(path, FileMode::ReadExisting, file)) {
        return false;
    }
    ExpatRun run;
    // The separator makes expat process namespaces; "UTF-8" overrides any declared encoding.
    run.parser = XML_ParserCreateNS("UTF-8", '\x01');
    if (run.parser == nullptr) {
        CloseFile(file);
        verdict.reason = L"the XML parser could not be started";
        return true;
    }
    XML_SetUserData(run.parser, &run);
    XML_SetStartDoctypeDeclHandler(run.parser, RefuseDoctype);
    XML_SetParamEntityParsing(run.parser, XML_PARAM_ENTITY_PARSING_NEVER);

    std::vector<char> buffer(ChunkBytes);
    bool readable = true;
    bool parsed = true;
    while (parsed) {
        std::size_t got = 0;
        if (!ReadFromFile(file, buffer.data(), buffer.size(), got)) {
            readable = false;
            break;
        }
        bool last = got == 0;
        parsed = XML_Parse(run.parser, buffer.data(), static_cast<int>(got),
                           last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
        if (last) {
            break;
        }
    }
    CloseFile(file);
    if (readable) {
        if (parsed) {
            verdict.wellFormed = true;
        } else {
            RecordFault(run, verdict);
        }
    }
    XML_ParserFree(run.parser);
    return readable;
}
