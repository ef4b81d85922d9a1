#pragma once
// The program's own file and version.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The version compiled into the program.
inline constexpr const char* program_version = "3.0.0";

// The full file name of the module that holds the given address (a function or
// object of it), or of the running program when module is null.
std::filesystem::path module_path(const void* module = nullptr);

// The version block of a module. Linux files carry none: the block stays empty,
// the version compiled in stands for the file version, and the translation is
// the default (neutral language, code page 1251).
class file_version_info {
public:
    explicit file_version_info(const void* module = nullptr);

    // "%u.%u.%u.%u" of the file version, most significant part first.
    std::string version_text() const;

    std::uint32_t translation = 0x04E3'0000;
    std::vector<std::uint8_t> block;

private:
    std::uint16_t parts_[4] = {0, 0, 0, 0};
};
