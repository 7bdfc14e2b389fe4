// The stand-in's XML verdict comes from expat, with namespaces processed (an unbound prefix is
// an error, as it is for XmlLite) and any document type declaration refused.
#include "platform/platform.h"
#include "platform/text.h"

#include <expat.h>

#include <cstring>

namespace {

// Small pieces keep expat's own buffer small: it copies each piece before it parses it.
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

XmlVerdict CheckXmlBytes(const std::string& bytes) {
    XmlVerdict verdict;
    ExpatRun run;
    // The separator makes expat process namespaces; "UTF-8" overrides any declared encoding.
    // expat still takes a UTF-16 byte-order mark (either byte order) for what it says.
    run.parser = XML_ParserCreateNS("UTF-8", '\x01');
    if (run.parser == nullptr) {
        verdict.reason = L"the XML parser could not be started";
        verdict.judged = false;
        return verdict;
    }
    XML_SetUserData(run.parser, &run);
    XML_SetStartDoctypeDeclHandler(run.parser, RefuseDoctype);
    XML_SetParamEntityParsing(run.parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // expat takes its input in pieces whose size fits an int.
    bool parsed = true;
    std::size_t at = 0;
    while (parsed) {
        std::size_t piece = bytes.size() - at < ChunkBytes ? bytes.size() - at : ChunkBytes;
        bool last = piece == 0;
        parsed = XML_Parse(run.parser, bytes.data() + at, static_cast<int>(piece),
                           last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
        at += piece;
        if (last) {
            break;
        }
    }
    if (parsed) {
        verdict.wellFormed = true;
    } else {
        RecordFault(run, verdict);
    }
    XML_ParserFree(run.parser);
    return verdict;
}
