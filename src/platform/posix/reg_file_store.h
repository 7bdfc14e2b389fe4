// The stand-in registry's .reg store: a file in the form "reg export" writes (registry_file.h),
// standing for all of HKEY_LOCAL_MACHINE. Every key listed in the file exists, and so does every
// key above one; keys and values keep their order and spelling, and what a run does not change is
// written back as it was read.
#pragma once

#include "platform/posix/key_store.h"

#include <string>

// Reads and parses the .reg file at hostPath (an absolute host path).
StoreOpening OpenRegFileStore(const std::string& hostPath);
