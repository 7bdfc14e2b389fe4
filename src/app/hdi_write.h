// The HDIWRITE mode: the default layout of the configuration file written into the registry.
#pragma once

// The whole mode: default layout into the registry, then dumped to the log. Gives the exit code:
// 0; 1 when the layout was not written in full; ExitRegistryNotSaved when the changes could not
// be saved.
int RunHdiWriteMode();
