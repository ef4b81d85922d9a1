// A view's own reads after its node is shown, of another user's archive read
// without locks: the node shows, then the owner's program changes the file,
// then the user moves the view (a period button, a scroll, a date button) or
// exports the trends it shows. Nothing read then, nor kept from before, is
// shown (with no box) or published (the box says why); the window opens the
// archive anew at the same node and says so in the status line; shown
// again, the node holds what the archive holds now.
#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "core/trend_data.h"
#include "database/database.h"
#include "gui/export_trend_dialog.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "gui/views/chart_view.h"
#include "gui/views/event_log_editor.h"
#include "gui/views/stat_editor.h"
#include "gui/views/trends_editor.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"
#include "harness/tree.h"
#include "support/old_archives.h"
#include "support/other_places.h"
#include "support/owner_program.h"
#include "support/program_archive.h"

namespace {

namespace fs = std::filesystem;

// Trend samples every 10 s over three days, in pages of 128 (1280 s).
const duration page_span(0, 0, 0, 1280);
const timestamp changes_from(2024, 3, 5, 0, 0, 0);
const timestamp changes_to = changes_from + duration(3, 0, 0, 0);
// The pages the owner deletes: those whose times lie here, reaching into the
// last day, which the period button shows; the scroll goes to their first.
const timestamp deleted_from = changes_from + duration(page_span.ticks() * 100);
const timestamp deleted_to = changes_from + duration(page_span.ticks() * 180);

// The statistics' hours over the days before changes_today and changes_today; yesterday's
// hours, which the owner deletes, hold values of their own (7000 + hour).
const QDate changes_today = QDate::currentDate();
const QDate yesterday = changes_today.addDays(-1);
timestamp at(const QDate& d, int hour = 0) { return timestamp(d.year(), d.month(), d.day(), hour); }

void build_changing_archive(const fs::path& file) {
    build_archive(file, {{L"Котёл", 1, 0, 1}});
    db().open(file, nullptr);
    device& d = db().devices()[0];
    write_sine_trends(d, changes_from, changes_to);
    statistics& stats = *d.get_statistics();
    stats.position = stat_calendar(at(changes_today.addDays(1), 10), duration(0, 8, 0, 0), duration(0));
    std::vector<stat_value> values;
    for (int back = 3; back >= 0; --back) {
        const QDate day = changes_today.addDays(-back);
        for (int h = 0; h < 24; ++h)
            values.push_back({stats[0].id, at(day, h), statistics::hour,
                              float((day == yesterday ? 7000 : 1000) + h), 0, 0, 1});
    }
    db().write_statistics(stats, values);
    db().close();
}

// The times of the samples that the deleted pages hold, [first, end): the
// pages lie on the trend's own grid, not on the deletion's bounds.
struct sample_times {
    timestamp first, end;
};

// What the trends view holds: its series, legend rows and drawn points,
// whether its window covers deleted samples' times, and how many of the
// points are deleted samples.
std::string trends_held(trends_editor& view, const sample_times& deleted_samples) {
    std::size_t points = 0, deleted = 0;
    for (const auto& serie : view.chart()->drawn_points())
        for (const chart_view::drawn_point& p : serie) {
            ++points;
            if (p.sample.time >= deleted_samples.first && p.sample.time < deleted_samples.end) ++deleted;
        }
    std::string s = std::to_string(view.series().series.size()) + " series, " +
                    std::to_string(view.legend()->topLevelItemCount()) + " legend rows, " +
                    (points > 0 ? "points" : "no points");
    const timestamp begin = view.chart()->visible_begin();
    if (points > 0 && begin < deleted_samples.end && deleted_samples.first < begin + view.chart()->visible_duration())
        s += " over the deleted pages' times";
    return s + ", " + std::to_string(deleted) + " of the deleted pages";
}

// What the statistics view holds: whether it shows a page, and whether
// yesterday's values are in it.
std::string page_held(stat_editor& view) {
    const bool page = !view.xml_text().empty() && !view.html_text().empty();
    const bool deleted = view.xml_text().find("<val>70") != std::string::npos ||
                         view.browser()->toPlainText().contains(QRegularExpression(QStringLiteral("\\b70[0-2]\\d\\b")));
    return std::string(page ? "a page" : "no page") + (deleted ? ", yesterday's values" : "");
}

// What the trends CSV file holds: its rows after the header, and how many
// of them hold values.
std::string csv_held(const fs::path& csv) {
    QFile f(QString::fromStdString(csv.string()));
    if (!f.open(QIODevice::ReadOnly)) return "no file";
    const QList<QByteArray> lines = f.readAll().split('\n');
    std::size_t rows = 0, valued = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        ++rows;
        if (!line.endsWith(",,") && !line.endsWith(",")) ++valued;
    }
    return std::to_string(rows) + " rows, " + std::to_string(valued) + " with values";
}

// The window's node, view and status line.
std::string window_state(main_window& w) {
    const QModelIndex current = w.project_tree()->currentIndex();
    std::string s = "node " + (current.isValid() ? current.data().toString().toStdString() : std::string("none")) +
                    (current.isValid() && !current.parent().isValid() ? " (a device)" : "") + ", " +
                    (dynamic_cast<event_log_editor*>(w.editor_stack()->currentWidget()) ? "events view" : "another view");
    if (!w.statusBar()->currentMessage().isEmpty()) s += "; " + w.statusBar()->currentMessage().toStdString();
    return s;
}

}  // namespace

class view_reads_change_test : public QObject {
    Q_OBJECT
private slots:
    void a_read_after_the_owners_change_shows_nothing_of_it_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("compacts");
        for (const char* way : {"trends: period button", "trends: scroll", "trends: CSV export", "statistics: date button"})
            for (const bool compacts : {false, true})
                QTest::newRow((std::string(compacts ? "owner deletes and compacts, " : "owner deletes, ") + way).c_str())
                    << way << compacts;
    }
    void a_read_after_the_owners_change_shows_nothing_of_it() {
        QFETCH(QString, way);
        QFETCH(bool, compacts);
        const bool trends = way.startsWith(QLatin1String("trends"));
        const bool csv = way == QLatin1String("trends: CSV export");
        test_folder folder;
        fs::permissions(folder.path().toStdString(), fs::perms(0755));
        const fs::path file = folder / "a.tdb";
        // Where the other user's exports go.
        const fs::path exports = folder / "exports", csv_file = exports / "t.csv";
        fs::create_directory(exports);
        fs::permissions(exports, fs::perms::all);
        build_changing_archive(file);
        const std::string deleted =
            trends ? "trend_data WHERE time >= " + std::to_string(deleted_from.ticks()) +
                         " AND time < " + std::to_string(deleted_to.ticks())
                   : "stat_data WHERE time >= " + std::to_string(at(yesterday).ticks()) +
                         " AND time < " + std::to_string(at(changes_today).ticks());
        const std::string deleted_rows = "SELECT COUNT(*) FROM " + deleted;
        QVERIFY(old_archives::query(file, deleted_rows + ";") != "0");
        sample_times deleted_samples;
        if (trends) {
            const QStringList pages = QString::fromStdString(
                old_archives::query(file, "SELECT MIN(time), MAX(time) FROM " + deleted + ";")).split('|');
            QCOMPARE(pages.size(), 2);
            deleted_samples = {timestamp(pages[0].toLongLong()), timestamp(pages[1].toLongLong()) + page_span};
        }
        // Another user reads it without locks: no log beside it.
        QVERIFY(!fs::exists(folder / "a.tdb-wal"));
        fs::permissions(file, fs::perms(0644));
        // Well before the open: the owner's write then changes the time
        // whatever the file system's clock granularity.
        fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
        support::owner_program owner(file, "DELETE FROM " + deleted + (compacts ? "; VACUUM" : ""));
        const auto report = support::child_report(support::become_other_user, [&] {
            main_window w({QStringLiteral("tamri_qt")});
            w.resize(1200, 800);
            w.show();
            if (!QTest::qWaitForWindowExposed(&w)) return std::string("no window");
            scripted_prompt prompt;
            w.open_database_file(QString::fromStdString(file.string()));
            if (!db().read_only()) return std::string("not read as another user's");
            auto* chart = dynamic_cast<trends_editor*>(w.editor_for(typeid(trend_groups)));
            auto* stats = dynamic_cast<stat_editor*>(w.editor_for(typeid(stat_channel)));
            if (!chart || !stats) return std::string("no views");
            // The user's action done, once the window is idle again: the
            // chart's redraw after a resize, and the reopen a view asks of
            // the window (queued, and the window queues the open in turn).
            const auto settle = [&] {
                for (int pass = 0; pass < 2; ++pass) QCoreApplication::processEvents();
                if (chart->chart()->resize_pending()) chart->chart()->resize_done();
            };
            const auto held = [&] {
                return csv ? csv_held(csv_file) : trends ? trends_held(*chart, deleted_samples) : page_held(*stats);
            };
            const auto move_view = [&] {
                if (way == QLatin1String("trends: period button"))
                    chart->period_group()->actions()[chart_view::period_day]->trigger();
                else if (way == QLatin1String("trends: scroll"))
                    chart->chart()->scroll_to_time(deleted_samples.first - duration(0, 0, 0, 30));
                else if (csv) {
                    // Ten minutes either side of the first deleted sample.
                    prompt.files.push_back(QString::fromStdString(csv_file.string()));
                    prompt.filters.push_back(QStringLiteral("CSV files (*.csv)"));
                    prompt.dialogs.push_back([&](QDialog& d) {
                        auto& range = dynamic_cast<export_trend_dialog&>(d);
                        range.begin_time = deleted_samples.first - duration(0, 0, 10, 0);
                        range.end_time = deleted_samples.first + duration(0, 0, 10, 0);
                        return int(QDialog::Accepted);
                    });
                    w.on_export();
                } else
                    stats->action(stat_editor::previous_date)->trigger();
            };
            const auto show_node = [&] {
                w.project_tree()->setCurrentIndex(node_of(w, 0, trends ? 1 : 5));
                settle();
            };

            show_node();
            std::string seen = "shown: " + held();
            // The owner's program changes the file while the node is shown.
            if (!owner.arrive_and_wait()) return std::string("no owner");
            move_view();
            seen += "\nmoved: " + held();
            // The window opens the archive anew once the user's action is done.
            settle();
            seen += "\nthen " + window_state(w);
            if (db().changed_since_open()) seen += "\nstill the archive as opened before";
            // The node again, moved the same way: what the archive holds now.
            show_node();
            move_view();
            settle();
            seen += "\nagain: " + held();
            for (const auto& m : prompt.messages()) seen += "\nbox: " + m.text.toStdString();
            w.on_close_database();
            return seen;
        });
        const bool stepped = owner.finish();
        if (!report) QSKIP("cannot take another user's identity (not root)");
        QVERIFY(stepped);
        // Opened anew, the window shows the node the user chose.
        const std::string reopened = std::string(trends ? "Тренды" : "Канал давления 1") + ", another view; Файл БД " +
                                     file.string() + " изменён другой программой: открыт заново";
        const std::string expected =
            csv ? "shown: no file\nmoved: no file\nthen node " + reopened +
                      "\nagain: 121 rows, 60 with values\nbox: Не удалось записать файл " + csv_file.string() +
                      ": Файл БД " + file.string() + " изменён другой программой во время чтения"
            : trends ? "shown: 2 series, 2 legend rows, points, 0 of the deleted pages"
                     "\nmoved: 0 series, 0 legend rows, no points, 0 of the deleted pages"
                     "\nthen node " + reopened +
                     "\nagain: 2 series, 2 legend rows, points over the deleted pages' times, 0 of the deleted pages"
                   : "shown: a page\nmoved: no page\nthen node " + reopened +
                         "\nagain: a page";
        QCOMPARE(QString::fromStdString(*report), QString::fromStdString(expected));
        // The owner's change is in the file, which is whole.
        QCOMPARE(QString::fromStdString(old_archives::query(file, deleted_rows + "; PRAGMA integrity_check;")),
                 QStringLiteral("0\nok"));
    }
};

TAMRI_GUI_TEST("view_reads_change_test", view_reads_change_test);
#include "view_reads_change_test.moc"
