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

namespace {

constexpr std::size_t MostFilesKept = 4096;

struct ProfileSection {
    std::unordered_map<std::wstring, std::wstring> values; // by folded key name, first one kept
};

struct ParsedProfile {
    FileIdentity identity;
    std::unordered_map<std::wstring, ProfileSection> sections; // by folded name, first one kept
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

// One line of the file, looked at in place: only the names and values it holds are copied.
void ParseLine(std::wstring_view text, ParsedProfile& profile, ProfileSection*& section) {
    std::wstring_view line = TrimmedView(text);
    if (line.empty() || line[0] == L';') {
        return;
    }
    if (line[0] == L'[') {
        std::size_t close = line.rfind(L']');
        if (close != std::wstring_view::npos) {
            auto added = profile.sections.emplace(
                ToAsciiUpper(std::wstring(TrimmedView(line, 1, close))), ProfileSection());
            // A section repeated later in the file is not looked at: the first one wins.
            section = added.second ? &added.first->second : nullptr;
            return;
        }
    }
    std::size_t equals = line.find(L'=');
    if (section == nullptr || equals == std::wstring_view::npos) {
        return;
    }
    section->values.emplace(ToAsciiUpper(std::wstring(TrimmedView(line, 0, equals))),
                            std::wstring(TrimmedView(line, equals + 1)));
}

ParsedProfile ParseProfile(const std::string& bytes) {
    ParsedProfile profile;
    std::wstring text = DecodeProfile(bytes);
    ProfileSection* section = nullptr;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find_first_of(L"\r\n", begin);
        if (end == std::wstring::npos) {
            ParseLine(std::wstring_view(text).substr(begin), profile, section);
            break;
        }
        ParseLine(std::wstring_view(text).substr(begin, end - begin), profile, section);
        begin =
            end + ((text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n') ? 2 : 1);
    }
    return profile;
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
    profile = ParseProfile(bytes);
    profile.identity = identity;
    rememberedProfile.parse = &profile;
    return &profile;
}

// The value without one pair of matching quotes around it, cut to the path buffer's size.
std::wstring UnquotedValue(const std::wstring& value) {
    std::wstring_view text = value;
    if (text.size() >= 2 && (text[0] == L'"' || text[0] == L'\'') && text.back() == text[0]) {
        text = text.substr(1, text.size() - 2);
    }
    return std::wstring(text.substr(0, MaxPathChars));
}

// name folded into folded, whose room is kept from one lookup to the next.
const std::wstring& FoldedInto(std::wstring& folded, const std::wstring& name) {
    folded.assign(name);
    for (wchar_t& c : folded) {
        c = FoldAsciiUpper(c);
    }
    return folded;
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
    static std::wstring folded;
    auto foundSection = profile->sections.find(FoldedInto(folded, section));
    if (foundSection == profile->sections.end()) {
        return std::wstring();
    }
    auto foundKey = foundSection->second.values.find(FoldedInto(folded, key));
    if (foundKey == foundSection->second.values.end()) {
        return std::wstring();
    }
    return UnquotedValue(foundKey->second);
}
