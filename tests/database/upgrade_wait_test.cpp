// Runs that meet an archive another run is upgrading, and the size of the
// log a WAL archive keeps.
//
// Two exports and a read start together on an old archive; the first to take
// the write lock upgrades it and the others wait. The upgrade is paced by its
// window (the hook given to the open): it goes on only after each waiting
// run's busy time-out, and answers every time-out with a step of its own, so
// that it outlasts several time-outs whatever the machine's load. The
// others wait as long as it works, and go on at 2.5 without upgrading again.
//
// The log (-wal) of an upgraded archive is cut to nothing after the upgrade,
// and so is that of runs that end while another program has the archive
// open (as two runs that end together each find the other there).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/text.h"
#include "core/device.h"
#include "core/event_log.h"
#include "core/hooks.h"
#include "database/database.h"
#include "database/events_export.h"
#include "database/schema.h"
#include "db_fixture.h"
#include "support/old_archives.h"
#include "support/program_archive.h"

using db_test::in_children;
using db_test::temp_folder;
namespace fs = std::filesystem;

namespace {

std::string sql(const fs::path& file, const std::string& text) { return old_archives::query(file, text); }

std::uintmax_t log_size(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(fs::path(file).concat("-wal"), ec);
    return ec ? 0 : size;
}

// What the runs of one test share, in memory shared across fork.
struct meeting {
    pthread_mutex_t mutex;
    pthread_cond_t changed;
    int upgrades;  // runs whose open upgraded the file
    int requests;  // busy time-outs the waiting runs met
    int answered;  // time-outs the upgrade has made a step after
    int done;      // the upgrading run's open has returned
    int failed;    // runs whose open failed

    // In anonymous shared memory; never unmapped (a test makes a few).
    static meeting* make() {
        void* p = ::mmap(nullptr, sizeof(meeting), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap");
        auto* m = new (p) meeting{};
        pthread_mutexattr_t ma;
        pthread_mutexattr_init(&ma);
        pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
        pthread_mutex_init(&m->mutex, &ma);
        pthread_condattr_t ca;
        pthread_condattr_init(&ca);
        pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
        pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
        pthread_cond_init(&m->changed, &ca);
        return m;
    }

    // Waits until `ready` holds; a minute at most, so that a broken run
    // fails its checks instead of hanging.
    template <class Ready>
    void wait_for(Ready ready) {
        timespec until{};
        ::clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += 60;
        while (!ready())
            if (pthread_cond_timedwait(&changed, &mutex, &until) != 0) return;
    }
};

class locked {
public:
    explicit locked(meeting& m) : m_(m) { pthread_mutex_lock(&m_.mutex); }
    ~locked() {
        pthread_cond_broadcast(&m_.changed);
        pthread_mutex_unlock(&m_.mutex);
    }

private:
    meeting& m_;
};

// The window of a run's open. The run that upgrades (its window is started)
// holds its upgrade at each look at the window until a waiting run has met
// a new busy time-out, as long as fewer than `goal` were met; it answers a
// time-out at its next look, after its next step. A waiting run, after each
// time-out, waits for that answer before it looks for the upgrade's progress.
class paced_hook : public process_hook {
public:
    paced_hook(meeting& m, int goal) : m_(m), goal_(goal) {}
    bool upgrading() const { return upgrading_; }

    void start() override {
        upgrading_ = true;
        locked l(m_);
        ++m_.upgrades;
    }
    // The commit is not paced: the waiting runs may get the lock while a poll
    // waits here for their next request, which would never come.
    bool unstoppable_step(const std::string&) override {
        committing_ = true;
        return false;
    }
    bool working() override {
        if (!upgrading_ || committing_) return false;
        locked l(m_);
        m_.answered = std::max(m_.answered, seen_);
        pthread_cond_broadcast(&m_.changed);
        m_.wait_for([&] { return m_.requests != seen_ || m_.requests >= goal_ || m_.failed; });
        seen_ = m_.requests;
        return false;
    }
    bool cancelled() override {
        if (upgrading_) return false;
        locked l(m_);
        const int mine = ++m_.requests;
        pthread_cond_broadcast(&m_.changed);
        m_.wait_for([&] { return m_.answered >= mine || m_.done; });
        return false;
    }

private:
    meeting& m_;
    int goal_;
    bool upgrading_ = false;
    bool committing_ = false;
    int seen_ = 0;
};

enum class run_kind { export_events, read };

// The runs' work after the open: an export writes the device's events to a
// file of its own; a read appends `added` events.
constexpr int added = 100;

void work(run_kind kind, const fs::path& out) {
    device& d = db().devices()[0];
    if (kind == run_kind::export_events) {
        QFile file(QString::fromStdString(out.string()));
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("export file");
        write_events_file(db().read_events(d, false), file, events_format::csv);
        return;
    }
    timestamp last;
    for (const event_record& e : db().read_events(d, false))
        if (e.time > last) last = e.time;
    event_list events;
    for (int i = 1; i <= added; ++i) {
        event_record e;
        e.time = last + duration(0, 0, i, 0);
        e.text = L"Запись " + std::to_wstring(i);
        events.push_back(e);
    }
    db().write_events(d, events, false);
}

class UpgradeWait : public ::testing::TestWithParam<int> {
protected:
    temp_folder dir;
};

// Two exports and a read, started together, with a busy time-out of 0.3 s;
// the upgrade holds the write lock through at least four of the waiting
// runs' time-outs. All three end, at 2.5, the data as it must be; one
// upgrade ran.
TEST_P(UpgradeWait, RunsBesideALongUpgradeWaitForIt) {
    const int index = GetParam();
    const run_kind kinds[] = {run_kind::export_events, run_kind::export_events, run_kind::read};
    constexpr int goal = 4;
    // The upgrade must have statements long enough to be held at its
    // window that often: the file grows until it has.
    for (long rows = 5000;; rows *= 2) {
        SCOPED_TRACE(rows);
        const fs::path file = dir / "old.tdb";
        for (const char* side : {"", "-wal", "-shm"}) fs::remove(fs::path(file).concat(side));
        old_archives::build(file, index, rows);
        meeting* const m = meeting::make();
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        const std::vector<int> statuses = in_children(
            static_cast<int>(std::size(kinds)),
            [&](int i) {
                ::close(start[1]);
                char c = 0;
                // All begin when the test closes the pipe.
                if (::read(start[0], &c, 1) != 0) throw std::runtime_error("start");
                sqlitepp::session::set_busy_timeout(300);
                paced_hook hook(*m, goal);
                try {
                    db().open(file, &hook);
                } catch (...) {
                    locked l(*m);
                    ++m->failed;
                    throw;
                }
                if (hook.upgrading()) {
                    locked l(*m);
                    m->done = 1;
                }
                work(kinds[i], dir / ("export" + std::to_string(i) + ".csv"));
            },
            [&] {
                ::close(start[0]);
                ::close(start[1]);
            });
        EXPECT_EQ(statuses, std::vector<int>(std::size(kinds), 0));
        if (::testing::Test::HasFailure()) return;
        EXPECT_EQ(m->upgrades, 1);
        if (m->requests < goal) {
            ASSERT_LT(rows, 1'000'000) << "the upgrade never outlasted the time-outs";
            continue;
        }
        // Every run's data: the old rows moved once, the read's added, each export whole.
        const long stat_rows = index <= 4 ? 2 * rows : rows;
        EXPECT_EQ(sql(file, "SELECT value FROM meta WHERE name = 'version';"
                            "SELECT (SELECT COUNT(*) FROM event WHERE str LIKE 'Событие %'), "
                            "(SELECT COUNT(*) FROM event WHERE str LIKE 'Запись %'), "
                            "(SELECT COUNT(*) FROM trend_data), (SELECT COUNT(*) FROM stat_data);"
                            "PRAGMA integrity_check;"),
                  "2.5\n" + std::to_string(rows) + "|" + std::to_string(added) + "|" + std::to_string(rows) + "|" +
                      std::to_string(stat_rows) + "\nok");
        for (int i : {0, 1}) {
            const std::string text = db_test::read_file(dir / ("export" + std::to_string(i) + ".csv"));
            long events = 0;
            for (std::size_t at = text.find("Событие "); at != std::string::npos; at = text.find("Событие ", at + 1))
                ++events;
            EXPECT_EQ(events, rows) << i;
        }
        return;
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, UpgradeWait, ::testing::Values(2, 3, 4), [](const auto& info) {
    return "from_" + std::to_string(info.param);
});

// ---- the size of the log

// An upgrade that moves many rows takes them into the log of a WAL file; the
// archive, open on, keeps a log of no more than a few pages.
TEST_P(UpgradeWait, LogIsCutAfterTheUpgrade) {
    const fs::path file = dir / "old.tdb";
    old_archives::build(file, GetParam(), 20'000);
    db().open(file, nullptr);
    EXPECT_EQ(db().open_warning(), L"");
    const std::uintmax_t archive = fs::file_size(file), log = log_size(file);
    db().close();
    EXPECT_GT(archive, 2u << 20);
    EXPECT_LE(log, 64u << 10);
    EXPECT_EQ(old_archives::upgraded_state(file), old_archives::expected_state(GetParam(), 20'000));
}

// Runs that each wrote much (more than the log's automatic copy into the
// file empties) end while another program has the archive open, as two
// runs that end together each find the other there: the log left is cut.
class EndingRuns : public ::testing::TestWithParam<int> {
protected:
    temp_folder dir;
};

TEST_P(EndingRuns, LeaveTheLogCut) {
    const int runs = GetParam();
    constexpr long rows = 20'000;
    const fs::path file = dir / "plant.tdb";
    old_archives::build(file, 6, 100);
    db().open(file, nullptr);
    db().close();
    // The other program, holding the file open without reading.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "SELECT COUNT(*) FROM meta", nullptr, nullptr, nullptr), SQLITE_OK);
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    std::uintmax_t written = 0;
    const std::vector<int> statuses = in_children(
        runs,
        [&](int r) {
            ::close(ready[0]);
            ::close(go[1]);
            db().open(file, nullptr);
            // One large transaction: the log holds all of it.
            db().session() << "INSERT INTO event(device_id, num, time, str) " + old_archives::numbers(rows) +
                                  "SELECT 1, 1000000 * " + std::to_string(r + 1) + " + i, i, "
                                  "'Запись ' || i || ': длинный текст события, какой пишет контроллер' FROM k";
            char c = 'r';
            if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 0) throw std::runtime_error("go");
        },
        [&] {
            ::close(ready[1]);
            ::close(go[0]);
            for (int r = 0; r < runs; ++r) {
                char c = 0;
                if (::read(ready[0], &c, 1) != 1) break;
            }
            written = log_size(file);
            // All end at once.
            ::close(go[1]);
        });
    ::close(ready[0]);
    EXPECT_EQ(statuses, std::vector<int>(static_cast<std::size_t>(runs), 0));
    const std::uintmax_t left = log_size(file);
    sqlite3_close(other);
    EXPECT_GT(written, 1u << 20);
    EXPECT_LE(left, 64u << 10);
    EXPECT_EQ(sql(file, "SELECT COUNT(*) FROM event WHERE str LIKE 'Запись %'; PRAGMA integrity_check;"),
              std::to_string(runs * rows) + "\nok");
}

INSTANTIATE_TEST_SUITE_P(Runs, EndingRuns, ::testing::Values(1, 2), [](const auto& info) {
    return std::to_string(info.param) + "_runs";
});

// ---- an upgrade done while this run waited

// Another program upgrades the file (2.4 to 2.5) while this run waits for
// the write lock, marking its log as at work meanwhile, and once the file is
// current takes the lock again for longer than this run waits (as an
// upgrading run holds it while it moves its log into the file or compacts
// it): this run opens the current file without a write of its own.
TEST(UpgradeDoneMeanwhile, IsOpenedWithoutWaitingForTheLockAgain) {
    temp_folder dir;
    const fs::path file = dir / "old.tdb", log = fs::path(file).concat("-wal");
    old_archives::build(file, 6, 200);
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const std::string upgrade = "ALTER TABLE event ADD COLUMN code INTEGER; " + schema_table().at("system_events") +
                                "; UPDATE meta SET value = '2.5' WHERE name = 'version'; COMMIT; BEGIN IMMEDIATE;";
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        sqlite3* s = nullptr;
        if (sqlite3_open(file.c_str(), &s) != SQLITE_OK ||
            sqlite3_exec(s, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK || ::write(ready[1], "r", 1) != 1)
            ::_exit(2);
        for (int i = 0; i < 60; ++i) {
            ::usleep(20'000);
            ::utimensat(AT_FDCWD, log.c_str(), nullptr, 0);
        }
        if (sqlite3_exec(s, upgrade.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ::_exit(3);
        // Held until the test lets go, or for far longer than the run waits.
        pollfd fd{release[0], POLLIN, 0};
        ::poll(&fd, 1, 20'000);
        sqlite3_exec(s, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(s);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    const int saved = sqlitepp::session::busy_timeout();
    sqlitepp::session::set_busy_timeout(300);
    try {
        db().open(file, nullptr);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    sqlitepp::session::set_busy_timeout(saved);
    // The other program still held its lock.
    int status = 0;
    EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0);
    db().close();
    ::close(release[1]);
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(sql(file, "SELECT value FROM meta WHERE name = 'version'; PRAGMA integrity_check;"), "2.5\nok");
}

}  // namespace
