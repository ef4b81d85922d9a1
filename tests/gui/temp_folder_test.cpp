// The compaction's copy in the desktop program's sequence of opens: an
// archive opened while another is open builds its copy beside itself, never
// in the system's temporary folder, which is a full memory disk here (a tmpfs
// of a child process's own mount namespace; without one the case is
// skipped). The window runs in a process of its own
// (tests/gui/programs/desktop_probe.cpp --clean), given that folder as TMPDIR.
#include <QTest>

#include <filesystem>
#include <string>

#include "core/device.h"
#include "core/trend.h"
#include "core/trend_data.h"
#include "database/database.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "support/old_archives.h"
#include "support/program_run.h"
#include "support/small_disk.h"

namespace {

namespace fs = std::filesystem;

// Pages in every trend of the archive.
void fill_trends(const fs::path& file) {
    database& db = database::instance();
    db.open(file, nullptr);
    const timestamp day(2024, 3, 1);
    for (device& d : db.devices())
        for (trend_record& r : d.get_trend_groups()->records) {
            std::vector<trend_sample> samples;
            for (int i = 0; i < 3000; ++i) samples.push_back({day + duration(0, 0, 0, 10 * i), float(i)});
            db.write_trend_page(r, samples.data(), static_cast<int>(samples.size()));
        }
    db.close();
}

}  // namespace

class temp_folder_test : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { database::instance().close(); }

    void a_clean_after_the_second_open_compacts_beside_that_archive() {
        const fs::path full = folder / "tmp", a = folder / "a" / "plant.tdb", b = folder / "b" / "plant.tdb";
        for (const fs::path& f : {full, a.parent_path(), b.parent_path()}) fs::create_directory(f);
        build_archive(a, {{L"Котёл", 0, 1, 0}});
        build_archive(b, {{L"Насос", 1, 1, 0}});
        fill_trends(b);
        // Some events, and a small cache of the file's own, which the
        // compaction's copy takes too: the copy outgrows it and goes to a
        // file. As an older file, without the free-page bookkeeping that a
        // compaction sets.
        old_archives::exec(b, old_archives::numbers(10'000) +
                                  "INSERT INTO event(device_id, num, time, str) SELECT 1, i, i * 10000000, "
                                  "'Событие ' || i || ': датчик давления вне диапазона' FROM k;"
                                  "PRAGMA default_cache_size = 20; PRAGMA auto_vacuum = NONE; VACUUM;");
        QCOMPARE(QString::fromStdString(old_archives::query(b, "PRAGMA auto_vacuum; SELECT count(*) > 0 FROM trend_data;")),
                 QStringLiteral("0\n1"));

        const auto out = support::in_small_disk(full, "4k", [&] {
            if (!support::fill_leaving(full, 0)) return std::string("not filled");
            const support::program_output r = support::run_program(
                {DESKTOP_PROBE_PATH, "--clean", a.string(), b.string()},
                {{"TMPDIR", full.string()}, {"SQLITE_TMPDIR", full.string()}});
            return r.out + (r.status == 0 ? "" : "status " + std::to_string(r.status));
        });
        if (!out) QSKIP("no file system of its own can be made here");
        QCOMPARE(QString::fromStdString(*out), QString());
        // Cleaned, and compacted: the file has its free-page bookkeeping now.
        QCOMPARE(QString::fromStdString(
                     old_archives::query(b, "SELECT count(*) FROM trend_data; PRAGMA auto_vacuum; PRAGMA integrity_check;")),
                 QStringLiteral("0\n1\nok"));
    }

private:
    test_folder folder;
};

TAMRI_GUI_TEST("temp_folder_test", temp_folder_test);

#include "temp_folder_test.moc"
