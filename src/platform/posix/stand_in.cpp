// The stand-in layer's settings: the image folder, the registry store and the program's path,
// taken from the command line's options or the environment and handed to the parts that use them.
#include "platform/posix/stand_in.h"

#include "platform/posix/folder_cache.h"
#include "platform/posix/paths.h"
#include "platform/posix/profile.h"
#include "platform/posix/registry.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {

std::wstring programPath; // set by --program; empty: the executable's own path

// The registry store of the image when none is named: the image's own SOFTWARE hive (its path
// matched ignoring case) when it is a file in the image, else HKLM.reg in the image folder. Both
// are resolved beneath the image, links included, once: the store is then a host path free of
// links. Empty when neither can be resolved inside the image (every registry call fails).
std::string ImageRegistryFile() {
    struct stat info;
    ImageWalk hive =
        ResolveWindowsPath(L"C:\\Windows\\System32\\config\\SOFTWARE", FinalLink::Follow);
    if (hive.exists && StatWalkedPath(hive.host, info) && S_ISREG(info.st_mode)) {
        return hive.host;
    }
    return ResolveWindowsPath(L"C:\\HKLM.reg", FinalLink::Follow).host;
}

} // namespace

bool StartStandInLayer(const std::string& imageOption, const std::string& registryOption,
                       std::string& problem) {
    const char* image = std::getenv("TILEWRIGHT_IMAGE");
    std::string source = "TILEWRIGHT_IMAGE";
    if (!imageOption.empty()) {
        image = imageOption.c_str();
        source = "--image";
    }
    if (image == nullptr || image[0] == '\0') {
        problem = "TILEWRIGHT_IMAGE is not set; it must name the folder that stands for drive C:";
        return false;
    }
    struct stat info;
    if (::stat(image, &info) != 0 || !S_ISDIR(info.st_mode)) {
        problem = source + " is not a folder: " + image;
        return false;
    }
    // An unset or empty TILEWRIGHT_REGISTRY leaves the choice to UseStandIn.
    const char* registry = std::getenv("TILEWRIGHT_REGISTRY");
    if (!registryOption.empty()) {
        registry = registryOption.c_str();
    }
    UseStandIn(image, registry != nullptr ? registry : "");
    // The program's run has the image to itself: what it finds in a folder holds until it
    // changes it.
    KeepImageLookupsForTheRun();
    return true;
}

void UseStandIn(const std::string& folder, const std::string& registry) {
    UseImageFolder(folder);
    UseRegistryStore(registry.empty() ? ImageRegistryFile() : NormaliseHostPath(registry));
    ForgetProfileCache();
}

void UseProgramPath(const std::wstring& windowsPath) {
    programPath = windowsPath;
}

const std::wstring& StandInProgramPath() {
    return programPath;
}
