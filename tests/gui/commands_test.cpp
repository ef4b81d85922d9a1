// The main window's commands on real archives: create, open, close and clean
// data; add, remove and rename devices and trends; the tree's jumps and model
// slots. Questions and dialogs are answered through the prompt interface;
// the archive is checked with SQL.
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>

#include "core/device.h"
#include "core/event_log.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "core/trend_data.h"
#include "database/database.h"
#include "gui/editor.h"
#include "gui/editor_registry.h"
#include "gui/main_window.h"
#include "gui/progress_dlg.h"
#include "gui/property_dialogs.h"
#include "gui/unit_model.h"
#include "harness/archive.h"
#include "harness/archive_copy.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"
#include "harness/step_hold.h"
#include "harness/window_commands.h"

namespace {

using mw = main_window;
using buttons = QList<int>;

// Title checks put this suffix after the path of the open archive. With nothing open the window is
// expected to show "radoduvaz.tdb" in place of the path, as the close_database case has it.
const QString title_suffix = QStringLiteral(" - Программа чтения архивов устройств серии ОРВАН");

// The name comes from the database object, so a case that compares it with a path learns what is
// really open, whatever the window's title says.
QString open_file() { return QString::fromStdString(db().file_name().string()); }

// A value read from a file that no window has open.
QString file_meta_version(const QString& file) {
    // The handle belongs to this function alone and is separate from the program's own connection.
    // Cases therefore close the archive first when they want the version as it ended up in the
    // file.
    sqlite3* h = nullptr;
    QString v;
    // Read-only mode without the create flag means that a missing file is an error and is not
    // brought into being by the check. In that case the result stays a null string, which no
    // expected version equals.
    if (sqlite3_open_v2(file.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, "SELECT value FROM meta WHERE name = 'version'", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        // The statement has to go before the connection, since sqlite3_close refuses to close
        // while a statement is outstanding. The text was already copied into the QString, because
        // the column's pointer dies with the statement. If the prepare failed, s is still null and
        // finalizing it does nothing.
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return v;
}

// Counts the VACUUM statements that run on the open archive.
struct vacuum_counter {
    // The trace is tied to the connection that is open at this moment, and SQLite keeps the plain
    // pointer to this object. So the counter must be made after the archive is opened and must
    // outlive the statements it watches. A connection has one trace callback, and a second counter
    // would displace the first.
    vacuum_counter() { sqlite3_trace_v2(handle(), SQLITE_TRACE_STMT, &seen, this); }
    ~vacuum_counter() {
        // If the archive was closed meanwhile, there is no connection left to take the callback
        // from. Otherwise a zero mask and a null callback end the tracing before the object it
        // points to is gone.
        if (db().is_open()) sqlite3_trace_v2(handle(), 0, nullptr, nullptr);
    }
    // For this kind of trace SQLite passes the statement as the third argument and its SQL text as
    // the fourth. Trimming and upper-casing make " vacuum" count the same as "VACUUM". The
    // function is static because a C callback has no object, so the counter comes back through the
    // context pointer.
    static int seen(unsigned, void* self, void*, void* text) {
        if (QByteArray(static_cast<const char*>(text)).trimmed().toUpper().startsWith("VACUUM"))
            ++static_cast<vacuum_counter*>(self)->count;
        return 0;
    }
    int count = 0;
};

// Presses "Interrupt" on the first progress box that shows.
class interrupter {
public:
    interrupter() {
        // A zero interval makes the timer fire whenever the event loop has handled what was
        // waiting. The press thus happens from inside the long operation, at the moments when that
        // operation lets events through.
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The box is made by the code under test, so the case has no pointer to it and looks
            // through the application's top-level windows. A box already told to stop is passed
            // over, which keeps later ticks from pressing it again.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<progress_dlg*>(w); p && p->isVisible() && !p->interrupted()) {
                    p->findChild<QPushButton*>(QStringLiteral("interrupt"))->click();
                    ++pressed;
                }
        });
        timer_.start();
    }
    int pressed = 0;

private:
    // The lambda holds a pointer to this object. As the timer is a member, it is destroyed
    // together with it and no tick can come afterwards.
    QTimer timer_;
};

// Holds the step of a removal's or clearing's deletes whose text is STEP
// (database::held_step_hook) until released, or for at most `bound`.
class held_step : public step_hold {
public:
    // The hook is a single static slot, so one holder can be in force at a time. It compares the
    // whole text of the step, and a step with other wording passes without stopping. The text is
    // captured by value because the parameter is gone once the constructor returns.
    held_step(std::string step, std::chrono::seconds bound) : step_hold(bound) {
        database::held_step_hook = [this, step](const std::string& now) {
            if (now == step) hold();
        };
    }
    // The body of a destructor runs before the base is destroyed, so the hook, which calls hold()
    // through this object, is taken away while the object is still whole.
    ~held_step() { database::held_step_hook = nullptr; }
};

// What the open archive holds, by SQL: the rows of its devices' tables.
QString archive_state() {
    // The result is one line such as "device 3|device_conn ...", so two states can be compared as
    // strings and a mismatch shows the table concerned. It holds row counts, not values: it tells
    // whether deleted rows came back, not whether a field was altered.
    QStringList counts;
    for (const char* table : {"device", "device_conn", "channel", "event", "trend_group", "trend", "trend_in_group",
                              "trend_data", "stat_channel", "stat_data"})
        counts << QStringLiteral("%1 %2").arg(QLatin1String(table)).arg(
                      sql_int(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))));
    return counts.join(QLatin1Char('|'));
}

// A view that notes what the window hands it.
class noting_view : public QWidget, public view_editor {
public:
    // The same parent goes to both bases, the widget part for Qt's ownership and the editor part
    // for the window's side of the view.
    explicit noting_view(QWidget* parent) : QWidget(parent), view_editor(parent) {}
    QWidget* widget() override { return this; }
    // The pointer is noted as an address to compare. The unit may be destroyed after this call, so
    // entries in the list must not be dereferenced.
    void remove_unit(const unit* u, bool recursive) override { removed.push_back({u, recursive}); }
    // Entries stay in the order of the calls, which lets a case take the last one as the final
    // word of the window. A null unit with true is what closing the whole archive is expected to
    // leave there.
    std::vector<std::pair<const unit*, bool>> removed;

protected:
    // Drawing is left out because the cases ask the view for its current unit, and that is kept by
    // the base class.
    void show_unit(const unit*) override {}
};

}  // namespace

// Qt Test calls init and cleanup around each data row, not just once per function, and takes the
// rows for a slot from the slot of the same name with "_data". The open database is global, while
// the windows are locals of the cases: a window is destroyed first and cleanup closes the database
// after it.
class commands_test : public QObject {
    Q_OBJECT
private slots:
    // The plant archive built once, and a fresh copy of it for every case.
    void initTestCase() { build_plant(built); }
    // A fresh copy per row keeps deletions in one row from reaching the next. Other files that
    // cases put in the folder do stay there, which is why those cases remove their own file before
    // they make it again.
    void init() {
        copy_archive(built / "plant.tdb", folder / "plant.tdb");
        archive = QString::fromStdString((folder / "plant.tdb").string());
    }
    // This runs even when a failed check has left the case early, so the next init does not copy
    // over a file that the database still holds open.
    void cleanup() { db().close(); }

    void clean_up_data() {
        // A path gives row numbers from the root of the tree. Under device {0}, {0, 0} is its
        // trends and {0, 1} its statistics; {0, 0, 0} is the group with trends 1 and 2, and {0, 0,
        // 1} is trend 3, which stands outside the group.
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<buttons>("answers");
        QTest::addColumn<QString>("first_question");
        QTest::addColumn<qint64>("events_left");
        // The flags are indexed by the trend's number in the archive, from 0, so {true, true,
        // false} means that trends 1 and 2 are emptied and trend 3 is kept.
        QTest::addColumn<QList<bool>>("trends_cleared");
        QTest::addColumn<QList<bool>>("stats_cleared");
        QTest::addColumn<int>("questions");
        // The expected compaction follows the kind of data: it is true in the rows where at least
        // one trend is emptied, and false for events, for statistics and wherever nothing was
        // deleted.
        QTest::addColumn<bool>("vacuum");
        const auto Y = QMessageBox::Yes, N = QMessageBox::No, A = QMessageBox::YesToAll, C = QMessageBox::Cancel;
        const QList<bool> none{false, false, false}, no_stats{false, false};
        const QString events = QStringLiteral("Очистить данные архива событий выбранного устройства?");
        const QString trends = QStringLiteral("Очистить данные всех трендов выбранного устройства?");
        // The number here is the one in the caption, one more than the number in the table:
        // trend(3) asks about the row with num 2.
        const auto trend = [](int n) { return QStringLiteral("Очистить данные тренда 'Тренд %1' выбранного устройства?").arg(n); };
        const QString stats = QStringLiteral("Очистить все данные хозучетной статистики выбранного устройства?");
        const QString channel2 =
            QStringLiteral("Очистить данные хозучетной статистики 'Канал давления 2' выбранного устройства?");

        QTest::newRow("events, Yes") << QList<int>{0} << buttons{Y} << events << qint64{0} << none << no_stats << 1 << false;
        QTest::newRow("events, No") << QList<int>{0} << buttons{N} << events << qint64{3} << none << no_stats << 1 << false;
        QTest::newRow("all trends, Yes") << QList<int>{0, 0} << buttons{Y} << trends << qint64{3}
                                         << QList<bool>{true, true, true} << no_stats << 1 << true;
        QTest::newRow("all trends, No") << QList<int>{0, 0} << buttons{N} << trends << qint64{3} << none << no_stats << 1
                                        << false;
        // One "Yes to All" answers for both trends of the group, so a single question is expected.
        // It does not reach beyond the group, and trend 3 keeps its data.
        QTest::newRow("group, Yes to All first") << QList<int>{0, 0, 0} << buttons{A} << trend(1) << qint64{3}
                                                 << QList<bool>{true, true, false} << no_stats << 1 << true;
        QTest::newRow("group, Cancel first") << QList<int>{0, 0, 0} << buttons{C} << trend(1) << qint64{3} << none
                                             << no_stats << 1 << false;
        // "No" skips one trend and the questions go on: trend 1 is kept, the second question is
        // about trend 2, and that one is emptied.
        QTest::newRow("group, No then Yes") << QList<int>{0, 0, 0} << buttons{N, Y} << trend(1) << qint64{3}
                                            << QList<bool>{false, true, false} << no_stats << 2 << true;
        // "Cancel" ends the questions but does not take back what was agreed to before it. Trend 1
        // is emptied, trend 2 is kept, and the compaction still runs for the one that went.
        QTest::newRow("group, Yes then Cancel") << QList<int>{0, 0, 0} << buttons{Y, C} << trend(1) << qint64{3}
                                                << QList<bool>{true, false, false} << no_stats << 2 << true;
        QTest::newRow("group, No to every") << QList<int>{0, 0, 0} << buttons{N, N} << trend(1) << qint64{3} << none
                                            << no_stats << 2 << false;
        QTest::newRow("one trend, Yes") << QList<int>{0, 0, 1} << buttons{Y} << trend(3) << qint64{3}
                                        << QList<bool>{false, false, true} << no_stats << 1 << true;
        // The path goes one level deeper, to the second member of the group. Choosing a trend
        // there must empty that trend alone and not its neighbour.
        QTest::newRow("trend in a group, Yes") << QList<int>{0, 0, 0, 1} << buttons{Y} << trend(2) << qint64{3}
                                               << QList<bool>{false, true, false} << no_stats << 1 << true;
        QTest::newRow("one trend, No") << QList<int>{0, 0, 1} << buttons{N} << trend(3) << qint64{3} << none
                                       << no_stats << 1 << false;
        QTest::newRow("statistics, Yes") << QList<int>{0, 1} << buttons{Y} << stats << qint64{3} << none
                                         << QList<bool>{true, true} << 1 << false;
        QTest::newRow("statistics, No") << QList<int>{0, 1} << buttons{N} << stats << qint64{3} << none << no_stats
                                        << 1 << false;
        QTest::newRow("one channel, Yes") << QList<int>{0, 1, 1} << buttons{Y} << channel2 << qint64{3} << none
                                          << QList<bool>{false, true} << 1 << false;
    }
    void clean_up() {
        QFETCH(QList<int>, path);
        QFETCH(buttons, answers);
        QFETCH(QString, first_question);
        QFETCH(qint64, events_left);
        QFETCH(QList<bool>, trends_cleared);
        QFETCH(QList<bool>, stats_cleared);
        QFETCH(int, questions);
        QFETCH(bool, vacuum);
        main_window w({QStringLiteral("tamri_qt"), archive});
        fill_archive();
        scripted_prompt prompt;
        for (int a : answers) prompt.answers.push_back(QMessageBox::StandardButton(a));
        // The counter is made after the archive has been opened and filled, so statements of the
        // preparation are not counted. Declared after the window, it is also destroyed before it.
        vacuum_counter vacuums;
        // The command works on the current node of the tree, so the node must be chosen before the
        // action is triggered.
        w.project_tree()->setCurrentIndex(at(w, path));
        w.action(mw::clean_data_action)->trigger();

        // The size is checked first because a failed QCOMPARE leaves the function. The front()
        // calls below are then reached with a log that has at least one entry, as every row
        // expects one or two questions.
        QCOMPARE(int(prompt.log.size()), questions);
        QCOMPARE(prompt.log.front().kind, scripted_prompt::asked::question);
        QCOMPARE(prompt.log.front().title, QStringLiteral("Подтверждение очистки данных"));
        QCOMPARE(prompt.log.front().text, first_question);
        QCOMPARE(event_row_count(1), events_left);
        // The comparison works both ways: an emptied trend must have no rows, and a kept one must
        // have some. It therefore depends on the filling having given data to all three trends of
        // the device.
        for (int n = 0; n < 3; ++n) QCOMPARE(trend_rows(1, n) == 0, trends_cleared[n]);
        for (int n = 0; n < 2; ++n) QCOMPARE(stat_rows(1, n) == 0, stats_cleared[n]);
        QCOMPARE(vacuums.count, vacuum ? 1 : 0);
        // Other devices keep everything.
        QCOMPARE(event_row_count(2), qint64{3});
        // The neighbours are checked on different devices: the second for trends, the third for
        // statistics. The third has no trends that could show a loss.
        QVERIFY(trend_rows(2, 0) > 0);
        QVERIFY(stat_rows(3, 0) > 0);
        QVERIFY(db().is_open());
        QCOMPARE(w.project_tree()->currentIndex(), at(w, path));
        // A wait cursor left behind would stay over the whole application after the command, so
        // its absence is checked apart from the data. The same goes for a progress box left as a
        // child of the window.
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!w.findChild<QProgressDialog*>());
    }

    void a_channel_without_its_configuration_channel_is_named_by_number() {
        {
            // The first window is here to open the archive, as the SQL runs on the open
            // connection. Its device objects were loaded with the channels, so the archive is
            // closed and opened again to have them loaded without.
            main_window w({QStringLiteral("tamri_qt"), archive});
            sql_run(QStringLiteral("DELETE FROM channel WHERE device_id = 3"));
        }
        db().close();
        main_window w({QStringLiteral("tamri_qt"), archive});
        fill_archive();
        scripted_prompt prompt;
        prompt.answers = {QMessageBox::Yes};
        // This is the third device, its statistics, and the first channel under them. With the
        // configuration row gone, the question falls back to the number of the channel counted
        // from one: row 0 gives "Канал 1".
        w.project_tree()->setCurrentIndex(at(w, {2, 1, 0}));
        w.on_clean_data();
        QCOMPARE(prompt.log.at(0).text, QStringLiteral("Очистить данные хозучетной статистики 'Канал 1' выбранного устройства?"));
        QCOMPARE(stat_rows(3, 0), qint64{0});
    }

    void a_failing_clean_up_shows_the_error() {
        main_window w({QStringLiteral("tamri_qt"), archive});
        fill_archive();
        // A temporary trigger belongs to the connection, so the archive file is not changed and
        // the trigger vanishes on closing. It fires once per row about to be deleted, which means
        // that the events must be filled in beforehand for it to have any effect.
        sql_run(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE DELETE ON main.event "
                               "BEGIN SELECT RAISE(ABORT, 'удаление запрещено'); END"));
        scripted_prompt prompt;
        prompt.answers = {QMessageBox::Yes};
        w.project_tree()->setCurrentIndex(at(w, {0}));
        w.on_clean_data();
        const auto shown = prompt.messages();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].title, QStringLiteral("Ошибка"));
        QVERIFY(shown[0].text.contains(QStringLiteral("удаление запрещено")));
        // RAISE(ABORT) undoes what the statement had done so far, so all three events must still
        // be there. The text given to it must also reach the user inside the error message.
        QCOMPARE(event_row_count(1), qint64{3});
        QVERIFY(!QApplication::overrideCursor());
    }

    // The change is stored whatever the compaction after it does: a reader
    // the connection keeps open (a view's) makes it fail, and the window
    // warns that the file was not compacted, saying why.
    void a_compaction_that_fails_is_a_warning_data() {
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<buttons>("answers");
        // This chooses between two commands that both end with a compaction. The expected flags
        // for the removed device are all true, because a trend of a device that is gone has no
        // rows either.
        QTest::addColumn<bool>("removal");
        QTest::addColumn<QList<bool>>("trends_cleared");
        const auto Y = QMessageBox::Yes, A = QMessageBox::YesToAll;
        QTest::newRow("all trends") << QList<int>{0, 0} << buttons{Y} << false << QList<bool>{true, true, true};
        QTest::newRow("trend group") << QList<int>{0, 0, 0} << buttons{A} << false << QList<bool>{true, true, false};
        QTest::newRow("one trend") << QList<int>{0, 0, 1} << buttons{Y} << false << QList<bool>{false, false, true};
        QTest::newRow("device removal") << QList<int>{0} << buttons{Y} << true << QList<bool>{true, true, true};
    }
    void a_compaction_that_fails_is_a_warning() {
        QFETCH(QList<int>, path);
        QFETCH(buttons, answers);
        QFETCH(bool, removal);
        QFETCH(QList<bool>, trends_cleared);
        main_window w({QStringLiteral("tamri_qt"), archive});
        fill_archive();
        scripted_prompt prompt;
        for (int a : answers) prompt.answers.push_back(QMessageBox::StandardButton(a));
        // Stepped once and not finished, the statement stays active on the connection, and SQLite
        // refuses VACUUM while any statement is active. Ordinary deletes on the same connection
        // still work, which separates the failure of the compaction from the change before it.
        sqlite3_stmt* reader = nullptr;
        QCOMPARE(sqlite3_prepare_v2(handle(), "SELECT name FROM meta", -1, &reader, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(reader), SQLITE_ROW);
        w.project_tree()->setCurrentIndex(at(w, path));
        w.action(removal ? mw::remove_device_action : mw::clean_data_action)->trigger();
        // The reader is let go once the command has ended. Kept longer, it would stand in the way
        // of closing the archive in cleanup.
        sqlite3_finalize(reader);

        const auto shown = prompt.messages();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].icon, QMessageBox::Warning);
        QCOMPARE(shown[0].title, QStringLiteral("Предупреждение"));
        // The part after the colon is SQLite's own message, so it stays in English inside the
        // Russian text.
        QCOMPARE(shown[0].text, QStringLiteral("Изменения сохранены, но файл БД %1 не сжат: cannot VACUUM - SQL "
                                               "statements in progress")
                                    .arg(archive));
        for (int n = 0; n < 3; ++n) QCOMPARE(trend_rows(1, n) == 0, trends_cleared[n]);
        QCOMPARE(trend_rows(2, 0) > 0, true);
        const int devices = removal ? 2 : 3;
        // The table, the list in memory and the tree must agree on the number of devices. The
        // failed compaction may not keep the window from taking over a removal that is already
        // stored.
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM device")), qint64{devices});
        QCOMPARE(int(db().devices().size()), devices);
        QCOMPARE(w.model()->rowCount(), devices);
        QCOMPARE(sql_text(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!w.findChild<QProgressDialog*>());
    }

    // A removal's or clearing's step held on its thread: the window goes on
    // (its loop turns, counted while the step is held), the box busy with
    // the step's text, a stop offered before the commit alone, and a close
    // of the window asked for meanwhile is refused while the box stands.
    // A stop rolls the deletes back, the data as it was, and is told as a
    // stop; a step let go ends with the data deleted.
    void the_window_goes_on_through_the_deletes_data() {
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<bool>("removal");
        QTest::addColumn<QString>("step");
        // The two flags go together: a press is tried just in rows where the step can be stopped.
        // One row, "removal, deletes, let go", has a step that could be stopped and is not, to
        // show that holding it does no harm by itself.
        QTest::addColumn<bool>("stoppable");
        QTest::addColumn<bool>("press");
        QTest::addColumn<QString>("deleted");  // counts what the command deletes: 0 once done
        // These texts serve twice: the hook waits for the step with exactly this text, and the
        // progress box must show the same text as its stage.
        const QString deletes = QStringLiteral("Удаление данных устройства"), events = QStringLiteral("Удаление событий"),
                      stats = QStringLiteral("Удаление данных статистики"),
                      commit = QStringLiteral("Запись изменений в файл БД"),
                      compaction = QStringLiteral("Освобождение места на диске");
        const QString device = QStringLiteral("SELECT count(*) FROM device WHERE id = 1"),
                      device_events = QStringLiteral("SELECT count(*) FROM event WHERE device_id = 1"),
                      device_stats = QStringLiteral("SELECT count(*) FROM stat_data WHERE stat_channel_id IN "
                                                    "(SELECT id FROM stat_channel WHERE device_id = 1)"),
                      channel_stats = QStringLiteral("SELECT count(*) FROM stat_data WHERE stat_channel_id IN "
                                                     "(SELECT id FROM stat_channel WHERE device_id = 1 AND "
                                                     "channel_num = 1)"),
                      device_trends = QStringLiteral("SELECT count(*) FROM trend_data WHERE trend_id IN "
                                                     "(SELECT id FROM trend WHERE device_id = 1)");
        QTest::newRow("removal, deletes, stopped") << QList<int>{0} << true << deletes << true << true << device;
        QTest::newRow("removal, deletes, let go") << QList<int>{0} << true << deletes << true << false << device;
        QTest::newRow("removal, commit") << QList<int>{0} << true << commit << false << false << device;
        QTest::newRow("removal, compaction") << QList<int>{0} << true << compaction << false << false << device;
        QTest::newRow("events, deletes, stopped") << QList<int>{0} << false << events << true << true << device_events;
        QTest::newRow("events, commit") << QList<int>{0} << false << commit << false << false << device_events;
        QTest::newRow("statistics, deletes, stopped")
            << QList<int>{0, 1} << false << stats << true << true << device_stats;
        QTest::newRow("statistics, commit") << QList<int>{0, 1} << false << commit << false << false << device_stats;
        QTest::newRow("one channel, deletes, stopped")
            << QList<int>{0, 1, 1} << false << stats << true << true << channel_stats;
        QTest::newRow("all trends, compaction")
            << QList<int>{0, 0} << false << compaction << false << false << device_trends;
    }
    void the_window_goes_on_through_the_deletes() {
        QFETCH(QList<int>, path);
        QFETCH(bool, removal);
        QFETCH(QString, step);
        QFETCH(bool, stoppable);
        QFETCH(bool, press);
        QFETCH(QString, deleted);
        constexpr int wanted_turns = 20;
        main_window w({QStringLiteral("tamri_qt"), archive});
        w.show();
        // The close request below goes through the native window, which exists and can answer once
        // the window has really been shown.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        fill_archive();
        // The state is taken after the filling and before the command, as it is the measure for a
        // full rollback.
        const QString before = archive_state();
        // Without this check a final count of zero would prove nothing, because the data might
        // have been missing from the start.
        QVERIFY(sql_int(deleted) > 0);
        scripted_prompt prompt;
        prompt.answers = {QMessageBox::Yes};
        // Twenty seconds is the limit in case the loop below does not get to release the step. The
        // case then goes on and fails on its count of turns instead of hanging.
        held_step hold(step.toStdString(), std::chrono::seconds(20));
        int turns = 0;
        bool open_after_close = false;
        box_seen box;
        // The field starts with the opposite of what is expected. If no progress box is found, it
        // keeps this value and the comparison after the command fails, so a missing box cannot
        // pass as a correct one.
        box.stop_offered = !stoppable;
        QTimer look;
        look.setInterval(0);
        // The timer ticks on the window's thread and gets its turn just when the event loop runs
        // there. Ticks outside the held step are dropped, so the count shows that the loop was
        // alive during the step itself and not before or after it.
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!hold.inside()) return;
            // The look at the box and the attempt to close belong to the first tick inside the
            // step, while it is certainly still held. Later ticks do nothing but count until the
            // wanted number is reached.
            if (++turns == 1) {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* p = qobject_cast<progress_dlg*>(top); p && p->isVisible()) box = box_seen::of(*p);
                // As the window's close button asks: through the window system.
                w.windowHandle()->close();
                // The answer is kept at once, since what matters is whether the window was still
                // there right after the request, in the middle of the step.
                open_after_close = w.isVisible();
            }
            if (turns < wanted_turns) return;
            // The press comes before the release. The stop is then already asked for when the
            // deletes go on, and the outcome does not hang on which thread is quicker.
            if (press)
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* p = qobject_cast<progress_dlg*>(top); p && p->isVisible())
                        p->findChild<QPushButton*>(QStringLiteral("interrupt"))->click();
            hold.release();
        });
        look.start();
        w.project_tree()->setCurrentIndex(at(w, path));
        // The command does not return before the whole operation has ended, so the ticks happen
        // inside this call. That is why the timer and the holder are set up earlier.
        w.action(removal ? mw::remove_device_action : mw::clean_data_action)->trigger();
        look.stop();
        QVERIFY2(turns >= wanted_turns,
                 qPrintable(QStringLiteral("the window's loop turned %1 times inside the step").arg(turns)));
        QVERIFY(box.busy);
        QCOMPARE(box.stage, step);
        QCOMPARE(box.stop_offered, stoppable);
        QCOMPARE(box.title, removal ? QStringLiteral("Удаление устройства") : QStringLiteral("Очистка данных"));
        QVERIFY(open_after_close);
        QVERIFY(w.isVisible());
        QVERIFY(db().is_open());
        const auto shown = prompt.messages();
        // A device disappears in one case alone: a removal that was not stopped leaves 2 of the 3.
        // A stopped removal and any clearing leave 3.
        const int devices = removal && !press ? 2 : 3;
        QCOMPARE(int(db().devices().size()), devices);
        QCOMPARE(w.model()->rowCount(), devices);
        if (press) {
            QVERIFY2(shown.size() == 1, qPrintable(prompt.asked_lines()));
            QCOMPARE(shown[0].icon, QMessageBox::Information);
            QCOMPARE(shown[0].title, box.title);
            QCOMPARE(shown[0].text, removal ? QStringLiteral("Удаление устройства 'Котёл' прервано пользователем: "
                                                             "данные не изменены")
                                            : QStringLiteral("Очистка данных прервана пользователем: данные не "
                                                             "изменены"));
            // Equal row counts in all the listed tables show that the stop undid the whole
            // operation, including deletes made before it was noticed.
            QCOMPARE(archive_state(), before);
        } else {
            QVERIFY2(shown.empty(), qPrintable(prompt.asked_lines()));
            // The query that gave a positive count before the command must now give zero. The
            // checks on the second and third device guard against a delete that takes in too much.
            QCOMPARE(sql_int(deleted), qint64{0});
            // Others' data stays.
            QCOMPARE(event_row_count(2), qint64{3});
            QVERIFY(trend_rows(2, 0) > 0);
            QVERIFY(stat_rows(3, 0) > 0);
        }
        QCOMPARE(sql_text(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!w.findChild<progress_dlg*>());
    }

    void new_device_data() {
        // A null text and an empty one mean different things here: QString() leaves the proposed
        // name in the field, while QStringLiteral("") clears it. So the first row stores
        // "Контроллер 4" and the third an empty name.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("stored");
        QTest::newRow("the proposed name") << QString() << true << QStringLiteral("Контроллер 4");
        QTest::newRow("a Cyrillic name") << QStringLiteral("Котёл №2 «резерв»") << true << QStringLiteral("Котёл №2 «резерв»");
        QTest::newRow("an empty name") << QStringLiteral("") << true << QStringLiteral("");
        QTest::newRow("cancelled") << QStringLiteral("Лишний") << false << QString();
    }
    void new_device() {
        QFETCH(QString, typed);
        QFETCH(bool, accept);
        QFETCH(QString, stored);
        main_window w({QStringLiteral("tamri_qt"), archive});
        scripted_prompt prompt;
        QStringList shown;
        // The answer is queued before the command because the dialog opens and ends inside the
        // trigger call. The script also copies the texts it found in the fields into the list, for
        // the check of what the dialog proposed.
        prompt.dialogs.push_back(answer(typed, accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel, &shown));
        w.action(mw::new_device_action)->trigger();
        QCOMPARE(prompt.log.at(0).title, QStringLiteral("Параметры устройства"));
        // With three devices in the archive the proposed name carries the number 4, and the type
        // of the new device reads as unknown. The list is filled before a cancel too, so this
        // holds for every row.
        QCOMPARE(shown, (QStringList{QStringLiteral("Контроллер 4"), QStringLiteral("Неизвестный")}));
        const int count = accept ? 4 : 3;
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM device")), qint64{count});
        QCOMPARE(int(db().devices().size()), count);
        QCOMPARE(w.model()->rowCount(), count);
        if (!accept) {
            // After a cancel the tree stays on the first device, where opening the archive had put
            // it.
            QCOMPARE(w.project_tree()->currentIndex(), at(w, {0}));
            return;
        }
        // The new row is the one with the highest id, so this finds it without relying on its
        // name, which may be empty. In the tree it stands last, at row 3, and becomes the current
        // node.
        QCOMPARE(sql_text(QStringLiteral("SELECT name FROM device ORDER BY id DESC LIMIT 1")), stored);
        QCOMPARE(w.project_tree()->currentIndex(), at(w, {3}));
        QCOMPARE(w.model()->data(at(w, {3})).toString(), stored);
        QVERIFY(prompt.messages().empty());
    }

    void no_new_device_without_an_archive() {
        main_window w({QStringLiteral("tamri_qt")});
        scripted_prompt prompt;
        // The slot is called directly because the action is disabled while nothing is open, and
        // triggering a disabled action does nothing. The slot itself must also decline, without
        // opening a dialog.
        w.on_new_device();
        QVERIFY(prompt.log.empty());
    }

    void remove_device_data() {
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        // Compaction is tied to trends here as well: the third device has none, so its removal is
        // expected to finish without one.
        QTest::addColumn<bool>("vacuum");
        QTest::newRow("with trends") << QList<int>{0} << int(QMessageBox::Yes) << QStringLiteral("Котёл") << true << true;
        QTest::newRow("without trends") << QList<int>{2} << int(QMessageBox::Yes) << QStringLiteral("Щит") << true << false;
        // The current node is a node below the second device's trends. The command has to climb
        // from it to the device that owns it, and the question must name that device.
        QTest::newRow("from one of its trends") << QList<int>{1, 0, 0} << int(QMessageBox::Yes) << QStringLiteral("Насос")
                                                << true << true;
        QTest::newRow("answered No") << QList<int>{0} << int(QMessageBox::No) << QStringLiteral("Котёл") << false << false;
    }
    void remove_device() {
        QFETCH(QList<int>, path);
        QFETCH(int, answer);
        QFETCH(QString, name);
        QFETCH(bool, removed);
        QFETCH(bool, vacuum);
        main_window w({QStringLiteral("tamri_qt"), archive});
        fill_archive();
        scripted_prompt prompt;
        prompt.answers = {QMessageBox::StandardButton(answer)};
        vacuum_counter vacuums;
        w.project_tree()->setCurrentIndex(at(w, path));
        w.action(mw::remove_device_action)->trigger();
        QCOMPARE(prompt.log.at(0).title, QStringLiteral("Подтверждение удаления устройства"));
        QCOMPARE(prompt.log.at(0).text,
                 QStringLiteral("Вы уверены, что хотите удалить устройство '%1' из базы данных?").arg(name));
        const int count = removed ? 2 : 3;
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM device")), qint64{count});
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM device WHERE name = '%1'").arg(name)), qint64{removed ? 0 : 1});
        QCOMPARE(int(db().devices().size()), count);
        QCOMPARE(w.model()->rowCount(), count);
        QCOMPARE(vacuums.count, vacuum ? 1 : 0);
        // After a removal no remaining row may bear the old name. After a refusal the name is
        // compared with a null string, which Qt treats as equal to an empty one, so the loop then
        // checks that every row still has a name.
        for (int row = 0; row < count; ++row)
            QVERIFY(w.model()->data(at(w, {row})).toString() != (removed ? name : QString()));
        QVERIFY(!QApplication::overrideCursor());
    }

    void a_failed_add_or_remove_leaves_the_tree_equal_to_the_list_data() {
        QTest::addColumn<bool>("add");
        QTest::newRow("add") << true;
        QTest::newRow("remove") << false;
    }
    void a_failed_add_or_remove_leaves_the_tree_equal_to_the_list() {
        QFETCH(bool, add);
        main_window w({QStringLiteral("tamri_qt"), archive});
        // The trigger refuses at the database, after the user has already agreed. That is the
        // point where a list or tree changed too early would differ from the file. Being
        // temporary, it leaves the file itself as it was.
        sql_run(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE %1 ON main.device "
                               "BEGIN SELECT RAISE(ABORT, 'диск только для чтения'); END")
                    .arg(add ? QStringLiteral("INSERT") : QStringLiteral("DELETE")));
        scripted_prompt prompt;
        // Both kinds of answer are queued, and the command under test takes the one it needs:
        // adding opens a dialog, removing asks a question.
        prompt.dialogs.push_back(answer(QString(), QDialogButtonBox::Ok));
        prompt.answers = {QMessageBox::Yes};
        w.project_tree()->setCurrentIndex(at(w, {1}));
        if (add)
            w.on_new_device();
        else
            w.on_remove_device();
        const auto shown = prompt.messages();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].title, QStringLiteral("Ошибка"));
        QVERIFY(shown[0].text.contains(QStringLiteral("диск только для чтения")));
        QCOMPARE(w.statusBar()->currentMessage(), QString());
        QCOMPARE(int(db().devices().size()), 3);
        QCOMPARE(w.model()->rowCount(), 3);
        // Equal counts would not show a wrong order or a stale row, so each row's text is compared
        // with the device at the same place in the list.
        for (int row = 0; row < 3; ++row)
            QCOMPARE(w.model()->data(at(w, {row})).toString(),
                     QString::fromStdWString(db().devices()[std::size_t(row)].name()));
        // The tree is usable: it paints and its nodes can be chosen.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.project_tree()->expandAll();
        w.project_tree()->setCurrentIndex(at(w, {0, 0, 0}));
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::overrideCursor());
    }

    void device_properties_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("how");  // 0 OK, 1 Cancel, 2 Escape
        QTest::addColumn<QString>("stored");
        // This tells whether the command may touch the archive at all. Accepting the dialog with
        // the name unchanged must write nothing, while a change in the case of one letter is a
        // real change and must be stored.
        QTest::addColumn<bool>("written");
        QTest::newRow("unchanged") << QString() << 0 << QStringLiteral("Насос") << false;
        QTest::newRow("case of one letter") << QStringLiteral("насос") << 0 << QStringLiteral("насос") << true;
        QTest::newRow("renamed") << QStringLiteral("Насос подпитки") << 0 << QStringLiteral("Насос подпитки") << true;
        QTest::newRow("emptied") << QStringLiteral("") << 0 << QStringLiteral("") << true;
        QTest::newRow("edited, then Cancel") << QStringLiteral("Другое") << 1 << QStringLiteral("Насос") << false;
        QTest::newRow("edited, then Escape") << QStringLiteral("Другое") << 2 << QStringLiteral("Насос") << false;
    }
    void device_properties() {
        QFETCH(QString, typed);
        QFETCH(int, how);
        QFETCH(QString, stored);
        QFETCH(bool, written);
        main_window w({QStringLiteral("tamri_qt"), archive});
        scripted_prompt prompt;
        QStringList shown;
        if (how == 2) {
            // Escape has no button to press, so this row brings its own script. The line edit does
            // not use the key, it passes up to the dialog, and QDialog rejects itself. The
            // returned result is then the same as for a cancel.
            prompt.dialogs.push_back([&](QDialog& d) {
                d.show();
                QLineEdit* name = d.findChildren<QLineEdit*>()[0];
                name->setText(typed);
                QTest::keyClick(name, Qt::Key_Escape);
                return d.result();
            });
        } else {
            prompt.dialogs.push_back(answer(typed, how ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok, &shown));
        }
        w.project_tree()->setCurrentIndex(at(w, {1}));
        // SQLite counts the rows inserted, updated and deleted since the connection was opened.
        // The difference reveals a write even when it stores the value that was there before,
        // which reading the name would not show.
        const int changes = sqlite3_total_changes(handle());
        w.action(mw::properties_action)->trigger();
        // The Escape script does not fill the list, so there is nothing to look at for that row.
        if (how != 2) QCOMPARE(shown.at(0), QStringLiteral("Насос"));
        QCOMPARE(sql_text(QStringLiteral("SELECT name FROM device WHERE id = 2")), stored);
        QCOMPARE(sqlite3_total_changes(handle()) != changes, written);
        // One rename has to arrive in four places: the table, the device in memory, the tree and
        // the label above the editor. A missed notification would leave one of them with the old
        // name.
        QCOMPARE(QString::fromStdWString(db().devices()[1].name()), stored);
        QCOMPARE(w.model()->data(at(w, {1})).toString(), stored);
        QCOMPARE(w.device_name_label()->text(), stored);
    }

    void trend_and_group_properties_data() {
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<QStringList>("typed");  // one dialog per text; a null text accepts unchanged
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("written");
        // Number 2 is the third trend, the node {0, 0, 1}, since trends 0 and 1 stand inside the
        // group.
        const QString trend = QStringLiteral("trend WHERE device_id = 1 AND num = 2");
        const QString group = QStringLiteral("trend_group WHERE device_id = 1 AND num = 0");
        // The archive stores a trend's or group's caption: its description, else its name.
        QTest::newRow("trend unchanged shows its name") << QList<int>{0, 0, 1} << QStringList{QString()} << trend
                                                        << QStringLiteral("Тренд 3") << false;
        QTest::newRow("trend described") << QList<int>{0, 0, 1} << QStringList{QStringLiteral("Температура воды")}
                                         << trend << QStringLiteral("Температура воды") << true;
        // Two dialogs run in a row: the first gives a description and the second clears it. The
        // caption then returns to the trend's name, so the stored text ends where it began
        // although the archive was written to.
        QTest::newRow("trend description cleared")
            << QList<int>{0, 0, 1} << QStringList{QStringLiteral("Температура"), QStringLiteral("")} << trend
            << QStringLiteral("Тренд 3") << true;
        QTest::newRow("group described") << QList<int>{0, 0, 0} << QStringList{QStringLiteral("Котловой контур")}
                                         << group << QStringLiteral("Котловой контур") << true;
        QTest::newRow("group unchanged") << QList<int>{0, 0, 0} << QStringList{QString()} << group
                                         << QStringLiteral("Группа 1") << false;
    }
    void trend_and_group_properties() {
        QFETCH(QList<int>, path);
        QFETCH(QStringList, typed);
        QFETCH(QString, table);
        QFETCH(QString, stored);
        QFETCH(bool, written);
        main_window w({QStringLiteral("tamri_qt"), archive});
        scripted_prompt prompt;
        w.project_tree()->setCurrentIndex(at(w, path));
        // The counter is read once before all the dialogs, so the check afterwards covers every
        // write of the series together.
        const int changes = sqlite3_total_changes(handle());
        for (const QString& t : typed) {
            prompt.dialogs.push_back(answer(t, QDialogButtonBox::Ok));
            w.on_properties();
        }
        QCOMPARE(sql_text(QStringLiteral("SELECT coalesce(descr, '') FROM ") + table), stored);
        QCOMPARE(sqlite3_total_changes(handle()) != changes, written);
        QCOMPARE(w.model()->data(at(w, path)).toString(), stored);
        QVERIFY(prompt.messages().empty());
    }

    void create_database() {
        main_window w({QStringLiteral("tamri_qt"), archive});
        scripted_prompt prompt;
        // Cancelled: nothing changes.
        w.on_new_database();
        QCOMPARE(prompt.log.at(0).kind, scripted_prompt::asked::save_file);
        QCOMPARE(prompt.log.at(0).title, QStringLiteral("Выберите имя файла"));
        QCOMPARE(prompt.log.at(0).text, QStringLiteral("Файл архива (*.tdb)"));
        QCOMPARE(w.windowTitle(), archive + title_suffix);
        QCOMPARE(w.model()->rowCount(), 3);

        // The Cyrillic name also takes a path outside ASCII through the dialog, the database and
        // the title.
        const QString fresh = folder.path() + QStringLiteral("/новый.tdb");
        prompt.files.push_back(fresh);
        w.on_new_database();
        QCOMPARE(open_file(), fresh);
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM device")), qint64{0});
        QCOMPARE(w.model()->rowCount(), 0);
        QCOMPARE(w.windowTitle(), fresh + title_suffix);
        QCOMPARE(w.current_path(), fresh);
        // A newly created archive becomes the current one but is not put among the recent files;
        // opening one does that.
        QVERIFY(!w.recent_files().contains(fresh));
        QCOMPARE(w.editor_stack()->currentWidget(), w.empty_view()->widget());
        QVERIFY(w.action(mw::new_device_action)->isEnabled());

        // Replacing the very file that is open.
        prompt.dialogs.push_back(answer(QString(), QDialogButtonBox::Ok));
        // A device is added first so that the replacement has something to lose. The same path is
        // then chosen again, and both the tree and the table must come out empty although that
        // file was the one in use.
        w.on_new_device();
        QCOMPARE(w.model()->rowCount(), 1);
        prompt.files.push_back(fresh);
        w.on_new_database();
        QCOMPARE(w.model()->rowCount(), 0);
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM device")), qint64{0});
        QVERIFY(prompt.messages().empty());
    }

    void a_failed_create_keeps_the_open_archive() {
        main_window w({QStringLiteral("tamri_qt"), archive});
        scripted_prompt prompt;
        // The folder in this path does not exist, so the file cannot be created. The failure must
        // come before the window or the database gives up the archive that is open.
        prompt.files.push_back(folder.path() + QStringLiteral("/нет такой папки/new.tdb"));
        w.on_new_database();
        const auto shown = prompt.messages();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(open_file(), archive);
        QCOMPARE(w.model()->rowCount(), 3);
        QCOMPARE(w.windowTitle(), archive + title_suffix);
    }

    void open_by_dialog() {
        main_window w({QStringLiteral("tamri_qt")});
        scripted_prompt prompt;
        prompt.files.push_back(archive);
        w.action(mw::open_database_action)->trigger();
        QCOMPARE(prompt.log.at(0).kind, scripted_prompt::asked::open_file);
        QCOMPARE(prompt.log.at(0).title, QStringLiteral("Открыть базу данных"));
        QCOMPARE(prompt.log.at(0).text,
                 QStringLiteral("Файл архива (*.tdb);;Файлы конфигурации для FLASH (*.dat)"));
        QVERIFY(db().is_open());
        // Opening chooses the first device by itself, and the label follows the choice.
        QCOMPARE(w.project_tree()->currentIndex(), at(w, {0}));
        QCOMPARE(w.device_name_label()->text(), QStringLiteral("Котёл"));
        QCOMPARE(w.recent_files().front(), archive);
        QCOMPARE(w.windowTitle(), archive + title_suffix);
        QVERIFY(w.action(mw::close_database_action)->isEnabled());
        // Opened again: read anew, still one recent entry.
        prompt.files.push_back(archive);
        w.on_open_database();
        QCOMPARE(w.model()->rowCount(), 3);
        QCOMPARE(w.recent_files().count(archive), 1);
        QCOMPARE(w.project_tree()->currentIndex(), at(w, {0}));
        // A cancelled dialog changes nothing.
        w.on_open_database();
        QCOMPARE(w.model()->rowCount(), 3);
        QVERIFY(prompt.messages().empty());
    }

    void an_empty_archive_shows_the_blank_page() {
        // An empty list gives a valid archive without devices. It opens without an error and is
        // listed as recent, but there is no node to choose, so the blank page must replace the
        // editor of the archive before it.
        build_archive(folder / "empty.tdb", {});
        const QString empty = folder.path() + QStringLiteral("/empty.tdb");
        main_window w({QStringLiteral("tamri_qt"), archive});
        w.open_database_file(empty);
        QCOMPARE(w.model()->rowCount(), 0);
        QCOMPARE(w.editor_stack()->currentWidget(), w.empty_view()->widget());
        QCOMPARE(w.recent_files().front(), empty);
    }

    void bad_files_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // "@archive:N" = the first N bytes of the archive
        QTest::newRow("text") << QStringLiteral("notes.tdb") << QByteArray("not an archive at all\n");
        // An empty array writes a file of zero bytes, whereas "@none" below writes no file at all.
        // The two are separate ways for opening to fail.
        QTest::newRow("empty") << QStringLiteral("zero.tdb") << QByteArray();
        QTest::newRow("data file") << QStringLiteral("EEPR1234.DAT") << QByteArray(4096, '\x5a');
        QTest::newRow("truncated") << QStringLiteral("cut.tdb") << QByteArray("@archive:3000");
        QTest::newRow("missing") << QStringLiteral("missing.tdb") << QByteArray("@none");
        QTest::newRow("newer schema") << QStringLiteral("newer.tdb") << QByteArray("@newer");
    }
    void bad_files() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString bad = folder.path() + QLatin1Char('/') + name;
        // The folder outlives a single row, and QFile::copy does not overwrite, so a leftover file
        // has to go first.
        QFile::remove(bad);
        if (content == "@newer") {
            QVERIFY(QFile::copy(archive, bad));
            sqlite3* h = nullptr;
            sqlite3_open(bad.toUtf8().constData(), &h);
            // The copy is a whole, readable archive and just its version says 9.0, so the refusal
            // must come from the version check and not from damaged content.
            sqlite3_exec(h, "UPDATE meta SET value = '9.0' WHERE name = 'version'", nullptr, nullptr, nullptr);
            sqlite3_close(h);
        } else if (content != "@none") {
            QByteArray bytes = content;
            if (content.startsWith("@archive:")) {
                QFile a(archive);
                QVERIFY(a.open(QIODevice::ReadOnly));
                // The marker "@archive:" is 9 characters long, so mid(9) of "@archive:3000" leaves
                // "3000" and the first 3000 bytes are taken. That keeps the beginning of a real
                // archive and cuts off the rest.
                bytes = a.read(content.mid(9).toInt());
            }
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        QFile before(bad);
        // The bytes are kept to show later that the attempt to open did not write to the file. For
        // the missing file there is nothing to read and this stays empty.
        const QByteArray kept = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
        before.close();

        main_window w({QStringLiteral("tamri_qt"), archive});
        // The second device is chosen on purpose. Opening an archive anew would put the tree back
        // on the first one, so finding {1} afterwards shows that the old archive was not silently
        // read again.
        w.project_tree()->setCurrentIndex(at(w, {1}));
        scripted_prompt prompt;
        prompt.files.push_back(bad);
        w.on_open_database();
        const auto shown = prompt.messages();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].title, QStringLiteral("Ошибка"));
        QVERIFY(!shown[0].text.isEmpty());
        // The archive that was open stays open and shown; the bad file is untouched.
        QCOMPARE(open_file(), archive);
        QCOMPARE(w.model()->rowCount(), 3);
        QCOMPARE(w.project_tree()->currentIndex(), at(w, {1}));
        QCOMPARE(w.windowTitle(), archive + title_suffix);
        QVERIFY(!w.recent_files().contains(bad));
        QCOMPARE(w.recent_files().front(), archive);
        QFile after(bad);
        if (after.open(QIODevice::ReadOnly)) QCOMPARE(after.readAll(), kept);
    }

    void a_device_that_cannot_be_loaded() {
        const QString bad = folder.path() + QStringLiteral("/bad_mod.tdb");
        QFile::remove(bad);
        QVERIFY(QFile::copy(archive, bad));
        {
            sqlite3* h = nullptr;
            sqlite3_open(bad.toUtf8().constData(), &h);
            // Damaging the second device means that the first has already been loaded when the
            // error comes up, so the result is a partly filled list and not an empty one.
            QCOMPARE(sqlite3_exec(h, "UPDATE device SET mod = x'FF00' WHERE id = 2", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(h);
        }
        main_window w({QStringLiteral("tamri_qt"), archive});
        scripted_prompt prompt;
        w.open_database_file(bad);
        QCOMPARE(prompt.messages().size(), std::size_t{1});
        QCOMPARE(prompt.messages()[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(prompt.messages()[0].text, QStringLiteral("Недопустимая модификация контроллера"));
        // The database let go of the archive that was open and holds the new
        // one with the devices loaded before the bad one: the window shows
        // those, never the old archive's tree.
        QVERIFY(db().is_open());
        QCOMPARE(QString::fromStdString(db().file_name().string()), bad);
        // The number is taken from the list and not written out: the rule is that the tree matches
        // whatever was loaded.
        QCOMPARE(w.model()->rowCount(), int(db().devices().size()));
        QVERIFY(w.windowTitle().startsWith(bad));
        QVERIFY(w.action(mw::close_database_action)->isEnabled());
        // Painting and expanding make the tree ask the model for its nodes, which would bring out
        // pointers left over from the archive that was let go.
        w.show();
        w.project_tree()->expandAll();
        QCoreApplication::processEvents();
    }

    void upgrade_data() {
        QTest::addColumn<bool>("interrupt");
        QTest::newRow("completes") << false;
        QTest::newRow("interrupted") << true;
    }
    void upgrade() {
        QFETCH(bool, interrupt);
        // A file of the previous version: no system events table yet.
        const QString old = folder.path() + QStringLiteral("/old.tdb");
        QFile::remove(old);
        QVERIFY(QFile::copy(archive, old));
        {
            sqlite3* h = nullptr;
            sqlite3_open(old.toUtf8().constData(), &h);
            // Both changes are needed: the version starts the upgrade, and the dropped table gives
            // it something to create. The separate connection is closed before the window opens
            // the file.
            QCOMPARE(sqlite3_exec(h, "DROP TABLE system_events; UPDATE meta SET value = '2.4' WHERE name = 'version'",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(h);
        }
        main_window w({QStringLiteral("tamri_qt"), archive});
        scripted_prompt prompt;
        std::unique_ptr<interrupter> press;
        // The presser exists only around the opening, in the row that needs it. It is destroyed
        // right after, so its timer cannot touch anything in the checks.
        if (interrupt) press = std::make_unique<interrupter>();
        w.open_database_file(old);
        press.reset();
        if (interrupt) {
            const auto shown = prompt.messages();
            QCOMPARE(shown.size(), std::size_t{1});
            QCOMPARE(shown[0].text, QStringLiteral("Операция прервана пользователем"));
            QCOMPARE(open_file(), archive);
            QCOMPARE(w.model()->rowCount(), 3);
            // The window's archive is closed before the upgraded file is read through a connection
            // of its own, so the version comes from the file and not from the program's memory. An
            // interrupted upgrade must leave 2.4 there, a completed one 2.5.
            db().close();
            QCOMPARE(file_meta_version(old), QStringLiteral("2.4"));
        } else {
            QVERIFY(prompt.messages().empty());
            QCOMPARE(open_file(), old);
            db().close();
            QCOMPARE(file_meta_version(old), QStringLiteral("2.5"));
        }
    }

    void close_database() {
        // The registration is declared before the window so that it is in place when the window is
        // built, and it is withdrawn after the window is gone. The view made by the factory has
        // the stack as its parent.
        editor_registrar registered({0, {typeid(device), typeid(trend_groups)}, [](QWidget* stack) {
                                         return new noting_view(stack);
                                     }});
        main_window w({QStringLiteral("tamri_qt"), archive});
        auto* view = dynamic_cast<noting_view*>(w.editor_for(typeid(device)));
        QVERIFY(view);
        // The addresses are compared: the view must have been given the very device that the
        // database holds, not a copy.
        QCOMPARE(view->current_unit(), &db().devices()[0]);
        w.action(mw::close_database_action)->trigger();
        QVERIFY(!db().is_open());
        QCOMPARE(view->current_unit(), nullptr);
        QVERIFY(!view->removed.empty());
        // The last call must be for a null unit with true, which stands for everything at once.
        // After it the view may keep no pointer into the closed archive.
        QCOMPARE(view->removed.back(), (std::pair<const unit*, bool>{nullptr, true}));
        QCOMPARE(w.model()->rowCount(), 0);
        QCOMPARE(w.editor_stack()->currentWidget(), w.empty_view()->widget());
        QCOMPARE(w.windowTitle(), QStringLiteral("radoduvaz.tdb") + title_suffix);
        QVERIFY(w.current_path().isEmpty());
        QVERIFY(!w.action(mw::close_database_action)->isEnabled());
        QVERIFY(!w.action(mw::new_device_action)->isEnabled());
        QVERIFY(!w.action(mw::clean_data_action)->isEnabled());
    }

    void remove_device_releases_the_views() {
        editor_registrar registered({0, {typeid(device)}, [](QWidget* stack) { return new noting_view(stack); }});
        main_window w({QStringLiteral("tamri_qt"), archive});
        auto* view = dynamic_cast<noting_view*>(w.editor_for(typeid(device)));
        // The address is taken while the device is still there and afterwards serves as a value to
        // look for in the view's notes. Reading through it after the removal would be wrong, as
        // the device is gone.
        const device* first = &db().devices()[0];
        scripted_prompt prompt;
        prompt.answers = {QMessageBox::Yes};
        w.on_remove_device();
        const std::pair<const unit*, bool> forgotten{first, true};
        QVERIFY(std::find(view->removed.begin(), view->removed.end(), forgotten) != view->removed.end());
        // The view shows the device that became current, never the removed one.
        QCOMPARE(view->current_unit(), w.model()->unit_of(w.project_tree()->currentIndex()));
        QVERIFY(view->current_unit() != nullptr);
    }

    void jumps() {
        main_window w({QStringLiteral("tamri_qt"), archive});
        QTreeView* tree = w.project_tree();
        // Each step pairs a slot with the node where the tree must stand after it. The steps form
        // one walk, so every step begins where the one before ended and their order matters.
        struct step {
            void (main_window::*slot)();
            QList<int> to;
        };
        // The repeated targets are the edges: the next sibling of the last node, the previous
        // sibling of the first, the first child of a trend without children and the parent of a
        // device all leave the current node as it is.
        const std::vector<step> steps{
            {&mw::jump_to_first_child, {0, 0}},    {&mw::jump_to_next_sibling, {0, 1}},
            {&mw::jump_to_next_sibling, {0, 1}},   {&mw::jump_to_prev_sibling, {0, 0}},
            {&mw::jump_to_prev_sibling, {0, 0}},   {&mw::jump_to_first_child, {0, 0, 0}},
            {&mw::jump_to_next_sibling, {0, 0, 1}}, {&mw::jump_to_first_child, {0, 0, 1}},
            {&mw::jump_to_parent, {0, 0}},         {&mw::jump_to_parent, {0}},
            {&mw::jump_to_parent, {0}},
        };
        QCOMPARE(tree->currentIndex(), at(w, {0}));
        for (const step& s : steps) {
            (w.*s.slot)();
            QCOMPARE(tree->currentIndex(), at(w, s.to));
        }
        // Without a selection nothing moves.
        tree->selectionModel()->clearSelection();
        w.jump_to_first_child();
        QCOMPARE(tree->currentIndex(), at(w, {0}));
    }

    void activate_from_another_model() {
        main_window w({QStringLiteral("tamri_qt"), archive});
        // The second model is built over the same devices, so its nodes stand for the same units,
        // but its indexes are not valid in the window's tree. The window has to find its own node
        // through the unit.
        unit_model other(nullptr, &db().devices(), false);
        // Read from the inside out, this is the first device, its second child, the statistics,
        // and the second channel there. That is why {0, 1, 1} is expected in the window's tree.
        const QModelIndex channel = other.index(1, 0, other.index(1, 0, other.index(0, 0)));
        w.on_activate(channel);
        QCOMPARE(w.project_tree()->currentIndex(), at(w, {0, 1, 1}));
        QCOMPARE(w.model()->unit_of(w.project_tree()->currentIndex()), other.unit_of(channel));
    }

    void a_grown_node_is_expanded() {
        main_window w({QStringLiteral("tamri_qt"), archive});
        trend_group& group = db().devices()[0].get_trend_groups()->groups[0];
        QVERIFY(!w.project_tree()->isExpanded(at(w, {0, 0, 0})));
        // The announcement must come before the change and its end after it, as Qt's models
        // require for inserted rows. The group has rows 0 and 1, so the new one is 2 to 2, and the
        // count afterwards is 3.
        w.on_unit_begin_resize(true, group, 2, 2);
        group.add_trend(2);
        w.on_unit_end_resize(true, group);
        QCOMPARE(w.model()->rowCount(at(w, {0, 0, 0})), 3);
        QVERIFY(w.project_tree()->isExpanded(at(w, {0, 0, 0})));
        // Growing expands the node, while a paste into it is expected to fold it again.
        w.on_unit_pasted(group);
        QVERIFY(!w.project_tree()->isExpanded(at(w, {0, 0, 0})));
    }

private:
    // The first folder holds the archive as built and is only copied from, so every copy starts
    // from the same data. The second is where the cases work and leave their files.
    test_folder built, folder;
    QString archive;
};

TAMRI_GUI_TEST("commands_test", commands_test);
#include "commands_test.moc"
