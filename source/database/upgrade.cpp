// Bringing archive files of earlier format versions to the current one.

#include <fcntl.h>
#include <sys/stat.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "common/text.h"
#include "common/timestamp.h"
#include "core/hooks.h"
#include "core/translate.h"
#include "core/unit.h"
#include "database/binding.h"
#include "database/database.h"
#include "database/schema.h"
#include "database/sqlite_reason.h"
#include "database/temp_files.h"

using namespace sqlitepp;

namespace {

const char* const stat_data_cache_columns =
    "(stat_channel_id INTEGER NOT NULL REFERENCES stat_channel(id) ON DELETE CASCADE, time INTEGER(8), "
    "period INTEGER(1), val REAL, min REAL, max REAL, rel REAL, PRIMARY KEY(stat_channel_id, time, period))";

void start_progress(process_hook& hook, unsigned total) {
    hook.start();
    hook.stage(translate("database", "DB migration"));
    hook.set_total(total);
}

void set_version(session& s, const std::string& version) {
    s << "UPDATE meta SET value = :ver WHERE name = 'version'", use(version);
}

void add_column_if_missing(session& s, const std::string& table, const std::string& column, const char* type) {
    if (!column_exists(s, table, column))
        s << "ALTER TABLE " << table << " ADD COLUMN " << column << " " << type;
}

void create_if_missing(session& s, const std::string& table) {
    if (!table_exists(s, table)) s << schema_table().at(table);
}

// The old layout's times (and its shift offset) were UTC; the current ones are local.
void migrate_devices(session& s, const schema_map& schema, std::int64_t off) {
    s << schema.at("device");
    s << "INSERT INTO device(id, name, mod, shift_len, shift_off) SELECT id, name, mod, shift_len, "
         "CASE WHEN shift_off <> 0 THEN shift_off + :off ELSE 0 END FROM devices",
        use(off);
    s << schema.at("device_conn");
    s << "INSERT INTO device_conn(device_id, type, address, serial_port, dat_file) "
         "SELECT id, conn, address, port, ifnull(path, '') || 'eepr' || substr('0000' || serial, -4, 4) || '.dat' "
         "FROM devices";
}

// Rows whose device is missing are left behind: they would break the foreign keys.
void migrate_channels(session& s, const schema_map& schema) {
    s << schema.at("channel");
    s << "INSERT INTO channel(device_id, num, active, type, subtype, name, descr, eu, low, high, ll, l, h, hh) "
         "SELECT device_id, num, active, type, subtype, name, descr, eu, low, high, ll, l, h, hh FROM channels "
         "WHERE device_id IN (SELECT id FROM device)";
}

void migrate_events(session& s, const schema_map& schema, std::int64_t off) {
    s << schema.at("event");
    s << "INSERT INTO event(device_id, num, time, str) "
         "SELECT device_id, num, CASE WHEN time <> 0 THEN time + :off ELSE 0 END, str FROM events "
         "WHERE device_id IN (SELECT id FROM device)",
        use(off);
}

void migrate_trends(session& s, const schema_map& schema, std::int64_t off) {
    s << schema.at("trend_group");
    s << "INSERT INTO trend_group(device_id, num, name, descr) SELECT device_id, num, name, descr FROM tgroups "
         "WHERE device_id IN (SELECT id FROM device)";
    s << schema.at("trend");
    // Both times share the one parameter :off.
    s << "INSERT INTO trend(id, device_id, num, active, discrete, param, name, descr, eu, low, high, s_type, s_int, "
         "start, finish, period, length) "
         "SELECT id, device_id, num, active, discrete, param, name, descr, eu, low, high, s_type, s_int, "
         "CASE WHEN start <> 0 THEN start + :off ELSE 0 END, CASE WHEN finish <> 0 THEN finish + :off ELSE 0 END, "
         "period, length FROM trends WHERE device_id IN (SELECT id FROM device)",
        use(off);
    s << schema.at("trend_in_group");
    {
        std::int64_t device_id = 0, group_num = 0;
        std::vector<int> trend_nums;
        statement groups(s);
        groups << "SELECT device_id, num, tnums FROM tgroups", into(device_id), into(group_num), into(trend_nums);
        int trend_num = 0;
        statement insert(s);
        insert << "INSERT INTO trend_in_group(device_id, group_num, trend_num) "
                  "SELECT t1.device_id, t1.num AS group_num, t2.num AS trend_num FROM trend_group AS t1 "
                  "INNER JOIN trend AS t2 ON t1.device_id = t2.device_id AND t1.device_id = :dev_id "
                  "AND t1.num = :group_num AND t2.num = :trend_num",
            use(device_id), use(group_num), use(trend_num);
        while (groups.exec()) {
            for (int n : trend_nums) {
                trend_num = n;
                insert.reset(true);
                insert.exec();
            }
        }
    }
    s << schema.at("trend_data");
    s << "INSERT INTO trend_data(trend_id, time, gm, cm, data) "
         "SELECT trend_id, CASE WHEN time <> 0 THEN time + :off ELSE 0 END, gm, cm, data FROM tdata "
         "WHERE trend_id IN (SELECT id FROM trend)",
        use(off);
}

void migrate_statistics(session& s, const schema_map& schema, std::int64_t off) {
    s << schema.at("stat_channel");
    s << "INSERT INTO stat_channel(device_id, channel_num, type) "
         "SELECT device_id, num AS channel_num, stat AS type FROM channels "
         "WHERE stat <> 0 AND device_id IN (SELECT id FROM device)";
    s << schema.at("stat_data");
    s << "INSERT INTO stat_data(stat_channel_id, time, period, val, min, max, rel) "
         "SELECT stat_channel.id AS stat_channel_id, "
         "CASE WHEN stat.time <> 0 THEN stat.time + :off ELSE 0 END AS time, stat.period, stat.value AS val, "
         "stat.minimum AS min, stat.maximum AS max, stat.reliability AS rel "
         "FROM stat INNER JOIN stat_channel ON stat.device_id = stat_channel.device_id "
         "AND stat.channel = stat_channel.channel_num",
        use(off);
}

}  // namespace

void rebuild_table(session& s, const std::string& name, const std::string& columns, const std::string& where) {
    s << "CREATE TABLE " << name << "_buf" << columns;
    s << "INSERT INTO " << name << "_buf SELECT * FROM " << name << (where.empty() ? "" : " WHERE ") << where;
    s << "DROP TABLE " << name;
    s << "CREATE TABLE " << name << columns;
    s << "INSERT INTO " << name << " SELECT * FROM " << name << "_buf";
    s << "DROP TABLE " << name << "_buf";
}

void migrate_old_layout(session& s, const schema_map& schema, const std::string& version, process_hook& hook,
                        const upgrade_step_runner& run) {
    const timestamp now = timestamp::now();
    const std::int64_t off = (now - now.to_utc()).ticks();
    const auto step = [&run](const char* name, const std::function<void()>& work) {
        if (run)
            run(name, work);
        else
            work();
    };

    start_progress(hook, 7);
    step("devices", [&] { migrate_devices(s, schema, off); });
    hook.advance(1);
    step("channels", [&] { migrate_channels(s, schema); });
    hook.advance(1);
    step("events", [&] { migrate_events(s, schema, off); });
    hook.advance(1);
    step("trends", [&] { migrate_trends(s, schema, off); });
    hook.advance(1);
    step("statistics", [&] { migrate_statistics(s, schema, off); });
    hook.advance(1);
    step("old tables", [&] {
        for (const char* old : {"devices", "channels", "events", "tgroups", "trends", "tdata", "stat"})
            s << "DROP TABLE " << old;
    });
    hook.advance(1);
    step("version", [&] { set_version(s, version); });
    hook.advance(1);
}

// Each step also accepts a file that already has what the step adds (a
// migrated old-layout file has the current tables), so any file of a known
// version ends with the same tables.
void schema_context::run_step(int index) {
    switch (index) {
        case 2:  // "2.0" -> "2.1"
            add_column_if_missing(session_, "device_conn", "serial_timeout", "INTEGER DEFAULT 500");
            break;
        case 3:  // "2.1" -> "2.2"
            if (table_exists(session_, "stat_data_cache"))
                rebuild_table(session_, "stat_data_cache", stat_data_cache_columns,
                              "stat_channel_id IN (SELECT id FROM stat_channel)");
            break;
        case 4: {  // "2.2" -> "2.3"
            if (table_exists(session_, "stat_data_cache"))
                session_ << "INSERT OR IGNORE INTO stat_data SELECT * FROM stat_data_cache "
                            "WHERE stat_channel_id IN (SELECT id FROM stat_channel)";
            session_ << "DROP TRIGGER IF EXISTS stat_data_cache_delete";
            session_ << "DROP TABLE IF EXISTS stat_data_cache";
            add_column_if_missing(session_, "device", "hoz_time", "INTEGER(8)");
            session_ << "UPDATE device SET hoz_time = :time + shift_off", use_value(timestamp::now());
            break;
        }
        case 5:  // "2.3" -> "2.4"
            create_if_missing(session_, "color_scheme");
            break;
        case 6:  // "2.4" -> "2.5"
            add_column_if_missing(session_, "event", "code", "INTEGER");
            create_if_missing(session_, "system_events");
            break;
        default:
            break;
    }
}

namespace {

// Whether the steps lead from version index `from` to `last`.
bool upgradable(int from, int last) { return from < last && from != 0 && !(from == 1 && last == 2); }

std::filesystem::path side_file(const std::filesystem::path& file, const char* suffix) {
    return std::filesystem::path(file).concat(suffix);
}

// What a writer of the file shows beside it: its log's (WAL) or journal's
// (rollback) size and time of change; equal as long as nobody writes them.
struct writer_trace {
    struct side {
        bool exists = false;
        off_t size = 0;
        timespec changed{};
        bool operator==(const side& o) const {
            return exists == o.exists && size == o.size && changed.tv_sec == o.changed.tv_sec &&
                   changed.tv_nsec == o.changed.tv_nsec;
        }
    };
    side log, journal;
    bool operator==(const writer_trace&) const = default;

    static writer_trace of(const std::filesystem::path& file) {
        writer_trace t;
        t.log = look(side_file(file, "-wal"));
        t.journal = look(side_file(file, "-journal"));
        return t;
    }

private:
    static side look(const std::filesystem::path& p) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) return {};
        return {true, st.st_size, st.st_mtim};
    }
};

// An upgrade at work marks its log or journal as changed now, at every look
// at its window: a run waiting for the file sees it at work even through a
// statement that writes nothing for a while (a long read of the old rows).
void mark_at_work(const std::filesystem::path& file) {
    for (const char* suffix : {"-wal", "-journal"})
        ::utimensat(AT_FDCWD, side_file(file, suffix).c_str(), nullptr, 0);
}

bool busy(int code) { return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED; }

// Begins T, the upgrade's write transaction. Another run that found the same
// old file first holds the write lock for as long as its upgrade takes, which
// may be much longer than the busy time-out: after each time-out the version
// is read again, and while the file is still older than the current version
// (or cannot be read for that run's lock) and that run changed or marked its
// log or journal meanwhile, the wait goes on. Once the file reads as current
// there is nothing to upgrade: T stays empty, and no write lock is waited for
// (that run may hold it a while longer, moving its log into the file or
// compacting it). A lock held past the time-out by anything else fails as
// before. version_now gives the version the file has now, -1 when it cannot
// be read for a lock.
void begin_upgrade(std::optional<transaction>& t, session& s, const std::filesystem::path& file,
                   process_hook& hook, const std::function<int()>& version_now) {
    writer_trace seen = writer_trace::of(file);
    for (;;) {
        try {
            t.emplace(s, 1);
            return;
        } catch (const sqlitepp::exception& e) {
            if (!busy(e.code())) throw;
            // Waiting too may be stopped from the window.
            if (hook.cancelled()) throw sqlitepp::exception(SQLITE_INTERRUPT, "interrupted");
            if (version_now() == current_schema_version) return;
            const writer_trace now = writer_trace::of(file);
            if (now == seen) throw;
            seen = now;
        }
    }
}

// What the window shows while the upgraded file is written: its commit
// and, after it, the copy of its log into the file.
const char* const writing_upgraded = "Запись обновлённого файла БД";

}  // namespace

std::function<void()> schema_context::upgrade_commit_hook;
std::function<void(const std::string&)> schema_context::upgrade_step_hook;

bool schema_context::upgrade(int target) {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) throw database::file_not_exists(from_utf8(file_.string()));
    const int last = std::min(target, current_schema_version);
    if (!upgradable(version, last)) return false;

    silent_hook quiet;
    process_hook& hook = hook_ ? *hook_ : quiet;
    // The window showing the progress answers during a long statement, shows
    // that it works on, and may stop it.
    // Only while this connection holds the write lock does it mark its log
    // as at work.
    bool holding = false;
    const auto look = [&] {
        if (holding) mark_at_work(file_);
        return hook.working();
    };
    // Once the change is committed, or while it is, nothing stops.
    const auto serve = [&] {
        mark_at_work(file_);
        try {
            hook.working();
        } catch (const unit::interrupt_exception&) {
            // No stop is offered then.
        }
        return false;
    };
    // With a window, every step runs on a thread of its own while this one
    // looks at it: one statement (a table's rebuild or drop) may take
    // seconds in which SQLite calls nothing back. The window may stop it.
    // Without one, on this thread under the watch.
    const bool window = hook.serves_window();
    const upgrade_step_runner on_worker = [&](const char* name, const std::function<void()>& work) {
        if (!window) {
            work();
            if (upgrade_step_hook) upgrade_step_hook(name);
            return;
        }
        if (!run_polled(session_, look, [&](const std::atomic<bool>&) {
                work();
                if (upgrade_step_hook) upgrade_step_hook(name);
            }))
            throw sqlitepp::exception(SQLITE_INTERRUPT, "interrupted");
    };
    // The waits for the write lock and the reads before the steps look at
    // the window from this thread.
    std::optional<progress_watch> watch;
    watch.emplace(session_, look);
    bool old_layout = false, upgraded = false;
    try {
        // One transaction for the old layout's move, every step, the version
        // and (for the current version) the table comparison: the file is
        // either as it was or done. Immediate: the write lock is taken, or
        // waited for like every other write, before the first read; a read
        // transaction turning into a write fails at once, without waiting,
        // when another program (a second export of the same file) wrote first.
        std::optional<transaction> t;
        begin_upgrade(t, session_, file_, hook, [this] {
            try {
                return read_version() ? version : 0;
            } catch (const sqlitepp::exception& e) {
                if (busy(e.code())) return -1;
                throw;
            }
        });
        if (!t) {
            // Upgraded by the other run while this one waited: checked as
            // any current file is, by a read alone.
            watch.reset();
            read_version();
            complete_tables();
            set_pragmas();
            return false;
        }
        holding = true;
        // That other program may have upgraded the file meanwhile.
        read_version();
        // The watch would look at the window from the steps' thread.
        if (window) watch.reset();
        int i = version;
        if (upgradable(i, last)) {
            old_layout = i == 1;
            if (old_layout) {
                migrate_old_layout(session_, schema_table(), schema_versions[3], hook, on_worker);
                i = 3;
            }
            start_progress(hook, static_cast<unsigned>(last - i + 1));
            while (i < last) {
                on_worker(schema_versions[i + 1], [&] { run_step(i); });
                ++i;
                hook.advance(1);
            }
            on_worker("version", [&] { set_version(session_, schema_versions[last]); });
            upgraded = true;
        }
        if (last == current_schema_version && i == last) on_worker("tables", [&] { check_tables(true); });
        if (upgraded) {
            // The commit writes the whole upgrade into the file: seconds at
            // a plant's size. Shown busy with its text; a stop asked for
            // before it rolls back, and once begun it is seen through.
            watch.reset();
            if (hook.unstoppable_step(writing_upgraded)) throw sqlitepp::exception(SQLITE_INTERRUPT, "interrupted");
            commit_polled(session_, *t, serve, upgrade_commit_hook);
        } else {
            t->commit();
        }
    } catch (const sqlitepp::exception& e) {
        restore_after_failure();
        throw database::upgrade_failed(from_utf8(file_.string()), e.code(), e.what());
    } catch (...) {
        restore_after_failure();
        throw;
    }
    if (!upgraded) {
        if (version == current_schema_version) set_pragmas();
        return false;
    }
    version = last;
    // The file is upgraded from here: a stop asked for now skips only the
    // compaction, and the upgraded file opens.
    bool stopped = false;
    try {
        hook.advance(1);
        if (old_layout) hook.status("Сжатие файла БД");
    } catch (const unit::interrupt_exception&) {
        stopped = true;
    }
    if (old_layout && window) {
        // The compaction rewrites the whole file, its last copy and commit
        // calling nothing back: on the steps' thread, as they ran. A stop
        // interrupts the VACUUM; one that comes as it ends finds the file
        // compacted, and what the warning says is what the VACUUM did.
        compact_migrated(stopped, [&](const std::function<void()>& vacuum) {
            std::exception_ptr failure;
            bool compacted = false;
            try {
                run_polled(session_, look, [&](const std::atomic<bool>& stop) {
                    if (stop) return;
                    try {
                        vacuum();
                        compacted = true;
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    if (upgrade_step_hook) upgrade_step_hook("compaction");
                });
            } catch (const unit::interrupt_exception&) {
                // The window's stop: the VACUUM's own end tells the rest.
            }
            if (failure) std::rethrow_exception(failure);
            if (!compacted) throw unit::interrupt_exception("stopped");
        });
    } else if (old_layout) {
        // Under the watch: a stop it sees ends the VACUUM there and then.
        watch.emplace(session_, look);
        compact_migrated(stopped, [](const std::function<void()>& vacuum) { vacuum(); });
        watch.reset();
    }
    // A file kept in WAL mode took the whole upgrade into its log, twice the
    // size of what it moved: copied into the file and cut to nothing now,
    // rather than kept at that size for as long as this run has the file
    // open. Waited for as a write is: the runs that waited for this upgrade
    // hold no reading then, and one that reads on keeps the log as it is.
    // A file without a log has nothing to copy, and no look at the window
    // follows its compaction.
    std::string journal;
    if (window) session_ << "PRAGMA journal_mode", into(journal);
    if (!window) {
        session_.truncate_log(true);
    } else if (journal == "wal") {
        // Nothing after the compaction may be stopped.
        try {
            hook.unstoppable_step(writing_upgraded);
        } catch (const unit::interrupt_exception&) {
            // Pressed during the compaction: it stopped that alone.
        }
        run_polled(session_, serve, [&](const std::atomic<bool>&) {
            session_.truncate_log(true);
            if (upgrade_step_hook) upgrade_step_hook("checkpoint");
        });
        // The step's end shows the count again.
        try {
            hook.advance(0);
        } catch (const unit::interrupt_exception&) {
            // Pressed during the compaction: it stopped that alone.
        }
    }
    set_pragmas();
    return true;
}

// A write that failed half-way (a full disk) leaves SQLite's rollback
// journal for the next reader to put back, and the file changed until then:
// this connection's next read puts it back now, and removes the journal.
void schema_context::restore_after_failure() noexcept {
    try {
        int n = 0;
        session_ << "SELECT COUNT(*) FROM sqlite_master", into(n);
    } catch (...) {
        // The journal stays, and the next open puts the file back.
    }
}

// The old layout's file had no free-page bookkeeping and holds the old
// tables' pages free: rebuilt with both settings of the current format. The
// file is upgraded already; when there is no room for the copy, or the user
// stops the compaction, it stays as it is (the next compaction mends it) and
// the warning says so.
void schema_context::compact_migrated(bool stopped, const std::function<void(const std::function<void()>&)>& run) {
    if (stopped) {
        warning = database::migrated_not_compacted(file_, SQLITE_INTERRUPT, {});
        return;
    }
    try {
        run([this] {
            session_ << "PRAGMA auto_vacuum = FULL";
            session_ << "VACUUM";
        });
    } catch (const sqlitepp::exception& e) {
        warning = database::migrated_not_compacted(file_, e.code(), e.what());
    } catch (const unit::interrupt_exception&) {
        warning = database::migrated_not_compacted(file_, SQLITE_INTERRUPT, {});
    }
}

namespace {

// Why an upgrade statement failed, in the words of the program's other
// messages; SQLite's own text where it says what a row or table is wrong.
std::wstring upgrade_failure_reason(int code, const std::string& sqlite_message, const std::wstring& file) {
    if ((code & 0xFF) == SQLITE_INTERRUPT) return L"обновление прервано";
    return sqlite_reason(code, sqlite_message, to_utf8(file));
}

}  // namespace

database::upgrade_failed::upgrade_failed(const std::wstring& name, int code, const std::string& sqlite_message)
    : sqlitepp::exception(code, to_utf8(wformat(L"Не удалось обновить файл БД %s до формата %s: %s", name,
                                                from_utf8(schema_versions[current_schema_version]),
                                                upgrade_failure_reason(code, sqlite_message, name)))),
      file_name(name) {}
