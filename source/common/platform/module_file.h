#pragma once
// The file a loaded module came from.

#include <filesystem>

namespace platform {
// The object file holding the address, or the running program for null
// (or when the address lies in no loaded object).
std::filesystem::path module_file(const void* address);
}  // namespace platform
