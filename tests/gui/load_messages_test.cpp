// What the desktop says while it opens an archive and shows its data: the
// upgrade's stage in the window's language, a failed upgrade naming its file
// once, a long upgrade step that shows it works on, and a damaged page met
// while a view reads, named with the device, the file and what was read.
#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/device.h"
#include "core/statistics.h"
#include "database/database.h"
#include "support/old_archives.h"
#include "database/stat_store.h"
#include "gui/main_window.h"
#include "gui/progress_dlg.h"
#include "gui/unit_model.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"
#include "support/program_archive.h"

namespace {

namespace fs = std::filesystem;


// Breaks one page of the table by bytes, the file's header left valid: the
// right-most leaf of a table of several pages, else its only page, gets a
// page type that SQLite does not know. The page's number.
std::int64_t damage_table(const fs::path& file, const std::string& table) {
    const std::int64_t page_size = std::stoll(old_archives::query(file, "PRAGMA page_size;"));
    std::int64_t page =
        std::stoll(old_archives::query(file, "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "';"));
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    const auto header_at = [&](std::int64_t p) { return (p - 1) * page_size + (p == 1 ? 100 : 0); };
    f.seekg(header_at(page));
    if (f.get() == 0x05) {  // an interior page: its right-most child follows the cell count
        unsigned char b[4];
        f.seekg(header_at(page) + 8);
        f.read(reinterpret_cast<char*>(b), 4);
        page = std::int64_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3];
    }
    f.seekp(header_at(page));
    f.put(0x07);
    if (!f.flush()) throw std::runtime_error("cannot damage " + file.string());
    return page;
}

// The first node of the project tree whose unit is of the kind.
QModelIndex first_of_kind(const project_model& m, int kind, const QModelIndex& parent = {}) {
    for (int row = 0; row < m.rowCount(parent); ++row) {
        const QModelIndex index = m.index(row, 0, parent);
        if (const unit* u = m.unit_of(index); u && u->kind() == kind) return index;
        if (const QModelIndex below = first_of_kind(m, kind, index); below.isValid()) return below;
    }
    return {};
}

// A progress window whose clock moves a second at every look, so that any
// statement long enough to be polled counts as a long step; it notes
// whether its gauge was ever busy while the work went on.
class watched_progress : public progress_dlg {
public:
    explicit watched_progress(QWidget* parent)
        : progress_dlg(parent, nullptr, [t = std::make_shared<timestamp>(2024, 3, 1, 12)] {
              return *t += duration(0, 0, 0, 1);
          }) {}
    bool working() override {
        const bool stop = progress_dlg::working();
        if (busy() && findChild<QProgressBar*>(QStringLiteral("progress"))->maximum() == 0) ++busy_polls;
        return stop;
    }
    int busy_polls = 0;
};

}  // namespace

class load_messages_test : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { db().close(); }

    void upgrade_stage_in_russian() {
        QTemporaryDir folder;
        const fs::path file = fs::path(folder.path().toStdString()) / "old.tdb";
        old_archives::build(file, 6, 10);
        QMainWindow parent;
        progress_dlg progress(&parent);
        db().open(file, &progress);
        QCOMPARE(progress.findChild<QLabel*>(QStringLiteral("phase"))->text(),
                 QStringLiteral("Обновление формата БД"));
        db().close();
        QCOMPARE(old_archives::upgraded_state(file), old_archives::expected_state(6, 10));
    }

    // The upgrade's own message names the file; the open adds nothing. A
    // damaged page is found by the open's check of the file, before the
    // upgrade begins, and named with the page.
    void failed_upgrade_names_the_file_once_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");  // %1 the file, %2 the damaged page
        QTest::newRow("cache of the wrong width") << "width"
                                                  << "Не удалось обновить файл БД %1 до формата 2.5: table "
                                                     "stat_data_cache_buf has 7 columns but 6 values were supplied";
        QTest::newRow("damaged cache page") << "page"
                                            << "Файл БД %1 повреждён: Page %2: btreeInitPage() returns error code 11";
    }
    void failed_upgrade_names_the_file_once() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QTemporaryDir folder;
        const fs::path file = fs::path(folder.path().toStdString()) / "old.tdb";
        old_archives::build(file, 3, 3000);
        std::int64_t page = 0;
        if (fault == "width")
            old_archives::exec(file, "ALTER TABLE stat_data_cache DROP COLUMN rel;");
        else
            page = damage_table(file, "stat_data_cache");
        const std::string version_before = old_archives::query(file, "SELECT value FROM meta WHERE name = 'version';");
        main_window w({QStringLiteral("tamri_qt")});
        scripted_prompt prompt;
        w.open_database_file(text_of(file));
        const auto shown = prompt.messages();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].text, message.arg(text_of(file)).arg(page));
        QCOMPARE(shown[0].text.count(text_of(file)), 1);
        QVERIFY(!db().is_open());
        QCOMPARE(version_before, std::string("2.1"));
        QCOMPARE(old_archives::query(file, "SELECT value FROM meta WHERE name = 'version';"), version_before);
    }

    // A step of one long statement (the cache's rebuild) turns the gauge
    // busy while it runs; the step's end shows the count again. The archive
    // grows until the statement lasts long enough to be polled.
    void long_upgrade_step_shows_a_busy_gauge() {
        QTemporaryDir folder;
        QMainWindow parent;
        for (long rows = 50'000; rows <= 1'600'000; rows *= 2) {
            const fs::path file = fs::path(folder.path().toStdString()) / ("old" + std::to_string(rows) + ".tdb");
            old_archives::build(file, 3, rows);
            watched_progress progress(&parent);
            db().open(file, &progress);
            db().close();
            QCOMPARE(old_archives::upgraded_state(file), old_archives::expected_state(3, rows));
            QVERIFY(!progress.busy());
            auto* gauge = progress.findChild<QProgressBar*>(QStringLiteral("progress"));
            QCOMPARE(gauge->maximum(), static_cast<int>(progress.total()));
            if (progress.busy_polls > 0) return;
        }
        QFAIL("no upgrade statement lasted long enough to be polled");
    }

    // A damaged page met while a view reads: the box names the device, the
    // file and what was read, with the reason in Russian, and the archive
    // stays open.
    void damaged_page_met_by_a_view_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("events") << "event" << 0
                                << "Не удалось прочитать события устройства «Котёл» из файла БД %1: файл повреждён "
                                   "(database disk image is malformed)";
        QTest::newRow("trends") << "trend_data" << 3
                                << "Не удалось прочитать тренды устройства «Котёл» из файла БД %1: файл повреждён "
                                   "(database disk image is malformed)";
        QTest::newRow("statistics") << "stat_data" << 5
                                    << "Не удалось прочитать хозучет устройства «Котёл» из файла БД %1: файл "
                                       "повреждён (database disk image is malformed)";
    }
    void damaged_page_met_by_a_view() {
        QFETCH(QString, table);
        QFETCH(int, kind);
        QFETCH(QString, message);
        test_folder folder;
        const fs::path file = folder / "plant.tdb";
        build_archive(file, {{L"Котёл", 0, 1, 1}});
        db().open(file, nullptr);
        statistics& stats = *db().devices()[0].get_statistics();
        stats.position = stat_calendar(timestamp(2024, 5, 6, 10, 0), duration(0, 8, 0, 0), duration(0));
        std::vector<stat_value> values;
        for (int h = 0; h < 24; ++h)
            values.push_back({stats[0].id, timestamp(2024, 5, 6, h), statistics::hour, float(h + 1), 0, 0, 1});
        db().write_statistics(stats, values);
        db().close();
        // Tables of several pages each: a minute apart from 2022 on.
        const std::string t = std::to_string(old_archives::first_time), m = std::to_string(old_archives::minute);
        old_archives::exec(file, old_archives::numbers(3000) +
                                     "INSERT INTO event(device_id, num, time, str) SELECT (SELECT id FROM device), i, " +
                                     t + " + i * " + m + ", 'Событие ' || i FROM k;" + old_archives::numbers(3000) +
                                     "INSERT INTO trend_data SELECT (SELECT id FROM trend), " + t + " + i * " + m +
                                     ", " + old_archives::page_columns + " FROM k;"
                                     "UPDATE trend SET start = " + t + ", finish = " + t + " + 3000 * " + m + ";");
        // A damaged file is refused at its open: the damage comes after it,
        // while no node is shown (the open shows the device's).
        main_window w({QStringLiteral("tamri_qt")});
        scripted_prompt prompt;
        w.open_database_file(text_of(file));
        w.project_tree()->setCurrentIndex(QModelIndex());
        damage_table(file, table.toStdString());
        const QModelIndex node = first_of_kind(*w.model(), kind);
        QVERIFY(node.isValid());
        w.project_tree()->setCurrentIndex(node);
        // The statistics view starts on today's page, of which nothing is stored.
        if (auto* date = w.editor_stack()->currentWidget()->findChild<QDateEdit*>(); date && kind == 5)
            date->setDate(QDate(2024, 5, 6));
        // The box comes once the tree shows the node.
        QCoreApplication::processEvents();
        const auto shown = prompt.messages();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(shown[0].text, message.arg(text_of(file)));
        QVERIFY(db().is_open());
    }
};

TAMRI_GUI_TEST("load_messages_test", load_messages_test);
#include "load_messages_test.moc"
