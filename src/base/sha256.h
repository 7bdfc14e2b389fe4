// The SHA-256 digest of bytes as lowercase hex: how a run's records name an answer file's content,
// so two runs can tell whether they read the same file without keeping it.
#pragma once

#include <cstddef>
#include <string>

// The 64 lowercase hex digits of the SHA-256 digest of bytes (taken as raw bytes, any values).
std::string Sha256Hex(const std::string& bytes);
// The same for the size bytes at data (data may be null when size is 0).
std::string Sha256Hex(const void* data, std::size_t size);
// The same without the processor's SHA instructions, which Sha256Hex uses where the processor has
// them; the two always agree.
std::string Sha256HexPortable(const void* data, std::size_t size);
