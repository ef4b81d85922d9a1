#pragma once
// Builder of controller flash-dump file pairs (EEPR<N>.DAT with the memory
// image, FLAS<N>.DAT with the flash pages), written from the dump-file header
// layout alone, so fixtures never depend on the reader under test.
//
// Header (512 bytes, little-endian), as written:
//   0  tag "eepr" / "flas"          4  format number (1..4 are valid)
//   8  data offset (where memory address 0 / flash page 0 begins)
//   12 N as 4 ASCII digits (4-digit N)   20 length L of the identification
//   21 L identification bytes (EEPR)     276 page size (FLAS; format 1 means 1056)
//   286 N as 5 ASCII digits (5-digit N)
// Unused header bytes and gaps between data and the data offset are zero.
//
// Typical use:
//   support::dump_image image;
//   image.ident = {'V', 0x03, 0x01};
//   image.memory[0x0100] = {1, 2, 3};          // bytes at controller address 0x100
//   image.page_size = 2048;
//   image.flash_pages[5] = page_bytes;         // flash page 5 (shorter pages are filled)
//   auto eepr = support::write_dump_files(dir, "01234", image);
//   comm::datfile file(eepr, &hook, &err_hook);

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace support {

using bytes = std::vector<std::uint8_t>;

struct dump_image {
    bytes ident;  // identification bytes, as the controller's identify returns them (at most 255)

    // Memory blocks by controller address; later addresses win where blocks overlap.
    std::map<std::uint32_t, bytes> memory;
    // Size of the memory image in bytes; 0 = up to the end of the highest block.
    std::uint64_t memory_size = 0;

    // Flash pages by page number; missing pages and the rest of short pages are filled.
    std::map<std::uint32_t, bytes> flash_pages;
    // Pages in the FLAS file; 0 = up to the highest page given.
    std::uint32_t page_count = 0;
    std::uint32_t page_size = 1056;

    // Value of memory and flash bytes nobody wrote. 0 keeps large images sparse on disk.
    std::uint8_t fill = 0x00;
};

struct dump_options {
    std::uint32_t format = 2;  // written into both headers
    std::uint32_t eepr_data_offset = 512;
    std::uint32_t flas_data_offset = 512;
    bool write_flash = true;          // false: no FLAS file at all
    bool lower_case_names = false;    // eepr<N>.dat and flas<N>.dat
    std::string eepr_tag = "eepr";    // 4 bytes; other values make broken files
    std::string flas_tag = "flas";
    // Page-size field of the FLAS header when it should differ from image.page_size.
    std::uint32_t header_page_size = 0;
    bool override_header_page_size = false;
};

// The 512-byte header as the controller writes it; number is the 4 or 5 digits.
bytes dump_header(const std::string& tag, std::uint32_t format, std::uint32_t data_offset,
                  const std::string& number, const bytes& ident = {}, std::uint32_t page_size = 0);

// The two file names of a number, as written.
std::filesystem::path eepr_name(const std::string& number, bool lower_case = false);
std::filesystem::path flas_name(const std::string& number, bool lower_case = false);

// Writes the pair into dir (created when missing) and returns the EEPR file's path.
std::filesystem::path write_dump_files(const std::filesystem::path& dir, const std::string& number,
                                       const dump_image& image, const dump_options& options = {});

// Writes bytes at an offset of a file, creating or extending it (gaps read as zeros).
void patch_file(const std::filesystem::path& file, std::uint64_t offset, const bytes& data);

// A fresh empty directory under $TEST_TMPDIR or /tmp, removed with its
// contents when the object goes.
class temp_dir {
public:
    explicit temp_dir(const std::string& prefix = "tamri");
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace support
