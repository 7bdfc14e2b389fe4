/*
 * Builds and reads back registry hive files by running external tools through the shell.
 * WriteHiveFromReg saves the .reg text beside the target and hands both paths to a Python script.
 * ExportHive captures hivexregedit's export through a pipe, and ExportedValueLine formats the line
 * that export should hold for one value.
 */
#include "hive_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// Single quotes keep spaces and backslashes in paths literal for the shell.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

} // namespace

void WriteHiveFromReg(const std::string& path, const std::string& regText) {
    std::string regPath = path + ".source.reg";
    {
        std::ofstream out(regPath, std::ios::binary | std::ios::trunc);
        out << regText;
    }
    std::string command = "python3 " + Quoted(TILEWRIGHT_SOURCE_DIR "/tests/e2e/hive_file.py") +
                          " " + Quoted(path) + " " + Quoted(regPath);
    int status = std::system(command.c_str());
    // The .reg file is removed before the assertion, because ASSERT_EQ returns from the function
    // when it fails.
    std::remove(regPath.c_str());
    ASSERT_EQ(status, 0) << command;
}

std::string ExportHive(const std::string& path) {
    std::string command = "PERL_UNICODE=SDA hivexregedit --export --prefix "
                          "'HKEY_LOCAL_MACHINE\\SOFTWARE' " +
                          Quoted(path) + " '\\' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::string();
    }
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, got);
    }
    return pclose(pipe) == 0 ? text : std::string();
}

std::string ExportedValueLine(const std::string& utf8Name, unsigned type,
                              const std::string& bytes) {
    std::string line = utf8Name.empty() ? "@=" : "\"" + utf8Name + "\"=";
    char hex[16];
    // Type 4 with four bytes is read little-endian, so bytes 01 00 00 00 give dword:00000001. Any
    // other type or size takes the hex(t): form.
    if (type == 4 && bytes.size() == 4) {
        unsigned number = 0;
        for (int i = 3; i >= 0; --i) {
            number = number << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
        }
        std::snprintf(hex, sizeof hex, "%08x", number);
        return line + "dword:" + hex;
    }
    std::snprintf(hex, sizeof hex, "hex(%x):", type);
    line += hex;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : ",%02x",
                      static_cast<unsigned char>(bytes[i]));
        line += hex;
    }
    return line;
}
