#pragma once
// A thin wrapper over the SQLite C interface: a session (one connection), statements
// built by writing SQL text and binders into them, one-shot statements that run
// when the expression that built them ends, transactions, and one exception family
// carrying SQLite's result code. Nothing else in the system calls SQLite.
//
//   session << "UPDATE trend SET descr = :d WHERE id = :id", use(descr), use(id);
//   statement st(session);
//   st << "SELECT name FROM device", into(name);
//   while (st.exec()) ...
//
// Binders are positional: the i-th into binder reads result column i, the j-th
// use binder binds parameter j + 1; parameter names are never looked up.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_file;
struct sqlite3_stmt;

namespace sqlitepp {

// How often a poll is called while SQLite works, or while a wait runs that a
// window should not feel.
inline constexpr std::chrono::milliseconds poll_interval{40};

// SQLite failures carry SQLite's (positive) result code; the wrapper's own
// errors carry negative codes SQLite never returns.
class exception : public std::runtime_error {
public:
    exception(int code, const std::string& message, int system_error = 0)
        : std::runtime_error(message), code_(code), system_error_(system_error) {}
    int code() const noexcept { return code_; }
    // errno of the system call behind an I/O failure (ENOSPC, say); 0 when
    // unknown or none.
    int system_error() const noexcept { return system_error_; }

private:
    int code_;
    int system_error_;
};

class nested_txn_not_supported : public exception {
public:
    nested_txn_not_supported() : exception(-1, "nested transactions are not supported") {}
};

class session_not_open : public exception {
public:
    session_not_open() : exception(-3, "session not open") {}
};

class multi_stmt_not_supported : public exception {
public:
    multi_stmt_not_supported() : exception(-4, "only one statement is supported") {}
};

class statement;

// Reads one result column of the current row into a program variable.
class into_binder {
public:
    virtual ~into_binder() = default;
    virtual void set_pos(int column) = 0;
    virtual void read(statement& st) = 0;
};

// Supplies one SQL parameter (1-based number) from a program variable or value.
class use_binder {
public:
    virtual ~use_binder() = default;
    virtual void bind(statement& st, int parameter) = 0;
};

using into_binder_ptr = std::unique_ptr<into_binder>;
using use_binder_ptr = std::unique_ptr<use_binder>;

// SQL text with its binders, shared by a statement and the two temporaries.
class sql_builder {
public:
    sql_builder();

    template <class Text>
    void append(const Text& text) { sql_ << text; }
    void add_into(into_binder_ptr b);
    void add_use(use_binder_ptr b);
    void clear();
    void swap(sql_builder& other) noexcept;

    std::string sql() const { return sql_.str(); }
    std::vector<into_binder_ptr>& intos() { return into_; }
    std::vector<use_binder_ptr>& uses() { return use_; }

private:
    std::vector<into_binder_ptr> into_;
    std::vector<use_binder_ptr> use_;
    std::ostringstream sql_;
};

class session;
class transaction;
class no_wait;
class progress_watch;

// What the two temporaries share: text and binders written into them within
// one full expression, and whether an exception was already under way when
// they were made (then they must not act when they end).
template <class Self>
class sql_expression {
public:
    sql_expression(const sql_expression&) = delete;
    sql_expression& operator=(const sql_expression&) = delete;

    template <class Text>
    Self& operator<<(const Text& text) { builder_.append(text); return self(); }
    Self& add_into(into_binder_ptr b) { builder_.add_into(std::move(b)); return self(); }
    Self& add_use(use_binder_ptr b) { builder_.add_use(std::move(b)); return self(); }
    Self& operator,(into_binder_ptr b) { return add_into(std::move(b)); }
    Self& operator,(use_binder_ptr b) { return add_use(std::move(b)); }

protected:
    sql_expression() : exceptions_(std::uncaught_exceptions()) {}
    ~sql_expression() = default;
    // The expression never finished: an exception is leaving it.
    bool unwinding() const { return std::uncaught_exceptions() > exceptions_; }

    sql_builder builder_;

private:
    Self& self() { return static_cast<Self&>(*this); }
    int exceptions_;
};

// A one-shot statement: runs once when the full expression that made it ends.
// Never runs while an exception unwinds through that expression, so a statement
// whose parameters were not all attached is not executed with NULLs in their place.
class session_sql : public sql_expression<session_sql> {
public:
    explicit session_sql(session& s) : session_(&s) {}
    template <class Text>
    session_sql(session& s, const Text& text) : session_(&s) { builder_.append(text); }
    ~session_sql() noexcept(false);

private:
    session* session_;
};

// New text and binders for a statement: they replace the statement's own at the
// end of the full expression (the statement is prepared anew at its next exec).
class statement_sql : public sql_expression<statement_sql> {
public:
    explicit statement_sql(statement& st) : statement_(&st) {}
    template <class Text>
    statement_sql(statement& st, const Text& text) : statement_(&st) { builder_.append(text); }
    ~statement_sql() noexcept(false);

private:
    statement* statement_;
};

class session {
public:
    // How long a statement waits for another connection's lock on the file
    // before it fails with "database is locked" (SQLITE_BUSY). Applies to
    // connections opened afterwards.
    static void set_busy_timeout(int milliseconds) noexcept;
    static int busy_timeout() noexcept;

    session() = default;
    // flags 0 = read-write and create.
    explicit session(const std::string& file_utf8, int flags = 0);
    session(const session&) = delete;
    session& operator=(const session&) = delete;
    ~session();

    // Opens the file (closing an open connection first) and checks its pages
    // (quick_check), so that a file that is not a database fails here with
    // code 26, and a damaged one with code 11 and the check's first finding.
    // Without check_pages only the connection is made: a second connection to
    // a file this process has open and checked already.
    // The file is read through in its order first: the check reads the pages
    // in the order of their trees, which from a disk the OS cache does not
    // hold the file for costs many times that one reading. The connection is
    // serialized whatever the library's default threading mode, so that two
    // threads may share it.
    void open(const std::string& file_utf8, int flags = 0, bool check_pages = true);
    // The checks of this session's later opens call `poll` every few dozen
    // milliseconds while they run on a thread of their own (a window stays
    // responsive during the seconds a large file takes). When poll returns
    // true or throws, the check stops and the open fails with what poll
    // threw (else code 9, "interrupted"); a poll that asked to stop is
    // called on until the check has stopped, one that threw no more. Not
    // moved by swap.
    void set_check_poll(std::function<bool()> poll) { check_poll_ = std::move(poll); }
    // Closes the connection. Statements still alive keep it until they end.
    void close();
    bool is_open() const { return db_ != nullptr; }
    // Exchanges the connections (a session prepared aside becomes this one).
    void swap(session& other) noexcept;
    // Copies a WAL file's log into the file and cuts the log to nothing,
    // which it can only where no other connection reads through it then.
    // With wait, waits for the other connections' locks as a statement does;
    // without, gives up at once. true when the log was emptied (or the file
    // keeps none); what stays in the log is safe there, so nothing is thrown.
    bool truncate_log(bool wait) noexcept;

    // Codes 0, 100 and 101 pass; any other throws with the connection's message,
    // or what the failure filter throws for it.
    void check(int result) const;
    // Sees every failure of this session's statements before it is thrown,
    // and may throw an exception of its own in its place (the archive names
    // its file in a damage it meets). Kept when the connection is swapped.
    using failure_filter = std::function<void(const exception&)>;
    void set_failure_filter(failure_filter filter) { filter_ = std::move(filter); }
    int changes() const;
    std::int64_t last_insert_rowid() const;
    int last_error() const;

    template <class Text>
    session_sql operator<<(const Text& text) { return session_sql(*this, text); }

    sqlite3* handle() const { return db_; }

private:
    friend class transaction;
    friend class progress_watch;
    friend class no_wait;
    sqlite3* db_ = nullptr;
    int busy_timeout_ = 0;
    transaction* active_ = nullptr;
    progress_watch* watch_ = nullptr;
    failure_filter filter_;
    std::function<bool()> check_poll_;
};

// Runs WORK on a thread of its own while the calling thread calls POLL every
// few dozen milliseconds (it may process a window's events); the session is
// WORK's alone meanwhile. Once POLL asks to stop or throws, STOP is set and
// the statement the session runs is interrupted. false when stopped; once
// WORK has ended, what POLL threw is thrown here, else what WORK threw.
bool run_polled(session& s, const std::function<bool()>& poll,
                const std::function<void(const std::atomic<bool>& stop)>& work);

class statement {
public:
    explicit statement(session& s) : session_(&s) {}
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;
    ~statement();

    template <class Text>
    statement_sql operator<<(const Text& text) { return statement_sql(*this, text); }

    // Appends to the statement's own text and binders (it is prepared anew).
    template <class Text>
    statement& append(const Text& text) { finalize(false); builder_.append(text); return *this; }
    statement& add_into(into_binder_ptr b);
    statement& add_use(use_binder_ptr b);

    // true: a row was read into the into targets; false: the statement ran to its
    // end and was reset, so the next exec starts it again.
    bool exec();
    void reset(bool rebind);
    void finalize(bool check = true);
    void prepare();
    bool prepared() const { return stmt_ != nullptr; }
    std::string sql() const { return builder_.sql(); }

    // The interface of the binders on a prepared statement.
    int column_int(int column);
    double column_double(int column);
    std::int64_t column_int64(int column);
    std::pair<const void*, int> column_blob(int column);
    std::string column_text(int column);
    void bind_int(int parameter, int value);
    void bind_int64(int parameter, std::int64_t value);
    void bind_double(int parameter, double value);
    // A null pointer binds SQL NULL.
    void bind_blob(int parameter, const void* data, int size, bool copy);
    // An empty text binds SQL NULL.
    void bind_text(int parameter, const std::string& text, bool copy);
    // Not copied: the text must outlive the execution.
    void bind_text(int parameter, const char* text);

    session& owner() const { return *session_; }

private:
    friend class statement_sql;
    friend class session_sql;
    void bind_all();
    void check_column();

    session* session_;
    sql_builder builder_;
    sqlite3_stmt* stmt_ = nullptr;
    bool empty_ = false;  // prepared text held no statement at all
};

// While it lives, a statement of the session that meets another
// connection's lock fails at once (SQLITE_BUSY) instead of waiting out the
// busy time-out: for work that may as well not be done.
class no_wait {
public:
    explicit no_wait(session& s) noexcept;
    ~no_wait();
    no_wait(const no_wait&) = delete;
    no_wait& operator=(const no_wait&) = delete;

private:
    session& session_;
};

// kind 0 = deferred, 1 = immediate, 2 = exclusive, other = plain "begin".
// Rolled back when it ends without commit.
class transaction {
public:
    explicit transaction(session& s, int kind = 0);
    transaction(const transaction&) = delete;
    transaction& operator=(const transaction&) = delete;
    ~transaction();

    void commit();

private:
    session& session_;
    bool pending_ = false;
};

// Commits T on a thread of its own (run_polled) while the calling thread
// calls SERVE: a commit writes the whole change inside SQLite, where nothing
// is called back, and once begun it is seen through, never stopped. INSIDE,
// when set, is called on that thread inside the commit (as SQLite's commit
// hook, before a page is written).
void commit_polled(session& s, transaction& t, const std::function<void()>& serve,
                   const std::function<void()>& inside = {});

// A file read through SQLite's own file layer, never through a descriptor of
// ours: on Linux, closing any descriptor of a file drops every lock this
// process holds on it, its connections' too, where the layer keeps its
// descriptor until those locks are let go. Either the main file of an open
// connection, through the connection's own handle, or the file at a path,
// opened through the system's layer for this reading alone.
class layer_file {
public:
    explicit layer_file(sqlite3* connection);
    // FLAGS as sqlite3_vfs::xOpen takes them (SQLITE_OPEN_READONLY |
    // SQLITE_OPEN_MAIN_DB, say).
    layer_file(const std::string& path, int flags);
    ~layer_file();
    layer_file(const layer_file&) = delete;
    layer_file& operator=(const layer_file&) = delete;

    // Null when the file could not be had.
    sqlite3_file* get() const { return file_; }
    // N bytes at OFFSET; false when not all of them could be read.
    bool read(void* data, int n, std::int64_t offset) const;
    // -1 when not known.
    std::int64_t size() const;

private:
    std::vector<char> room_;
    sqlite3_file* file_ = nullptr;
    bool own_ = false;
};

// While it lives, the statements of the session call `poll` every few dozen
// milliseconds as they run (a progress window stays responsive during one long
// statement). When poll returns true or throws, SQLite stops the statement, and
// the session's failure is what poll threw (else code 9, "interrupted"); later
// statements, the rollback among them, are not stopped again.
class progress_watch {
public:
    progress_watch(session& s, std::function<bool()> poll);
    progress_watch(const progress_watch&) = delete;
    progress_watch& operator=(const progress_watch&) = delete;
    ~progress_watch();

private:
    friend class session;
    static int tick(void* self) noexcept;

    session& session_;
    std::function<bool()> poll_;
    std::chrono::steady_clock::time_point next_;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

}  // namespace sqlitepp
