#include "database/journal_files.h"

#include <sqlite3.h>

#include <algorithm>

namespace sqlitepp::journal_files {

namespace {

constexpr int piece = 64 << 10;

sqlite3_vfs* base_vfs = nullptr;

// The handle SQLite holds: ours, with the system's handle right after it.
struct file {
    sqlite3_file head;
    sqlite3_file* base;
};

sqlite3_file* base_of(sqlite3_file* f) { return reinterpret_cast<file*>(f)->base; }
const sqlite3_io_methods& base_methods(sqlite3_file* f) { return *base_of(f)->pMethods; }

int write(sqlite3_file* f, const void* data, int size, sqlite3_int64 offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const int n = size < piece ? size : piece;
        if (const int rc = base_methods(f).xWrite(base_of(f), p, n, offset); rc != SQLITE_OK) return rc;
        p += n;
        offset += n;
        size -= n;
    }
    return SQLITE_OK;
}

// Everything else as the system's layer does it, in the version of the
// system's methods for the file: SQLite memory-maps a sorter's files only
// through version 3 methods (from 3.37 on, when a connection asks for it).
constexpr sqlite3_io_methods forwarding(int version) {
    return {
        version,
        [](sqlite3_file* f) { return base_methods(f).xClose(base_of(f)); },
        [](sqlite3_file* f, void* p, int n, sqlite3_int64 o) { return base_methods(f).xRead(base_of(f), p, n, o); },
        write,
        [](sqlite3_file* f, sqlite3_int64 n) { return base_methods(f).xTruncate(base_of(f), n); },
        [](sqlite3_file* f, int flags) { return base_methods(f).xSync(base_of(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* n) { return base_methods(f).xFileSize(base_of(f), n); },
        [](sqlite3_file* f, int l) { return base_methods(f).xLock(base_of(f), l); },
        [](sqlite3_file* f, int l) { return base_methods(f).xUnlock(base_of(f), l); },
        [](sqlite3_file* f, int* r) { return base_methods(f).xCheckReservedLock(base_of(f), r); },
        [](sqlite3_file* f, int op, void* a) { return base_methods(f).xFileControl(base_of(f), op, a); },
        [](sqlite3_file* f) { return base_methods(f).xSectorSize(base_of(f)); },
        [](sqlite3_file* f) { return base_methods(f).xDeviceCharacteristics(base_of(f)); },
        [](sqlite3_file* f, int region, int size, int extend, void volatile** p) {
            return base_methods(f).xShmMap(base_of(f), region, size, extend, p);
        },
        [](sqlite3_file* f, int offset, int n, int flags) {
            return base_methods(f).xShmLock(base_of(f), offset, n, flags);
        },
        [](sqlite3_file* f) { base_methods(f).xShmBarrier(base_of(f)); },
        [](sqlite3_file* f, int remove) { return base_methods(f).xShmUnmap(base_of(f), remove); },
        [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return base_methods(f).xFetch(base_of(f), o, n, p); },
        [](sqlite3_file* f, sqlite3_int64 o, void* p) { return base_methods(f).xUnfetch(base_of(f), o, p); },
    };
}

// By version, 1 to 3: SQLite calls no method past the version a file declares.
const sqlite3_io_methods methods[] = {forwarding(1), forwarding(2), forwarding(3)};

const sqlite3_io_methods* methods_for(const sqlite3_io_methods* base) {
    if (!base) return nullptr;
    return &methods[std::clamp(base->iVersion, 1, 3) - 1];
}

// Statement journals, and a temporary database's own journal, spill from
// memory. SQLite's sorter files open as temporary journals as well: they
// take the layer too, with the system's methods version.
constexpr int spilled = SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TEMP_JOURNAL;

int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags) {
    // The database, its log and the other files take the system's layer as it is.
    if (!(flags & spilled)) return base_vfs->xOpen(base_vfs, name, f, flags, out_flags);
    auto* ours = reinterpret_cast<file*>(f);
    ours->base = reinterpret_cast<sqlite3_file*>(ours + 1);
    ours->base->pMethods = nullptr;
    const int rc = base_vfs->xOpen(base_vfs, name, ours->base, flags, out_flags);
    // SQLite closes a handle with methods even after a failed open.
    ours->head.pMethods = methods_for(ours->base->pMethods);
    return rc;
}

sqlite3_vfs vfs;

}  // namespace

const char* name() {
    static const char* const registered = []() -> const char* {
        base_vfs = sqlite3_vfs_find(nullptr);
        if (!base_vfs) return nullptr;
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(sizeof(file)) + base_vfs->szOsFile;
        vfs.mxPathname = base_vfs->mxPathname;
        vfs.zName = "tamri-journals";
        vfs.xOpen = open;
        vfs.xDelete = [](sqlite3_vfs*, const char* n, int sync) { return base_vfs->xDelete(base_vfs, n, sync); };
        vfs.xAccess = [](sqlite3_vfs*, const char* n, int flags, int* r) {
            return base_vfs->xAccess(base_vfs, n, flags, r);
        };
        vfs.xFullPathname = [](sqlite3_vfs*, const char* n, int size, char* out) {
            return base_vfs->xFullPathname(base_vfs, n, size, out);
        };
        vfs.xDlOpen = [](sqlite3_vfs*, const char* n) { return base_vfs->xDlOpen(base_vfs, n); };
        vfs.xDlError = [](sqlite3_vfs*, int size, char* out) { base_vfs->xDlError(base_vfs, size, out); };
        vfs.xDlSym = [](sqlite3_vfs*, void* h, const char* n) { return base_vfs->xDlSym(base_vfs, h, n); };
        vfs.xDlClose = [](sqlite3_vfs*, void* h) { base_vfs->xDlClose(base_vfs, h); };
        vfs.xRandomness = [](sqlite3_vfs*, int size, char* out) { return base_vfs->xRandomness(base_vfs, size, out); };
        vfs.xSleep = [](sqlite3_vfs*, int us) { return base_vfs->xSleep(base_vfs, us); };
        vfs.xCurrentTime = [](sqlite3_vfs*, double* t) { return base_vfs->xCurrentTime(base_vfs, t); };
        vfs.xGetLastError = [](sqlite3_vfs*, int size, char* out) {
            return base_vfs->xGetLastError(base_vfs, size, out);
        };
        if (base_vfs->iVersion >= 2 && base_vfs->xCurrentTimeInt64)
            vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* t) {
                return base_vfs->xCurrentTimeInt64(base_vfs, t);
            };
        else
            vfs.iVersion = 1;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : nullptr;
    }();
    return registered;
}

}  // namespace sqlitepp::journal_files
