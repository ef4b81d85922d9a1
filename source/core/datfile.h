#pragma once
// The protocol that answers from a controller's flash-dump files instead of the
// controller: EEPR<N>.DAT holds the memory image, FLAS<N>.DAT the flash pages,
// both behind a 512-byte header.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/exception.h"
#include "core/protocol.h"

namespace comm {

class datfile : public protocol {
public:
    struct invalid_format : exception { invalid_format(); };
    struct read_error : exception { read_error(); };
    struct flash_file_opening_error : exception { flash_file_opening_error(); };
    struct no_flash_file : exception { no_flash_file(); };

    // path: the chosen EEPR file; its number selects both files of the pair.
    // The error hook is kept but never asked: dump-file errors are final.
    datfile(const std::filesystem::path& path, process_hook* hook, err_hook_t* err_hook);
    ~datfile() override;

    byte_vector identify() override;
    void read_memory(std::uint32_t address, std::uint8_t* dest, std::uint32_t length,
                     bool report_progress) override;
    std::uint32_t page_size() override;
    void read_page(std::uint32_t page, byte_vector& dest) override;
    void read_page_ext(std::uint32_t page, byte_vector& dest) override;

    // The header that begins both files, and the page size of format 1.
    static constexpr std::size_t header_size = 512;
    static constexpr std::uint32_t format1_page_size = 1056;

private:
    // One dump file, read through a buffer large enough for a run of pages.
    struct source {
        std::ifstream file;
        std::uint64_t size = 0;
        // Where the stream stands; a read that starts there needs no seek
        // (a seek throws the buffer away).
        std::uint64_t at = unknown_position;
        std::unique_ptr<char[]> buffer;
        static constexpr std::uint64_t unknown_position = ~std::uint64_t{0};
    };

    // Opens a regular file and takes its size; false when it cannot be opened.
    static bool open_file(const std::filesystem::path& path, source& s);
    // Reads exactly length bytes at offset, or throws read_error.
    static void read_exact(source& s, std::uint64_t offset, std::uint8_t* dest, std::uint64_t length);

    std::uint32_t eepr_offset_ = 0;
    std::uint32_t flas_offset_ = 0;
    std::uint32_t page_size_ = 0;
    source eepr_;
    source flas_;
};

}  // namespace comm
