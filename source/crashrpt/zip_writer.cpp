/*
 * Writes a zip archive to a file descriptor, one source file at a time. create opens the archive,
 * add_file appends an entry and close writes the central directory, without which common readers
 * cannot open the result. Each entry's local header is first written provisionally, then the data
 * follows, and the header is overwritten once checksum and sizes are known, so the archive must be
 * seekable. Entries that succeeded are kept in entries_ until the end, as the directory repeats
 * their fields. Sizes and offsets are held in 64 bits and checked against the format's 32-bit
 * limit.
 */
#include "crashrpt/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>

#include "common/text.h"

namespace {

constexpr std::uint16_t made_by = 0x0B17;
constexpr std::uint16_t needed = 20;
constexpr std::uint16_t flag_max_compression = 0x0002;
// Says that checksum and sizes are not in the local header. add sets it for the provisional header
// and clears it for the final one.
constexpr std::uint16_t flag_descriptor = 0x0008;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflate = 8;
// Compared with the length of the UTF-8 name in bytes, not in characters.
constexpr std::size_t max_name = 260;
// The end record counts entries in 16 bits.
constexpr std::size_t max_entries = 0xFFFF;
// 0xFFFFFFFF itself tells readers to look for Zip64 records, which we never write.
constexpr std::uint64_t max_32 = 0xFFFFFFFEull;
constexpr std::size_t window = 64 * 1024;
constexpr std::size_t copy_block = 16 * 1024;
// Id 2, length 2, flag byte 1 and three times of 4 bytes: 17. It must match what local_tail
// writes.
constexpr std::uint16_t local_extra_size = 17;
// Id 2, length 2, flag byte 1 and one time of 4 bytes: 9. It must match the end of central.
constexpr std::uint16_t central_extra_size = 9;

// Little-endian field writer over a byte vector.
struct bytes {
    std::vector<unsigned char> b;
    // Keeps the low 16 bits of the value; the lowest byte goes first, so u32(0x04034b50) writes 50
    // 4b 03 04.
    void u16(std::uint32_t v) {
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void raw(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
};

bool write_all(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    // write may take less than asked, so the rest is offered again. With n at 0 nothing is written
    // and the result is true, which the deflate loop relies on when a round yields no output.
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // No progress and no error: giving up here avoids an endless loop.
        if (w == 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool write_all(int fd, const bytes& b) { return write_all(fd, b.b.data(), b.b.size()); }

// Reads up to N bytes; -1 on error, 0 at the end.
ssize_t read_some(int fd, unsigned char* buf, std::size_t n) {
    for (;;) {
        const ssize_t r = ::read(fd, buf, n);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

// Gives -1 when the descriptor cannot seek, which callers treat as a write error.
std::int64_t position(int fd) { return static_cast<std::int64_t>(::lseek(fd, 0, SEEK_CUR)); }

// Creation time where the file system keeps one, else the status change time.
std::int64_t creation_time(int fd, const struct stat& st) {
#ifdef STATX_BTIME
    struct statx sx {};
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself. The mask must be checked
    // because the call succeeds even where no creation time is kept.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return sx.stx_btime.tv_sec;
#else
    (void)fd;
#endif
    return st.st_ctime;
}

// Windows attribute byte and Unix mode, as the archive's readers expect them.
std::uint32_t external_attributes(const struct stat& st) {
    // The low byte holds the Windows bits, the high half the Unix mode with the owner's rights. A
    // regular file of mode 0600 gives 0x20 and 0x8180, together 0x81800020.
    const bool directory = S_ISDIR(st.st_mode);
    const bool read_only = (st.st_mode & S_IWUSR) == 0;
    std::uint32_t a = directory ? 0x10u : 0x20u;
    if (read_only) a |= 0x01u;
    std::uint32_t mode = directory ? 0x4000u : 0x8000u;
    mode |= 0x0100u;
    if (!read_only) mode |= 0x0080u;
    if (st.st_mode & S_IXUSR) mode |= 0x0040u;
    return a | (mode << 16);
}

}  // namespace

// What is remembered of one file, and the builders of its headers. The 64-bit numbers are cut to
// 32 bits when written, so they must have passed the max_32 checks before.
struct zip_writer::entry {
    std::uint16_t flags = 0;
    std::uint16_t method = method_deflate;
    std::uint32_t dos = 0;  // date << 16 | time
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    std::uint32_t attributes = 0;
    std::uint64_t offset = 0;
    std::string name;  // UTF-8
    std::uint32_t mtime = 0, atime = 0, ctime = 0;

    // The fixed part shared by the local and the central header, from the flags on.
    void common(bytes& o) const {
        o.u16(flags);
        o.u16(method);
        o.u16(dos & 0xFFFF);
        o.u16(dos >> 16);
        o.u32(crc);
        o.u32(static_cast<std::uint32_t>(compressed));
        o.u32(static_cast<std::uint32_t>(uncompressed));
        o.u16(static_cast<std::uint32_t>(name.size()));
    }
    // Always 30 bytes, whatever the values, which is what lets add overwrite it in place without
    // touching the name or the data behind it.
    bytes local_fixed() const {
        bytes o;
        o.u32(0x04034b50);
        o.u16(needed);
        common(o);
        o.u16(local_extra_size);
        return o;
    }
    // Name and times are known before the data is read, so this part is written once and not
    // rewritten.
    bytes local_tail() const {
        bytes o;
        o.raw(name);
        o.u16(0x5455);
        o.u16(13);
        o.b.push_back(7);
        o.u32(mtime);
        o.u32(atime);
        o.u32(ctime);
        return o;
    }
    bytes central() const {
        bytes o;
        o.u32(0x02014b50);
        o.u16(made_by);
        o.u16(needed);
        common(o);
        o.u16(central_extra_size);
        o.u16(0);  // comment
        o.u16(0);  // disk
        o.u16(0);  // internal attributes
        o.u32(attributes);
        o.u32(static_cast<std::uint32_t>(offset));
        o.raw(name);
        o.u16(0x5455);
        o.u16(5);
        // The same flag byte as in the local header, naming three times, although the central copy
        // carries just the modification time; this is the convention for this field.
        o.b.push_back(7);
        o.u32(mtime);
        return o;
    }
};

// The Deflate state, made at the first deflated entry and reset for the next.
struct zip_writer::compressor {
    z_stream z{};
    std::vector<unsigned char> in = std::vector<unsigned char>(window);
    std::vector<unsigned char> out = std::vector<unsigned char>(window);
    bool ready = false;
    bool start() {
        // A reset keeps zlib's memory for the next entry instead of allocating it again.
        if (ready) return deflateReset(&z) == Z_OK;
        // Raw stream (no zlib header or trailer); level 8 is zlib's good 32, lazy 128, nice 258, chain 1024.
        if (deflateInit2(&z, 8, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
        ready = true;
        return true;
    }
    ~compressor() {
        // Without a successful deflateInit2 there is no zlib state to release.
        if (ready) deflateEnd(&z);
    }
};

namespace zip_format {

// Packs a time, taken as UTC, in the DOS form. Times outside the range are clamped, since the year
// has 7 bits counted from 1980 and seconds are kept in steps of two. The first valid moment gives
// date 0 << 9 | 1 << 5 | 1 = 0x21 and time 0, so 0x00210000.
std::uint32_t dos_date_time(std::int64_t unix_seconds) {
    constexpr std::int64_t first = 315532800;  // 1980-01-01 00:00:00
    constexpr std::int64_t last = 4354819198;  // 2107-12-31 23:59:58
    const std::time_t t = static_cast<std::time_t>(std::clamp(unix_seconds, first, last));
    std::tm tm{};
    gmtime_r(&t, &tm);
    const std::uint32_t date =
        static_cast<std::uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    const std::uint32_t time = static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return date << 16 | time;
}

// Names of already compressed files, which Deflate would hardly shrink. Only the part from the
// last dot counts, in any case: "a.tar.GZ" matches, "a.zip.txt" and "dir.zip/log" do not.
bool is_stored_name(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string suffix = name.substr(dot);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* s : {".z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"})
        if (suffix == s) return true;
    return false;
}

}  // namespace zip_format

zip_writer::zip_writer(int fd) : fd_(fd) {}

zip_writer::~zip_writer() {
    // Reached with an open descriptor when close was not called; the file is then left without its
    // directory.
    if (fd_ >= 0) ::close(fd_);
}

zip_writer::handle zip_writer::create(const std::filesystem::path& archive) {
    // Empties an existing file, and fails when the last part of the path is a symbolic link. The
    // mode 0600 applies when the file is created here.
    const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return handle(new zip_writer(fd));
}

unsigned zip_writer::add_file(zip_writer* archive, const std::wstring& name, const std::filesystem::path& source) {
    // Lets a caller pass on the null result of a failed create and get an error code back.
    if (!archive) return bad_argument;
    return archive->add(name, source);
}

unsigned zip_writer::close(handle archive) {
    if (!archive) return bad_argument;
    return archive->finish();
}

unsigned zip_writer::add(const std::wstring& wide_name, const std::filesystem::path& source) {
    std::wstring n = wide_name;
    // Zip names use forward slashes as separators.
    std::replace(n.begin(), n.end(), L'\\', L'/');
    if (n.empty()) return bad_argument;
    entry e;
    e.name = to_utf8(n);
    if (e.name.empty() || e.name.size() > max_name) return bad_argument;
    if (entries_.size() >= max_entries) return write_error;
    e.method = zip_format::is_stored_name(e.name) ? method_stored : method_deflate;

    // Non-blocking so that a FIFO cannot hang the open; only regular files are taken.
    const int src = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (src < 0) return source_error;
    struct stat st {};
    // Asks the open descriptor and not the path, so the file checked is the one that is read.
    if (::fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(src);
        return source_error;
    }
    const std::int64_t here = position(fd_);
    if (here < 0 || static_cast<std::uint64_t>(st.st_size) > max_32 || static_cast<std::uint64_t>(here) > max_32) {
        ::close(src);
        return write_error;
    }
    e.attributes = external_attributes(st);
    e.dos = zip_format::dos_date_time(st.st_mtime);
    e.mtime = static_cast<std::uint32_t>(st.st_mtime);
    e.atime = static_cast<std::uint32_t>(st.st_atime);
    e.ctime = static_cast<std::uint32_t>(creation_time(src, st));
    e.offset = static_cast<std::uint64_t>(here);
    // First version of the header: the checksum is still 0, and the sizes are those fstat gave, or
    // 0 for the compressed size of a deflated entry.
    e.flags = flag_descriptor;
    e.uncompressed = static_cast<std::uint64_t>(st.st_size);
    e.compressed = e.method == method_stored ? e.uncompressed : 0;

    if (!write_all(fd_, e.local_fixed()) || !write_all(fd_, e.local_tail())) {
        ::close(src);
        return write_error;
    }
    const unsigned r = write_entry_data(src, e);
    ::close(src);
    if (r != ok) return r;

    // Leaves just the compression bit, if set: for a deflated entry the flags go from 0x0008
    // through 0x000A to 0x0002.
    e.flags &= static_cast<std::uint16_t>(~flag_descriptor);
    const std::int64_t end = position(fd_);
    if (end < 0 || static_cast<std::uint64_t>(end) > max_32) return write_error;
    // Goes back to overwrite the fixed part, then returns to the end of the data, where the next
    // entry or the directory must start.
    if (::lseek(fd_, static_cast<off_t>(e.offset), SEEK_SET) < 0 || !write_all(fd_, e.local_fixed()) ||
        ::lseek(fd_, end, SEEK_SET) != end)
        return write_error;
    // Added last, so an entry that failed on the way is not listed in the directory.
    entries_.push_back(std::move(e));
    return ok;
}

unsigned zip_writer::write_entry_data(int src, entry& e) {
    // Copies or deflates the source into the archive. A failed read gives write_error too, as
    // source_error is kept for a source that cannot be taken at all.
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::uint64_t read_total = 0, written = 0;
    if (e.method == method_stored) {
        std::vector<unsigned char> buf(copy_block);
        for (;;) {
            const ssize_t r = read_some(src, buf.data(), buf.size());
            if (r < 0) return write_error;
            if (r == 0) break;
            crc = static_cast<std::uint32_t>(crc32(crc, buf.data(), static_cast<uInt>(r)));
            read_total += static_cast<std::uint64_t>(r);
            if (read_total > max_32 || !write_all(fd_, buf.data(), static_cast<std::size_t>(r))) return write_error;
        }
        written = read_total;
    } else {
        if (!deflater_) deflater_ = std::make_unique<compressor>();
        compressor& c = *deflater_;
        if (!c.start()) return write_error;
        e.flags |= flag_max_compression;
        int flush = Z_NO_FLUSH;
        do {
            const ssize_t r = read_some(src, c.in.data(), c.in.size());
            if (r < 0) return write_error;
            crc = static_cast<std::uint32_t>(crc32(crc, c.in.data(), static_cast<uInt>(r)));
            read_total += static_cast<std::uint64_t>(r);
            if (read_total > max_32) return write_error;
            // The end of the file is seen as a read of 0 bytes, so the stream is finished by an
            // extra round without input. An empty file takes that round as well and still gets a
            // valid Deflate stream.
            flush = r == 0 ? Z_FINISH : Z_NO_FLUSH;
            c.z.next_in = c.in.data();
            c.z.avail_in = static_cast<uInt>(r);
            // A full output buffer means more may be waiting, so deflate is called again until it
            // leaves room.
            do {
                c.z.next_out = c.out.data();
                c.z.avail_out = static_cast<uInt>(c.out.size());
                const int z = deflate(&c.z, flush);
                // Z_BUF_ERROR is let through: it merely says there was nothing left to do, as
                // after output that exactly filled the buffer.
                if (z == Z_STREAM_ERROR) return write_error;
                const std::size_t have = c.out.size() - c.z.avail_out;
                written += have;
                if (written > max_32 || !write_all(fd_, c.out.data(), have)) return write_error;
            } while (c.z.avail_out == 0);
        } while (flush != Z_FINISH);
    }
    e.crc = crc;
    e.compressed = written;
    // The bytes really read replace the size from fstat, as the file may have changed in between.
    e.uncompressed = read_total;
    return ok;
}

unsigned zip_writer::finish() {
    unsigned result = ok;
    const std::int64_t start = position(fd_);
    if (start < 0 || static_cast<std::uint64_t>(start) > max_32) result = write_error;
    std::uint64_t size = 0;
    for (const entry& e : entries_) {
        // After a failure the rest is skipped, but control still reaches the close below.
        if (result != ok) break;
        const bytes h = e.central();
        size += h.b.size();
        if (static_cast<std::uint64_t>(start) + size > max_32 || !write_all(fd_, h)) result = write_error;
    }
    if (result == ok) {
        bytes end;
        end.u32(0x06054b50);
        end.u16(0);
        end.u16(0);
        // The count stands twice, for this disk and for the whole archive, which are the same in a
        // single file. With no entries this record alone forms a valid empty archive.
        end.u16(static_cast<std::uint32_t>(entries_.size()));
        end.u16(static_cast<std::uint32_t>(entries_.size()));
        end.u32(static_cast<std::uint32_t>(size));
        end.u32(static_cast<std::uint32_t>(start));
        end.u16(0);
        if (!write_all(fd_, end)) result = write_error;
    }
    // Close can report a write that failed late, so it counts as an error unless an earlier one is
    // already held.
    if (::close(fd_) != 0 && result == ok) result = write_error;
    // Keeps the destructor from closing the same number again, which might by then belong to
    // another file.
    fd_ = -1;
    entries_.clear();
    deflater_.reset();
    return result;
}
