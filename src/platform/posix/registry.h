// The stand-in registry's model of its store file, loaded once and kept while the file stays
// unchanged.
#pragma once

// Drops the loaded registry model with its open keys: another store must be read afresh.
void ForgetRegistryModel();
