// The stand-in layer's own settings: the folder that stands for drive C:, the registry store (a
// .reg file standing for HKEY_LOCAL_MACHINE or a hive standing for its SOFTWARE key) and the
// program's own path. How Windows paths map onto the host is in paths.h.
#pragma once

#include <string>

// Sets the layer up from the options --image and --registry (empty when not given), which win,
// else from TILEWRIGHT_IMAGE and TILEWRIGHT_REGISTRY (see UseStandIn for no registry). False,
// with problem set to a one-line explanation, when the image folder is unset or not a folder.
bool StartStandInLayer(const std::string& imageOption, const std::string& registryOption,
                       std::string& problem);

// Says where the program stands inside the image (a Windows path such as
// "C:\Tools\Tilewright.exe"), in place of the executable's own path; empty: the executable's.
void UseProgramPath(const std::wstring& windowsPath);

// Points the layer at another image folder and registry store, forgetting anything read before
// (also used by tests, which make an image per case). An empty registryFile names the image's own
// store: its hive Windows\System32\config\SOFTWARE (found ignoring case) when that is a file,
// else HKLM.reg in the image folder.
void UseStandIn(const std::string& imageFolder, const std::string& registryFile);

// The program's Windows path set by UseProgramPath; empty when none was set.
const std::wstring& StandInProgramPath();
