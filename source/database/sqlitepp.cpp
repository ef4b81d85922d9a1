#include "database/sqlitepp.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <utility>
#include <exception>
#include <locale>
#include <mutex>
#include <optional>
#include <thread>

#include "database/journal_files.h"
#include "database/temp_files.h"
#include "database/warm_file.h"

namespace sqlitepp {

// ---- sql_builder ----------------------------------------------------------

sql_builder::sql_builder() { sql_.imbue(std::locale::classic()); }

void sql_builder::add_into(into_binder_ptr b) {
    if (!b) throw std::invalid_argument("null into binder");
    into_.push_back(std::move(b));
}

void sql_builder::add_use(use_binder_ptr b) {
    if (!b) throw std::invalid_argument("null use binder");
    use_.push_back(std::move(b));
}

void sql_builder::clear() {
    into_.clear();
    use_.clear();
    sql_.str(std::string());
    sql_.clear();
}

void sql_builder::swap(sql_builder& other) noexcept {
    into_.swap(other.into_);
    use_.swap(other.use_);
    sql_.swap(other.sql_);
}

// ---- temporaries ----------------------------------------------------------

session_sql::~session_sql() noexcept(false) {
    // Built while an exception was already on its way: the expression never
    // finished, so its statement must not run.
    if (unwinding()) return;
    if (!session_->is_open()) throw session_not_open();
    statement st(*session_);
    st.builder_.swap(builder_);
    st.exec();
}

statement_sql::~statement_sql() noexcept(false) {
    if (unwinding()) return;
    statement_->builder_.swap(builder_);
    // The old handle's last result was reported when it was produced.
    statement_->finalize(false);
}

// ---- session --------------------------------------------------------------

namespace {

// Another program (a second console run exporting the archive, the desktop)
// may hold the file's write lock for a commit or a checkpoint: waited for
// rather than failing a read of several minutes.
std::atomic<int> busy_timeout_ms{10'000};

// SQLite keeps a savepoint's journal in memory up to this size and moves it
// to a temporary file past it, for the rest of the transaction. Its default,
// 64 KiB, is four pages of an archive: a trend page's savepoint passes it (and
// any savepoint does while the page cache writes changed pages out to make
// room), and every later page of the read would be written to disk twice.
// Process wide, so set before the library's first use. The move to the file
// goes through the journal-file layer.
void configure_library() {
    static const bool configured = [] {
        return sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 256 << 10) == SQLITE_OK;
    }();
    (void)configured;
}

// The file a name given to sqlite3_open_v2 stands for: the path of a
// "file:" URI (its authority and query left out, escapes decoded), else the
// name itself. Empty for SQLite's in-memory and private temporary databases.
std::string file_of(const std::string& name, int flags) {
    if (name.empty() || name == ":memory:") return {};
    if (!(flags & SQLITE_OPEN_URI) || name.compare(0, 5, "file:") != 0) return name;
    std::string rest = name.substr(5);
    if (rest.compare(0, 2, "//") == 0) {
        const auto path = rest.find('/', 2);
        rest = path == std::string::npos ? std::string() : rest.substr(path);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            path += static_cast<char>(std::strtol(rest.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path == ":memory:" ? std::string() : path;
}

// Reads the connection's file through once (warm_file.h) unless STOP is set
// meanwhile, so that its pages are in the OS cache for the page check. Read
// through SQLite's own handle of the file: closing a descriptor of our own
// would drop every lock this process holds on the file, its other
// connections' too.
void read_ahead(sqlite3* db, const std::atomic<bool>& stop) {
    const layer_file file(db);
    // A failure here costs only the speed.
    const std::int64_t size = file.size();
    if (size <= 0) return;
    warm_file::read_through(size, stop, [&file](char* block, int n, std::int64_t at) {
        return file.read(block, n, at);
    });
}

// The first finding of quick_check without the header naming the schema
// ("*** in database main ***"): the archive has only the one.
std::string damage_finding(const std::string& row) {
    static const std::string header = "*** in database main ***\n";
    return row.rfind(header, 0) == 0 ? row.substr(header.size()) : row;
}

}  // namespace

bool run_polled(session& s, const std::function<bool()>& poll,
                const std::function<void(const std::atomic<bool>& stop)>& work) {
    sqlite3* const db = s.handle();
    std::atomic<bool> stop{false};
    std::mutex m;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr work_failure, poll_failure;
    std::thread worker([&] {
        try {
            work(stop);
        } catch (...) {
            work_failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(m);
        done = true;
        ended.notify_one();
    });
    const auto ask = [&] {
        try {
            if (poll()) stop = true;
        } catch (...) {
            poll_failure = std::current_exception();
            stop = true;
        }
    };
    {
        std::unique_lock<std::mutex> lock(m);
        while (!ended.wait_for(lock, poll_interval, [&] { return done; })) {
            lock.unlock();
            // Asked on after a stop too, so that a window stays painted until
            // the work has seen it; but not after the poll threw.
            if (!poll_failure) ask();
            // Again at every turn, whatever stopped it: an interrupt reaches
            // only a statement running as it comes, and the check may begin
            // after the first.
            if (stop) sqlite3_interrupt(db);
            lock.lock();
        }
    }
    worker.join();
    // A stop asked for while the last poll ran (a press of a window's button
    // it processed) is not dropped because the work ended meanwhile.
    if (!stop) ask();
    if (poll_failure) std::rethrow_exception(poll_failure);
    if (work_failure) std::rethrow_exception(work_failure);
    return !stop;
}

void commit_polled(session& s, transaction& t, const std::function<void()>& serve,
                   const std::function<void()>& inside) {
    const auto commit = [&](const std::atomic<bool>&) {
        const auto call = [](void* f) {
            (*static_cast<const std::function<void()>*>(f))();
            return 0;
        };
        if (inside) sqlite3_commit_hook(s.handle(), call, const_cast<std::function<void()>*>(&inside));
        try {
            t.commit();
        } catch (...) {
            sqlite3_commit_hook(s.handle(), nullptr, nullptr);
            throw;
        }
        sqlite3_commit_hook(s.handle(), nullptr, nullptr);
    };
    run_polled(
        s,
        [&] {
            serve();
            return false;
        },
        commit);
}

// ---- layer_file -----------------------------------------------------------

layer_file::layer_file(sqlite3* connection) {
    sqlite3_file* file = nullptr;
    if (connection && sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
        file && file->pMethods)
        file_ = file;
}

layer_file::layer_file(const std::string& path, int flags) {
    sqlite3_vfs* const vfs = sqlite3_initialize() == SQLITE_OK ? sqlite3_vfs_find(nullptr) : nullptr;
    if (!vfs) return;
    room_.resize(static_cast<std::size_t>(vfs->szOsFile));
    auto* const f = reinterpret_cast<sqlite3_file*>(room_.data());
    // A database's name as SQLite passes it: its (empty) parameters after it.
    std::string name = path;
    name.append(3, '\0');
    const int rc = vfs->xOpen(vfs, name.c_str(), f, flags, &flags);
    // A failed open may leave methods to be closed all the same.
    if (!f->pMethods) return;
    if (rc != SQLITE_OK) {
        f->pMethods->xClose(f);
        return;
    }
    file_ = f;
    own_ = true;
}

layer_file::~layer_file() {
    if (own_ && file_) file_->pMethods->xClose(file_);
}

bool layer_file::read(void* data, int n, std::int64_t offset) const {
    return file_ && file_->pMethods->xRead(file_, data, n, offset) == SQLITE_OK;
}

std::int64_t layer_file::size() const {
    sqlite3_int64 size = 0;
    return file_ && file_->pMethods->xFileSize(file_, &size) == SQLITE_OK ? size : -1;
}

void session::set_busy_timeout(int milliseconds) noexcept { busy_timeout_ms = milliseconds; }

int session::busy_timeout() noexcept { return busy_timeout_ms; }

session::session(const std::string& file_utf8, int flags) { open(file_utf8, flags); }

session::~session() {
    if (db_) sqlite3_close_v2(db_);
}

void session::open(const std::string& file_utf8, int flags, bool check_pages) {
    if (db_) close();
    if (flags == 0) flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // Serialized whatever the library's default: a connection may be shared
    // by two threads (a reading ahead beside the window's).
    flags = (flags & ~SQLITE_OPEN_NOMUTEX) | SQLITE_OPEN_FULLMUTEX;
    configure_library();
    // The connection's temporary files go beside the file it opens.
    const std::string file = file_of(file_utf8, flags);
    const char* const layer = journal_files::name_for(file.empty() ? std::filesystem::path() : temp_files::folder_for(file));
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file_utf8.c_str(), &db, flags, layer);
    if (rc != SQLITE_OK) {
        int code = db ? sqlite3_errcode(db) : rc;
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if (db) sqlite3_close_v2(db);
        throw exception(code, message);
    }
    db_ = db;
    busy_timeout_ = busy_timeout_ms;
    sqlite3_busy_timeout(db_, busy_timeout_);
    if (!check_pages) return;
    try {
        // The check reads every page of the file: through a small cache, so
        // that opening a large archive does not hold all its pages in memory;
        // the file's own cache setting applies afterwards.
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db_, "PRAGMA cache_size", -1, &st, nullptr));
        const int rc_step = sqlite3_step(st);
        const int cache = rc_step == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
        sqlite3_finalize(st);
        check(rc_step);
        *this << "PRAGMA cache_size = -2048";
        // Its first row: "ok", or the first damage it found.
        int rc_check = SQLITE_OK;
        std::string finding;
        const auto read_and_check = [&](const std::atomic<bool>& stop) {
            read_ahead(db_, stop);
            if (stop) return;
            sqlite3_stmt* check_st = nullptr;
            rc_check = sqlite3_prepare_v2(db_, "pragma quick_check", -1, &check_st, nullptr);
            if (rc_check != SQLITE_OK) return;
            rc_check = sqlite3_step(check_st);
            const unsigned char* row = rc_check == SQLITE_ROW ? sqlite3_column_text(check_st, 0) : nullptr;
            finding = row ? reinterpret_cast<const char*>(row) : "";
            sqlite3_finalize(check_st);
        };
        if (!check_poll_) {
            read_and_check(std::atomic<bool>{false});
        } else if (!run_polled(*this, check_poll_, read_and_check)) {
            throw exception(SQLITE_INTERRUPT, "interrupted");
        }
        check(rc_check);
        if (finding != "ok") throw exception(SQLITE_CORRUPT, damage_finding(finding));
        *this << "PRAGMA cache_size = " + std::to_string(cache);
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

void session::close() {
    if (!db_) return;
    sqlite3* db = db_;
    db_ = nullptr;
    // _v2: statements still alive (a reader's iterator) keep the connection
    // until they are finalized instead of making the close fail and leak it.
    int rc = sqlite3_close_v2(db);
    if (rc != SQLITE_OK) throw exception(rc, sqlite3_errstr(rc));
}

bool session::truncate_log(bool wait) noexcept {
    if (!db_) return false;
    std::optional<no_wait> at_once;
    if (!wait) at_once.emplace(*this);
    return sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

no_wait::no_wait(session& s) noexcept : session_(s) {
    if (s.db_) sqlite3_busy_timeout(s.db_, 0);
}

no_wait::~no_wait() {
    if (session_.db_) sqlite3_busy_timeout(session_.db_, session_.busy_timeout_);
}

void session::swap(session& other) noexcept {
    std::swap(db_, other.db_);
    std::swap(busy_timeout_, other.busy_timeout_);
    std::swap(active_, other.active_);
    std::swap(watch_, other.watch_);
}

void session::check(int result) const {
    if (result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE) return;
    if (result == SQLITE_INTERRUPT && watch_ && watch_->failure_) std::rethrow_exception(std::exchange(watch_->failure_, nullptr));
    // The system's error number is the connection's only for the failures
    // that set it.
    const int primary = result & 0xFF;
    const int system_error =
        db_ && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) ? sqlite3_system_errno(db_) : 0;
    const exception failure(result, db_ ? sqlite3_errmsg(db_) : std::string(), system_error);
    if (filter_) filter_(failure);
    throw failure;
}

int session::changes() const { return db_ ? sqlite3_changes(db_) : 0; }

std::int64_t session::last_insert_rowid() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int session::last_error() const { return db_ ? sqlite3_errcode(db_) : SQLITE_OK; }

// ---- statement ------------------------------------------------------------

statement::~statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

statement& statement::add_into(into_binder_ptr b) {
    builder_.add_into(std::move(b));
    finalize(false);
    return *this;
}

statement& statement::add_use(use_binder_ptr b) {
    builder_.add_use(std::move(b));
    finalize(false);
    return *this;
}

void statement::finalize(bool check) {
    empty_ = false;
    if (!stmt_) return;
    int rc = sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    if (check) session_->check(rc);
}

void statement::prepare() {
    if (!session_->is_open()) throw session_not_open();
    finalize(false);
    const std::string text = builder_.sql();
    const char* tail = nullptr;
    try {
        session_->check(sqlite3_prepare_v2(session_->handle(), text.c_str(), static_cast<int>(text.size()),
                                           &stmt_, &tail));
        if (tail && *tail != '\0') throw multi_stmt_not_supported();
        empty_ = stmt_ == nullptr;
        int column = 0;
        for (auto& b : builder_.intos()) b->set_pos(column++);
        bind_all();
    } catch (const std::exception&) {
        finalize(false);
        throw;
    }
}

void statement::bind_all() {
    int parameter = 1;
    for (auto& b : builder_.uses()) b->bind(*this, parameter++);
}

bool statement::exec() {
    if (!stmt_ && !empty_) prepare();
    if (empty_) return false;
    try {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            for (auto& b : builder_.intos()) b->read(*this);
            return true;
        }
        if (rc == SQLITE_DONE) {
            session_->check(sqlite3_reset(stmt_));
            return false;
        }
        session_->check(rc);
        throw exception(rc, sqlite3_errstr(rc));  // a code check lets through (never a row here)
    } catch (const std::exception&) {
        finalize(false);
        throw;
    }
}

void statement::reset(bool rebind) {
    if (!stmt_) return;
    session_->check(sqlite3_reset(stmt_));
    if (rebind) bind_all();
}

void statement::check_column() { session_->check(session_->last_error()); }

int statement::column_int(int column) {
    int v = sqlite3_column_int(stmt_, column);
    check_column();
    return v;
}

double statement::column_double(int column) {
    double v = sqlite3_column_double(stmt_, column);
    check_column();
    return v;
}

std::int64_t statement::column_int64(int column) {
    std::int64_t v = sqlite3_column_int64(stmt_, column);
    check_column();
    return v;
}

std::pair<const void*, int> statement::column_blob(int column) {
    const void* p = sqlite3_column_blob(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    check_column();
    if (!p) n = 0;
    return {p, n};
}

std::string statement::column_text(int column) {
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    check_column();
    return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
}

void statement::bind_int(int parameter, int value) {
    session_->check(sqlite3_bind_int(stmt_, parameter, value));
}

void statement::bind_int64(int parameter, std::int64_t value) {
    session_->check(sqlite3_bind_int64(stmt_, parameter, value));
}

void statement::bind_double(int parameter, double value) {
    session_->check(sqlite3_bind_double(stmt_, parameter, value));
}

void statement::bind_blob(int parameter, const void* data, int size, bool copy) {
    session_->check(sqlite3_bind_blob(stmt_, parameter, data, data ? size : 0,
                                      copy ? SQLITE_TRANSIENT : SQLITE_STATIC));
}

void statement::bind_text(int parameter, const std::string& text, bool copy) {
    session_->check(sqlite3_bind_text(stmt_, parameter, text.empty() ? nullptr : text.data(),
                                      static_cast<int>(text.size()), copy ? SQLITE_TRANSIENT : SQLITE_STATIC));
}

void statement::bind_text(int parameter, const char* text) {
    session_->check(sqlite3_bind_text(stmt_, parameter, text, -1, SQLITE_STATIC));
}

// ---- progress_watch -------------------------------------------------------

namespace {
// Virtual machine steps between two looks at the clock: some microseconds.
constexpr int steps_per_tick = 1000;
}  // namespace

progress_watch::progress_watch(session& s, std::function<bool()> poll)
    : session_(s), poll_(std::move(poll)), next_(std::chrono::steady_clock::now() + poll_interval) {
    if (!s.is_open()) throw session_not_open();
    if (s.watch_) throw std::logic_error("the session is watched already");
    s.watch_ = this;
    sqlite3_progress_handler(s.handle(), steps_per_tick, &progress_watch::tick, this);
}

progress_watch::~progress_watch() {
    if (session_.watch_ != this) return;
    if (session_.is_open()) sqlite3_progress_handler(session_.handle(), 0, nullptr, nullptr);
    session_.watch_ = nullptr;
}

int progress_watch::tick(void* self) noexcept {
    auto* w = static_cast<progress_watch*>(self);
    if (w->stopped_) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (now < w->next_) return 0;
    try {
        w->stopped_ = w->poll_();
    } catch (...) {
        // Nothing may leave through SQLite: the session throws it when the
        // statement reports the stop.
        w->failure_ = std::current_exception();
        w->stopped_ = true;
    }
    w->next_ = std::chrono::steady_clock::now() + poll_interval;
    return w->stopped_ ? 1 : 0;
}

// ---- transaction ----------------------------------------------------------

transaction::transaction(session& s, int kind) : session_(s) {
    if (s.active_) throw nested_txn_not_supported();
    switch (kind) {
        case 0: s << "begin deferred"; break;
        case 1: s << "begin immediate"; break;
        case 2: s << "begin exclusive"; break;
        default: s << "begin"; break;
    }
    s.active_ = this;
    pending_ = true;
}

transaction::~transaction() {
    if (pending_) {
        try {
            session_ << "rollback";
        } catch (...) {
            // Nothing to report to: the connection rolls back by itself when it
            // closes, and a failed statement has already rolled back SQLite's side.
        }
    }
    if (session_.active_ == this) session_.active_ = nullptr;
}

void transaction::commit() {
    session_ << "commit";
    pending_ = false;
}

}  // namespace sqlitepp
