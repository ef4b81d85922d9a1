/*
 * Builds a large archive with one SQL script, and drops or measures the pages of a file in the OS
 * cache. The functions share nothing but the file on disk: build it, drop its pages, then ask for
 * the resident share to learn whether the drop took effect.
 */
#include "support/cold_archive.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "database/schema.h"
#include "support/old_archives.h"

namespace cold_archive {

// The order of the script matters: SQLite takes page_size and auto_vacuum only before the first
// table exists, and cannot switch to WAL inside a transaction, so that comes after COMMIT. Event i
// is i minutes after first_time with code i % 13, so event 14 has code 1.
void build(const std::filesystem::path& file, long events) {
    const std::string t = std::to_string(old_archives::first_time), m = std::to_string(old_archives::minute);
    old_archives::exec(file, "PRAGMA page_size = 16384; PRAGMA auto_vacuum = FULL; PRAGMA synchronous = OFF;"
                             "PRAGMA cache_size = -65536; BEGIN;" +
                                 old_archives::old_schema(current_schema_version) +
                                 "INSERT INTO meta VALUES('name', 'TAMRI DATABASE'), ('version', '" +
                                 schema_versions[current_schema_version] +
                                 "');"
                                 "INSERT INTO device(id, name, mod, shift_len, shift_off) "
                                 "VALUES(1, 'K1', x'86', 864000000000, 36000000000);"
                                 "INSERT INTO device_conn(device_id, type, address, serial_port) "
                                 "VALUES(1, 1, 5, 'COM2');" +
                                 old_archives::numbers(events) +
                                 "INSERT INTO event(device_id, num, time, str, code) SELECT 1, i, " + t +
                                 " + i * " + m +
                                 ", 'Событие ' || i || ': датчик давления вне диапазона', i % 13 FROM k;"
                                 "COMMIT; PRAGMA journal_mode = WAL;");
}

// The fsync comes first because POSIX_FADV_DONTNEED leaves unwritten pages in the cache. True
// means only that the file was opened; the advice itself is not checked.
bool drop_pages(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return true;
}

double resident_share(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    double share = 0;
    // An empty file cannot be mapped and would make the share a division by zero, so it gives 0,
    // as each failed call here does.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        const std::size_t size = static_cast<std::size_t>(st.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            const long page = ::sysconf(_SC_PAGESIZE);
            // One byte per page, rounded up: 10000 bytes in pages of 4096 need 3.
            std::vector<unsigned char> resident((size + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page));
            if (::mincore(map, size, resident.data()) == 0) {
                std::size_t n = 0;
                // Only the lowest bit of a mincore byte tells residency; the others are reserved.
                for (const unsigned char r : resident) n += r & 1;
                share = static_cast<double>(n) / static_cast<double>(resident.size());
            }
            ::munmap(map, size);
        }
    }
    ::close(fd);
    return share;
}

}  // namespace cold_archive
