#include "database/database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <system_error>

#include "common/text.h"
#include "database/binding.h"
#include "database/schema.h"

using sqlitepp::into;
namespace fs = std::filesystem;

database::file_not_exists::file_not_exists(const std::wstring& name)
    : exception(L"Файл БД %s не существует", name), file_name(name) {}

database::invalid_schema::invalid_schema(const std::wstring& name)
    : exception(L"Неизвестный формат файла БД %s", name), file_name(name) {}

namespace {

std::wstring wide_name(const fs::path& p) { return from_utf8(p.string()); }

// The file's attributes are its permission bits: saved before the open, the
// owner made able to write while the file is open, put back at close.
std::optional<unsigned> read_mode(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return static_cast<unsigned>(st.st_mode & 07777);
}

void make_writable(const fs::path& p, std::optional<unsigned> mode) {
    if (!mode || (*mode & S_IWUSR)) return;
    if (::chmod(p.c_str(), static_cast<mode_t>(*mode | S_IWUSR)) != 0)
        throw ::exception(L"Нет доступа на запись к файлу БД %s", wide_name(p));
}

void restore_mode(const fs::path& p, std::optional<unsigned> mode) {
    if (mode) ::chmod(p.c_str(), static_cast<mode_t>(*mode));
}

// SQLite keeps its side files next to the file, so the folder must take new files.
void require_writable_folder(const fs::path& p) {
    fs::path folder = fs::absolute(p).parent_path();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw ::exception(L"Папка файла БД %s не существует", wide_name(p));
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw ::exception(L"Нет доступа на запись к папке файла БД %s", wide_name(p));
}

bool same_file(const fs::path& a, const fs::path& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// The name SQLite gets: absolute, so that a relative name beginning with
// "file:" is the file it names and never read as a URI (an in-memory database,
// another file).
std::string sqlite_name(const fs::path& p) { return fs::absolute(p).string(); }

fs::path side_file(const fs::path& p, const char* suffix) {
    fs::path s = p;
    s += suffix;
    return s;
}

void remove_with_side_files(const fs::path& p) {
    fs::remove(p);
    fs::remove(side_file(p, "-wal"));
    fs::remove(side_file(p, "-shm"));
}

}  // namespace

database& database::instance() {
    static database db;
    return db;
}

database::~database() {
    try {
        close();
    } catch (...) {
        // Program exit: nobody is left to tell.
    }
}

void database::create(const fs::path& name, process_hook* hook) {
    require_writable_folder(name);
    std::error_code ec;
    if (fs::exists(name, ec)) {
        // Only a file is replaced; an (empty) folder of that name would go silently.
        if (fs::is_directory(name, ec))
            throw fs::filesystem_error("cannot replace a folder", name,
                                       std::make_error_code(std::errc::is_a_directory));
        if (same_file(name, file_name_)) close();
        // The side files belong to the file being replaced: left behind, SQLite
        // would replay the old file's log into the new one.
        remove_with_side_files(name);
    }

    try {
        sqlitepp::session s(sqlite_name(name));
        schema_context context(s, hook, name);
        context.read_meta();
        context.create_schema();
        close();
        session_.swap(s);
        file_name_ = name;
        saved_attributes_ = read_mode(name);
        make_writable(name, saved_attributes_);
    } catch (const std::exception&) {
        if (session_.is_open() && file_name_ == name) {
            session_.close();
            file_name_.clear();
            saved_attributes_.reset();
        }
        remove_with_side_files(name);
        throw;
    }
}

void database::open(const fs::path& name, process_hook* hook) {
    std::error_code ec;
    if (!fs::exists(name, ec)) throw file_not_exists(wide_name(name));
    // Reopening the open file: close it first, so that it is opened anew
    // rather than through a second connection next to the first.
    if (same_file(name, file_name_)) close();
    if (!fs::is_regular_file(name, ec)) throw invalid_schema(wide_name(name));
    require_writable_folder(name);

    const std::optional<unsigned> mode = read_mode(name);
    try {
        make_writable(name, mode);
        sqlitepp::session s(sqlite_name(name));
        schema_context context(s, hook, name);
        context.read_meta();
        context.check_schema(true);
        close();
        session_.swap(s);
        file_name_ = name;
        saved_attributes_ = mode;
    } catch (const sqlitepp::exception& e) {
        restore_mode(name, mode);
        if (e.code() == SQLITE_NOTADB) throw invalid_schema(wide_name(name));
        throw;
    } catch (...) {
        restore_mode(name, mode);
        throw;
    }
    // A failure here leaves the file open with the devices loaded so far.
    load_devices();
}

void database::close() {
    if (!session_.is_open()) return;
    try {
        session_ << "PRAGMA wal_checkpoint";
    } catch (const sqlitepp::exception&) {
        // Only an early copy of the log into the file: SQLite checkpoints when
        // the last connection closes anyway.
    }
    session_.close();
    devices_.items.clear();
    restore_mode(file_name_, saved_attributes_);
    file_name_.clear();
    saved_attributes_.reset();
}

void database::checkpoint() {
    if (session_.is_open()) session_ << "PRAGMA wal_checkpoint";
}

void database::vacuum() {
    if (!session_.is_open()) return;
    reset_sequences();
    session_ << "VACUUM";
}

void database::reset_sequences() {
    if (!session_.is_open()) return;
    if (has_no_devices()) {
        session_ << "DELETE FROM sqlite_sequence";
        return;
    }
    int n = 0;
    session_ << "SELECT COUNT(*) FROM trend", into(n);
    if (n == 0) session_ << "DELETE FROM sqlite_sequence WHERE name = 'trend'";
    n = 0;
    session_ << "SELECT COUNT(*) FROM stat_channel", into(n);
    if (n == 0) session_ << "DELETE FROM sqlite_sequence WHERE name = 'stat_channel'";
}

bool database::has_no_devices() {
    if (!session_.is_open()) return false;
    int n = 0;
    session_ << "SELECT COUNT(*) FROM device", into(n);
    return n == 0;
}
