// Private-profile reading as GetPrivateProfileStringW does it, with each file parsed once while
// it stays unchanged.
#include "platform/posix/profile.h"

#include "platform/posix/host_files.h"
#include "platform/posix/host_text.h"
#include "platform/posix/paths.h"
#include "platform/text.h"
#include "platform/windows_limits.h"

#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t MostFilesKept = 4096;

// A parse keeps the decoded text and, for each section header and each key line, where its name
// and value lie in it: a description file of a dozen lines is read with three buffers, not one
// per name and value. Repeated sections and keys are kept as written; a lookup takes the first,
// as GetPrivateProfileStringW does.
struct TextSpan {
    std::size_t begin = 0;
    std::size_t length = 0;
};

struct ProfileEntry {
    TextSpan key;
    TextSpan value;
};

struct ProfileSection {
    TextSpan name;
    std::size_t firstEntry = 0; // its entries are entries[firstEntry, endEntry)
    std::size_t endEntry = 0;
};

struct ParsedProfile {
    FileIdentity identity;
    std::wstring text;
    std::vector<ProfileSection> sections; // in file order
    std::vector<ProfileEntry> entries;    // in file order, each within its section
};

// Lives as long as the process and is never destroyed: the exit does not free every parse.
std::unordered_map<std::string, ParsedProfile>& parsedFiles =
    *new std::unordered_map<std::string, ParsedProfile>();

std::wstring DecodeProfile(const std::string& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (bytes.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        return WideFromWholeUtf16Le(data + 2, bytes.size() - 2);
    }
    if (bytes.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        // Big-endian UTF-16 with its mark is read as well, as the Windows build reads it.
        std::string swapped = bytes.substr(2);
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
            std::swap(swapped[i], swapped[i + 1]);
        }
        return WideFromWholeUtf16Le(reinterpret_cast<const std::uint8_t*>(swapped.data()),
                                    swapped.size());
    }
    if (bytes.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        return WideFromHostBytes(bytes.substr(3));
    }
    return WideFromHostBytes(bytes);
}

TextSpan SpanOf(std::wstring_view text, std::wstring_view part) {
    return TextSpan{static_cast<std::size_t>(part.data() - text.data()), part.size()};
}

// One line of the file, looked at in place: only where its name and value lie is kept. Lines
// before the first section header, comments and lines without "=" are not looked at.
void ParseLine(std::wstring_view text, std::wstring_view lineText, ParsedProfile& profile) {
    std::wstring_view line = TrimmedView(lineText);
    if (line.empty() || line[0] == L';') {
        return;
    }
    if (line[0] == L'[') {
        std::size_t close = line.rfind(L']');
        if (close != std::wstring_view::npos) {
            ProfileSection section;
            section.name = SpanOf(text, TrimmedView(line, 1, close));
            section.firstEntry = section.endEntry = profile.entries.size();
            profile.sections.push_back(section);
            return;
        }
    }
    std::size_t equals = line.find(L'=');
    if (profile.sections.empty() || equals == std::wstring_view::npos) {
        return;
    }
    profile.entries.push_back(ProfileEntry{SpanOf(text, TrimmedView(line, 0, equals)),
                                           SpanOf(text, TrimmedView(line, equals + 1))});
    profile.sections.back().endEntry = profile.entries.size();
}

void ParseProfile(const std::string& bytes, ParsedProfile& profile) {
    profile.text = DecodeProfile(bytes);
    profile.sections.clear();
    profile.entries.clear();
    const std::wstring_view text = profile.text;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = begin;
        while (end < text.size() && text[end] != L'\r' && text[end] != L'\n') {
            ++end;
        }
        if (end == text.size()) {
            ParseLine(text, text.substr(begin), profile);
            break;
        }
        ParseLine(text, text.substr(begin, end - begin), profile);
        begin =
            end + ((text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n') ? 2 : 1);
    }
}

std::wstring_view TextOf(const ParsedProfile& profile, TextSpan span) {
    return std::wstring_view(profile.text).substr(span.begin, span.length);
}

// The value of key in section, as written; null when the file has no such key. The first section
// of the name is the one looked in, and in it the first line of the key.
const TextSpan* FindValue(const ParsedProfile& profile, std::wstring_view section,
                          std::wstring_view key) {
    for (const ProfileSection& candidate : profile.sections) {
        if (!EqualsIgnoreCase(TextOf(profile, candidate.name), section)) {
            continue;
        }
        for (std::size_t n = candidate.firstEntry; n < candidate.endEntry; ++n) {
            if (EqualsIgnoreCase(TextOf(profile, profile.entries[n].key), key)) {
                return &profile.entries[n].value;
            }
        }
        return nullptr;
    }
    return nullptr;
}

// The catalogue asks each tile file for one key after another. The host path that a file's first
// lookup walked to is kept with its parse: a later lookup of the same path takes that parse while
// the file there keeps the identity the run found (folder_cache.h: looked at once per run, and
// again after the run changes it), and walks the path again otherwise.
struct RememberedProfile {
    std::wstring iniPath;
    std::string host;
    const ParsedProfile* parse = nullptr; // its entry in parsedFiles, once read
};
RememberedProfile rememberedProfile;

const ParsedProfile* RememberedParse(const std::wstring& iniPath) {
    if (rememberedProfile.host.empty() || iniPath != rememberedProfile.iniPath) {
        return nullptr;
    }
    const ParsedProfile* cached = rememberedProfile.parse;
    struct stat info;
    if (cached == nullptr || !StatWalkedPath(rememberedProfile.host, info) ||
        !S_ISREG(info.st_mode) || !SameIdentity(cached->identity, IdentityOf(info))) {
        return nullptr;
    }
    return cached;
}

// Reads the file the walk reached, opened from its folder's descriptor without following a link
// at its name, so that a link put on the path since cannot lead anywhere else. It was a regular
// file when looked at; should something else have taken its name since, it is not waited for.
bool ReadWalkedFile(const std::string& host, std::string& bytes) {
    int descriptor = OpenWalkedPath(host, O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) {
        return false;
    }
    return ReadWholeDescriptor(descriptor, bytes);
}

const ParsedProfile* ProfileAt(const std::wstring& iniPath) {
    const ParsedProfile* remembered = RememberedParse(iniPath);
    if (remembered != nullptr) {
        return remembered;
    }
    struct stat info;
    std::string host;
    if (!StatWindowsPath(iniPath, host, info) || !S_ISREG(info.st_mode)) {
        return nullptr;
    }
    FileIdentity identity = IdentityOf(info);
    rememberedProfile = RememberedProfile{iniPath, host};
    auto cached = parsedFiles.find(host);
    if (cached != parsedFiles.end() && SameIdentity(cached->second.identity, identity)) {
        rememberedProfile.parse = &cached->second;
        return &cached->second;
    }
    std::string bytes;
    if (!ReadWalkedFile(host, bytes)) {
        rememberedProfile = RememberedProfile();
        return nullptr;
    }
    if (parsedFiles.size() >= MostFilesKept) {
        parsedFiles.clear();
    }
    ParsedProfile& profile = parsedFiles[host];
    ParseProfile(bytes, profile);
    profile.identity = identity;
    rememberedProfile.parse = &profile;
    return &profile;
}

// The value without one pair of matching quotes around it, cut to the path buffer's size.
std::wstring UnquotedValue(std::wstring_view text) {
    if (text.size() >= 2 && (text[0] == L'"' || text[0] == L'\'') && text.back() == text[0]) {
        text = text.substr(1, text.size() - 2);
    }
    return std::wstring(text.substr(0, MaxPathChars));
}

} // namespace

void ForgetProfileCache() {
    rememberedProfile = RememberedProfile();
    parsedFiles.clear();
}

std::wstring ReadProfileString(const std::wstring& iniPath, const std::wstring& section,
                               const std::wstring& key) {
    const ParsedProfile* profile = ProfileAt(iniPath);
    if (profile == nullptr) {
        return std::wstring();
    }
    const TextSpan* value = FindValue(*profile, section, key);
    if (value == nullptr) {
        return std::wstring();
    }
    return UnquotedValue(TextOf(*profile, *value));
}
