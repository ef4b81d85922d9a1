// The open's check of the pages on a file the OS cache does not hold: the
// file is read through in its order first (also its pages the check never
// reads), the check still passes a sound file and still finds a damage, and
// a poll given to the session is called while it runs and may stop it.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "core/hooks.h"
#include "database/database.h"
#include "database/schema.h"
#include "db_fixture.h"
#include "support/cold_archive.h"
#include "support/damaged_pages.h"
#include "support/old_archives.h"
#include "support/program_archive.h"

using db_test::temp_folder;
namespace fs = std::filesystem;

namespace {

// Counts the console's calls while a long statement runs.
class counting_hook : public silent_hook {
public:
    bool working() override {
        ++calls;
        return false;
    }
    int calls = 0;
};

// Drops the file's pages; false (and the test skips) on a file system that
// keeps its files in memory.
bool made_cold(const fs::path& file) {
    return cold_archive::drop_pages(file) && cold_archive::resident_share(file) < 0.1;
}

// What this process has asked the system to read so far, in bytes, whether
// the OS cache held them or the disk: the kernel's own read-ahead fills the
// cache with pages nobody asked for, and is not counted here.
long long bytes_read() {
    std::ifstream io("/proc/self/io");
    for (std::string field; io >> field;) {
        long long value = 0;
        io >> value;
        if (field == "rchar:") return value;
    }
    return -1;
}

}  // namespace

// Nine tenths of the file are free pages, which the check counts without
// reading them: only a reading of the whole file asks for them, and brings
// them into the cache. Through the session alone and through the archive's
// open with a hook, as the console opens it.
TEST(OpenCheck, ReadsTheWholeFileBeforeTheCheck) {
    temp_folder dir;
    const fs::path file = dir / "freed.tdb";
    cold_archive::build(file, 50'000);
    old_archives::exec(file, "PRAGMA auto_vacuum = NONE; VACUUM; "
                             "DELETE FROM event WHERE num > 5000; PRAGMA wal_checkpoint(TRUNCATE);");
    ASSERT_GT(std::stol(old_archives::query(file, "PRAGMA freelist_count")) * 10,
              std::stol(old_archives::query(file, "PRAGMA page_count")) * 8);
    const std::vector<std::pair<const char*, std::function<void()>>> opens = {
        {"session", [&] { sqlitepp::session s(file.string()); }},
        {"archive", [&] {
             counting_hook hook;
             db().open(file, &hook);
             EXPECT_EQ(db().devices().size(), 1u);
             db().close();
         }},
    };
    for (const auto& [name, open] : opens) {
        SCOPED_TRACE(name);
        if (!made_cold(file)) GTEST_SKIP() << "the folder's file system keeps its files in memory";
        const long long before = bytes_read();
        if (before < 0) GTEST_SKIP() << "the system does not count a process's reads";
        open();
        const long long read = bytes_read() - before;
        EXPECT_GE(read, static_cast<long long>(fs::file_size(file))) << "bytes read by the open, bytes of the file";
        EXPECT_GT(cold_archive::resident_share(file), 0.9);
    }
}

// An archive whose check lasts some tenths of a second even from the cache,
// opened cold: what each answer of the poll does, and a damage found with
// a poll as without one.
TEST(OpenCheck, PollDuringTheCheck) {
    temp_folder dir;
    const fs::path large = dir / "large.tdb", damaged = dir / "damaged.tdb";
    cold_archive::build(large, 500'000);
    old_archives::build(damaged, current_schema_version, 2000);
    damaged_pages::damage(damaged, damaged_pages::leaves(damaged, "event").front());
    std::string finding;
    try {
        sqlitepp::session s(damaged.string());
        FAIL() << "the damaged file opened";
    } catch (const sqlitepp::exception& e) {
        EXPECT_EQ(e.code(), SQLITE_CORRUPT);
        finding = e.what();
    }
    ASSERT_FALSE(finding.empty());

    struct stop : std::runtime_error {
        stop() : std::runtime_error("stopped by the poll") {}
    };
    enum class answer { go_on, stop_it, throw_it };
    struct poll_case {
        const char* name;
        answer poll;
        const fs::path* file;
        int code;  // of the open's failure; 0: it opens
    };
    const poll_case cases[] = {
        {"sound, poll goes on", answer::go_on, &large, 0},
        {"sound, poll asks to stop", answer::stop_it, &large, SQLITE_INTERRUPT},
        {"sound, poll throws", answer::throw_it, &large, -1},
        {"damaged, poll goes on", answer::go_on, &damaged, SQLITE_CORRUPT},
    };
    for (const poll_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!made_cold(*c.file)) GTEST_SKIP() << "the folder's file system keeps its files in memory";
        int calls = 0;
        sqlitepp::session s;
        s.set_check_poll([&] {
            ++calls;
            if (c.poll == answer::throw_it) throw stop();
            return c.poll == answer::stop_it;
        });
        try {
            s.open(c.file->string());
            EXPECT_EQ(c.code, 0);
            EXPECT_TRUE(s.is_open());
        } catch (const stop&) {
            EXPECT_EQ(c.code, -1);
            EXPECT_FALSE(s.is_open());
        } catch (const sqlitepp::exception& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
            if (c.code == SQLITE_CORRUPT) {
                EXPECT_EQ(e.what(), finding);
            }
            EXPECT_FALSE(s.is_open());
        }
        // A poll that threw is asked no more; one that asked to stop is
        // asked on only while the check stops (the window stays painted);
        // one that went on was called as the check ran.
        if (c.poll == answer::throw_it) {
            EXPECT_EQ(calls, 1);
        } else if (c.poll == answer::stop_it) {
            EXPECT_GE(calls, 1);
        } else if (c.file == &large) {
            EXPECT_GT(calls, 1);
        }
    }
    // The console's open of the damaged archive: refused as before.
    counting_hook hook;
    try {
        db().open(damaged, &hook);
        FAIL() << "the damaged archive opened";
    } catch (const database::file_damaged& e) {
        EXPECT_EQ(e.detail, finding);
    }
    EXPECT_FALSE(db().is_open());
}

namespace {

// The interrupts this program has sent, counted as each has been sent.
std::mutex interrupts_m;
std::condition_variable interrupt_sent;
long interrupts = 0;

}  // namespace

// Every interrupt of this program passes here on its way to SQLite, so that
// a test may wait for one to have been sent.
extern "C" void sqlite3_interrupt(sqlite3* connection) {
    static const auto send = reinterpret_cast<void (*)(sqlite3*)>(::dlsym(RTLD_NEXT, "sqlite3_interrupt"));
    send(connection);
    const std::lock_guard<std::mutex> lock(interrupts_m);
    ++interrupts;
    interrupt_sent.notify_all();
}

namespace {

// What the connection the next open makes meets, seen from the check's own
// thread: the check's statement is held as it is prepared until the poll
// has thrown and the interrupt of that turn has been sent (and gone, as no
// statement ran); once it runs it is slowed, so that it lasts a good while
// unless an interrupt stops it; whether it ran to its end (gave its row) is
// kept.
struct held_check {
    std::mutex m;
    std::condition_variable changed;
    bool held = false;
    std::atomic<bool> thrown{false};
    std::atomic<bool> row{false};
    // The interrupts sent before the poll threw.
    long interrupts_before_throw = 0;

    static held_check* next;
    static int on_open(sqlite3* c, const char**, const sqlite3_api_routines*) {
        held_check* self = std::exchange(next, nullptr);
        if (!self) return SQLITE_OK;
        sqlite3_set_authorizer(c, &held_check::authorize, self);
        sqlite3_trace_v2(c, SQLITE_TRACE_ROW, &held_check::traced, self);
        sqlite3_progress_handler(c, 100, &held_check::slowed, self);
        return SQLITE_OK;
    }
    static int authorize(void* p, int action, const char* name, const char*, const char*, const char*) {
        auto* self = static_cast<held_check*>(p);
        if (action != SQLITE_PRAGMA || !name || std::string(name) != "quick_check") return SQLITE_OK;
        {
            std::unique_lock<std::mutex> lock(self->m);
            self->held = true;
            self->changed.notify_all();
            self->changed.wait_for(lock, std::chrono::seconds(30), [self] { return self->thrown.load(); });
        }
        // The turn that met the throw sends its interrupt right after it.
        std::unique_lock<std::mutex> lock(interrupts_m);
        interrupt_sent.wait_for(lock, std::chrono::seconds(30),
                                [self] { return interrupts > self->interrupts_before_throw; });
        return SQLITE_OK;
    }
    static int slowed(void* p) {
        if (static_cast<held_check*>(p)->thrown) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return 0;
    }
    static int traced(unsigned, void* p, void* statement, void*) {
        const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (text && std::string(text) == "pragma quick_check") static_cast<held_check*>(p)->row = true;
        return 0;
    }
};
held_check* held_check::next = nullptr;

}  // namespace

// A poll that throws while the check is about to begin: the interrupt of
// that turn comes before the check's statement runs, and is lost; the
// interrupt sent again at the next turns stops the check all the same,
// rather than leaving it to read the whole file while the window waits.
TEST(OpenCheck, AThrownPollStopsACheckThatBeganAfterIt) {
    temp_folder dir;
    const fs::path file = dir / "a.tdb";
    old_archives::build(file, current_schema_version, 2000);
    struct stop : std::runtime_error {
        stop() : std::runtime_error("stopped by the poll") {}
    };
    held_check check;
    held_check::next = &check;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&held_check::on_open));
    int calls = 0;
    std::string outcome;
    {
        sqlitepp::session s;
        s.set_check_poll([&]() -> bool {
            ++calls;
            std::unique_lock<std::mutex> lock(check.m);
            if (!check.changed.wait_for(lock, std::chrono::seconds(30), [&] { return check.held; }))
                outcome = "the check never began; ";
            {
                const std::lock_guard<std::mutex> sent(interrupts_m);
                check.interrupts_before_throw = interrupts;
            }
            check.thrown = true;
            check.changed.notify_all();
            throw stop();
        });
        try {
            s.open(file.string());
            outcome += "opened";
        } catch (const stop&) {
            outcome += "stopped by the poll";
        } catch (const std::exception& e) {
            outcome += std::string("failed: ") + e.what();
        }
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&held_check::on_open));
    EXPECT_EQ(outcome, "stopped by the poll");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(check.row) << "the check ran to its end after the poll threw";
}
