// An append made the plain way, on either platform.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <string>

// Appends data to the file at path by opening it (created empty when missing), writing and
// closing it: AppendToFile where nothing is kept between appends, and the stand-in's first append
// to a file.
AppendResult AppendByOpening(const std::wstring& path, const void* data, std::size_t size);
