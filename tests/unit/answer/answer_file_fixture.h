// Shared by the answer-file tests: golden files, the answer file's host path, compact layouts.
#pragma once

#include "base/tile_layout.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The UTF-8 byte-order mark.
inline const std::string Bom = "\xEF\xBB\xBF";

// The bytes of a golden file in tests/unit/layout/golden/.
inline std::string Golden(const std::string& name) {
    std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / "golden" / name;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    EXPECT_FALSE(content.str().empty()) << "missing golden file " << path;
    return content.str();
}

// Host path of C:\Windows\Panther\unattend.xml in the test image.
inline std::string AnswerHost(const TestImage& image) {
    return ImagePath(image, "Windows/Panther/unattend.xml");
}

// The names in a host folder, sorted; none when it does not exist.
inline std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A layout with the given slots filled.
inline TileLayout LayoutOf(const std::vector<std::pair<int, std::wstring>>& slots) {
    TileLayout layout;
    for (const auto& slot : slots) {
        layout.slots[slot.first] = slot.second;
    }
    return layout;
}

inline void ExpectLayout(const TileLayout& actual, const TileLayout& expected,
                         const std::string& what) {
    for (int index = 0; index < SlotCount; ++index) {
        EXPECT_EQ(actual.slots[index], expected.slots[index]) << what << ", slot " << index;
    }
}
