#pragma once
// A ZIP archive written sequentially from files on disk: Deflate (level 8) for
// everything but names that are already compressed, each local header
// rewritten in place once its entry is complete, so no data descriptors.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class zip_writer {
public:
    // Result codes of add_file and close.
    enum : unsigned {
        ok = 0,
        source_error = 0x200,    // the source could not be opened or examined
        write_error = 0x400,     // a write failed, the compressor failed, or a 32/16-bit field would overflow
        bad_argument = 0x10000,  // no handle, or an unusable entry name
    };
    using handle = std::unique_ptr<zip_writer>;

    // Opens (creates or truncates) the archive; null when it cannot be opened.
    static handle create(const std::filesystem::path& archive);
    // Adds one file under NAME ("\" separators become "/").
    static unsigned add_file(zip_writer* archive, const std::wstring& name, const std::filesystem::path& source);
    // Writes the central directory and the end record; always releases the archive.
    static unsigned close(handle archive);

    ~zip_writer();
    zip_writer(const zip_writer&) = delete;
    zip_writer& operator=(const zip_writer&) = delete;

private:
    struct entry;
    struct compressor;
    explicit zip_writer(int fd);
    unsigned add(const std::wstring& name, const std::filesystem::path& source);
    unsigned finish();
    unsigned write_entry_data(int source, entry& e);

    int fd_;
    std::vector<entry> entries_;
    std::unique_ptr<compressor> deflater_;
};

// Pieces of the format that the reporter's tests check on their own.
namespace zip_format {

// DOS date (high 16 bits) and time (low 16 bits) of a UTC time in seconds
// since 1970; times before 1980 (or past 2107) are clamped to the range.
std::uint32_t dos_date_time(std::int64_t unix_seconds);
// True for the suffixes that are stored instead of deflated.
bool is_stored_name(const std::string& utf8_name);

}  // namespace zip_format
