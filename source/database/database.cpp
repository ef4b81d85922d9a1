#include "database/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/platform/output_file.h"
#include "common/platform/stop_undo.h"
#include "common/text.h"
#include "core/hooks.h"
#include "core/unit.h"
#include "database/binding.h"
#include "database/schema.h"
#include "database/temp_files.h"
#include "database/trend_store.h"
#include "database/write_check.h"

using sqlitepp::into;
namespace fs = std::filesystem;

database::file_not_exists::file_not_exists(const std::wstring& name)
    : exception(L"Файл БД %s не существует", name), file_name(name) {}

database::invalid_schema::invalid_schema(const std::wstring& name, std::wstring why)
    : exception(L"Неизвестный формат файла БД %s", name), file_name(name), detail(std::move(why)) {}

namespace {

// Why a compaction failed, in the words of the program's other messages.
std::wstring compaction_failure_reason(const fs::path& file, int code, const std::string& sqlite_message) {
    switch (code & 0xFF) {
        case SQLITE_FULL: return temp_files::no_room_reason(file);
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return L"файл занят другой программой";
        case SQLITE_INTERRUPT: return L"сжатие остановлено пользователем";
        default: return from_utf8(sqlite_message);
    }
}

}  // namespace

database::vacuum_failed::vacuum_failed(const fs::path& file, int code, const std::string& sqlite_message)
    : exception(L"Изменения сохранены, но файл БД %s не сжат: %s", from_utf8(file.string()),
                compaction_failure_reason(file, code, sqlite_message)) {}

std::wstring database::migrated_not_compacted(const fs::path& file, int code, const std::string& sqlite_message) {
    return wformat(L"Файл БД %s обновлён до формата %s, но не сжат: %s", from_utf8(file.string()),
                   from_utf8(schema_versions[current_schema_version]),
                   compaction_failure_reason(file, code, sqlite_message));
}

database::file_exists::file_exists(const std::wstring& name)
    : exception(L"Файл БД %s уже существует", name), file_name(name) {}

database::file_changed::file_changed(const std::wstring& name)
    : sqlitepp::exception(changed_code,
                          to_utf8(wformat(L"Файл БД %s изменён другой программой во время чтения", name))),
      file_name(name) {}

std::wstring database::damaged(const std::wstring& name, const std::wstring& detail) {
    return wformat(L"Файл БД %s повреждён: %s", name, detail);
}

database::file_damaged::file_damaged(const std::wstring& name, int code, const std::string& why)
    : sqlitepp::exception(code, to_utf8(damaged(name, from_utf8(why)))), file_name(name), detail(why) {}

database::file_busy::file_busy(const std::wstring& name, int code)
    : sqlitepp::exception(code, to_utf8(wformat(L"Не удалось открыть файл БД %s: %s", name, busy_reason))),
      file_name(name) {}

namespace {

std::wstring wide_name(const fs::path& p) { return from_utf8(p.string()); }

// The file's attributes are its permission bits: saved before the open, the
// owner made able to write while the file is open, put back at close.
std::optional<unsigned> read_mode(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return static_cast<unsigned>(st.st_mode & 07777);
}

// Whether this process may write the file. Only its owner (or the
// superuser) can raise the mode; another user's file stays as it is. A mode
// raised here is put back on a stop by a signal too: it is registered with
// the change, so that no stop comes between the two.
bool make_writable(const fs::path& p, std::optional<unsigned> mode) {
    if (mode && !(*mode & S_IWUSR)) platform::stop_undo::raise_mode(p.string(), *mode, *mode | S_IWUSR);
    return ::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) == 0;
}

// Whether this user may not read the file itself.
bool unreadable(const fs::path& p) {
    return ::faccessat(AT_FDCWD, p.c_str(), R_OK, AT_EACCESS) != 0 && errno == EACCES;
}

::exception no_read_access(const fs::path& p) {
    return ::exception(L"Нет доступа на чтение к файлу БД %s", wide_name(p));
}

::exception no_write_access(const fs::path& p) {
    return ::exception(L"Нет доступа на запись к файлу БД %s", wide_name(p));
}

void restore_mode(const fs::path& p, std::optional<unsigned> mode) {
    if (mode) ::chmod(p.c_str(), static_cast<mode_t>(*mode));
    platform::stop_undo::forget(p.string());
}

fs::path folder_of(const fs::path& p) { return fs::absolute(p).parent_path(); }

// SQLite keeps its side files next to the file: a file is written only where
// its folder takes new files.
bool writable_folder(const fs::path& p) { return ::access(folder_of(p).c_str(), W_OK | X_OK) == 0; }

::exception no_folder_write_access(const fs::path& p) {
    return ::exception(L"Нет доступа на запись к папке файла БД %s", wide_name(p));
}

void require_writable_folder(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_directory(folder_of(p), ec)) throw ::exception(L"Папка файла БД %s не существует", wide_name(p));
    if (!writable_folder(p)) throw no_folder_write_access(p);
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

// Whether the file's header says it keeps its changes in a write-ahead log.
bool wal_file(const fs::path& p) {
    write_check::header_facts facts;
    return write_check::read_header(p, facts) && facts.wal;
}

bool wal_file(const sqlitepp::session& open) {
    write_check::header_facts facts;
    return write_check::read_header(open, facts) && facts.wal;
}

// The file named as a URI, with query parameters for SQLite.
std::string sqlite_uri(const fs::path& p, const char* parameters) {
    std::string uri = "file://";
    for (const char c : sqlite_name(p)) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri + "?" + parameters;
}

// How a file this process may read but not write (another user's archive,
// or one in a folder it may not write) is opened: so that nothing is made
// beside it. A log or index file SQLite made there would belong to this user,
// and the owner could not write the file again until it was removed by hand.
// A file with a rollback journal needs neither to be read, and is read under
// its locks. A WAL file whose log is there (its owner's program has it open,
// say) is read through that log and index, which are only read, under the
// locks the index holds. A WAL file without a log holds every committed change
// itself; with no index to hold a lock in, SQLite reads it as a file that does
// not change: true, then, and the caller checks the file against the state it
// had before this first read until what was read is used. The owner's
// program may close the file between the look for its log and SQLite's
// first read, removing the log: SQLite then says it cannot open the file
// (a reading of another user's file makes no log, journal_files.h), and the file
// is looked at again. check_pages as session::open takes it.
// Opens P, whose header says WAL or not, for reading only; true when without
// locks. UNLOCKED, when given, is called before the file's first read where
// it is read so: the open's own check of the pages may already meet the
// owner's change.
bool open_for_reading(sqlitepp::session& s, const fs::path& p, bool wal, bool check_pages = true,
                      const std::function<void()>& unlocked = {}) {
    constexpr int read_only = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    if (!wal) {
        s.open(sqlite_uri(p, "mode=ro"), read_only, check_pages);
        return false;
    }
    if (fs::exists(side_file(p, "-wal"))) {
        try {
            s.open(sqlite_uri(p, "mode=ro&readonly_shm=1"), read_only, check_pages);
            // A first read now, while the log is there: from then on the
            // connection holds the lock under which its owner's program
            // leaves the log in place.
            if (!check_pages) s << "PRAGMA schema_version";
            return false;
        } catch (const sqlitepp::exception& e) {
            std::error_code ec;
            if ((e.code() & 0xFF) != SQLITE_CANTOPEN || fs::exists(side_file(p, "-wal"), ec)) throw;
        }
    }
    if (unlocked) unlocked();
    s.open(sqlite_uri(p, "mode=ro&immutable=1"), read_only, check_pages);
    return true;
}

// The file system stamps a change with its clock cut to its grain: a change
// within the grain in which a file's state was taken leaves the time as it
// was, and one of the same size passes unseen. Waited out before the state
// is taken, so that any later change gives a later time: a whole second
// where the times have no fraction (ext4 with small inodes, many shares),
// two where the second is even as well (FAT), a few ticks of the kernel's
// clock elsewhere. Never more than 2 s: a share's clock may run ahead. HOOK,
// when given, is asked as the open's check asks it (the window stays
// responsive); a stop asked for ends the wait and the open, as a stop of the
// check does.
void wait_for_older_time(const fs::path& file, process_hook* hook) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(2);
    for (;;) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) return;
        const nanoseconds grain = st.st_mtim.tv_nsec != 0    ? nanoseconds(milliseconds(20))
                                  : st.st_mtim.tv_sec % 2 == 0 ? nanoseconds(seconds(2))
                                                               : nanoseconds(seconds(1));
        const auto modified = system_clock::time_point(
            duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
        const auto rest = modified + grain + milliseconds(10) - system_clock::now();
        const auto left = deadline - steady_clock::now();
        if (rest <= rest.zero() || left <= left.zero()) return;
        nanoseconds pause = std::min<nanoseconds>(rest, left);
        if (hook) pause = std::min<nanoseconds>(pause, sqlitepp::poll_interval);
        std::this_thread::sleep_for(pause);
        if (hook && hook->working()) throw sqlitepp::exception(SQLITE_INTERRUPT, "interrupted");
    }
}

// A hot journal beside a file this process may only read: a write stopped
// before its end, which only a program that may write the file undoes.
::exception unfinished_write(const fs::path& p) {
    return ::exception(L"Не удалось открыть файл БД %s: рядом с ним есть журнал %s незавершённой записи, откатить "
                       L"которую может только программа с доступом на запись к файлу",
                       wide_name(p), wide_name(side_file(p, "-journal").filename()));
}

// A failure for want of room on the file's disk (or the user's quota there).
bool no_room(const sqlitepp::exception& e) {
    const int code = e.code() & 0xFF;
    return code == SQLITE_FULL ||
           (code == SQLITE_IOERR && (e.system_error() == ENOSPC || e.system_error() == EDQUOT));
}

// Removes the log and index a failed open of this process made beside P
// (those not there before it), once no connection has the file open: under
// the lock SQLite's last connection to close takes to remove them itself.
void remove_made_side_files(const fs::path& p, bool had_log, bool had_index) {
    if (had_log && had_index) return;
    const sqlitepp::layer_file file(sqlite_name(p), SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_DB);
    sqlite3_file* const f = file.get();
    if (!f) return;
    if (f->pMethods->xLock(f, SQLITE_LOCK_SHARED) == SQLITE_OK &&
        f->pMethods->xLock(f, SQLITE_LOCK_EXCLUSIVE) == SQLITE_OK) {
        std::error_code ec;
        if (!had_log) fs::remove(side_file(p, "-wal"), ec);
        if (!had_index) fs::remove(side_file(p, "-shm"), ec);
    }
    f->pMethods->xUnlock(f, SQLITE_LOCK_NONE);
}

// A log whose index is missing and may not be made: SQLite cannot read the
// changes the log holds.
::exception no_log_index(const fs::path& p) {
    return ::exception(L"Не удалось открыть файл БД %s: рядом с ним есть журнал %s, а его индекс %s в этой папке "
                       L"создать нельзя",
                       wide_name(p), wide_name(side_file(p, "-wal").filename()),
                       wide_name(side_file(p, "-shm").filename()));
}

// Removes the log and index left beside P, whose archive is being made
// under NAME. A folder of either name that holds files is no leftover of
// ours: the archive is refused, naming it.
void remove_side_files(const fs::path& p, const fs::path& name) {
    for (const char* suffix : {"-wal", "-shm"}) {
        const fs::path side = side_file(p, suffix);
        std::error_code ec;
        if (fs::remove(side, ec) || !ec) continue;
        const std::error_code failure = ec;
        if (fs::is_directory(fs::symlink_status(side, ec)))
            throw ::exception(L"Не удалось создать файл БД %s: рядом с ним есть папка %s с именем %s", wide_name(name),
                              wide_name(side_file(name, suffix).filename()),
                              std::wstring(suffix == std::string("-wal") ? L"его журнала" : L"индекса его журнала"));
        throw fs::filesystem_error("cannot remove", side, failure);
    }
}

// errno of a name that is a symbolic link leading nowhere (ENOENT) or round
// in a loop (ELOOP); 0 for anything else, a missing name too.
int unreachable_link(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    return ::stat(p.c_str(), &st) == 0 ? 0 : errno;
}

::exception unreachable(const fs::path& p, int err) {
    return ::exception(L"Файл БД %s недоступен: %s", wide_name(p), win32_error_text(static_cast<std::uint32_t>(err)));
}

// The log and index files SQLite keeps beside a file this process made for
// itself: removed with it, on a stop by a signal too (registered before
// SQLite makes them).
class side_files_of {
public:
    explicit side_files_of(fs::path p) : path_(std::move(p)) {
        for (const char* suffix : suffixes) platform::stop_undo::remove_file(side_file(path_, suffix).string());
    }
    ~side_files_of() {
        std::error_code ec;
        for (const char* suffix : suffixes) {
            fs::remove(side_file(path_, suffix), ec);
            platform::stop_undo::forget(side_file(path_, suffix).string());
        }
    }
    side_files_of(const side_files_of&) = delete;
    side_files_of& operator=(const side_files_of&) = delete;

    // A log SQLite could not move into the file would be lost with it.
    void require_empty_log(const fs::path& name) const {
        std::error_code ec;
        const auto size = fs::file_size(side_file(path_, "-wal"), ec);
        if (!ec && size > 0)
            throw ::exception(L"Не удалось создать файл БД %s: журнал не перенесён в файл", wide_name(name));
    }

private:
    static constexpr const char* suffixes[] = {"-wal", "-shm", "-journal"};
    fs::path path_;
};

// Gives the built file the name, unless something has taken the name
// meanwhile: another program creating the same archive, or a link.
void publish_new(const fs::path& built, const fs::path& target, const fs::path& name) {
    // A log or index left by a file of this name that is gone would be
    // replayed into the new one.
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 && errno == ENOENT) remove_side_files(target, name);

    int err = 0;
    if (::link(built.c_str(), target.c_str()) != 0) {
        err = errno;
        // A file system without hard links: the same without them.
        if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK) {
            err = ::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        }
    }
    if (err == 0) return;
    if (err == EEXIST) {
        if (const int link_err = unreachable_link(target)) throw unreachable(name, link_err);
        throw database::file_exists(wide_name(name));
    }
    throw ::exception(L"Не удалось создать файл БД %s: %s", wide_name(name),
                      win32_error_text(static_cast<std::uint32_t>(err)));
}

}  // namespace

database::database() {
    session_.set_failure_filter([this](const sqlitepp::exception& e) { name_failure(e); });
}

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

void database::create(const fs::path& name, process_hook* hook, create_mode mode) {
    require_writable_folder(name);
    std::error_code ec;
    // Only a file is replaced; an (empty) folder of that name would go silently.
    if (fs::is_directory(name, ec))
        throw fs::filesystem_error("cannot replace a folder", name, std::make_error_code(std::errc::is_a_directory));
    if (fs::exists(name, ec) && !fs::is_regular_file(name, ec))
        throw fs::filesystem_error("cannot replace what is not a file", name,
                                   std::make_error_code(std::errc::invalid_argument));
    // A name held by a link to nothing (an unmounted share) or a loop of
    // links is no file to replace.
    if (const int err = unreachable_link(name)) throw unreachable(name, err);

    // Built under a name of its own beside the target, which this call
    // created exclusively: nobody sees a half-made archive under the name,
    // and a failure removes only that.
    const fs::path target = fs::absolute(name);
    std::optional<output_file> built;
    try {
        built.emplace(target.string());
    } catch (const win32_exception& e) {
        throw ::exception(L"Не удалось создать файл БД %s: %s", wide_name(name), e.wide_what());
    }
    const fs::path temp = built->temp_path();
    const side_files_of temp_side_files(temp);
    {
        sqlitepp::session s(temp.string());
        schema_context context(s, hook, temp);
        context.create_schema();
        // The last connection to close moves its log into the file.
        s.close();
    }
    temp_side_files.require_empty_log(name);

    if (mode == create_mode::replace) {
        if (same_file(name, file_name_)) close();
        // The side files belong to the file being replaced: left behind, SQLite
        // would replay the old file's log into the new one.
        remove_side_files(fs::path(built->target()), name);
        try {
            built->commit();
        } catch (const win32_exception& e) {
            throw ::exception(L"Не удалось создать файл БД %s: %s", wide_name(name), e.wide_what());
        }
    } else {
        publish_new(temp, target, name);
    }

    // From here the file is a complete, empty archive that another program may
    // already have opened: a failure leaves it in place.
    sqlitepp::session s(sqlite_name(name));
    schema_context context(s, hook, name);
    context.set_pragmas();
    close();
    session_.swap(s);
    file_name_ = name;
    saved_attributes_ = read_mode(name);
    make_writable(name, saved_attributes_);
    // No device, as the file holds none now.
    session_ << "PRAGMA data_version", into(loaded_version_);
}

void database::open(const fs::path& name, process_hook* hook) {
    std::error_code ec;
    if (!fs::exists(name, ec)) throw file_not_exists(wide_name(name));
    // Reopening the open file: close it first, so that it is opened anew
    // rather than through a second connection next to the first.
    if (same_file(name, file_name_)) close();
    // A folder has no format to be unknown.
    if (fs::is_directory(name, ec))
        throw ::exception(L"Не удалось открыть файл БД %s: это папка, а не файл", wide_name(name));
    if (!fs::is_regular_file(name, ec)) throw invalid_schema(wide_name(name), L"это не файл");
    // What an interrupted create of another program leaves: said as such.
    if (fs::file_size(name, ec) == 0 && !ec) throw invalid_schema(wide_name(name), L"файл пуст");
    // SQLite would say only that it cannot open the file.
    if (unreadable(name)) throw no_read_access(name);

    const std::optional<unsigned> mode = read_mode(name);
    // A file in a folder this user may not write is only read, also by its
    // owner: nothing may be made beside it, not even SQLite's side files.
    const bool folder_writable = writable_folder(name);
    bool writable = false;
    bool folder_full = false;
    std::optional<file_state> unlocked;
    const auto open_session = [&] {
        // Seen before SQLite opens the file: SQLite would open it for reading
        // without a word, and make its side files as this user.
        writable = folder_writable && make_writable(name, mode);
        sqlitepp::session s;
        // The check of the pages takes seconds on a large file the OS cache
        // does not hold: the window stays responsive and may stop it.
        if (hook) s.set_check_poll([hook] { return hook->working(); });
        std::optional<schema_context> context;
        if (writable) {
            std::error_code ec;
            const bool had_log = fs::exists(side_file(name, "-wal"), ec),
                       had_index = fs::exists(side_file(name, "-shm"), ec);
            try {
                s.open(sqlite_name(name));
                context.emplace(s, hook, name);
                context->read_meta();
                context->check_schema(true);
            } catch (const upgrade_failed&) {
                throw;
            } catch (const sqlitepp::exception& e) {
                // No room in the folder for what the writable open writes
                // (the log's index, the journal of the switch to a log, the
                // rest of its set-up): the file is read as another user's
                // would be (an export is how data leaves a full disk), in the
                // journal mode it has, and what the open made is removed.
                if (!no_room(e)) throw;
                context.reset();
                s.close();
                remove_made_side_files(name, had_log, had_index);
                writable = false;
                folder_full = true;
            }
        }
        if (!writable) {
            // The state of a reading without locks: taken before the file's
            // first read, and known as the reading's before that read, as a
            // failure of it may be the owner's change.
            open_for_reading(s, name, wal_file(name), true, [&] {
                wait_for_older_time(name, hook);
                unlocked = state_of(name).value_or(file_state{});
            });
            context.emplace(s, hook, name);
            context->read_meta();
            // An older file this process cannot write is left as it is.
            if (context->version != 0 && context->version != current_schema_version)
                throw upgrade_failed(wide_name(name), SQLITE_READONLY, "");
            context->check_schema(false);
        }
        close();
        session_.swap(s);
        file_name_ = name;
        saved_attributes_ = mode;
        open_warning_ = context->warning;
        read_only_ = !writable;
        folder_read_only_ = !folder_writable;
        folder_full_ = folder_full;
        unlocked_ = unlocked;
        not_as_loaded_ = false;
    };
    // Puts the mode back. A failure of a reading without locks is the
    // change's when the file changed: the file is sound.
    const auto failed = [&] {
        restore_mode(name, mode);
        if (unlocked && changed(name, *unlocked)) throw file_changed(wide_name(name));
    };
    try {
        open_session();
    } catch (const upgrade_failed&) {
        failed();
        throw;
    } catch (const sqlitepp::exception& e) {
        failed();
        switch (e.code() & 0xFF) {
            case SQLITE_NOTADB: throw invalid_schema(wide_name(name), L"это не файл базы данных SQLite");
            case SQLITE_CORRUPT: throw file_damaged(wide_name(name), e.code(), e.what());
            case SQLITE_BUSY:
            case SQLITE_LOCKED: throw file_busy(wide_name(name), e.code());
            case SQLITE_READONLY:
                // A reading refused beside a journal: a write stopped midway,
                // which only a program that may write the file rolls back.
                if (!writable && fs::file_size(side_file(name, "-journal"), ec) > 0 && !ec)
                    throw unfinished_write(name);
                if (!writable) throw folder_writable ? no_write_access(name) : no_folder_write_access(name);
                throw;
            case SQLITE_CANTOPEN:
                if (!writable && fs::exists(side_file(name, "-wal"), ec) && !fs::exists(side_file(name, "-shm"), ec))
                    throw no_log_index(name);
                throw;
            default: throw;
        }
    } catch (...) {
        failed();
        throw;
    }
    // A failure here leaves the file open with the devices loaded so far;
    // devices read from a file that changed meanwhile are no devices of it.
    try {
        load_devices();
        require_unchanged();
    } catch (const file_changed&) {
        close();
        throw;
    }
}

std::wstring database::write_refusal() const {
    if (!session_.is_open() || !read_only_) return {};
    if (folder_full_)
        return wformat(L"Файл БД %s открыт только для чтения: %s", wide_name(file_name_),
                       temp_files::no_room_reason(file_name_));
    return (folder_read_only_ ? no_folder_write_access(file_name_) : no_write_access(file_name_)).wide_what();
}

std::wstring database::write_refusal(const sqlitepp::exception& e) const {
    if (!session_.is_open() || (e.code() & 0xFF) != SQLITE_READONLY) return {};
    if (folder_full_) return write_refusal();
    const bool folder = folder_read_only_ || e.code() == SQLITE_READONLY_DIRECTORY;
    return (folder ? no_folder_write_access(file_name_) : no_write_access(file_name_)).wide_what();
}

std::optional<database::file_state> database::state_of(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return file_state{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                      static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// The file's own bytes change only with its size or modification time (a
// change of mode or owner does not count). A log that appeared beside it
// holds changes the file lacks once it holds anything: an empty one only
// says that the owner's program opened the file, and until that program
// writes the log, the file stays as it was.
bool database::changed(const fs::path& file, const file_state& state) {
    const std::optional<file_state> now = state_of(file);
    if (!now || *now != state) return true;
    struct stat log {};
    return ::stat(side_file(file, "-wal").c_str(), &log) == 0 && log.st_size > 0;
}

bool database::changed_since_open() const {
    return session_.is_open() && (not_as_loaded_ || (unlocked_ && changed(file_name_, *unlocked_)));
}

void database::require_unchanged() const {
    if (changed_since_open()) throw file_changed(wide_name(file_name_));
}

void database::name_failure(const sqlitepp::exception& e) const {
    const int code = e.code() & 0xFF;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_IOERR || code == SQLITE_SCHEMA ||
        code == SQLITE_ERROR)
        require_unchanged();
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) throw file_damaged(wide_name(file_name_), e.code(), e.what());
}

void database::close() {
    not_as_loaded_ = false;
    if (!session_.is_open()) return;
    for (auto& [owner, stop] : std::exchange(readers_, {})) stop();
    // The log copied into the file and cut to nothing, unless another
    // connection reads through it now (it does the same when it closes). The
    // last connection to close removes the log anyway; two programs that
    // close together each find the other still there, and the log stayed at
    // the largest size it ever had. Never waited for: that other connection
    // may read for minutes.
    session_.truncate_log(false);
    session_.close();
    // Another file may open under the same connection address and trend ids.
    note_trend_pages_changed();
    devices_.items.clear();
    restore_mode(file_name_, saved_attributes_);
    file_name_.clear();
    saved_attributes_.reset();
    open_warning_.clear();
    read_only_ = false;
    folder_read_only_ = false;
    folder_full_ = false;
    unlocked_.reset();
}

void database::checkpoint() {
    if (session_.is_open()) session_ << "PRAGMA wal_checkpoint";
}

namespace {

// The deletes' texts: their own, as the store gives them, and those of the
// steps after them.
const char* const writing_change = "Запись изменений в файл БД";
const char* const compacting = "Освобождение места на диске";

// Looks at HOOK while a step that is no longer stopped runs.
std::function<bool()> serve_only(process_hook& hook) {
    return [&hook] {
        try {
            hook.working();
        } catch (const unit::interrupt_exception&) {
            // No stop is offered then.
        }
        return false;
    };
}

void hold_step(const std::string& step) {
    if (database::held_step_hook) database::held_step_hook(step);
}

}  // namespace

std::function<void(const std::string&)> database::held_step_hook;

void database::vacuum(process_hook* hook) {
    if (!session_.is_open()) return;
    try {
        if (!hook) {
            reset_sequences();
            session_ << "VACUUM";
            return;
        }
        try {
            hook->unstoppable_step(compacting);
        } catch (const unit::interrupt_exception&) {
            // A press that came as the change was committed stops nothing now.
        }
        sqlitepp::run_polled(session_, serve_only(*hook), [this](const std::atomic<bool>&) {
            hold_step(compacting);
            reset_sequences();
            session_ << "VACUUM";
        });
    } catch (const sqlitepp::exception& e) {
        throw vacuum_failed(file_name_, e.code(), e.what());
    }
}

void database::delete_polled(process_hook* hook, const std::string& step, const std::function<void()>& deletes) {
    if (!hook) {
        deletes();
        return;
    }
    // Rolled back when it ends uncommitted: a stop, or a failure.
    sqlitepp::transaction t(session_, 1);
    hook->busy_step(step);
    if (!sqlitepp::run_polled(
            session_, [hook] { return hook->working(); },
            [&](const std::atomic<bool>& stop) {
                deletes();
                hold_step(step);
                // Asked for as the deletes ended: as good as asked during them.
                if (stop) throw sqlitepp::exception(SQLITE_INTERRUPT, "interrupted");
            }))
        throw sqlitepp::exception(SQLITE_INTERRUPT, "interrupted");
    if (hook->unstoppable_step(writing_change)) throw sqlitepp::exception(SQLITE_INTERRUPT, "interrupted");
    sqlitepp::commit_polled(session_, t, serve_only(*hook), [] { hold_step(writing_change); });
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

void database::open_reading(sqlitepp::session& s, const void* owner, std::function<void()> stop) {
    if (!session_.is_open()) throw sqlitepp::session_not_open();
    // The open checked the pages already. Its header is read through the
    // open connection's own handle of the file.
    try {
        if (read_only_)
            open_for_reading(s, file_name_, wal_file(session_), false);
        else
            s.open(sqlite_uri(file_name_, "mode=ro"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, false);
    } catch (const sqlitepp::exception& e) {
        // SQLite says only that it could not open a file: the file itself
        // (made unreadable since the open) or one beside it.
        if ((e.code() & 0xFF) == SQLITE_CANTOPEN && unreadable(file_name_)) throw no_read_access(file_name_);
        throw;
    }
    // Read while the file stays open (close stops the reading first), so
    // what the filter looks at stays as it is.
    s.set_failure_filter([this](const sqlitepp::exception& e) { name_failure(e); });
    readers_[owner] = std::move(stop);
}

void database::forget_reading(const void* owner) { readers_.erase(owner); }
