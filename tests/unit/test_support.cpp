#include "test_support.h"

#include "platform/posix/folder_cache.h"
#include "platform/posix/stand_in.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

TestImage MakeTestImage() {
    // mkdtemp replaces the trailing XXXXXX in place, so it is given the string's own writable
    // buffer.
    std::string pattern = (fs::temp_directory_path() / "tilewright-unit-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder";
        // The failure is recorded and an empty image returned, so the caller goes on with an empty
        // root.
        return TestImage();
    }
    TestImage image;
    image.root = made;
    image.registry = image.root + "/HKLM.reg";
    fs::create_directories(image.root + "/Tools");
    UseStandIn(image.root, image.registry);
    image.settings = SettingsOfProgramIn(L"C:\\Tools\\");
    UseLogFolder(image.settings, L"C:\\Logs");
    image.config.tilesDataPath = L"C:\\Tiles";
    image.log = LogFileAt(image.settings.logFilePath);
    return image;
}

TestImage MakeModeTestImage() {
    TestImage image = MakeTestImage();
    fs::create_directories(image.root + "/ProgramData/Tilewright");
    return image;
}

std::string ImagePath(const TestImage& image, const std::string& relative) {
    return image.root + "/" + relative;
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
    fs::path p(path);
    if (p.has_parent_path()) {
        fs::create_directories(p.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A change made behind the stand-in layer's back, as between two runs: what the layer found
    // in the image before is looked at again.
    ForgetImageLookups();
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool HostFileExists(const std::string& path) {
    return fs::exists(path);
}

std::string LogWithoutTimestamps(const TestImage& image) {
    std::string log = ReadHostFile(ImagePath(image, "Logs/Tilewright.log"));
    // Matches a bracketed date and time followed by a tab at the start of a line; static, so it is
    // built once.
    static const std::regex prefix(R"(^\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\]\t)");
    std::string result;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find("\r\n", start);
        // A last line without CR LF is reported and ends the scan instead of being added.
        if (end == std::string::npos) {
            ADD_FAILURE() << "log line without CR LF: " << log.substr(start);
            break;
        }
        std::string line = log.substr(start, end - start);
        std::smatch match;
        // A line without the prefix is kept whole but reported as a failure.
        if (!std::regex_search(line, match, prefix)) {
            ADD_FAILURE() << "log line without timestamp: " << line;
        } else {
            line = match.suffix();
        }
        result += line + "\n";
        // Skips the two characters of CR LF.
        start = end + 2;
    }
    return result;
}

RegistryKey OpenTestKey(const std::wstring& path) {
    RegistryKey key;
    // EXPECT rather than ASSERT, so on a failed open the key is still returned and the caller goes
    // on.
    EXPECT_TRUE(OpenRegistryKey(path, key)) << Utf8FromWide(path);
    return key;
}

std::vector<std::wstring> SubKeyNames(const std::wstring& path) {
    RegistryKey key = OpenTestKey(path);
    std::vector<std::wstring> names;
    std::wstring name;
    // Indexes count from 0 until EnumRegistrySubKey reports no further subkey.
    for (std::uint32_t i = 0; EnumRegistrySubKey(key, i, name); ++i) {
        names.push_back(name);
    }
    CloseRegistryKey(key);
    return names;
}
