/*
 * Defines the text shared by every store: the log-line tail and the key root.
 */
#include "platform/posix/key_store.h"

const wchar_t* const StoreLeftAsItIs = L": it is left as it is and nothing is changed; ";
const wchar_t* const FoldedMachineRoot = L"HKEY_LOCAL_MACHINE";
