// A view that cannot read the selected node's data, in the main window over a
// real archive whose second device has damaged pages: one box per user action
// naming the device, the file and what was read with the Russian reason; the
// view empty for the selected node and saying why; the status line on the
// selected node; Export and Print giving nothing of another node.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>
#include <QTreeWidget>

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "core/trend_data.h"
#include "database/database.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "gui/views/chart_view.h"
#include "gui/views/stat_editor.h"
#include "gui/views/trends_editor.h"
#include "harness/archive.h"
#include "harness/archive_copy.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"
#include "harness/tree.h"
#include "support/damaged_pages.h"
#include "support/old_archives.h"
#include "support/program_archive.h"

namespace {

namespace fs = std::filesystem;
using mw = main_window;

// Trend samples every 10 s over three days; the statistics' hours over the
// 120 days before failing_today and failing_today.
const timestamp failing_from(2024, 3, 5, 0, 0, 0);
const timestamp failing_to = failing_from + duration(3, 0, 0, 0);
const QDate failing_today = QDate::currentDate();

timestamp at(const QDate& d, int hour = 0) { return timestamp(d.year(), d.month(), d.day(), hour); }

// "Котёл" (sound) and then "Насос", each with a group of two trends and a
// statistics channel: the second device's rows come after the first's in
// every table, so that pages holding only its rows exist.
void build_failing_archive(const fs::path& file) {
    build_archive(file, {{L"Котёл", 1, 0, 1}, {L"Насос", 1, 0, 1}});
    db().open(file, nullptr);
    // Without the key checks an insert needs no statement journal: its row
    // goes in without the journal's buffer taken and given back, which the
    // sanitizers' allocator maps and unmaps for every one of the rows.
    sqlite3_exec(db().session().handle(), "PRAGMA foreign_keys = OFF", nullptr, nullptr, nullptr);
    for (std::size_t k = 0; k < 2; ++k) {
        device& d = db().devices()[k];
        write_sine_trends(d, failing_from, failing_to);
        statistics& stats = *d.get_statistics();
        stats.position = stat_calendar(at(failing_today.addDays(1), 10), duration(0, 8, 0, 0), duration(0));
        // Rows go in as stored: failing_today's between two months of older days, so
        // that the pages holding failing_today's rows and those holding the days
        // before it hold no other device's rows, and the last pages no rows
        // of failing_today.
        std::vector<stat_value> values;
        auto add_day = [&](const QDate& day) {
            for (int h = 0; h < 24; ++h)
                values.push_back({stats[0].id, at(day, h), statistics::hour, float(1000 * (k + 1) + h), 0, 0, 1});
        };
        for (int back = 120; back >= 60; --back) add_day(failing_today.addDays(-back));
        add_day(failing_today);
        for (int back = 59; back >= 1; --back) add_day(failing_today.addDays(-back));
        db().write_statistics(stats, values);
    }
    db().close();
}

// Whether the tool reads the rows (a column the index does not hold) whole.
bool readable(const fs::path& file, const std::string& sql) { return old_archives::run_tool(file, sql).status == 0; }

const std::string second_trends =
    "trend_id IN (SELECT id FROM trend WHERE device_id = (SELECT id FROM device WHERE name = 'Насос'))";
const std::string first_trends =
    "trend_id IN (SELECT id FROM trend WHERE device_id = (SELECT id FROM device WHERE name = 'Котёл'))";
const std::string second_channel =
    "stat_channel_id IN (SELECT id FROM stat_channel WHERE device_id = (SELECT id FROM device WHERE name = 'Насос'))";
const std::string first_channel =
    "stat_channel_id IN (SELECT id FROM stat_channel WHERE device_id = (SELECT id FROM device WHERE name = 'Котёл'))";

}  // namespace

class failed_view_test : public QObject {
    Q_OBJECT
    // The archive, built once: every case damages a fresh copy of it.
    test_folder built;

private slots:
    void initTestCase() { build_failing_archive(built / "plant.tdb"); }
    void cleanup() { db().close(); }

    // {statistics, trends} × {the first node selected, a move from the
    // first device's sound node, a period or date button}.
    void a_damaged_node_shows_nothing_of_another_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("way");
        for (const char* view : {"statistics", "trends"})
            for (const char* way : {"first selection", "from a sound node", "period or date button"})
                QTest::newRow(QByteArray(view).append(", ").append(way).constData()) << view << way;
    }
    void a_damaged_node_shows_nothing_of_another() {
        QFETCH(QString, view);
        QFETCH(QString, way);
        const bool trends = view == QLatin1String("trends");
        const bool button = way == QLatin1String("period or date button");
        test_folder folder;
        const fs::path file = folder / "plant.tdb";
        copy_archive(built / "plant.tdb", file);
        // A button leaves the node's latest pages whole: they show first.
        const std::string table = trends ? "trend_data" : "stat_data";
        const std::string rows = trends ? second_trends : second_channel;
        const std::string cut = !button ? "1"
                                : trends ? "time < " + std::to_string((failing_to - duration(0, 12, 0, 0)).ticks())
                                         : "time < " + std::to_string(at(failing_today).ticks());
        // A damaged file is refused at its open: the damage comes after it.
        main_window w({QStringLiteral("tamri_qt"), QString::fromStdString(file.string())});
        w.resize(1200, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(damaged_pages::damage_rows(file, table, rows + " AND " + cut) > 0);
        const std::string sum = "SELECT sum(length(" + std::string(trends ? "data" : "val") + ")) FROM " + table +
                                " WHERE ";
        QVERIFY(readable(file, sum + (trends ? first_trends : first_channel) + ";"));
        QVERIFY(!readable(file, sum + rows + ";"));
        scripted_prompt answers;
        const int kind = trends ? 1 : 5;
        auto* stats = dynamic_cast<stat_editor*>(w.editor_for(typeid(stat_channel)));
        auto* chart = dynamic_cast<trends_editor*>(w.editor_for(typeid(trend_groups)));
        QVERIFY(stats && chart);
        // What a user action leaves once the window is idle again, the chart's
        // redraw after a resize included.
        auto settle = [&] {
            QCoreApplication::processEvents();
            if (chart->chart()->resize_pending()) chart->chart()->resize_done();
            QCoreApplication::processEvents();
        };

        if (way == QLatin1String("from a sound node")) {
            w.project_tree()->setCurrentIndex(node_of(w, 0, kind));
            settle();
            QCOMPARE(answers.messages().size(), std::size_t{0});
            if (trends)
                QCOMPARE(chart->series().series.size(), std::size_t{2});
            else
                QVERIFY(!stats->html_text().empty());
        }
        w.project_tree()->setCurrentIndex(node_of(w, 1, kind));
        settle();
        QCOMPARE(w.editor_stack()->currentWidget(), trends ? chart->widget() : stats->widget());
        if (button) {
            // The node's latest pages show; the button reaches the damaged ones.
            QCOMPARE(answers.messages().size(), std::size_t{0});
            if (trends) {
                QCOMPARE(chart->series().series.size(), std::size_t{2});
                chart->period_group()->actions()[chart_view::period_day]->trigger();
            } else {
                QVERIFY(!stats->html_text().empty());
                stats->action(stat_editor::previous_date)->trigger();
            }
            settle();
        }

        // One box, naming the device, the file and what was read.
        const auto boxes = answers.messages();
        QCOMPARE(boxes.size(), std::size_t{1});
        QCOMPARE(boxes[0].title, QStringLiteral("Ошибка"));
        const QString sentence = QStringLiteral("Не удалось прочитать %1 устройства «Насос» из файла БД %2: файл "
                                                "повреждён (database disk image is malformed)")
                                     .arg(trends ? QStringLiteral("тренды") : QStringLiteral("хозучет"),
                                          QString::fromStdString(file.string()));
        QCOMPARE(boxes[0].text, sentence);

        // The tree, the status line and the view are on the second device; the view holds nothing.
        QCOMPARE(w.model()->unit_of(w.project_tree()->currentIndex())->kind(), kind);
        QCOMPARE(w.device_name_label()->text(), QStringLiteral("Насос"));
        QCOMPARE(w.editor_stack()->currentWidget(), trends ? chart->widget() : stats->widget());
        if (trends) {
            QVERIFY(chart->series().series.empty());
            QCOMPARE(chart->legend()->topLevelItemCount(), 0);
            QVERIFY(chart->reason_label()->isVisible());
            QCOMPARE(chart->reason_label()->text(), sentence);
            QCOMPARE(chart->failure(), sentence);
        } else {
            QVERIFY(stats->html_text().empty());
            QVERIFY(stats->xml_text().empty());
            const QDate shown = button ? failing_today.addDays(-1) : failing_today;
            QCOMPARE(stats->date_edit()->date(), shown);
            QCOMPARE(stats->browser()->toPlainText(),
                     QStringLiteral("Страница хозучета за %1 не прочитана: файл повреждён (database disk image is "
                                    "malformed)")
                         .arg(stats->date_edit()->text()));
            // The user can move off the date that was not read.
            QCOMPARE(stats->current_channel(), &(*db().devices()[1].get_statistics())[0]);
            QVERIFY(stats->date_edit()->isEnabled());
            for (auto a : {stat_editor::day, stat_editor::month, stat_editor::year, stat_editor::previous_date,
                           stat_editor::next_date})
                QVERIFY(stats->action(a)->isEnabled());
        }

        // Export and Print give nothing: neither a file nor a preview.
        QVERIFY(!w.action(mw::export_action)->isEnabled());
        QVERIFY(!w.action(mw::print_action)->isEnabled());
        const QString exported = folder.path() + QStringLiteral("/export.csv");
        answers.files = {exported};
        const std::size_t asked = answers.log.size();
        w.on_export();
        w.on_print();
        QCOMPARE(answers.log.size(), asked);
        QVERIFY(!QFile::exists(exported));
        QVERIFY(db().is_open());

        if (button && !trends) {
            // Back on the date that was read: the page, Export and Print again.
            stats->action(stat_editor::next_date)->trigger();
            settle();
            QCOMPARE(answers.messages().size(), std::size_t{1});
            QVERIFY(!stats->html_text().empty());
            QVERIFY(stats->failure().isEmpty());
            QVERIFY(w.action(mw::export_action)->isEnabled());
            QVERIFY(w.action(mw::print_action)->isEnabled());
        }
    }
};

TAMRI_GUI_TEST("failed_view_test", failed_view_test);
#include "failed_view_test.moc"
