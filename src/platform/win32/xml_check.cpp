// The XML verdict of Windows' own parser, XmlLite. xmllite.dll is part of Windows since Vista, but
// mingw-w64 has no import library for it: it is loaded when first needed. The file is read through
// a shell stream, with UTF-8 forced (UTF-16 for a file that begins with its byte-order mark) and
// document type declarations prohibited.
#include "platform/platform.h"
#include "platform/win32/fault_points.h"
#include "platform/win32/native_error.h"

#include <windows.h>

#include <objbase.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <string>
#include <utility>

namespace {

typedef HRESULT(WINAPI* CreateXmlReaderFunction)(REFIID, void**, IMalloc*);
typedef HRESULT(WINAPI* CreateXmlReaderInputFunction)(IUnknown*, IMalloc*, LPCWSTR, BOOL, LPCWSTR,
                                                      IXmlReaderInput**);

struct XmlLite {
    bool tried = false;
    CreateXmlReaderFunction createReader = nullptr;
    CreateXmlReaderInputFunction createInput = nullptr;
};

XmlLite& LoadedXmlLite() {
    static XmlLite xmlLite;
    if (!xmlLite.tried) {
        xmlLite.tried = true;
        HMODULE module = LoadLibraryW(L"xmllite.dll");
        if (module != nullptr) {
            xmlLite.createReader = reinterpret_cast<CreateXmlReaderFunction>(
                reinterpret_cast<void*>(GetProcAddress(module, "CreateXmlReader")));
            xmlLite.createInput =
                reinterpret_cast<CreateXmlReaderInputFunction>(reinterpret_cast<void*>(
                    GetProcAddress(module, "CreateXmlReaderInputWithEncodingName")));
        }
    }
    return xmlLite;
}

// The reason XmlLite gives, in the words expat uses for the same fault, so that the log reads the
// same on every platform where the two agree.
std::wstring ReasonOf(HRESULT result) {
    static const struct {
        unsigned long code;
        const wchar_t* text;
    } reasons[] = {
        {MX_E_INPUTEND, L"unclosed token"},
        {MX_E_ENCODING, L"not well-formed (invalid token)"},
        {MX_E_ENCODINGSWITCH, L"unknown encoding"},
        {MX_E_ENCODINGSIGNATURE, L"unknown encoding"},
        {WC_E_WHITESPACE, L"syntax error"},
        {WC_E_SEMICOLON, L"not well-formed (invalid token)"},
        {WC_E_GREATERTHAN, L"not well-formed (invalid token)"},
        {WC_E_QUOTE, L"not well-formed (invalid token)"},
        {WC_E_EQUAL, L"not well-formed (invalid token)"},
        {WC_E_LESSTHAN, L"not well-formed (invalid token)"},
        {WC_E_HEXDIGIT, L"not well-formed (invalid token)"},
        {WC_E_DIGIT, L"not well-formed (invalid token)"},
        {WC_E_XMLCHARACTER, L"not well-formed (invalid token)"},
        {WC_E_NAMECHARACTER, L"not well-formed (invalid token)"},
        {WC_E_SYNTAX, L"junk after document element"},
        {WC_E_CDSECT, L"unclosed CDATA section"},
        {WC_E_COMMENT, L"not well-formed (invalid token)"},
        {WC_E_NAME, L"not well-formed (invalid token)"},
        {WC_E_ROOTELEMENT, L"junk after document element"},
        {WC_E_ELEMENTMATCH, L"mismatched tag"},
        {WC_E_UNIQUEATTRIBUTE, L"duplicate attribute"},
        {WC_E_XMLDECL, L"XML declaration not well-formed"},
        {WC_E_UNDECLAREDENTITY, L"undefined entity"},
        {WC_E_PI, L"not well-formed (invalid token)"},
        {WC_E_ENCNAME, L"unknown encoding"},
        {NC_E_QNAMECHARACTER, L"not well-formed (invalid token)"},
        {NC_E_QNAMECOLON, L"not well-formed (invalid token)"},
        {WC_E_CDSECTEND, L"not well-formed (invalid token)"},
        {WC_E_MOREDATA, L"junk after document element"},
        {WC_E_DTDPROHIBITED, L"a document type declaration is not allowed"},
        {NC_E_UNDECLAREDPREFIX, L"unbound prefix"},
    };
    for (const auto& reason : reasons) {
        if (reason.code == static_cast<unsigned long>(result)) {
            return reason.text;
        }
    }
    wchar_t text[40];
    wsprintfW(text, L"parser error 0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// Whether XmlLite's result names a fault of the document: its MX_E_, WC_E_, NC_E_ and SC_E_
// codes lie in 0xC00CEE00 to 0xC00CEFFF.
bool IsXmlFault(HRESULT result) {
    unsigned long code = static_cast<unsigned long>(result);
    return code >= 0xC00CEE00ul && code <= 0xC00CEFFFul;
}

template <typename Interface> void Release(Interface*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// XmlLite reads UTF-16 in its little-endian form (Wine's knows no other): a big-endian file is
// judged with each pair of bytes swapped, the same text. Others are read as they are.
const std::string& LittleEndianForm(const std::string& bytes, std::string& swapped,
                                    const wchar_t*& encoding) {
    encoding = L"utf-8";
    if (bytes.size() < 2) {
        return bytes;
    }
    if (bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        encoding = L"utf-16";
        return bytes;
    }
    if (bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        encoding = L"utf-16";
        swapped = bytes;
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
            std::swap(swapped[i], swapped[i + 1]);
        }
        return swapped;
    }
    return bytes;
}

} // namespace

XmlVerdict CheckXmlBytes(const std::string& original) {
    XmlVerdict verdict;
    if (original.size() > 0xFFFFFFFFu) {
        verdict.reason = L"the file is too large for the XML parser";
        verdict.judged = false;
        return verdict;
    }
    std::string swapped;
    const wchar_t* encoding = nullptr;
    const std::string& bytes = LittleEndianForm(original, swapped, encoding);
    IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                        static_cast<UINT>(bytes.size()));
    if (stream == nullptr) {
        verdict.reason = L"the XML parser could not be started";
        verdict.judged = false;
        return verdict;
    }
    XmlLite& xmlLite = LoadedXmlLite();
    IXmlReaderInput* input = nullptr;
    IXmlReader* reader = nullptr;
    if (xmlLite.createReader == nullptr || xmlLite.createInput == nullptr ||
        FAILED(xmlLite.createInput(stream, nullptr, encoding, FALSE, nullptr, &input)) ||
        FAILED(xmlLite.createReader(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader),
                                    nullptr)) ||
        FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
        FAILED(reader->SetInput(input))) {
        Release(reader);
        Release(input);
        Release(stream);
        verdict.reason = L"the XML parser could not be started";
        verdict.judged = false;
        return verdict;
    }

    // Some implementations (Wine's) report the same node again and again at an unclosed comment
    // or element instead of an error: a read that does not move on is the end of the input
    // inside an unclosed token.
    HRESULT result = S_OK;
    XmlNodeType node = XmlNodeType_None;
    XmlNodeType lastNode = XmlNodeType_None;
    UINT line = 0;
    UINT column = 0;
    bool stalled = false;
    DWORD injected = ERROR_SUCCESS;
    const bool failing = FaultInjected(FaultOperation::XmlRead, injected);
    while ((result = failing ? HRESULT_FROM_WIN32(injected) : reader->Read(&node)) == S_OK) {
        UINT nodeLine = 0;
        UINT nodeColumn = 0;
        reader->GetLineNumber(&nodeLine);
        reader->GetLinePosition(&nodeColumn);
        if (node == lastNode && nodeLine == line && nodeColumn == column) {
            stalled = true;
            break;
        }
        lastNode = node;
        line = nodeLine;
        column = nodeColumn;
    }
    if (result == S_FALSE) {
        verdict.wellFormed = true;
    } else if (!stalled && !IsXmlFault(result)) {
        // The reader failed for a reason of its own (memory, its input): the file is not judged.
        wchar_t text[48];
        wsprintfW(text, L"the XML parser failed with 0x%08lX", static_cast<unsigned long>(result));
        verdict.reason = text;
        verdict.judged = false;
    } else {
        reader->GetLineNumber(&line);
        reader->GetLinePosition(&column);
        verdict.line = line > 0 ? line : 1;
        verdict.column = column > 0 ? column : 1;
        verdict.reason = stalled ? L"unclosed token" : ReasonOf(result);
    }
    Release(reader);
    Release(input);
    Release(stream);
    return verdict;
}
