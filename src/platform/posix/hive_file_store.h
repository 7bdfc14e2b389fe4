// The stand-in registry's hive store: a regf hive (registry_hive.h) standing for
// HKEY_LOCAL_MACHINE\SOFTWARE. HKEY_LOCAL_MACHINE itself holds that one key and no values. The
// hive's structure is checked before libhivex is trusted with it, and a saved hive replaces the
// file only once it reads back with every value set or deleted since the last save.
#pragma once

#include "platform/posix/key_store.h"

#include <string>

// Checks and opens the hive at hostPath (an absolute host path); a damaged hive gives the log
// line that says what is wrong and what to do.
StoreOpening OpenHiveFileStore(const std::string& hostPath);
