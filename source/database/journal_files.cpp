#include "database/journal_files.h"

#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace sqlitepp::journal_files {

namespace {

constexpr int piece = 64 << 10;

sqlite3_vfs* base_vfs = nullptr;

// The handle SQLite holds: ours, with the system's handle right after it,
// and after that room for the name of a temporary file (the system's layer
// keeps the name it was given for as long as the file is open).
struct file {
    sqlite3_file head;
    sqlite3_file* base;
};

char* name_room(sqlite3_file* f) { return reinterpret_cast<char*>(f) + sizeof(file) + base_vfs->szOsFile; }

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

// The files beside a database that SQLite makes when it finds none.
constexpr int side_files = SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL;

// A layer: the folder of its temporary files, empty for SQLite's own choice.
struct layer {
    sqlite3_vfs vfs;
    std::string name;
    std::string folder;
};

// "<folder>/tamri-temp-<process>-<16 hex digits>", double-NUL ended as
// SQLite's own temporary names are, into ROOM (size bytes); false when it
// does not fit. The system's layer opens it exclusively and removes the name
// at once. The process number keeps apart the names of a forked child, whose
// random numbers start where its parent's were.
bool temporary_name(const std::string& folder, char* room, int size) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long long random = 0;
        sqlite3_randomness(sizeof random, &random);
        const int n = std::snprintf(room, static_cast<std::size_t>(size), "%s/tamri-temp-%ld-%016llx",
                                    folder.c_str(), static_cast<long>(::getpid()), random);
        if (n < 0 || n + 2 > size) return false;
        room[n + 1] = '\0';
        if (::access(room, F_OK) != 0) return true;
    }
    return false;
}

int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out_flags) {
    // The name of a log or journal carries its database's parameters.
    if ((flags & side_files) && name && sqlite3_uri_boolean(name, "readonly_shm", 0)) flags &= ~SQLITE_OPEN_CREATE;
    // SQLite asks for a temporary file by giving no name: the folder of the
    // connection's layer names it, where it has one.
    const auto* own = static_cast<const layer*>(vfs->pAppData);
    if (!name && (flags & SQLITE_OPEN_DELETEONCLOSE) && own && !own->folder.empty() &&
        temporary_name(own->folder, name_room(f), vfs->mxPathname + 2))
        name = name_room(f);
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

// Every method but the open as the system's layer has it.
sqlite3_vfs forwarding_vfs() {
    sqlite3_vfs v{};
    v.iVersion = 2;
    v.szOsFile = static_cast<int>(sizeof(file)) + base_vfs->szOsFile + base_vfs->mxPathname + 2;
    v.mxPathname = base_vfs->mxPathname;
    v.xOpen = open;
    v.xDelete = [](sqlite3_vfs*, const char* n, int sync) { return base_vfs->xDelete(base_vfs, n, sync); };
    v.xAccess = [](sqlite3_vfs*, const char* n, int flags, int* r) { return base_vfs->xAccess(base_vfs, n, flags, r); };
    v.xFullPathname = [](sqlite3_vfs*, const char* n, int size, char* out) {
        return base_vfs->xFullPathname(base_vfs, n, size, out);
    };
    v.xDlOpen = [](sqlite3_vfs*, const char* n) { return base_vfs->xDlOpen(base_vfs, n); };
    v.xDlError = [](sqlite3_vfs*, int size, char* out) { base_vfs->xDlError(base_vfs, size, out); };
    v.xDlSym = [](sqlite3_vfs*, void* h, const char* n) { return base_vfs->xDlSym(base_vfs, h, n); };
    v.xDlClose = [](sqlite3_vfs*, void* h) { base_vfs->xDlClose(base_vfs, h); };
    v.xRandomness = [](sqlite3_vfs*, int size, char* out) { return base_vfs->xRandomness(base_vfs, size, out); };
    v.xSleep = [](sqlite3_vfs*, int us) { return base_vfs->xSleep(base_vfs, us); };
    v.xCurrentTime = [](sqlite3_vfs*, double* t) { return base_vfs->xCurrentTime(base_vfs, t); };
    v.xGetLastError = [](sqlite3_vfs*, int size, char* out) { return base_vfs->xGetLastError(base_vfs, size, out); };
    if (base_vfs->iVersion >= 2 && base_vfs->xCurrentTimeInt64)
        v.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* t) { return base_vfs->xCurrentTimeInt64(base_vfs, t); };
    else
        v.iVersion = 1;
    return v;
}

// The layers by folder ("" for SQLite's own choice). Never freed: a
// connection closed at exit, after static objects are gone, still uses its
// layer, and SQLite keeps pointers to every registered one.
std::mutex layers_mutex;
std::map<std::string, std::unique_ptr<layer>>* const layers = new std::map<std::string, std::unique_ptr<layer>>;

// The layer of FOLDER, registered on first use; null when it cannot be.
const char* layer_name(const std::string& folder) {
    if (sqlite3_initialize() != SQLITE_OK) return nullptr;
    const std::lock_guard<std::mutex> lock(layers_mutex);
    if (const auto found = layers->find(folder); found != layers->end()) return found->second->name.c_str();
    if (!base_vfs) base_vfs = sqlite3_vfs_find(nullptr);
    if (!base_vfs) return nullptr;
    auto made = std::make_unique<layer>();
    made->name = folder.empty() ? "tamri-journals" : "tamri-journals:" + folder;
    made->folder = folder;
    made->vfs = forwarding_vfs();
    made->vfs.zName = made->name.c_str();
    made->vfs.pAppData = made.get();
    if (sqlite3_vfs_register(&made->vfs, 0) != SQLITE_OK) return nullptr;
    return layers->emplace(folder, std::move(made)).first->second->name.c_str();
}

}  // namespace

const char* name() { return layer_name({}); }

const char* name_for(const std::filesystem::path& folder) {
    const char* const own_choice = name();
    if (!own_choice || folder.empty()) return own_choice;
    // The names of its temporary files must fit within SQLite's limit.
    const std::string text = folder.string();
    if (text.size() + std::strlen("/tamri-temp--") + 20 + 16 >= static_cast<std::size_t>(base_vfs->mxPathname))
        return own_choice;
    return layer_name(text);
}

}  // namespace sqlitepp::journal_files
