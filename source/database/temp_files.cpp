#include "database/temp_files.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstdlib>
#include <system_error>

#include "common/text.h"

namespace fs = std::filesystem;

namespace temp_files {

namespace {

// SQLite reads and writes its folder setting under this mutex (its "temp
// directory" mutex), so connections of other threads never see it half made.
class setting_lock {
public:
    setting_lock() : mutex_(sqlite3_mutex_alloc(SQLITE_MUTEX_STATIC_VFS1)) { sqlite3_mutex_enter(mutex_); }
    ~setting_lock() { sqlite3_mutex_leave(mutex_); }
    setting_lock(const setting_lock&) = delete;
    setting_lock& operator=(const setting_lock&) = delete;

private:
    sqlite3_mutex* mutex_;
};

bool writable_folder(const char* path) {
    struct stat st {};
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) && ::access(path, W_OK | X_OK) == 0;
}

// The folder SQLite's unix layer picks when it is given none.
fs::path system_folder() {
    const char* const candidates[] = {std::getenv("SQLITE_TMPDIR"), std::getenv("TMPDIR"), "/var/tmp", "/usr/tmp",
                                      "/tmp"};
    for (const char* candidate : candidates)
        if (writable_folder(candidate)) return candidate;
    return ".";
}

// The folder set now; empty: the system's folder. (Read from SQLite's own
// setting: the archive is closed at exit, after static objects are gone.)
fs::path setting() {
    setting_lock lock;
    return sqlite3_temp_directory ? fs::path(sqlite3_temp_directory) : fs::path();
}

void set(const fs::path& folder) {
    if (sqlite3_initialize() != SQLITE_OK) return;
    setting_lock lock;
    sqlite3_free(sqlite3_temp_directory);
    sqlite3_temp_directory = folder.empty() ? nullptr : sqlite3_mprintf("%s", folder.c_str());
}

std::uintmax_t free_bytes(const fs::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return 0;
    return static_cast<std::uintmax_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace

void keep_beside(const fs::path& archive) {
    if (archive.empty()) {
        set({});
        return;
    }
    std::error_code ec;
    fs::path folder = fs::absolute(archive, ec).parent_path();
    set(writable_folder(folder.c_str()) ? folder : fs::path());
}

fs::path current() {
    const fs::path folder = setting();
    return folder.empty() ? system_folder() : folder;
}

std::wstring no_room_reason(const fs::path& archive) {
    std::error_code ec;
    const fs::path folder = fs::absolute(archive, ec).parent_path();
    const fs::path temp = current();
    if (!fs::equivalent(temp, folder, ec) && !ec) {
        const std::uintmax_t size = fs::file_size(archive, ec);
        if (!ec && free_bytes(temp) < size)
            return wformat(L"во временной папке %s нет места", from_utf8(temp.string()));
    }
    return wformat(L"в папке %s нет места", from_utf8(folder.string()));
}

scope::scope(const fs::path& archive) : previous_(setting()) { keep_beside(archive); }

scope::~scope() {
    if (!kept_) set(previous_);
}

}  // namespace temp_files
