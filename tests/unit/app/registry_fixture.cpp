/*
 * Builds the registry of a test image as a .reg text file in the form reg export writes, and reads
 * single values back through the platform's registry calls. WriteStartLayoutRegistry writes the
 * header and then an empty section for each level from SOFTWARE down to the Start layout key. It
 * then writes every given key in order with its values: REG_SZ as a quoted string, any other type
 * as hex bytes. ReadStartLayoutValue opens a key below StartLayoutKey, queries one value and
 * closes the key again.
 */
#include "registry_fixture.h"

#include "platform/platform.h"
#include "platform/text.h"
#include "test_support.h"

#include <cstdio>

const std::wstring StartLayoutKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SVDEn\\";

namespace {

// A backslash or double quote gets a backslash in front, and every other UTF-8 byte passes
// unchanged, so C:\a"b is written as "C:\\a\"b".
std::string RegString(const std::wstring& text) {
    std::string escaped;
    for (char c : Utf8FromWide(text)) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
        }
        escaped += c;
    }
    return "\"" + escaped + "\"";
}

// Any type but REG_SZ as reg export writes it: hex(N): and the bytes of the UTF-16LE text.
std::string RegHexText(std::uint32_t type, const std::wstring& text) {
    std::string hex = "hex(" + std::to_string(type) + "):";
    std::vector<std::uint8_t> bytes = Utf16LeFromWide(text, true);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        // A comma goes before every byte but the first, so the list ends without a comma, as in
        // hex(7):41,00,00,00.
        hex += (i == 0 ? "" : ",") + std::string(pair);
    }
    return hex;
}

std::string KeyLine(const std::wstring& path) {
    return "[HKEY_LOCAL_MACHINE\\" + Utf8FromWide(path) + "]\r\n";
}

} // namespace

void WriteStartLayoutRegistry(const std::string& hostPath, const std::vector<RegFileKey>& keys) {
    std::string file = "Windows Registry Editor Version 5.00\r\n\r\n";
    std::wstring above;
    // Each level gets its own section, so every key above the Start layout key exists before the
    // given keys are written below it.
    for (const wchar_t* part :
         {L"SOFTWARE", L"Microsoft", L"Windows", L"CurrentVersion", L"Explorer", L"SVDEn"}) {
        above += (above.empty() ? L"" : L"\\") + std::wstring(part);
        file += KeyLine(above) + "\r\n";
    }
    for (const RegFileKey& key : keys) {
        // StartLayoutKey already ends in a backslash, so key.path is joined straight on and must
        // not start with one.
        file += KeyLine(StartLayoutKey + key.path);
        for (const RegFileValue& value : key.values) {
            file += RegString(value.name) + "=" +
                    (value.type == RegistryTypeString ? RegString(value.text)
                                                      : RegHexText(value.type, value.text)) +
                    "\r\n";
        }
        file += "\r\n";
    }
    WriteHostFile(hostPath, file);
}

RegistryValueRead ReadStartLayoutValue(const std::wstring& keyBelowStartLayout,
                                       const std::wstring& name) {
    RegistryValueRead read;
    RegistryKey key;
    // When the key cannot be opened, found stays false, type stays 0 and text stays empty, and
    // there is no key to close.
    if (!OpenRegistryKey(StartLayoutKey + keyBelowStartLayout, key)) {
        return read;
    }
    std::vector<std::uint8_t> data;
    // The query fills read.type and at most 4096 bytes of data, which are decoded as UTF-16LE.
    if (QueryRegistryValue(key, name, 4096, read.type, data)) {
        read.found = true;
        read.text = WideFromUtf16Le(data.data(), data.size());
    }
    CloseRegistryKey(key);
    return read;
}
