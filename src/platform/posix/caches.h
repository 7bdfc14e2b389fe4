// What the stand-in layer keeps of the files it read, emptied when the stand-in changes (see
// UseStandIn): another image or registry store must be read afresh.
#pragma once

// Drop every parsed profile file.
void ForgetProfileCache();
// Drop the loaded registry model (with its open keys).
void ForgetRegistryModel();
