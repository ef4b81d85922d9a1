// The owner's window on an archive it reads with SQLite's locks, while another
// program (a console read of the same archive) stores a device's new lists:
// a statistics channel list, the statistics calendar, the trends. The user
// then shows a statistics page or exports the trends: nothing laid out by the
// lists as loaded is shown or written, the window opens the archive anew at
// the node the user chose and says so, and the node then shows what the
// archive holds now.
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/statistics.h"
#include "database/database.h"
#include "gui/export_trend_dialog.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "gui/views/stat_editor.h"
#include "gui/views/trends_editor.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"
#include "harness/tree.h"
#include "support/program_archive.h"

namespace {

namespace fs = std::filesystem;

const QDate lists_today = QDate::currentDate();
const timestamp midnight(lists_today.year(), lists_today.month(), lists_today.day());
// Samples every 10 s over the hour before lists_today's midnight.
const timestamp trends_from = midnight - duration(0, 1, 0, 0);

// The calendar stands five seconds before lists_today's 11:00: a few seconds later,
// lists_today's day and second shift count one hour more.
void build_lists_archive(const fs::path& file) {
    build_archive(file, {{L"Котёл", 1, 0, 2}});
    db().open(file, nullptr);
    device& d = db().devices()[0];
    write_sine_trends(d, trends_from, midnight);
    statistics& stats = *d.get_statistics();
    stats.position = stat_calendar(midnight + duration(0, 10, 59, 55), duration(0, 8, 0, 0), duration(0));
    std::vector<stat_value> values;
    for (int h = 0; h < 24; ++h)
        values.push_back({stats[0].id, midnight + duration(0, h, 0, 0), statistics::hour, float(h + 1), 0, 0, 1});
    db().write_statistics(stats, values);
    db().close();
}

// What the statistics view shows: no page, or the day's value as the page
// holds it.
std::string page_held(stat_editor& view) {
    if (view.xml_text().empty() || view.html_text().empty()) return "no page";
    const QRegularExpressionMatch day =
        QRegularExpression(QStringLiteral("<stat_day.*?<val>([^<]*)</val>"),
                           QRegularExpression::DotMatchesEverythingOption)
            .match(QString::fromStdString(view.xml_text()));
    return "a page, the day " + (day.hasMatch() ? day.captured(1).toStdString() : std::string("without a value"));
}

// The header of the CSV file the trends export wrote.
std::string csv_header(const fs::path& csv) {
    QFile f(QString::fromStdString(csv.string()));
    if (!f.open(QIODevice::ReadOnly)) return "no file";
    return QString::fromUtf8(f.readLine()).remove(QChar(0xFEFF)).trimmed().toStdString();
}

// The window's node, the statistics channels its tree shows, and its status line.
std::string window_state(main_window& w) {
    const QModelIndex current = w.project_tree()->currentIndex();
    const QModelIndex channel = node_of(w, 0, 5);
    std::string s = "node " + (current.isValid() ? current.data().toString().toStdString() : std::string("none")) +
                    ", " + std::to_string(channel.isValid() ? w.model()->rowCount(channel.parent()) : 0) +
                    " statistics channels";
    if (!w.statusBar()->currentMessage().isEmpty()) s += "; " + w.statusBar()->currentMessage().toStdString();
    return s;
}

}  // namespace

class lists_change_reopen_test : public QObject {
    Q_OBJECT
private slots:
    void a_view_of_lists_changed_since_the_open_reopens_the_archive_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("csv");
        QTest::newRow("a statistics channel removed")
            << QStringLiteral("PRAGMA foreign_keys = ON; "
                              "DELETE FROM stat_channel WHERE id = (SELECT MAX(id) FROM stat_channel)")
            << false;
        QTest::newRow("the statistics calendar moved")
            << QStringLiteral("UPDATE device SET hoz_time = hoz_time + 86400000") << false;
        QTest::newRow("the trends renamed, CSV export")
            << QStringLiteral("UPDATE trend SET descr = descr || ' 2'") << true;
    }
    void a_view_of_lists_changed_since_the_open_reopens_the_archive() {
        QFETCH(QString, change);
        QFETCH(bool, csv);
        test_folder folder;
        const fs::path file = folder / "a.tdb", csv_file = folder / "t.csv";
        build_lists_archive(file);
        main_window w({QStringLiteral("tamri_qt")});
        w.resize(1200, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        scripted_prompt prompt;
        w.open_database_file(QString::fromStdString(file.string()));
        QVERIFY2(db().is_open() && !db().read_only(), "not the owner's archive");
        auto* chart = dynamic_cast<trends_editor*>(w.editor_for(typeid(trend_groups)));
        auto* stats = dynamic_cast<stat_editor*>(w.editor_for(typeid(stat_channel)));
        QVERIFY(chart && stats);
        // The user's action done, and what it queued (the reopen, a box).
        const auto settle = [&] {
            for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
            if (chart->chart()->resize_pending()) chart->chart()->resize_done();
        };
        const auto show_node = [&] {
            w.project_tree()->setCurrentIndex(node_of(w, 0, csv ? 1 : 5));
        };
        // The trends shown, over the hour they hold.
        const auto export_csv = [&] {
            prompt.files.push_back(QString::fromStdString(csv_file.string()));
            prompt.filters.push_back(QStringLiteral("CSV files (*.csv)"));
            prompt.dialogs.push_back([&](QDialog& d) {
                auto& range = dynamic_cast<export_trend_dialog&>(d);
                range.begin_time = trends_from;
                range.end_time = midnight;
                return int(QDialog::Accepted);
            });
            w.on_export();
        };
        const auto held = [&] { return csv ? csv_header(csv_file) : page_held(*stats); };

        std::string seen;
        if (csv) {
            show_node();
            settle();
        }
        // Another program stores the device's new list.
        sqlite3* other_program = nullptr;
        QCOMPARE(sqlite3_open(file.c_str(), &other_program), SQLITE_OK);
        const int changed = sqlite3_exec(other_program, change.toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_close(other_program);
        QCOMPARE(changed, SQLITE_OK);

        if (csv)
            export_csv();
        else
            show_node();
        seen += "done: " + held();
        settle();
        seen += "\nthen " + window_state(w);
        if (db().changed_since_open()) seen += "\nstill the archive as opened before";
        if (csv) {
            export_csv();
            settle();
        }
        seen += "\nagain: " + held();
        for (const auto& m : prompt.messages()) seen += "\nbox: " + m.text.toStdString();
        w.on_close_database();

        const QString path = QString::fromStdString(file.string());
        const QString reopened = QStringLiteral("Файл БД %1 изменён другой программой: открыт заново").arg(path);
        const QString trends = QStringLiteral("Дата,Время,Тренд 1%1,Тренд 2%1");
        QString expected;
        if (csv)
            expected = QStringLiteral("done: no file\nthen node Тренды, 2 statistics channels; %1\nagain: %2"
                                      "\nbox: Не удалось записать файл %3: Файл БД %4 изменён другой программой во "
                                      "время чтения")
                           .arg(reopened, trends.arg(QStringLiteral(" 2")),
                                QString::fromStdString(csv_file.string()), path);
        else if (change.contains(QLatin1String("DELETE")))
            expected = QStringLiteral("done: no page\nthen node Канал давления 1, 1 statistics channels; %1"
                                      "\nagain: a page, the day 6.000000")
                           .arg(reopened);
        else
            expected = QStringLiteral("done: no page\nthen node Канал давления 1, 2 statistics channels; %1"
                                      "\nagain: a page, the day 6.500000")
                           .arg(reopened);
        QVERIFY2(QString::fromStdString(seen) == expected,
                 qPrintable(QStringLiteral("seen:\n%1\nexpected:\n%2").arg(QString::fromStdString(seen), expected)));
    }
};

TAMRI_GUI_TEST("lists_change_reopen_test", lists_change_reopen_test);
#include "lists_change_reopen_test.moc"
