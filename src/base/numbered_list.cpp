/*
 * Reads numbered INI keys in order until one reads empty.
 */
#include "base/numbered_list.h"

#include "platform/platform.h"
#include "platform/text.h"

std::vector<std::wstring> ReadNumberedList(const std::wstring& iniPath, const std::wstring& section,
                                           const std::wstring& prefix) {
    std::vector<std::wstring> values;
    for (unsigned long number = 1;; ++number) {
        std::wstring value = ReadProfileString(
            iniPath, section, prefix + DecimalText(static_cast<long long>(number)));
        // With prefix1 and prefix3 set, prefix2 reads empty, so only prefix1's value is returned.
        if (value.empty()) {
            return values;
        }
        values.push_back(value);
    }
}
