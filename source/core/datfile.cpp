#include "core/datfile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <system_error>

namespace comm {
namespace {

using header = std::array<std::uint8_t, datfile::header_size>;

constexpr std::size_t tag_at = 0, format_at = 4, offset_at = 8, number4_at = 12, ident_length_at = 20,
                      ident_at = 21, page_size_at = 276, number5_at = 286;

std::uint32_t u32(const header& h, std::size_t at) {
    return std::uint32_t{h[at]} | std::uint32_t{h[at + 1]} << 8 | std::uint32_t{h[at + 2]} << 16 |
           std::uint32_t{h[at + 3]} << 24;
}

std::uint32_t format_of(const header& h) { return u32(h, format_at); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first match of the pattern eepr(\d{4,5}).dat anywhere in the text, without
// regard to case (the dot is any character but a line break): its digits, or
// empty. Five digits are tried before four, as a greedy search would.
std::string dump_number(const std::string& text) {
    const auto at = [&](std::size_t i, const char* word) {
        for (std::size_t k = 0; word[k]; ++k)
            if (i + k >= text.size() || lower(text[i + k]) != word[k]) return false;
        return true;
    };
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        if (!at(i, "eepr")) continue;
        std::size_t digits = 0;
        while (digits < 5 && i + 4 + digits < text.size() && is_digit(text[i + 4 + digits])) ++digits;
        for (; digits >= 4; --digits) {
            const std::size_t dot = i + 4 + digits;
            if (dot < text.size() && text[dot] != '\n' && text[dot] != '\r' && at(dot + 1, "dat"))
                return text.substr(i + 4, digits);
        }
    }
    return {};
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return lower(x) == lower(y); });
}

// The file named name in dir; names are matched without regard to case, as the
// controllers' own file system does, the exact spelling first. Empty when absent.
// Throws read_error when the file system cannot tell.
std::filesystem::path find_file(const std::filesystem::path& dir, const std::string& name) {
    std::error_code ec;
    const auto exact = dir / name;
    if (std::filesystem::exists(exact, ec)) return exact;
    if (ec) throw datfile::read_error();
    const auto where = dir.empty() ? std::filesystem::path(".") : dir;
    for (std::filesystem::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
        const auto found = it->path().filename().string();
        if (same_ignoring_case(found, name)) return dir / found;
    }
    return {};
}

void check_header(const header& h, const char* tag, const std::string& number) {
    const bool tag_ok = std::memcmp(h.data() + tag_at, tag, 4) == 0;
    const std::uint32_t format = format_of(h);
    const std::size_t at = number.size() == 4 ? number4_at : number5_at;
    const bool number_ok = std::memcmp(h.data() + at, number.data(), number.size()) == 0;
    if (!tag_ok || format < 1 || format > 4 || !number_ok) throw datfile::invalid_format();
}

}  // namespace

datfile::invalid_format::invalid_format() : exception(L"Неизвестный формат файла") {}
datfile::read_error::read_error() : exception(L"Ошибка чтения данных") {}
datfile::flash_file_opening_error::flash_file_opening_error() : exception(L"Ошибка открытия FLAS-файла") {}
datfile::no_flash_file::no_flash_file() : exception(L"FLAS-файл отсутствует") {}

datfile::datfile(const std::filesystem::path& path, process_hook* hook, err_hook_t* err_hook)
    : protocol(hook, err_hook) {
    const std::string number = dump_number(path.string());
    if (number.empty()) throw invalid_format();
    const auto dir = path.parent_path();

    const auto eepr_path = find_file(dir, "EEPR" + number + ".DAT");
    if (eepr_path.empty()) throw read_error();
    header h{};  // a file that cannot be opened reads as zeros and fails the check
    if (open_file(eepr_path, eepr_)) {
        if (eepr_.size < header_size) throw read_error();
        read_exact(eepr_, 0, h.data(), h.size());
    }
    check_header(h, "eepr", number);
    eepr_offset_ = u32(h, offset_at);

    const auto flas_path = find_file(dir, "FLAS" + number + ".DAT");
    if (flas_path.empty()) return;  // memory reads work without it
    if (!open_file(flas_path, flas_)) throw flash_file_opening_error();
    if (flas_.size < header_size) throw read_error();
    h = {};
    read_exact(flas_, 0, h.data(), h.size());
    check_header(h, "flas", number);
    flas_offset_ = u32(h, offset_at);
    page_size_ = format_of(h) == 1 ? format1_page_size : u32(h, page_size_at);
}

datfile::~datfile() = default;

bool datfile::open_file(const std::filesystem::path& path, source& s) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const auto n = std::filesystem::file_size(path, ec);
    if (ec) return false;
    // Trend pages lie one after another: a read of the file takes some sixty
    // of them at once instead of one system call or two per page.
    constexpr std::size_t buffer_size = std::size_t{64} << 10;
    s.buffer.reset(new char[buffer_size]);
    s.file.rdbuf()->pubsetbuf(s.buffer.get(), static_cast<std::streamsize>(buffer_size));
    s.file.open(path, std::ios::binary);
    if (!s.file.is_open()) return false;
    s.size = n;
    s.at = 0;
    return true;
}

void datfile::read_exact(source& s, std::uint64_t offset, std::uint8_t* dest, std::uint64_t length) {
    s.file.clear();
    if (length == 0) return;
    if (offset != s.at) {
        s.at = source::unknown_position;
        if (!s.file.seekg(static_cast<std::streamoff>(offset))) throw read_error();
    }
    s.file.read(reinterpret_cast<char*>(dest), static_cast<std::streamsize>(length));
    if (static_cast<std::uint64_t>(s.file.gcount()) != length) {
        s.at = source::unknown_position;
        throw read_error();
    }
    s.at = offset + length;
}

byte_vector datfile::identify() {
    header h{};
    read_exact(eepr_, 0, h.data(), h.size());
    const std::size_t length = h[ident_length_at];
    return byte_vector(h.begin() + ident_at, h.begin() + static_cast<std::ptrdiff_t>(ident_at + length));
}

void datfile::read_memory(std::uint32_t address, std::uint8_t* dest, std::uint32_t length, bool report_progress) {
    check_cancel();
    // 64-bit sums: no address, offset or length can wrap past the check.
    const std::uint64_t start = std::uint64_t{address} + eepr_offset_;
    if (start + length > eepr_.size) throw read_error();
    read_exact(eepr_, start, dest, length);
    if (report_progress && hook_) hook_->advance(length);
}

std::uint32_t datfile::page_size() {
    if (!flas_.file.is_open()) throw no_flash_file();
    // A page larger than the whole flash image is a damaged header; callers size
    // their buffers by this value.
    if (page_size_ > flas_.size) throw read_error();
    return page_size_;
}

void datfile::read_page(std::uint32_t page, byte_vector& dest) {
    check_cancel();
    if (!flas_.file.is_open()) throw no_flash_file();
    const std::uint64_t start = std::uint64_t{page} * page_size_ + flas_offset_;
    if (start + page_size_ > flas_.size) throw read_error();
    dest.resize(page_size_);
    read_exact(flas_, start, dest.data(), page_size_);
}

void datfile::read_page_ext(std::uint32_t page, byte_vector& dest) { read_page(page, dest); }

}  // namespace comm
