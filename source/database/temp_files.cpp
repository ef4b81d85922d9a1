#include "database/temp_files.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include "common/text.h"

namespace fs = std::filesystem;

namespace temp_files {

namespace {

bool writable_folder(const char* path) {
    struct stat st {};
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) && ::access(path, W_OK | X_OK) == 0;
}

// The folder SQLite's unix layer picks when a connection's layer gives none:
// its own setting first (read under the mutex SQLite keeps it under), then
// the environment's and the usual ones.
fs::path system_folder() {
    {
        sqlite3_mutex* const mutex = sqlite3_mutex_alloc(SQLITE_MUTEX_STATIC_VFS1);
        sqlite3_mutex_enter(mutex);
        const std::string set = sqlite3_temp_directory ? sqlite3_temp_directory : "";
        sqlite3_mutex_leave(mutex);
        if (writable_folder(set.empty() ? nullptr : set.c_str())) return set;
    }
    const char* const candidates[] = {std::getenv("SQLITE_TMPDIR"), std::getenv("TMPDIR"), "/var/tmp", "/usr/tmp",
                                      "/tmp"};
    for (const char* candidate : candidates)
        if (writable_folder(candidate)) return candidate;
    return ".";
}

std::uintmax_t free_bytes(const fs::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return 0;
    return static_cast<std::uintmax_t>(st.f_bavail) * st.f_frsize;
}

fs::path full_path(const fs::path& archive) {
    std::error_code ec;
    const fs::path full = fs::absolute(archive, ec);
    return ec ? archive : full.lexically_normal();
}

fs::path choose(const fs::path& archive) {
    const fs::path folder = full_path(archive).parent_path();
    return writable_folder(folder.c_str()) ? folder : fs::path();
}

// The folder each archive's last connection took; never freed, as a
// connection may be closed at exit, after static objects are gone.
std::mutex chosen_mutex;
std::map<fs::path, fs::path>* const chosen = new std::map<fs::path, fs::path>;

}  // namespace

fs::path folder_for(const fs::path& archive) {
    if (archive.empty()) return {};
    fs::path folder = choose(archive);
    const std::lock_guard<std::mutex> lock(chosen_mutex);
    (*chosen)[full_path(archive)] = folder;
    return folder;
}

std::wstring no_room_reason(const fs::path& archive) {
    const fs::path folder = full_path(archive).parent_path();
    fs::path temp;
    {
        const std::lock_guard<std::mutex> lock(chosen_mutex);
        const auto found = chosen->find(full_path(archive));
        temp = found != chosen->end() ? found->second : choose(archive);
    }
    if (temp.empty()) temp = system_folder();
    std::error_code ec;
    if (!fs::equivalent(temp, folder, ec) && !ec) {
        const std::uintmax_t size = fs::file_size(archive, ec);
        if (!ec && free_bytes(temp) < size)
            return wformat(L"во временной папке %s нет места", from_utf8(temp.string()));
    }
    return wformat(L"в папке %s нет места", from_utf8(folder.string()));
}

}  // namespace temp_files
