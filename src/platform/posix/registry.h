// The stand-in registry's store file: a .reg file standing for HKEY_LOCAL_MACHINE, or a regf hive
// standing for its SOFTWARE key, told apart by its content.
#pragma once

#include <string>

// Makes file (an absolute host path free of links; empty: none, every registry call fails) the
// registry store, dropping the model loaded from the one before with its open keys.
void UseRegistryStore(const std::string& file);

// The absolute host path of the registry store in use.
const std::string& RegistryStoreFile();
