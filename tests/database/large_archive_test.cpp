// Statements over many rows on an archive of a plant's size (a million trend
// samples, a hundred thousand events), and upgrades that fail: none may fail
// for want of room the disk has, and a failed upgrade leaves the file as it was.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>

#include "core/datfile.h"
#include "core/hooks.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "core/trend_data.h"
#include "core/unit.h"
#include "database/event_store.h"
#include "database/trend_store.h"
#include "db_fixture.h"
#include "store_fixture.h"
#include "support/dump_files.h"
#include "support/folder_listing.h"
#include "support/full_disk.h"
#include "support/old_archives.h"

using db_test::read_file;
using db_test::temp_folder;
namespace fs = std::filesystem;

namespace {

constexpr int trends_per_device = 4;
constexpr int pages_per_trend = 1954;  // 4 x 1954 x 128 samples: just over a million
constexpr int events = 100'000;
constexpr int stat_values = 50'000;

// The archive, made once for the test run: device 1 "Boiler" at plant size,
// device 2 "Other" small, both of the test family.
const fs::path& large_archive() {
    static temp_folder folder;
    static const fs::path file = [] {
        test_family::install();
        const fs::path f = folder / "large.tdb";
        db().create(f, nullptr);
        for (const wchar_t* name : {L"Boiler", L"Other"}) {
            device* d = db().add_device(name);
            d->set_mod(store_test::test_mod(), true);
            db().write_device(*d);
        }
        db().close();
        using old_archives::numbers;
        const std::string t = std::to_string(old_archives::first_time), m = std::to_string(old_archives::minute);
        std::string sql =
            "INSERT INTO trend_group VALUES(1, 0, 'G', 'Group');"
            "INSERT INTO trend(id, device_id, num, active, name, period, start, finish) VALUES"
            "(1, 1, 0, 1, 't0', 4687500, 0, 0), (2, 1, 1, 1, 't1', 4687500, 0, 0),"
            "(3, 1, 2, 1, 't2', 4687500, 0, 0), (4, 1, 3, 1, 't3', 4687500, 0, 0),"
            "(5, 2, 0, 1, 'u0', 4687500, 0, 0);"
            "INSERT INTO trend_in_group VALUES(1, 0, 0), (1, 0, 1);"
            "INSERT INTO stat_channel(id, device_id, channel_num, type) VALUES(1, 1, 0, 1), (2, 1, 1, 4), (3, 2, 0, 1);" +
            numbers(trends_per_device * pages_per_trend) +
            "INSERT INTO trend_data SELECT 1 + (i - 1) / " + std::to_string(pages_per_trend) + ", " + t +
            " + ((i - 1) % " + std::to_string(pages_per_trend) + ") * " + m +
            ", x'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF', x'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF', randomblob(512) FROM k;" +
            numbers(10) + "INSERT INTO trend_data SELECT 5, " + t + " + i * " + m + ", " + old_archives::page_columns +
            " FROM k;" + numbers(events) + "INSERT INTO event SELECT 1, i, " + t + " + i * 10000000, " +
            "'Событие ' || i || ': датчик давления вне диапазона', i % 13 FROM k;" + numbers(10) +
            "INSERT INTO event SELECT 2, i, " + t + " + i, 'e' || i, 0 FROM k;" + numbers(2 * stat_values) +
            "INSERT INTO stat_data SELECT 1 + (i - 1) % 2, " + t + " + i * " + m + ", 0, i % 100, 0, 100, 1 FROM k;" +
            numbers(10) + "INSERT INTO stat_data SELECT 3, " + t + " + i * " + m + ", 0, 1, 1, 1, 1 FROM k;" +
            "UPDATE trend SET start = (SELECT min(time) FROM trend_data WHERE trend_id = trend.id), "
            "finish = (SELECT max(time) FROM trend_data WHERE trend_id = trend.id) + 127 * period;";
        old_archives::exec(f, sql);
        return f;
    }();
    return file;
}

const char* const counts =
    "SELECT (SELECT COUNT(*) FROM event), (SELECT COUNT(*) FROM trend_data), (SELECT COUNT(*) FROM stat_data);"
    "PRAGMA integrity_check; PRAGMA foreign_key_check;";

class LargeArchive : public ::testing::Test {
protected:
    void SetUp() override {
        test_family::install();
        file = dir / "archive.tdb";
        fs::copy_file(large_archive(), file);
        db().open(file, nullptr);
    }
    void TearDown() override { db().close(); }

    device& boiler() { return db().devices()[0]; }
    std::string state() {
        db().close();
        return old_archives::query(file, counts);
    }

    temp_folder dir;
    fs::path file;
};

constexpr int all_pages = trends_per_device * pages_per_trend;

// Every clean-up the desktop offers, each followed by the compaction.
struct clean_case {
    const char* name;
    std::function<void(device&)> clean;
    std::string expected;
};

TEST_F(LargeArchive, EveryCleanUpAndCompactionCompletes) {
    const std::vector<clean_case> cases = {
        {"device removed", [](device& d) { db().delete_device(d, true); }, "10|10|10"},
        {"all events", [](device& d) { db().delete_events_before(d, -1); },
         "10|" + std::to_string(all_pages + 10) + "|" + std::to_string(2 * stat_values + 10)},
        {"all trends",
         [](device& d) {
             for (trend_record& r : d.get_trend_groups()->records) db().clear_trend_data(r, false);
         },
         std::to_string(events + 10) + "|10|" + std::to_string(2 * stat_values + 10)},
        {"one trend", [](device& d) { db().clear_trend_data(d.get_trend_groups()->records[0], true); },
         std::to_string(events + 10) + "|" + std::to_string(all_pages - pages_per_trend + 10) + "|" +
             std::to_string(2 * stat_values + 10)},
        {"all statistics", [](device& d) { db().clear_stat_data(*d.get_statistics(), -1, timestamp(), timestamp(), -1); },
         std::to_string(events + 10) + "|" + std::to_string(all_pages + 10) + "|10"},
        {"one statistics channel",
         [](device& d) {
             db().clear_stat_data(*d.get_statistics(), (*d.get_statistics())[0].id, timestamp(), timestamp(), -1);
         },
         std::to_string(events + 10) + "|" + std::to_string(all_pages + 10) + "|" + std::to_string(stat_values + 10)},
    };
    for (const clean_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!db().is_open()) {
            fs::remove(file);
            fs::copy_file(large_archive(), file);
            db().open(file, nullptr);
        }
        ASSERT_EQ(db().devices().size(), 2u);
        ASSERT_EQ(boiler().get_trend_groups()->records.size(), static_cast<std::size_t>(trends_per_device));
        EXPECT_NO_THROW(c.clean(boiler()));
        EXPECT_NO_THROW(db().vacuum());
        EXPECT_EQ(state(), c.expected + "\nok");
    }
}

// What the views and the exports read: every event, every sample of a trend.
TEST_F(LargeArchive, WholeEventLogAndTrendReadBack) {
    EXPECT_EQ(db().read_events(boiler(), false).size(), static_cast<std::size_t>(events));
    std::size_t samples = 0;
    const trend_record& r = boiler().get_trend_groups()->records[1];
    for (database::trend_iterator it(r, db(), timestamp(1), timestamp(std::numeric_limits<std::int64_t>::max() / 2), 1);
         it.valid(); ++it)
        ++samples;
    EXPECT_EQ(samples, static_cast<std::size_t>(pages_per_trend) * 128);
}

// A read of a million samples from dump files into a trend that holds pages
// already: every page of the read goes through its savepoint and a merge.
TEST_F(LargeArchive, TrendReadMergesIntoTheLargeTrend) {
    constexpr int controller_pages = 1421, samples_per_page = 704;
    support::dump_image image;
    image.ident = store_test::test_mod();
    image.page_size = 1056;
    support::bytes constant(image.page_size, 0xFF);
    for (int k = 0; k < samples_per_page / 2 * 3; k += 3) constant[k] = 0x23, constant[k + 1] = 0x11, constant[k + 2] = 0x23;
    for (int p = 0; p < controller_pages; ++p) image.flash_pages[100 + static_cast<std::uint32_t>(p)] = constant;
    const fs::path eepr = support::write_dump_files(dir.path() / "dump", "0042", image);

    trend_groups& trends = *boiler().get_trend_groups();
    trend_record& r = trends.records[0];
    const timestamp start = r.start;
    for (int p = 0; p < controller_pages; ++p)
        r.fat.entries.push_back({start + duration(r.info.period.ticks() * samples_per_page * p),
                                 100 + static_cast<std::uint32_t>(p)});
    comm::datfile files(eepr, nullptr, nullptr);
    EXPECT_NO_THROW(read_trend_data(trends, files, {trend_selection{}}));
    const int pages = (controller_pages * samples_per_page + 127) / 128;
    EXPECT_EQ(state(), std::to_string(events + 10) + "|" + std::to_string(all_pages - pages_per_trend + pages + 10) +
                           "|" + std::to_string(2 * stat_values + 10) + "\nok");
}

// ---- failed upgrades

void expect_no_side_files(const fs::path& file) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        std::error_code ec;
        const auto size = fs::file_size(fs::path(file).concat(suffix), ec);
        EXPECT_TRUE(ec || size == 0) << suffix << " left with " << size << " bytes";
    }
}

class FailedUpgrade : public ::testing::Test {
protected:
    void TearDown() override { db().close(); }

    // Opens the file expecting the upgrade to fail, and checks that the
    // file is byte for byte the copy made before, with nothing beside it.
    std::string open_fails(const fs::path& file) {
        const std::string before = read_file(file);
        std::string message;
        try {
            db().open(file, nullptr);
            ADD_FAILURE() << "opened";
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_FALSE(db().is_open());
        EXPECT_TRUE(read_file(file) == before) << "the file changed";
        expect_no_side_files(file);
        return message;
    }

    temp_folder dir;
};

// A row of the old layout that the current tables refuse, found late in the
// move of a large file: nothing of the move stays.
TEST_F(FailedUpgrade, CorruptRowLeavesTheFileAsItWas) {
    const fs::path file = dir / "corrupt.tdb";
    old_archives::build(file, 1, 50'000);
    old_archives::exec(file, "INSERT INTO stat SELECT device_id, channel, time, period, 1, 1, 1, 1 FROM stat "
                             "WHERE rowid = 7;");
    // Two statistics values under one key.
    const std::string message = open_fails(file);
    EXPECT_EQ(message, "Не удалось обновить файл БД " + file.string() +
                           " до формата 2.5: строка файла нарушает формат (UNIQUE constraint failed: "
                           "stat_data.stat_channel_id, stat_data.time, stat_data.period)");
    EXPECT_EQ(old_archives::query(file, "PRAGMA journal_mode; SELECT value FROM meta WHERE name = 'version';"),
              "delete\n1.0");
    // The next open meets the same file, and fails the same way.
    EXPECT_EQ(open_fails(file), message);
}

// A WAL file whose upgrade has moved its statistics cache when the table
// comparison refuses it.
TEST_F(FailedUpgrade, LateFailureOfALogFileLeavesItAsItWas) {
    const fs::path file = dir / "late.tdb";
    old_archives::build(file, 3, 50'000);
    old_archives::exec(file, "CREATE TABLE system_events(x);");
    const std::string before = read_file(file);
    EXPECT_THROW(db().open(file, nullptr), database::invalid_schema);
    EXPECT_TRUE(read_file(file) == before);
    expect_no_side_files(file);
    EXPECT_EQ(old_archives::query(file, "PRAGMA journal_mode; SELECT value FROM meta WHERE name = 'version';"),
              "wal\n2.1");
}

// Runs BODY in a child process that has FOLDER on a tmpfs of its own of SIZE
// (a private mount namespace, entered by an ordinary user too): the mount
// goes with the child. The child's failures are printed as they happen and
// fail the test; false when the system allows no such file system.
bool on_a_small_disk(const fs::path& folder, const char* size, const std::function<void()>& body) {
    fs::create_directories(folder);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        if (!support::mount_small_disk(folder.c_str(), size)) ::_exit(77);
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "thrown: " << e.what();
        }
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "no child process";
        return true;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return false;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed (above), status " << status;
    return true;
}

const char* const no_small_disk = "no file system of its own can be made here (no mount or user namespace)";

// Fills the file system until `room` bytes are left.
void fill(const fs::path& folder, std::uintmax_t room) {
    const auto space = fs::space(folder);
    if (space.available <= room) return;
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(64 << 10, 'x');
    for (std::uintmax_t left = space.available - room; left > 0;) {
        const std::uintmax_t n = std::min<std::uintmax_t>(left, block.size());
        filler.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

TEST_F(FailedUpgrade, FullDiskLeavesTheFileAsItWasAndTheNextOpenUpgrades) {
    for (int index : {1, 3}) {
        SCOPED_TRACE(index);
        const fs::path built = dir / "built.tdb", disk = dir / ("disk" + std::to_string(index)),
                       file = disk / "old.tdb";
        fs::remove(built);
        old_archives::build(built, index, 50'000);
        const bool ran = on_a_small_disk(disk, "48m", [&] {
            fs::copy_file(built, file);
            fill(disk, 256 << 10);
            const std::string message = open_fails(file);
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
            // The full place is named: the archive's folder, where the upgrade's spills go too.
            EXPECT_NE(message.find("в папке " + disk.string() + " нет места"), std::string::npos) << message;
            fs::remove(disk / "filler");
            db().open(file, nullptr);
            db().close();
            EXPECT_EQ(old_archives::upgraded_state(file), old_archives::expected_state(index, 50'000));
        });
        if (!ran) GTEST_SKIP() << no_small_disk;
    }
}

// An older archive in a folder this user may not write is refused with its
// name, and the folder is left as it was: every name, owner, mode and byte.
// On a read-only mount nothing could change; in another user's folder the
// file itself could be written, by this user too.
TEST_F(FailedUpgrade, ReadOnlyFolderLeavesTheFileAsItWas) {
    for (const int index : {1, 3}) {
        SCOPED_TRACE(index);
        const fs::path disk = dir / ("ro" + std::to_string(index)), file = disk / "old.tdb";
        const bool ran = on_a_small_disk(disk, "16m", [&] {
            old_archives::build(file, index, 2'000);
            ASSERT_TRUE(support::remount_read_only(disk.c_str()));
            const auto before = support::folder_listing(disk);
            const std::string message = open_fails(file);
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
            EXPECT_TRUE(support::folder_listing(disk) == before);
        });
        if (!ran) GTEST_SKIP() << no_small_disk;

        const fs::path others = dir / ("others" + std::to_string(index)), writable = others / "old.tdb";
        fs::permissions(dir.path(), fs::perms(0755));
        fs::create_directory(others);
        old_archives::build(writable, index, 2'000);
        fs::permissions(writable, fs::perms(0666));
        fs::permissions(others, fs::perms(0755));
        const auto before = support::folder_listing(others);
        const int status = db_test::run_child(
            [&] {
                try {
                    db().open(writable, nullptr);
                    return 1;
                } catch (const std::exception& e) {
                    return std::string(e.what()).find(writable.string()) != std::string::npos ? 0 : 2;
                }
            },
            true);
        if (status == 10) GTEST_SKIP() << "cannot take another user's identity (not root)";
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(support::folder_listing(others) == before);
        EXPECT_EQ(old_archives::query(writable, "SELECT value FROM meta WHERE name = 'version';"),
                  index == 1 ? "1.0" : "2.1");
    }
}

}  // namespace

namespace {

// Stops the work at its stop_at-th look made while the upgrade's last phase
// still runs, as the desktop's progress window throws once its Interrupt
// was pressed. After its last step the upgrade has committed: a look then
// (during the compaction that follows) is answered, not stopped.
class stopping_hook : public process_hook {
public:
    void set_total(unsigned n) override {
        total = n;
        done = 0;
    }
    void advance(unsigned n) override { done += n; }
    bool cancelled() override {
        ++looks;
        if (done < total && ++looks_in_phase >= stop_at) throw unit::interrupt_exception("stopped");
        return false;
    }
    int looks = 0, looks_in_phase = 0;
    int stop_at = 1;
    unsigned total = 0, done = 0;
};

// Stopped inside one of its long statements, at a later look than the
// first. A fast machine may end the upgrade before that look: the archive
// is then made larger until it does not.
TEST_F(FailedUpgrade, StoppedUpgradeLeavesTheFileAsItWas) {
    for (int index : {1, 3}) {
        SCOPED_TRACE(index);
        bool stopped = false;
        for (int rows = 50'000; rows <= 800'000 && !stopped; rows *= 4) {
            SCOPED_TRACE(rows);
            const fs::path file = dir / ("stopped" + std::to_string(index) + "-" + std::to_string(rows) + ".tdb");
            old_archives::build(file, index, rows);
            const std::string before = read_file(file);
            stopping_hook hook;
            hook.stop_at = 2;
            try {
                db().open(file, &hook);
                db().close();
                continue;
            } catch (const unit::interrupt_exception&) {
                stopped = true;
            }
            EXPECT_EQ(hook.looks_in_phase, 2);
            EXPECT_FALSE(db().is_open());
            EXPECT_TRUE(read_file(file) == before);
            expect_no_side_files(file);
            // Not stopped, the same file upgrades.
            db().open(file, nullptr);
            db().close();
            EXPECT_EQ(old_archives::upgraded_state(file), old_archives::expected_state(index, rows));
        }
        EXPECT_TRUE(stopped);
    }
}

}  // namespace
