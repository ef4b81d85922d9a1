// The statistics view on a real archive whose statistics the stores wrote:
// the first page and the page left, history through links, date steps and
// calendar paging, unrounded values, the texts kept for export and print,
// and the placeholder in every case that has no page.
#include <QAction>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>

#include <sqlite3.h>

#include <string>

#include "core/configuration.h"
#include "core/device.h"
#include "core/statistics.h"
#include "database/database.h"
#include "database/stat_store.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "gui/views/stat_editor.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"

namespace {

using se = stat_editor;

// Compared with the browser's whole plain text, so the tests break if the view's wording differs
// by a single character.
const QString placeholder_text = QStringLiteral("Выберите канал для просмотра хозучетной статистики");

// The heading's date as the page writes it: "5 марта 2024 г.".
QString day_heading(const QDate& d) {
    // QDate::month() runs from 1 to 12, so March reads genitive[2]. An invalid date has month 0
    // and would index before the array, so pass valid dates only.
    static const char* const genitive[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                           "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
    return QStringLiteral("%1 %2 %3 г.").arg(d.day()).arg(QString::fromUtf8(genitive[d.month() - 1])).arg(d.year());
}

// Devices: 0 "Котёл" with two statistics channels, its calendar at 6 May 2024
// 10:00 with 8-hour shifts, and values of 5 March 2024 (hours), of March's
// days and of March; 1 "Щит" with a channel but no calendar stored.
void build(const std::filesystem::path& file) {
    // Device 1 gets its channel here and nothing more. The "no calendar stored" row of
    // the_placeholder() depends on it staying without a calendar.
    build_archive(file, {{L"Котёл", 0, 0, 2}, {L"Щит", 0, 0, 1}});
    database& db = database::instance();
    db.open(file, nullptr);
    device& boiler = db.devices()[0];
    statistics& stats = *boiler.get_statistics();
    const std::int64_t hour = 3600 * duration::ticks_per_second;
    // Durations are counted in ticks, so an hour is 3600 times the ticks of a second and the shift
    // length is eight of those.
    stats.position = stat_calendar(timestamp(2024, 5, 6, 10, 0), duration(8 * hour), duration(0));
    std::vector<stat_value> values;
    // All the values below belong to the first channel. The second channel of the device has none,
    // and tests use it as a channel nobody has looked at yet.
    const std::int64_t id = stats[0].id;
    // Hour h holds h + 1, so the hours of 5 March run from 1 to 24 and no two are alike.
    for (int h = 0; h < 24; ++h)
        values.push_back({id, timestamp(2024, 3, 5, h), statistics::hour, float(h + 1), 0, 0, 1});
    // Day d holds 10 * d, so 31 March holds 310, the number first_today_then_the_page_left() looks
    // for on the month page. 7 March gets 70 here and 12345678 right after, under the same
    // channel, time and kind; the rounding test expects the later one on the page.
    for (int d = 1; d <= 31; ++d) values.push_back({id, timestamp(2024, 3, d), statistics::day, float(10 * d), 0, 0, 1});
    // A value only an exponent can show.
    values.push_back({id, timestamp(2024, 3, 7), statistics::day, 12345678.0f, 0, 0, 1});
    values.push_back({id, timestamp(2024, 3, 1), statistics::month, 1234.5f, 1, 2000, 1});
    db.write_statistics(stats, values);
    // Closed so that init() opens the archive afresh and the tests work on what was stored, not on
    // the objects filled in here.
    db.close();
}

// The text as a reader sees it, with markup and character references resolved. The view's
// html_text() and xml_text() are separate texts and are checked on their own.
QString page_text(const stat_editor& view) { return view.browser()->toPlainText(); }

// Points into the device list of the archive now open, so fetch it again after a close or a new
// open. The view's memory_of() is asked by this same pointer.
const stat_channel* channel(std::size_t device, std::size_t index) {
    return &(*database::instance().devices()[device].get_statistics())[index];
}

}  // namespace

// Qt Test runs init() before and cleanup() after each test function, and for a function with a
// _data() partner around each of its rows. The archive is a process-wide singleton, so the tests
// share it one after the other.
class stat_editor_test : public QObject {
    Q_OBJECT
private slots:
    // The archive is built again for each row, so a test may delete values or drop a table without
    // the next one seeing it.
    void init() {
        build(folder / "stat.tdb");
        database::instance().open(folder / "stat.tdb", nullptr);
    }
    void cleanup() { database::instance().close(); }

    void two_views_in_the_main_window() {
        // The window opens the archive itself from its arguments, so the one init() opened is
        // closed first.
        database::instance().close();
        main_window w({QStringLiteral("tamri_qt"), QString::fromStdString((folder / "stat.tdb").string())});
        // The same editor class serves two node types, and the window must hold a separate object
        // for each; otherwise a click on the statistics node would replace the channel's page.
        auto* channels = dynamic_cast<stat_editor*>(w.editor_for(typeid(stat_channel)));
        auto* all = dynamic_cast<stat_editor*>(w.editor_for(typeid(statistics)));
        QVERIFY(channels && all && channels != all);
        // The statistics node is the second child of the first device, and its first child is
        // channel 0.
        const QModelIndex stats_node = w.model()->index(1, 0, w.model()->index(0, 0));
        w.project_tree()->setCurrentIndex(w.model()->index(0, 0, stats_node));
        QCOMPARE(w.editor_stack()->currentWidget(), channels->widget());
        QVERIFY(page_text(*channels).startsWith(QStringLiteral("Хозучет (средний): ")));
        w.project_tree()->setCurrentIndex(stats_node);
        QCOMPARE(w.editor_stack()->currentWidget(), all->widget());
        // The statistics node stands for all the channels and is not one itself, so its view has
        // no page to lay out.
        QCOMPARE(page_text(*all), placeholder_text);
    }

    void first_today_then_the_page_left() {
        stat_editor view(nullptr);
        // A channel the view has no memory of starts at today's date and the day period.
        view.set_unit(channel(0, 0));
        const QDate today = QDate::currentDate();
        QCOMPARE(view.date_edit()->date(), today);
        QVERIFY(view.action(se::day)->isChecked());
        // The stored values are all of March 2024. A day without values still gets its heading and
        // total line; the placeholder is kept for cases where no page can be laid out.
        QVERIFY(page_text(view).contains(QStringLiteral(" за ") + day_heading(today)));
        QVERIFY(page_text(view).contains(QStringLiteral("Итого за сутки:")));
        QCOMPARE(view.date_edit()->displayFormat(), QStringLiteral("dd MMMM yyyy"));

        // The month page keeps the full date and only its display drops the day. That is why 5
        // March, not 1 March, is expected when the channel is chosen again below.
        view.date_edit()->setDate(QDate(2024, 3, 5));
        view.action(se::month)->trigger();
        QVERIFY(page_text(view).contains(QStringLiteral(" за март 2024 г.")));
        QCOMPARE(view.date_edit()->displayFormat(), QStringLiteral("MMMM yyyy"));

        // Date and period are remembered per channel, so the second channel starts at today
        // although the first was left on a month page.
        view.set_unit(channel(0, 1));
        QCOMPARE(view.date_edit()->date(), today);
        QVERIFY(view.action(se::day)->isChecked());

        view.set_unit(channel(0, 0));
        QVERIFY(view.action(se::month)->isChecked());
        QCOMPARE(view.date_edit()->date(), QDate(2024, 3, 5));
        QVERIFY(page_text(view).contains(QStringLiteral(" за март 2024 г.")));
        QVERIFY(page_text(view).contains(QStringLiteral("Итого за месяц:")));
        // The stored values are on the page.
        QVERIFY(page_text(view).contains(QStringLiteral("310")));
    }

    void history_through_links() {
        stat_editor view(nullptr);
        view.set_unit(channel(0, 0));
        view.date_edit()->setDate(QDate(2024, 3, 5));
        view.action(se::month)->trigger();
        // Setting the date and switching the period replace the current page without recording the
        // old one. Only followed links add to the history.
        QVERIFY(!view.action(se::backward)->isEnabled());

        // A link is the prefix, a date as dd.MM.yyyy, a question mark and a period keyword.
        // Following it puts the month page on the back list and makes the day page current.
        view.link_clicked(QUrl(se::link_prefix + QStringLiteral("05.03.2024?day")));
        QVERIFY(view.action(se::day)->isChecked());
        QVERIFY(page_text(view).contains(day_heading(QDate(2024, 3, 5))));
        QVERIFY(view.action(se::backward)->isEnabled());
        QVERIFY(!view.action(se::forward)->isEnabled());

        // Going back moves the current page to the forward list: back is now empty and ahead holds
        // the day page of 5 March.
        view.action(se::backward)->trigger();
        QVERIFY(view.action(se::month)->isChecked());
        QVERIFY(page_text(view).contains(QStringLiteral(" за март 2024 г.")));
        QVERIFY(!view.action(se::backward)->isEnabled());
        QVERIFY(view.action(se::forward)->isEnabled());

        view.action(se::forward)->trigger();
        QVERIFY(view.action(se::day)->isChecked());
        QVERIFY(page_text(view).contains(day_heading(QDate(2024, 3, 5))));

        // Back again, then another link: the old forward entry stays.
        view.action(se::backward)->trigger();
        // The month page goes on the back list and 7 March becomes current, while ahead still
        // holds 5 March. A web browser would have dropped that entry here.
        view.link_clicked(QUrl(se::link_prefix + QStringLiteral("07.03.2024?day")));
        QVERIFY(page_text(view).contains(day_heading(QDate(2024, 3, 7))));
        QVERIFY(view.action(se::forward)->isEnabled());
        // The pointer is read again after the next step forward, so the view must keep a channel's
        // memory at the same address while its pages change.
        const auto* m = view.memory_of(channel(0, 0));
        QVERIFY(m);
        QCOMPARE(m->ahead.size(), std::size_t{1});
        // The first member is the period as a number: 2 is the day, 3 the month and 6 the year.
        QCOMPARE(m->ahead.back(), (se::page{2, QDate(2024, 3, 5)}));
        view.action(se::forward)->trigger();
        QVERIFY(page_text(view).contains(day_heading(QDate(2024, 3, 5))));
        // The back list now holds the month page and the day page of 7 March, in that order, as
        // the step forward recorded the page it left.
        QCOMPARE(m->back.size(), std::size_t{2});

        // The day's total leads to its month, the month's to its year.
        view.link_clicked(QUrl(se::link_prefix + QStringLiteral("05.03.2024?month")));
        QVERIFY(view.action(se::month)->isChecked());
        view.link_clicked(QUrl(se::link_prefix + QStringLiteral("01.03.2024?year")));
        QVERIFY(view.action(se::year)->isChecked());
        QVERIFY(page_text(view).contains(QStringLiteral(" за 2024 г.")));
    }

    void odd_links_change_nothing_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("box");
        // The rows without a box are links not taken for a page at all: no question mark, a
        // keyword that is not a period, or nothing after the prefix. The rows with one have a
        // valid keyword, so the date is converted, and its failure is reported.
        QTest::newRow("no question mark") << se::link_prefix + QStringLiteral("05.03.2024") << false;
        QTest::newRow("another keyword") << se::link_prefix + QStringLiteral("05.03.2024?week") << false;
        QTest::newRow("empty") << se::link_prefix << false;
        QTest::newRow("blank page") << QStringLiteral("about:blank") << false;
        QTest::newRow("malformed date") << se::link_prefix + QStringLiteral("32.13.2024?day") << true;
        QTest::newRow("no date") << se::link_prefix + QStringLiteral("?month") << true;
    }
    void odd_links_change_nothing() {
        QFETCH(QString, link);
        QFETCH(bool, box);
        scripted_prompt answers;
        stat_editor view(nullptr);
        view.set_unit(channel(0, 0));
        view.date_edit()->setDate(QDate(2024, 3, 5));
        view.action(se::month)->trigger();
        // The whole text is kept, so even a page rendered again with a small difference would be
        // noticed.
        const std::string html = view.html_text();
        view.link_clicked(QUrl(link));
        QCOMPARE(view.html_text(), html);
        QCOMPARE(view.period(), 3);
        QCOMPARE(view.date_edit()->date(), QDate(2024, 3, 5));
        // A link that leads nowhere must not enter the history, or the back action would return to
        // the page already shown.
        QVERIFY(view.memory_of(channel(0, 0))->back.empty());
        QCOMPARE(answers.messages().size(), std::size_t(box ? 1 : 0));
        if (box) QVERIFY(answers.messages()[0].text.contains(QStringLiteral("bad lexical cast")));
    }

    void date_steps_by_period_data() {
        QTest::addColumn<int>("period");
        QTest::addColumn<bool>("back");
        QTest::addColumn<QDate>("expected");
        // All rows start from 1 March 2024, so a day back crosses into a leap February and gives
        // the 29th, while a month or a year moves just that part of the date.
        QTest::newRow("day back") << 2 << true << QDate(2024, 2, 29);
        QTest::newRow("month forward") << 3 << false << QDate(2024, 4, 1);
        QTest::newRow("year back") << 6 << true << QDate(2023, 3, 1);
        QTest::newRow("year forward") << 6 << false << QDate(2025, 3, 1);
    }
    void date_steps_by_period() {
        QFETCH(int, period);
        QFETCH(bool, back);
        QFETCH(QDate, expected);
        stat_editor view(nullptr);
        view.set_unit(channel(0, 0));
        view.date_edit()->setDate(QDate(2024, 3, 1));
        view.action(period == 2 ? se::day : period == 3 ? se::month : se::year)->trigger();
        view.action(back ? se::previous_date : se::next_date)->trigger();
        QCOMPARE(view.date_edit()->date(), expected);
        // A step changes the remembered page as well as the date field, so choosing the channel
        // again later returns to the stepped date.
        QCOMPARE(view.memory_of(channel(0, 0))->current, (se::page{period, expected}));
        if (period == 6)
            QVERIFY(page_text(view).contains(QStringLiteral(" за %1 г.").arg(expected.year())));
    }

    void calendar_paging_data() {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<QDate>("expected");
        // The day of the month is kept where the new month has it and otherwise cut to that
        // month's last day: 31 January becomes 29 February in 2024 and 28 February in 2023, while
        // 31 December stays the 31st in January.
        QTest::newRow("31 January to a leap February") << QDate(2024, 1, 31) << 2024 << 2 << QDate(2024, 2, 29);
        QTest::newRow("31 January to a common February") << QDate(2023, 1, 31) << 2023 << 2 << QDate(2023, 2, 28);
        QTest::newRow("31 December to next January") << QDate(2023, 12, 31) << 2024 << 1 << QDate(2024, 1, 31);
        QTest::newRow("29 February to a year back") << QDate(2024, 2, 29) << 2023 << 2 << QDate(2023, 2, 28);
        QTest::newRow("the same month") << QDate(2024, 3, 15) << 2024 << 3 << QDate(2024, 3, 15);
    }
    void calendar_paging() {
        QFETCH(QDate, from);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(QDate, expected);
        stat_editor view(nullptr);
        view.set_unit(channel(0, 0));
        view.date_edit()->setDate(from);
        // Qt turns the calendar's page without selecting a date, so moving the date is the view's
        // own work. calendarWidget() is null unless the date field has its calendar popup on, so
        // the view has to keep that on.
        view.date_edit()->calendarWidget()->setCurrentPage(year, month);
        QCOMPARE(view.date_edit()->date(), expected);
        QCOMPARE(view.memory_of(channel(0, 0))->current.date, expected);
        QVERIFY(page_text(view).contains(day_heading(expected)));
    }

    void dont_round_renders_the_same_page_unrounded() {
        stat_editor view(nullptr);
        view.set_unit(channel(0, 0));
        view.date_edit()->setDate(QDate(2024, 3, 7));
        view.action(se::month)->trigger();
        const QString rounded = page_text(view);
        // 12345678 is 1.2345678 times ten to the seventh. The rounded page shows the power but too
        // few digits for "1.234", so that string tells the two renderings apart.
        QVERIFY(rounded.contains(QStringLiteral("*10⁷")));
        QVERIFY(!rounded.contains(QStringLiteral("1.234")));
        view.action(se::dont_round)->trigger();
        const QString unrounded = page_text(view);
        QVERIFY(unrounded.contains(QStringLiteral("1.234")));
        QVERIFY(unrounded.contains(QStringLiteral(" за март 2024 г.")));
        QCOMPARE(view.period(), 3);
        QVERIFY(QString::fromStdString(view.xml_text()).contains(QStringLiteral("1.234")));
        // The action is a toggle, and the second trigger must give back the very same text, which
        // shows that rounding affects the rendering and not the values.
        view.action(se::dont_round)->trigger();
        QCOMPARE(page_text(view), rounded);
    }

    // The page kept for export is one state of the archive: a second
    // connection deleting every third value as the page's first value is
    // read changes nothing of it; the page read afterwards has the change.
    void the_page_is_one_state_of_the_archive() {
        // A page refused is said in a box: answered, so that the row fails
        // with its message instead of waiting for a person.
        scripted_prompt answers;
        stat_editor view(nullptr);
        view.set_unit(channel(0, 0));
        view.date_edit()->setDate(QDate(2024, 3, 7));
        view.action(se::month)->trigger();
        view.action(se::dont_round)->trigger();
        // Each toggle reads the page again. These two keep the unrounded and the rounded text of
        // the untouched archive and leave the view rounded, so the toggle under the trace is
        // compared with the first text and the one after it with the second.
        const std::string unrounded_before = view.xml_text();
        view.action(se::dont_round)->trigger();
        const std::string before = view.xml_text();

        // The file member is the path going in and the error text coming out: a failed deletion
        // overwrites it, so the comparison after the reading fails and shows SQLite's message.
        struct second_connection {
            std::string file;
            bool changed = false;
        } second{(folder / "stat.tdb").string()};
        // SQLite calls this as a statement starts to run, before its first row. The deletion thus
        // lands between the page's earlier reads and its values, and the page can stay whole only
        // if one read transaction already covers both. The lambda captures nothing, since SQLite
        // takes a plain function pointer; its state comes through the context.
        const auto change = [](unsigned, void* context, void* statement, void*) -> int {
            auto* c = static_cast<second_connection*>(context);
            const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
            if (c->changed || !text || std::string(text).rfind("SELECT val, min, max, rel FROM stat_data", 0) != 0)
                return 0;
            // Set before the deletion, so that later value statements of the same page do not
            // delete again.
            c->changed = true;
            sqlite3* s = nullptr;
            // A commit beside an open reader succeeds in SQLite's write-ahead log mode; with a
            // rollback journal it would meet the reader's lock. The error text is copied before
            // the close, because it belongs to the connection.
            if (sqlite3_open(c->file.c_str(), &s) != SQLITE_OK ||
                sqlite3_exec(s, "DELETE FROM stat_data WHERE rowid % 3 = 0", nullptr, nullptr, nullptr) != SQLITE_OK)
                c->file = sqlite3_errmsg(s);
            sqlite3_close(s);
            return 0;
        };
        sqlite3* connection = database::instance().session().handle();
        // Neither connection has a lock of the other's to wait for: one met
        // fails at once, and the row with it.
        sqlite3_busy_timeout(connection, 0);
        sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, change, &second);
        view.action(se::dont_round)->trigger();
        // The connection holds a bare pointer to a local variable, so the trace is taken off
        // before anything else is read and well before the function returns.
        sqlite3_trace_v2(connection, 0, nullptr, nullptr);
        // Guards the test itself: if the view's query no longer began with the text looked for
        // above, nothing would be deleted and the comparisons below would prove nothing.
        QVERIFY(second.changed);
        QCOMPARE(second.file, (folder / "stat.tdb").string());
        QVERIFY2(answers.messages().empty(), qPrintable(answers.asked_lines()));
        QCOMPARE(view.xml_text(), unrounded_before);
        view.action(se::dont_round)->trigger();
        QVERIFY2(answers.messages().empty(), qPrintable(answers.asked_lines()));
        QVERIFY(!view.xml_text().empty());
        QVERIFY(view.xml_text() != before);
    }

    // The channels and the calendar a page is laid out by are those of the
    // state its values are read from: after another program changed them
    // since the open, the page is refused as a change of the file, not laid
    // out by the lists of the open with the values of now.
    void a_page_of_lists_changed_since_the_open_is_refused_data() {
        QTest::addColumn<QString>("change");
        // SQLite switches foreign key enforcement per connection, so the other program's
        // connection has to turn it on for itself.
        QTest::newRow("the channel removed") << QStringLiteral(
            "PRAGMA foreign_keys = ON; DELETE FROM stat_channel WHERE id = (SELECT MIN(id) FROM stat_channel)");
        QTest::newRow("the calendar moved") << QStringLiteral("UPDATE device SET hoz_time = hoz_time + 86400000");
        QTest::newRow("the channel renamed") << QStringLiteral("UPDATE channel SET descr = descr || ' 2'");
    }
    void a_page_of_lists_changed_since_the_open_is_refused() {
        QFETCH(QString, change);
        scripted_prompt answers;
        // The order matters: init() has already read the lists, the other connection then changes
        // the file, and only after that is a channel chosen, so the first page meets lists older
        // than the file.
        stat_editor view(nullptr);
        sqlite3* other_program = nullptr;
        QCOMPARE(sqlite3_open((folder / "stat.tdb").c_str(), &other_program), SQLITE_OK);
        const int changed = sqlite3_exec(other_program, change.toUtf8().constData(), nullptr, nullptr, nullptr);
        // Closed before the result is checked, since a failing QCOMPARE returns at once and would
        // leave the connection open on the archive.
        sqlite3_close(other_program);
        QCOMPARE(changed, SQLITE_OK);
        view.set_unit(channel(0, 0));
        view.date_edit()->setDate(QDate(2024, 3, 5));
        // Nothing of the page is shown or kept; the archive counts as changed
        // since its open, which the window opens anew, without a box.
        QVERIFY2(answers.messages().empty(), qPrintable(answers.asked_lines()));
        QCOMPARE(page_text(view), placeholder_text);
        QVERIFY(view.xml_text().empty());
        QVERIFY(view.html_text().empty());
        QVERIFY(database::instance().changed_since_open());
        const QString reason = QStringLiteral("Файл БД %1 изменён другой программой во время чтения")
                                   .arg(QString::fromStdString((folder / "stat.tdb").string()));
        // No box was shown, so the reason is taken from the exception that require_unchanged()
        // throws; its text is UTF-8 and has to name the file.
        try {
            database::instance().require_unchanged();
            QFAIL("the archive holds as opened");
        } catch (const database::file_changed& e) {
            QCOMPARE(QString::fromUtf8(e.what()), reason);
        }
    }

    void the_browser_gets_prefixed_links_the_texts_do_not() {
        stat_editor view(nullptr);
        view.set_unit(channel(0, 0));
        view.date_edit()->setDate(QDate(2024, 3, 5));
        view.action(se::month)->trigger();
        // The kept text has the links bare, as date and keyword, while the browser's copy carries
        // the prefix that link_clicked() expects. Both are checked, because mixing them up would
        // break either the export or the navigation.
        const QString html = QString::fromStdString(view.html_text());
        QVERIFY(html.startsWith(QStringLiteral("<html")));
        QVERIFY(html.contains(QStringLiteral("href=\"05.03.2024?day\"")));
        QVERIFY(html.contains(QStringLiteral("href=\"01.03.2024?year\"")));
        QVERIFY(!html.contains(QStringLiteral("localhost")));
        // The Cyrillic of the formatted dump comes as character references.
        QVERIFY(html.contains(QStringLiteral("&#x")));
        const QString shown = view.browser()->toHtml();
        QVERIFY(shown.contains(se::link_prefix + QStringLiteral("05.03.2024?day")));
        QVERIFY(!shown.contains(QStringLiteral("href=\"05.03.2024?day\"")));
        // The character references of the kept text must reach the reader as Cyrillic letters.
        QVERIFY(page_text(view).contains(QStringLiteral("Декада 1")));
        const QString xml = QString::fromStdString(view.xml_text());
        QVERIFY(xml.startsWith(QStringLiteral("<?xml")));
        QVERIFY(xml.contains(QStringLiteral("<stat_month")));
    }

    void the_placeholder_data() {
        QTest::addColumn<QString>("cause");
        QTest::newRow("a node that is no channel") << QStringLiteral("device");
        QTest::newRow("a device without statistics") << QStringLiteral("no parts");
        QTest::newRow("no calendar stored") << QStringLiteral("no calendar");
        QTest::newRow("another period") << QStringLiteral("period 5");
    }
    void the_placeholder() {
        QFETCH(QString, cause);
        scripted_prompt answers;
        stat_editor view(nullptr);
        view.set_unit(channel(0, 0));
        // Both texts are filled first, so finding them empty later proves they were cleared and
        // not merely never written.
        QVERIFY(!view.html_text().empty());
        QVERIFY(!view.xml_text().empty());

        device bare(99);
        // A channel whose parent is a device that never had statistics made for it, so following
        // the parent leads to no channel list and no calendar.
        stat_channel orphan(nullptr, 5, stat_type_average, 0);
        orphan.parent = &bare;
        if (cause == QLatin1String("device")) {
            view.set_unit(&database::instance().devices()[0]);
        } else if (cause == QLatin1String("no parts")) {
            view.set_unit(&orphan);
        } else if (cause == QLatin1String("no calendar")) {
            view.set_unit(channel(1, 0));
        } else {
            // None of the period actions gives 5, so it is set directly and the page asked for by
            // hand.
            view.set_period(5);
            view.show_page();
        }
        QCOMPARE(page_text(view), placeholder_text);
        QVERIFY(view.html_text().empty());
        QVERIFY(view.xml_text().empty());
        // Holds even where a real channel was chosen: without a page the view counts as having no
        // channel, so nothing acts on one.
        QCOMPARE(view.current_channel(), nullptr);
        for (se::action_id a : {se::backward, se::forward, se::day, se::month, se::year, se::previous_date, se::next_date})
            QVERIFY(!view.action(a)->isEnabled());
        QVERIFY(!view.date_edit()->isEnabled());
        // Having no page is an ordinary state and not a failure, so it is shown in the view alone.
        QVERIFY(answers.messages().empty());
        // Still usable: a channel shows its page again.
        view.set_unit(channel(0, 0));
        // In the "another period" row this is the same channel as before, so a page here also
        // shows that the unusable period was not kept.
        QVERIFY(!view.html_text().empty());
    }

    // A page the archive refuses: the channel and its date controls stay,
    // the view says which page was not read and why, one box per action,
    // and nothing of the page shown before is left to export or print.
    void a_refused_page_keeps_the_channel() {
        scripted_prompt answers;
        stat_editor view(nullptr);
        view.set_unit(channel(0, 0));
        view.date_edit()->setDate(QDate(2024, 3, 5));
        QVERIFY(!view.html_text().empty());
        // Dropped through the archive's own connection, so the next reading fails with SQLite's
        // "no such table" and is not taken for a change by another program.
        database::instance().session() << "DROP TABLE stat_data";
        // The first step moves the date from 5 to 6 March and fails; the second switches to the
        // month, keeps 6 March and fails again. Hence one box after the first, two after the
        // second, and the same date both times.
        for (se::action_id step : {se::next_date, se::month}) {
            view.action(step)->trigger();
            QCOMPARE(answers.messages().size(), std::size_t(step == se::next_date ? 1 : 2));
            const auto box = answers.messages().back();
            QCOMPARE(box.title, QStringLiteral("Ошибка"));
            QCOMPARE(box.icon, QMessageBox::Critical);
            QCOMPARE(box.text, QStringLiteral("Не удалось прочитать хозучет устройства «Котёл» из файла БД %1: no "
                                              "such table: stat_data")
                                   .arg(QString::fromStdString((folder / "stat.tdb").string())));
            // The box names the device and the file, while the page names the date as the date
            // field shows it, in the format of the chosen period. Only the reason from SQLite is
            // common to both.
            QCOMPARE(view.failure(), box.text);
            QCOMPARE(page_text(view), QStringLiteral("Страница хозучета за %1 не прочитана: no such table: stat_data")
                                          .arg(view.date_edit()->text()));
            QVERIFY(view.html_text().empty());
            QVERIFY(view.xml_text().empty());
            QCOMPARE(view.current_channel(), channel(0, 0));
            QCOMPARE(view.date_edit()->date(), QDate(2024, 3, 6));
            QVERIFY(view.date_edit()->isEnabled());
            // The controls must stay usable, so that the user can go to another page after a
            // refusal. Backward and forward are left out, since no link was followed and there is
            // no history.
            for (se::action_id a : {se::day, se::month, se::year, se::previous_date, se::next_date})
                QVERIFY(view.action(a)->isEnabled());
        }
        QCOMPARE(view.period(), 3);
    }

    void forgotten_channels_start_anew() {
        stat_editor view(nullptr);
        view.set_unit(channel(0, 0));
        view.date_edit()->setDate(QDate(2024, 3, 5));
        view.set_unit(channel(1, 0));
        QVERIFY(view.memory_of(channel(0, 0)));
        // Removing a device forgets the channels under it and leaves those of the other devices
        // alone.
        view.remove_unit(&database::instance().devices()[1], true);
        QCOMPARE(view.current_channel(), nullptr);
        QVERIFY(view.html_text().empty());
        QVERIFY(view.memory_of(channel(0, 0)));
        QVERIFY(!view.memory_of(channel(1, 0)));
        // A null unit stands for everything, so the memory of the remaining channel goes too and
        // it starts again at today.
        view.remove_unit(nullptr, true);
        QVERIFY(!view.memory_of(channel(0, 0)));
        view.set_unit(channel(0, 0));
        QCOMPARE(view.date_edit()->date(), QDate::currentDate());

        // Opening an archive in the window forgets the channels of the one before.
        database::instance().close();
        const QString file = QString::fromStdString((folder / "stat.tdb").string());
        main_window w({QStringLiteral("tamri_qt"), file});
        auto* in_window = dynamic_cast<stat_editor*>(w.editor_for(typeid(stat_channel)));
        in_window->set_unit(channel(0, 0));
        QVERIFY(in_window->memory_of(channel(0, 0)));
        // Taken before the archive is opened again and used afterwards only as a key to look up.
        // It must not be dereferenced then, as it belongs to the lists of the earlier open.
        const stat_channel* old = channel(0, 0);
        w.open_database_file(file);
        QVERIFY(!in_window->memory_of(old));
    }

    void a_month_page_on_screen() {
        stat_editor view(nullptr);
        view.resize(900, 700);
        view.set_unit(channel(0, 0));
        view.date_edit()->setDate(QDate(2024, 3, 5));
        view.action(se::month)->trigger();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage shot = view.grab().toImage();
        // With the variable set to a folder, the picture is saved there for a person to look at;
        // the checks below run either way.
        if (qEnvironmentVariableIsSet("TAMRI_GRAB_DIR"))
            shot.save(qEnvironmentVariable("TAMRI_GRAB_DIR") + QStringLiteral("/stat_month.png"));
        // The day cells (#F4EEDE) stand in bands one under the other, and the
        // decade cells (#F0F0F0) beside them at the right.
        const QRgb day_cell = QColor(QStringLiteral("#F4EEDE")).rgb(), decade_cell = QColor(QStringLiteral("#F0F0F0")).rgb();
        // The viewport's rectangle is relative to the browser and the picture covers the whole
        // view, so the browser's own offset is added to get coordinates within the picture.
        const QRect page = view.browser()->viewport()->geometry().translated(view.browser()->mapTo(&view, QPoint()));
        // The starting values make missing colours fail: without day or decade cells the edges
        // stay at the far right and at -1, and the last check cannot hold.
        int bands = 0, day_left = page.right(), decade_left = -1;
        bool in_band = false;
        for (int y = page.top(); y < page.bottom(); ++y) {
            int days = 0;
            for (int x = page.left(); x < page.right(); ++x) {
                // The alpha byte is forced to opaque, as in the colours from QColor::rgb(), so
                // that only red, green and blue decide the comparison.
                const QRgb p = shot.pixel(x, y) | 0xFF000000;
                if (p == day_cell) {
                    ++days;
                    day_left = std::min(day_left, x);
                } else if (p == decade_cell) {
                    decade_left = std::max(decade_left, x);
                }
            }
            // A line counts as part of a band when day cells cover more than a quarter of the
            // page: at a width of 880 that takes at least 221 pixels. Stray pixels of the same
            // colour do not make a band.
            const bool row = days > page.width() / 4;
            // Counted only where a band begins, so its height does not matter, and a line with too
            // little of the colour has to come between two bands.
            if (row && !in_band) ++bands;
            in_band = row;
        }
        QVERIFY2(bands >= 3, qPrintable(QStringLiteral("%1 bands of day cells").arg(bands)));
        // Despite its name, decade_left holds the rightmost decade pixel, while day_left holds the
        // leftmost day pixel.
        QVERIFY(decade_left > day_left);
    }

private:
    // One folder serves the whole run, and the tests address the archive in it by the fixed name
    // stat.tdb.
    test_folder folder;
};

TAMRI_GUI_TEST("stat_editor_test", stat_editor_test);
#include "stat_editor_test.moc"
