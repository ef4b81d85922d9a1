// The zip writer, byte by byte and through unzip and python's zipfile.
#include "crashrpt/zip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <ctime>
#include <map>

#include "test_files.h"

using namespace crashrpt_test;

namespace {

// One central directory entry and the local header it points at.
struct parsed_entry {
    // Values of the central directory entry, all widened to 32 bits although several take two
    // bytes in the file. offset is where the local header starts.
    std::uint32_t made_by, needed, flags, method, time, date, crc, compressed, uncompressed, attributes, offset;
    std::string name;
    // Raw extra fields, with their own id and size in front. The two differ in length, so neither
    // can stand in for the other.
    std::string central_extra, local_extra;
    // The local header's copies, kept apart so that a test can compare them with the central ones.
    std::uint32_t local_flags, local_method, local_crc, local_compressed, local_uncompressed, local_time, local_date;
    // The bytes as stored, still compressed unless the method is 0.
    std::string data;
};

// The end record's fields and the entries in directory order. The record carries the entry count
// twice, for its own disk and for the whole archive; in a single-file archive the two agree.
struct parsed_archive {
    std::uint32_t entries_disk, entries_total, cd_size, cd_offset;
    std::vector<parsed_entry> entries;
};

// Reads the archive from the back, as zip readers do: the end record gives the directory, and each
// directory entry gives its local header and data. Mismatches are reported with EXPECT, so parsing
// goes on and one run can show several. The archive must hold at least the 22-byte end record.
parsed_archive parse(const std::string& zip) {
    parsed_archive a{};
    // 22 bytes is the end record without a comment; the check at offset 20 confirms that the
    // comment length is 0.
    const std::size_t end = zip.size() - 22;
    EXPECT_EQ(u32(zip, end), 0x06054b50u);
    EXPECT_EQ(u16(zip, end + 4), 0u);
    EXPECT_EQ(u16(zip, end + 6), 0u);
    EXPECT_EQ(u16(zip, end + 20), 0u);
    a.entries_disk = u16(zip, end + 8);
    a.entries_total = u16(zip, end + 10);
    a.cd_size = u32(zip, end + 12);
    a.cd_offset = u32(zip, end + 16);
    // The directory has to stop exactly where the end record starts, with nothing in between.
    EXPECT_EQ(a.cd_offset + a.cd_size, end);
    std::size_t at = a.cd_offset;
    for (std::uint32_t i = 0; i < a.entries_total; ++i) {
        parsed_entry e{};
        EXPECT_EQ(u32(zip, at), 0x02014b50u);
        e.made_by = u16(zip, at + 4);
        e.needed = u16(zip, at + 6);
        e.flags = u16(zip, at + 8);
        e.method = u16(zip, at + 10);
        e.time = u16(zip, at + 12);
        e.date = u16(zip, at + 14);
        e.crc = u32(zip, at + 16);
        e.compressed = u32(zip, at + 20);
        e.uncompressed = u32(zip, at + 24);
        const std::uint32_t name_len = u16(zip, at + 28), extra_len = u16(zip, at + 30);
        EXPECT_EQ(u16(zip, at + 32), 0u);  // comment
        EXPECT_EQ(u16(zip, at + 34), 0u);  // disk
        EXPECT_EQ(u16(zip, at + 36), 0u);  // internal attributes
        e.attributes = u32(zip, at + 38);
        e.offset = u32(zip, at + 42);
        // The name and then the extra field follow the 46 fixed bytes.
        e.name = zip.substr(at + 46, name_len);
        e.central_extra = zip.substr(at + 46 + name_len, extra_len);
        // No comment to skip, as checked above. An entry named "empty.log" with 9 extra bytes
        // takes 46 + 9 + 9 = 64.
        at += 46 + name_len + extra_len;

        const std::size_t l = e.offset;
        EXPECT_EQ(u32(zip, l), 0x04034b50u);
        EXPECT_EQ(u16(zip, l + 4), 20u);
        e.local_flags = u16(zip, l + 6);
        e.local_method = u16(zip, l + 8);
        e.local_time = u16(zip, l + 10);
        e.local_date = u16(zip, l + 12);
        e.local_crc = u32(zip, l + 14);
        e.local_compressed = u32(zip, l + 18);
        e.local_uncompressed = u32(zip, l + 22);
        // The local header has its own lengths: its extra field is longer than the central one, so
        // the central lengths would miss the start of the data.
        const std::uint32_t lname = u16(zip, l + 26), lextra = u16(zip, l + 28);
        EXPECT_EQ(zip.substr(l + 30, lname), e.name);
        e.local_extra = zip.substr(l + 30 + lname, lextra);
        // The size comes from the central entry; tests that care compare it with the local one.
        e.data = zip.substr(l + 30 + lname + lextra, e.compressed);
        a.entries.push_back(e);
    }
    // The walk over all entries must land on the end record, which ties the entry count to the
    // directory's size.
    EXPECT_EQ(at, end);
    return a;
}

// SIZE is the expected length and also the room given to zlib, so data that unpacks to more cannot
// reach the end of the stream and fails the check.
std::string inflate_raw(const std::string& data, std::size_t size) {
    std::string out(size, '\0');
    z_stream z{};
    // Negative window bits select raw deflate: zip entries carry no zlib header or checksum.
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    EXPECT_EQ(r, Z_STREAM_END);
    EXPECT_EQ(z.total_out, size);
    return out;
}

std::uint32_t crc_of(const std::string& s) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Sets access and modification time alike and in whole seconds, so that both can be checked in the
// extra field. ASSERT leaves only this helper, not the test that calls it.
void set_mtime(const fs::path& p, std::int64_t seconds) {
    timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Both standard readers accept the archive and find exactly these contents.
void expect_readable(const fs::path& zip, const std::map<std::string, std::string>& contents) {
    const command_result t = run_command("unzip -t '" + zip.string() + "'");
    EXPECT_EQ(t.status, 0) << t.output;
    // Prints the number of names, then the name, length and CRC of each in sorted order. The
    // script is passed to the shell in single quotes and so must not contain any.
    std::string script =
        "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
        "names = sorted(z.namelist())\nprint(len(names))\n"
        "for n in names: print(n, len(z.read(n)), hex(zipfile.crc32(z.read(n)) & 0xffffffff))\n";
    const command_result py = run_command("python3 -c '" + script + "' '" + zip.string() + "'");
    ASSERT_EQ(py.status, 0) << py.output;
    std::string expected = std::to_string(contents.size()) + "\n";
    // std::map runs in the same order as Python's sorted() for these ASCII names, so the outputs
    // can be compared as one string.
    for (const auto& [name, content] : contents) {
        char crc[16];
        // Written like Python's hex(): lower case and no leading zeros, so an empty file gives
        // 0x0.
        std::snprintf(crc, sizeof crc, "0x%x", crc_of(content));
        expected += name + " " + std::to_string(content.size()) + " " + crc + "\n";
    }
    EXPECT_EQ(py.output, expected);
}

// An archive of one file NAME with CONTENT, added as ENTRY.
parsed_archive zip_one(const temp_dir& dir, const std::string& name, const std::string& content,
                       const std::wstring& entry) {
    write_file(dir / name, content);
    auto h = zip_writer::create(dir / "out.zip");
    EXPECT_EQ(zip_writer::add_file(h.get(), entry, dir / name), 0u);
    // close takes the handle over and completes the archive, so the file is read only after it.
    EXPECT_EQ(zip_writer::close(std::move(h)), 0u);
    const parsed_archive a = parse(read_file(dir / "out.zip"));
    EXPECT_EQ(a.entries.size(), 1u);
    return a;
}

// A file name and the method and flags its entry must get.
struct method_case {
    const char* name;
    std::uint32_t method;
    std::uint32_t flags;
};

// The extension decides: names of already packed files are stored (0), the others deflated (8).
// Case does not matter, and only the last extension counts, so "zip.tgz.log" is deflated although
// both earlier parts are on the stored side.
const method_case method_cases[] = {
    {"tamri_qt-crash.log", 8, 0x0002},
    {"report.zip", 0, 0},
    {"DATA.GZ", 0, 0},
    {"old.Z", 0, 0},
    {"a.ZoO", 0, 0},
    {"b.arc", 0, 0},
    {"c.LZH", 0, 0},
    {"d.arj", 0, 0},
    {"e.tgz", 0, 0},
    {"noext", 8, 0x0002},
    {"zip.tgz.log", 8, 0x0002},
    {"conf.ocf300", 8, 0x0002},
};

}  // namespace

TEST(zip_writer, methods_headers_and_contents_by_name) {
    temp_dir dir;
    std::string text;
    // Repeats every 97 lines, which lets deflate get below the quarter of the size demanded later.
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + " of the crash log\n";
    const fs::path zip = dir / "out.zip";
    auto h = zip_writer::create(zip);
    ASSERT_TRUE(h);
    std::map<std::string, std::string> contents;
    for (const auto& c : method_cases) {
        // The name at the end makes each content and CRC different, so mixed-up entries cannot
        // pass.
        const std::string content = text + c.name;
        write_file(dir / c.name, content);
        set_mtime(dir / c.name, 1715953531);  // 2024-05-17 13:45:31 UTC
        ASSERT_EQ(zip_writer::add_file(h.get(), fs::path(c.name).wstring(), dir / c.name), 0u) << c.name;
        contents[c.name] = content;
    }
    ASSERT_EQ(zip_writer::close(std::move(h)), 0u);

    const std::string bytes = read_file(zip);
    const parsed_archive a = parse(bytes);
    ASSERT_EQ(a.entries_total, std::size(method_cases));
    EXPECT_EQ(a.entries_disk, a.entries_total);
    std::size_t i = 0;
    // Where the next local header must start. The first is at 0, and each entry follows the one
    // before without a gap.
    std::uint32_t next_offset = 0;
    for (const auto& c : method_cases) {
        SCOPED_TRACE(c.name);
        const parsed_entry& e = a.entries[i++];
        const std::string& content = contents[c.name];
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.made_by, 0x0B17u);
        EXPECT_EQ(e.needed, 20u);
        EXPECT_EQ(e.method, c.method);
        EXPECT_EQ(e.flags, c.flags);
        EXPECT_EQ(e.crc, crc_of(content));
        EXPECT_EQ(e.uncompressed, content.size());
        if (c.method == 0) EXPECT_EQ(e.compressed, e.uncompressed);
        else EXPECT_LT(e.compressed, e.uncompressed / 4);
        EXPECT_EQ(e.time, 0x6DAFu);
        EXPECT_EQ(e.date, (44u << 9) | (5u << 5) | 17u);
        // The upper half is the file type and the owner's rights, here 0100600; the low byte is
        // the archive bit.
        EXPECT_EQ(e.attributes, 0x81800020u);
        // The local header was rewritten with the final values: no data descriptor.
        EXPECT_EQ(e.local_flags, e.flags);
        EXPECT_EQ(e.local_method, e.method);
        EXPECT_EQ(e.local_crc, e.crc);
        EXPECT_EQ(e.local_compressed, e.compressed);
        EXPECT_EQ(e.local_uncompressed, e.uncompressed);
        EXPECT_EQ(e.local_time, e.time);
        EXPECT_EQ(e.local_date, e.date);
        EXPECT_EQ(e.offset, next_offset);
        // 30 fixed bytes, the name, 17 of extra field and the data. For "noext" that is 30 + 5 +
        // 17 = 52 plus the compressed size.
        next_offset = e.offset + 30 + static_cast<std::uint32_t>(e.name.size()) + 17 + e.compressed;
        // Extended timestamps: local mtime/atime/ctime, central mtime only.
        ASSERT_EQ(e.local_extra.size(), 17u);
        EXPECT_EQ(u16(e.local_extra, 0), 0x5455u);
        EXPECT_EQ(u16(e.local_extra, 2), 13u);
        EXPECT_EQ(static_cast<unsigned char>(e.local_extra[4]), 7u);
        EXPECT_EQ(u32(e.local_extra, 5), 1715953531u);
        // Modification and access time were set by set_mtime. The third time, at offset 13, is the
        // change time, which a program cannot set, so it is not compared.
        EXPECT_EQ(u32(e.local_extra, 9), 1715953531u);
        ASSERT_EQ(e.central_extra.size(), 9u);
        EXPECT_EQ(u16(e.central_extra, 0), 0x5455u);
        EXPECT_EQ(u16(e.central_extra, 2), 5u);
        // The flags still name all three times, as in the local field, although only the
        // modification time follows here: 1 + 4 = 5 bytes.
        EXPECT_EQ(static_cast<unsigned char>(e.central_extra[4]), 7u);
        EXPECT_EQ(u32(e.central_extra, 5), 1715953531u);
        EXPECT_EQ(c.method == 0 ? e.data : inflate_raw(e.data, e.uncompressed), content);
    }
    // After the last entry the running offset must be the start of the directory.
    EXPECT_EQ(a.cd_offset, next_offset);
    expect_readable(zip, contents);
}

// Even without content the entry is deflated, not stored. The two bytes 03 00 are a final block
// with fixed codes that holds nothing but the end mark: 3 header bits and a 7-bit code, padded to
// 16. The explicit length keeps the zero byte in the expected string.
TEST(zip_writer, empty_file_is_a_final_empty_deflate_block) {
    temp_dir dir;
    const parsed_archive a = zip_one(dir, "empty.log", "", L"empty.log");
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(a.entries[0].method, 8u);
    EXPECT_EQ(a.entries[0].flags, 0x0002u);
    EXPECT_EQ(a.entries[0].crc, 0u);
    EXPECT_EQ(a.entries[0].uncompressed, 0u);
    EXPECT_EQ(a.entries[0].data, std::string("\x03\x00", 2));
    expect_readable(dir / "out.zip", {{"empty.log", ""}});
}

// The upper half holds the regular file type and the owner's rights only: 0644 becomes 0100600, or
// 0x8180, and 0755 becomes 0100700, or 0x81C0. The low byte is 0x20, plus 1 for read-only when the
// owner may not write, as with 0444 and 0500.
TEST(zip_writer, attributes_follow_the_file_mode) {
    const struct {
        mode_t mode;
        std::uint32_t attributes;
    } cases[] = {
        {0644, 0x81800020}, {0600, 0x81800020}, {0444, 0x81000021}, {0755, 0x81C00020}, {0500, 0x81400021},
    };
    temp_dir dir;
    auto h = zip_writer::create(dir / "out.zip");
    int i = 0;
    for (const auto& c : cases) {
        const fs::path p = dir / ("f" + std::to_string(i++));
        write_file(p, "x");
        // Set after writing, since modes such as 0444 would keep the file from being opened for
        // output.
        ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
        ASSERT_EQ(zip_writer::add_file(h.get(), p.filename().wstring(), p), 0u);
    }
    ASSERT_EQ(zip_writer::close(std::move(h)), 0u);
    const parsed_archive a = parse(read_file(dir / "out.zip"));
    ASSERT_EQ(a.entries.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(a.entries[k].attributes, cases[k].attributes) << std::oct << cases[k].mode;
}

// The date is (year - 1980) << 9 | month << 5 | day, the time hour << 11 | minute << 5 | second /
// 2. So 13:45:31 stores 31 / 2 = 15 and reads back as 13:45:30. Anything before 1980, negative
// seconds included, becomes 1980-01-01 00:00:00, which is 0x0021 and 0; anything past 2107 becomes
// 2107-12-31 23:59:58.
TEST(zip_writer, dos_time_is_utc_and_clamped) {
    const struct {
        std::int64_t seconds;
        std::uint32_t date, time;
    } cases[] = {
        {1715953531, (44u << 9) | (5u << 5) | 17u, (13u << 11) | (45u << 5) | 15u},  // 13:45:31 -> 0x6DAF
        {315532800, 0x0021, 0},                                                      // 1980-01-01 00:00:00
        {0, 0x0021, 0},                                                              // before 1980: clamped
        {-86400, 0x0021, 0},
        {4354819198, (127u << 9) | (12u << 5) | 31u, (23u << 11) | (59u << 5) | 29u},  // the last DOS time
        {5000000000, (127u << 9) | (12u << 5) | 31u, (23u << 11) | (59u << 5) | 29u},
    };
    for (const auto& c : cases) {
        // The date is in the upper 16 bits and the time in the lower.
        const std::uint32_t v = zip_format::dos_date_time(c.seconds);
        EXPECT_EQ(v >> 16, c.date) << c.seconds;
        EXPECT_EQ(v & 0xFFFF, c.time) << c.seconds;
    }
    // The literal checks the shifts in the table as well, not only the function.
    EXPECT_EQ(zip_format::dos_date_time(1715953531) & 0xFFFF, 0x6DAFu);
}

TEST(zip_writer, backslashes_become_slashes_in_both_headers) {
    temp_dir dir;
    const parsed_archive a = zip_one(dir, "f.log", "abc", L"logs\\2024\\f.log");
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(a.entries[0].name, "logs/2024/f.log");  // parse() checks the local name equals it
    expect_readable(dir / "out.zip", {{"logs/2024/f.log", "abc"}});
}

// A refused file must not spoil the archive: the handle stays usable, and the later adds land
// where they should. The codes are 0x200 for a source that cannot be read as a file, 0x400 for a
// limit of the format and 0x10000 for an unusable argument.
TEST(zip_writer, failed_adds_leave_a_valid_archive_of_the_others) {
    temp_dir dir;
    write_file(dir / "good.log", "good");
    write_file(dir / "second.log", "second");
    fs::create_directory(dir / "folder");
    // A sparse file of 4 GiB: its size cannot be written in 32 bits.
    {
        const int fd = ::open((dir / "huge.dmp").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // 0x100000000 is one more than the largest 32-bit size. ftruncate sets the length without
        // writing data, so the test needs no 4 GiB of disk.
        ASSERT_EQ(::ftruncate(fd, 0x100000000LL), 0);
        ::close(fd);
    }
    auto h = zip_writer::create(dir / "out.zip");
    ASSERT_TRUE(h);
    EXPECT_EQ(zip_writer::add_file(h.get(), L"good.log", dir / "good.log"), 0u);
    EXPECT_EQ(zip_writer::add_file(h.get(), L"missing.log", dir / "missing.log"), 0x200u);
    EXPECT_EQ(zip_writer::add_file(h.get(), L"folder", dir / "folder"), 0x200u);
    EXPECT_EQ(zip_writer::add_file(h.get(), L"huge.dmp", dir / "huge.dmp"), 0x400u);
    EXPECT_EQ(zip_writer::add_file(h.get(), L"", dir / "good.log"), 0x10000u);
    // 260 characters is the longest name accepted: 261 is refused here, and the next line adds one
    // of exactly 260.
    EXPECT_EQ(zip_writer::add_file(h.get(), std::wstring(261, L'n'), dir / "good.log"), 0x10000u);
    EXPECT_EQ(zip_writer::add_file(h.get(), std::wstring(260, L'n'), dir / "good.log"), 0u);
    EXPECT_EQ(zip_writer::add_file(h.get(), L"second.log", dir / "second.log"), 0u);
    EXPECT_EQ(zip_writer::close(std::move(h)), 0u);
    expect_readable(dir / "out.zip", {{"good.log", "good"}, {std::string(260, 'n'), "good"}, {"second.log", "second"}});
}

// Missing handles are reported by a code, not by a crash, and create gives an empty handle when it
// cannot make the file.
TEST(zip_writer, no_handle) {
    temp_dir dir;
    write_file(dir / "f.log", "x");
    EXPECT_EQ(zip_writer::add_file(nullptr, L"f.log", dir / "f.log"), 0x10000u);
    EXPECT_EQ(zip_writer::close(nullptr), 0x10000u);
    EXPECT_FALSE(zip_writer::create(dir / "no-such-folder" / "out.zip"));
    // Never follows a link planted at the archive's path.
    fs::create_symlink(dir / "target", dir / "link.zip");
    EXPECT_FALSE(zip_writer::create(dir / "link.zip"));
    // The link's target did not exist before, so its absence shows that nothing was created
    // through the link.
    EXPECT_FALSE(fs::exists(dir / "target"));
}

// Closing without a single add still gives a valid archive, with the directory at offset 0 and of
// no length.
TEST(zip_writer, empty_archive_is_just_the_end_record) {
    temp_dir dir;
    auto h = zip_writer::create(dir / "out.zip");
    ASSERT_EQ(zip_writer::close(std::move(h)), 0u);
    const std::string bytes = read_file(dir / "out.zip");
    ASSERT_EQ(bytes.size(), 22u);
    const parsed_archive a = parse(bytes);
    EXPECT_EQ(a.entries_total, 0u);
    EXPECT_EQ(a.cd_offset, 0u);
}

// The end record counts entries in 16 bits, so 65535 is the last count that fits. The add after
// that gets the limit code, and the archive still closes with all the earlier entries.
TEST(zip_writer, more_than_65535_entries_are_refused) {
    temp_dir dir;
    write_file(dir / "f", "");
    auto h = zip_writer::create(dir / "out.zip");
    // One empty file under a new name each time keeps the archive small.
    for (int i = 0; i < 65535; ++i) ASSERT_EQ(zip_writer::add_file(h.get(), std::to_wstring(i), dir / "f"), 0u) << i;
    EXPECT_EQ(zip_writer::add_file(h.get(), L"one too many", dir / "f"), 0x400u);
    ASSERT_EQ(zip_writer::close(std::move(h)), 0u);
    const std::string bytes = read_file(dir / "out.zip");
    // The total count sits at offset 10 of the end record.
    EXPECT_EQ(u16(bytes, bytes.size() - 22 + 10), 65535u);
    const command_result py =
        run_command("python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' '" +
                    (dir / "out.zip").string() + "'");
    EXPECT_EQ(py.output, "65535\n");
}
