/*
 * Writes a pair of binary dump files from an image in memory, and provides a scratch directory
 * that removes itself. Each dump is a 512-byte header and a data region: the region is first laid
 * down as a uniform fill, then the image's blocks are patched over it at their offsets. The EEPR
 * file places blocks by address, the FLAS file by page number times page size.
 */
#include "support/dump_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace support {
namespace {

// Stores the lowest byte first whatever the host's byte order: 0x00010200 becomes 00 02 01 00. The
// caller must leave four bytes of room at the offset.
void put_u32(bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Writes a data region of total bytes at data_offset: fill first (sparse when
// zero), then the blocks over it.
void write_file(const std::filesystem::path& path, const bytes& head, std::uint32_t data_offset,
                std::uint64_t total, std::uint8_t fill, const std::map<std::uint64_t, const bytes*>& blocks) {
    {
        // The enclosing block closes the stream, and so flushes it, before the file's size is read
        // below.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + path.string());
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        if (fill != 0) {
            // Written in pieces of 64 KiB: a total of 100000 bytes goes out as 65536 and then
            // 34464.
            const bytes chunk(64 * 1024, fill);
            out.seekp(static_cast<std::streamoff>(data_offset));
            for (std::uint64_t left = total; left > 0;) {
                const auto n = std::min<std::uint64_t>(left, chunk.size());
                out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
                left -= n;
            }
        }
    }
    // The file is only ever lengthened here, and the bytes added read as zero. This is what
    // supplies the whole region when the fill is zero.
    const std::uint64_t end = std::max<std::uint64_t>(head.size(), std::uint64_t{data_offset} + total);
    if (std::filesystem::file_size(path) < end) std::filesystem::resize_file(path, end);
    // Blocks go in ascending order of offset, so where two overlap the one that starts later wins.
    for (const auto& [at, data] : blocks) patch_file(path, std::uint64_t{data_offset} + at, *data);
}

}  // namespace

bytes dump_header(const std::string& tag, std::uint32_t format, std::uint32_t data_offset, const std::string& number,
                  const bytes& ident, std::uint32_t page_size) {
    // Starting from zeros leaves every field not set below as zero, including the number field
    // that is not used and the tail of a tag shorter than four characters.
    bytes h(512, 0);
    std::copy_n(tag.begin(), std::min<std::size_t>(tag.size(), 4), h.begin());
    put_u32(h, 4, format);
    put_u32(h, 8, data_offset);
    // The length picks the place: 4 characters go to offset 12, 5 go to 286. Only the length is
    // checked, not that they are digits.
    if (number.size() == 4) std::copy(number.begin(), number.end(), h.begin() + 12);
    else if (number.size() == 5) std::copy(number.begin(), number.end(), h.begin() + 286);
    else throw std::invalid_argument("dump number must have 4 or 5 digits");
    // The length must fit in the one byte at 20. The cut at 255 also keeps the text, which starts
    // at 21, from reaching the page size at 276.
    const std::size_t l = std::min<std::size_t>(ident.size(), 255);
    h[20] = static_cast<std::uint8_t>(l);
    std::copy_n(ident.begin(), l, h.begin() + 21);
    put_u32(h, 276, page_size);
    return h;
}

// Number "0012" gives EEPR0012.DAT, or eepr0012.dat in lower case.
std::filesystem::path eepr_name(const std::string& number, bool lower_case) {
    return (lower_case ? "eepr" : "EEPR") + number + (lower_case ? ".dat" : ".DAT");
}

std::filesystem::path flas_name(const std::string& number, bool lower_case) {
    return (lower_case ? "flas" : "FLAS") + number + (lower_case ? ".dat" : ".DAT");
}

std::filesystem::path write_dump_files(const std::filesystem::path& dir, const std::string& number,
                                       const dump_image& image, const dump_options& options) {
    std::filesystem::create_directories(dir);

    // The region grows to hold a block that passes the stated size: with memory_size 100, 16 bytes
    // at address 96 make it 112. The map keeps pointers into the image rather than copies.
    std::uint64_t memory_end = image.memory_size;
    std::map<std::uint64_t, const bytes*> memory;
    for (const auto& [address, data] : image.memory) {
        memory_end = std::max<std::uint64_t>(memory_end, std::uint64_t{address} + data.size());
        memory[address] = &data;
    }
    const auto eepr = dir / eepr_name(number, options.lower_case_names);
    write_file(eepr, dump_header(options.eepr_tag, options.format, options.eepr_data_offset, number, image.ident),
               options.eepr_data_offset, memory_end, image.fill, memory);

    if (options.write_flash) {
        std::uint64_t pages = image.page_count;
        std::map<std::uint64_t, const bytes*> flash;
        for (const auto& [page, data] : image.flash_pages) {
            // A longer page would run into the next one; a shorter one leaves the fill in its
            // remainder.
            if (data.size() > image.page_size) throw std::invalid_argument("flash page longer than the page size");
            // Page 6 needs 7 pages, even when page_count says 4.
            pages = std::max<std::uint64_t>(pages, std::uint64_t{page} + 1);
            flash[std::uint64_t{page} * image.page_size] = &data;
        }
        // The override changes only the header's field; the pages are still laid out by the
        // image's own page size.
        const std::uint32_t field = options.override_header_page_size ? options.header_page_size : image.page_size;
        write_file(dir / flas_name(number, options.lower_case_names),
                   dump_header(options.flas_tag, options.format, options.flas_data_offset, number, {}, field),
                   options.flas_data_offset, pages * image.page_size, image.fill, flash);
    }
    return eepr;
}

// A missing file is created first, because opening for reading and writing does not create one. A
// gap before the offset is filled with zeros: patching a 4-byte file at 10 makes bytes 4 to 9
// zero.
void patch_file(const std::filesystem::path& file, std::uint64_t offset, const bytes& data) {
    if (!std::filesystem::exists(file)) std::ofstream(file, std::ios::binary).flush();
    if (std::filesystem::file_size(file) < offset) std::filesystem::resize_file(file, offset);
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    if (!out) throw std::runtime_error("cannot write " + file.string());
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

temp_dir::temp_dir(const std::string& prefix) {
    const char* base = std::getenv("TEST_TMPDIR");
    // mkdtemp replaces the six X characters in place, so the pattern must be writable and
    // afterwards holds the real path.
    std::string pattern = (std::filesystem::path(base && *base ? base : "/tmp") / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

temp_dir::~temp_dir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace support
