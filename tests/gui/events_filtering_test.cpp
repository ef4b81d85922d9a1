// The text filters of the event log view over a real archive as a large
// table takes them: on a thread of its own after a pause in typing (the
// tests make every table large and start the filter at once, or hold it at
// a point by its hook, never by waiting for a time), or at once. The rows
// shown, their order and the rows Print and Export take are those of a plain
// QSortFilterProxyModel filtering the same rows by the same expression,
// sorted by the column with ties by the number; the window goes on while a
// filter runs; a new text, another device, the view hidden or gone stop it.
#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "core/device.h"
#include "database/database.h"
#include "gui/events_filtering.h"
#include "gui/events_model.h"
#include "gui/views/event_log_editor.h"
#include "harness/archive.h"
#include "harness/events.h"
#include "harness/gui_test.h"
#include "harness/held_read.h"
#include "support/program_archive.h"

namespace {

// "Котёл" (orvan18) with 60 events, "Щит" (orvan27_3, tenths of seconds)
// with 40 system events, "Насос" with 3 events. Texts in both cases and
// scripts, times spread over four days with some equal days, times of day
// and texts, so that every column has ties.
void build_filtered_log(const std::filesystem::path& file) {
    build_archive(file, {{L"Котёл", 1}, {L"Насос"}});
    db().open(file, nullptr);
    device* panel = db().add_device(L"Щит");
    panel->set_mod({'Q', 0, 1, 'A', 0, 0, 0}, true);
    db().write_device(*panel);
    const wchar_t* texts[] = {L"Пуск насоса", L"ОСТАНОВ НАСОСА", L"Авария датчика P1", L"Сброс", L"пуск котла",
                              L"Сбой питания 220 В", L"Pump start"};
    std::vector<stored_event> events;
    for (int i = 0; i < 60; ++i)
        events.push_back({timestamp(2024, 3, 1 + i % 4, 8 + i % 3, (i * 7) % 60, i % 5), texts[(i * 5) % 7],
                          static_cast<std::uint8_t>(i % 13)});
    store_events(db().devices()[0], events, false);
    store_events(db().devices()[1], {{timestamp(2024, 3, 2, 9, 0, 0), L"Пуск", 7},
                                     {timestamp(2024, 3, 2, 9, 5, 0), L"Стоп", 0},
                                     {timestamp(2024, 3, 2, 9, 6, 0), L"Насос 2", 0}},
                 false);
    events.clear();
    for (int i = 0; i < 40; ++i)
        events.push_back({timestamp(2024, 3, 3, 9 + i % 2, i % 3, i % 4, 100 * (i % 10)), texts[(i * 3) % 7],
                          static_cast<std::uint8_t>(i % 4)});
    store_events(*panel, events, true);
    db().close();
}

// The numbers of the rows a plain proxy keeps of the events (display values
// as the table shows them, every column, case aside), sorted by the column
// with ties by the number, both in the direction; `codes` as the code filter.
QList<int> expected_numbers(const event_list& events, const QString& text, int column, Qt::SortOrder order,
                            const QByteArray& codes = {}) {
    QStandardItemModel source(static_cast<int>(events.size()), 4);
    int row = 0;
    for (const event_record& e : events) {
        const timestamp::date d = e.time.to_date();
        const timestamp::time t = e.time.to_time();
        QString time = QTime(t.hour, t.minute, t.second).toString(QStringLiteral("hh:mm:ss"));
        if (events.subsecond) time += QLatin1Char('.') + QString::number(e.time.to_fraction().millisecond / 100);
        source.setData(source.index(row, 0), e.id);
        source.setData(source.index(row, 1), QDate(d.year, d.month, d.day));
        source.setData(source.index(row, 2), time);
        source.setData(source.index(row, 3), QString::fromStdWString(e.text));
        source.setData(source.index(row, 0), static_cast<int>(e.category), Qt::UserRole);
        ++row;
    }
    QSortFilterProxyModel plain;
    plain.setSourceModel(&source);
    plain.setFilterKeyColumn(-1);
    plain.setFilterRegExp(QRegExp(text, Qt::CaseInsensitive, QRegExp::RegExp));
    struct kept {
        int number;
        QVariant key;
    };
    std::vector<kept> rows;
    for (int r = 0; r < plain.rowCount(); ++r) {
        const QModelIndex s = plain.mapToSource(plain.index(r, 0));
        if (!codes.isEmpty() && !codes.contains(static_cast<char>(source.data(s, Qt::UserRole).toInt()))) continue;
        rows.push_back({source.data(s).toInt(), source.data(source.index(s.row(), column))});
    }
    const auto less = [column](const kept& a, const kept& b) {
        if (column == 1 && a.key.toDate() != b.key.toDate()) return a.key.toDate() < b.key.toDate();
        if ((column == 2 || column == 3) && a.key.toString() != b.key.toString()) return a.key.toString() < b.key.toString();
        return a.number < b.number;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const kept& a, const kept& b) {
        return order == Qt::AscendingOrder ? less(a, b) : less(b, a);
    });
    QList<int> numbers;
    for (const kept& k : rows) numbers << k.number;
    return numbers;
}

QList<int> numbers_of(const printed_events& printed) {
    QList<int> n;
    for (const std::int32_t i : printed.order) n << printed.rows->number(static_cast<std::size_t>(i));
    return n;
}

QList<int> numbers_of(const event_list& list) {
    QList<int> n;
    for (const event_record& e : list) n << e.id;
    return n;
}

// Lets the window run until the view's filters have applied.
bool wait_for_filters(event_log_editor& view) {
    return QTest::qWaitFor([&view] { return !view.filtering(); }, 60000);
}

}  // namespace

class events_filtering_test : public QObject {
    Q_OBJECT
private slots:
    // Nothing here writes to the archive: one serves every case.
    void initTestCase() { build_filtered_log(folder / "events.tdb"); }
    void init() {
        db().open(folder / "events.tdb", nullptr);
        events_ = db().read_events(db().devices()[0], false);
        system_events_ = db().read_events(db().devices()[2], true);
    }
    void cleanup() {
        db().close();
        // The filter fields' clear buttons fade by animations without a parent.
        QTest::qWait(50);
    }

    void rows_and_order_are_a_plain_filters_data() {
        QTest::addColumn<bool>("system");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        const QString texts[] = {QString(),
                                 QStringLiteral("насос"),
                                 QStringLiteral("НаСоС"),
                                 QStringLiteral("^1"),
                                 QStringLiteral("2024-03-0[24]"),
                                 QStringLiteral("09:0"),
                                 QStringLiteral("p\\d"),
                                 QStringLiteral("пуск|сброс"),
                                 QStringLiteral("а$"),
                                 QStringLiteral(".5"),
                                 QStringLiteral("(насос"),
                                 QStringLiteral("x*")};
        // Every column both ways for the events; the system events' table,
        // the same code, by two of them.
        int k = 0;
        for (const bool system : {false, true})
            for (const QString& text : texts)
                for (int column = 0; column < 4; ++column)
                    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder})
                        if (!system || k++ % 4 == 0)
                            QTest::addRow("%s '%s' column %d %s", system ? "system" : "events", qPrintable(text),
                                          column, order == Qt::AscendingOrder ? "up" : "down")
                                << system << text << column << int(order);
    }
    void rows_and_order_are_a_plain_filters() {
        QFETCH(bool, system);
        QFETCH(QString, text);
        QFETCH(int, column);
        QFETCH(int, order);
        const QList<int> expected =
            expected_numbers(system ? system_events_ : events_, text, column, Qt::SortOrder(order));
        event_log_editor view(nullptr);
        view.set_unit(&db().devices()[system ? 2 : 0]);
        QLineEdit* field = system ? view.system_filter_field() : view.filter_field();
        QTreeView* table = system ? view.system_events_view() : view.events_view();
        events_proxy_model* proxy = system ? view.system_proxy() : view.proxy();
        view.tabs()->setCurrentIndex(system ? 1 : 0);
        // At once, as a small table takes it; then on a thread, the text
        // typed before the sort and after it.
        for (const bool thread : {false, true}) {
            std::optional<filter_on_a_thread> large;
            if (thread) large.emplace();
            field->setText(QString());
            table->sortByColumn(column, Qt::SortOrder(order));
            field->setText(text);
            view.apply_filter_texts();
            // Waits for the thread, and shows its rows as the window would.
            QCOMPARE(numbers_of(view.visible_events()), expected);
            QVERIFY(!view.filtering());
            QCOMPARE(event_numbers(*proxy), expected);
            // What Print and Export take.
            QVERIFY(view.wait_for_loading(nullptr));
            QCOMPARE(numbers_of(view.printed_rows()), expected);
        }
        {
            filter_on_a_thread large;
            field->setText(text);
            table->sortByColumn(0, Qt::AscendingOrder);
            field->setText(QString());
            field->setText(text);
            view.apply_filter_texts();
            table->sortByColumn(column, Qt::SortOrder(order));
            QVERIFY(wait_for_filters(view));
            QCOMPARE(event_numbers(*proxy), expected);
        }
    }

    void the_window_goes_on_while_a_filter_runs() {
        filter_on_a_thread large;
        held_filter hold(events_filtering::point::started);
        event_log_editor view(nullptr);
        view.show();
        device& d = db().devices()[0];
        view.set_unit(&d);
        const QList<int> all = event_numbers(*view.proxy());
        view.filter_field()->setText(QStringLiteral("насос"));
        // Typing goes on: the filter waits for a pause.
        QVERIFY(view.filtering());
        QCOMPARE(event_numbers(*view.proxy()), all);
        view.apply_filter_texts();
        // The window's loop turns while the filter is held on its thread.
        QVERIFY(hold.wait());
        bool turned = false;
        QTimer::singleShot(0, &view, [&turned] { turned = true; });
        QVERIFY(QTest::qWaitFor([&turned] { return turned; }, 60000));
        QVERIFY(view.filtering());
        QVERIFY(view.load_gauge()->isVisible());
        // The rows of the text before, meanwhile.
        QCOMPARE(event_numbers(*view.proxy()), all);
        // A sort and the code filter answer now, and the filter goes on.
        view.events_view()->sortByColumn(3, Qt::DescendingOrder);
        view.system_action()->trigger();
        QVERIFY(view.filtering());
        const QByteArray codes = view.proxy()->filter_codes();
        QVERIFY(!codes.isEmpty());
        QCOMPARE(event_numbers(*view.proxy()), expected_numbers(events_, QString(), 3, Qt::DescendingOrder, codes));
        hold.release();
        QVERIFY(wait_for_filters(view));
        QVERIFY(!hold.stopped());
        QCOMPARE(event_numbers(*view.proxy()),
                 expected_numbers(events_, QStringLiteral("насос"), 3, Qt::DescendingOrder, codes));
        QVERIFY(!view.load_gauge()->isVisible());
        view.system_action()->trigger();
    }

    void a_new_text_stops_the_filter_going_on() {
        filter_on_a_thread large;
        held_filter hold(events_filtering::point::started);
        event_log_editor view(nullptr);
        view.set_unit(&db().devices()[0]);
        view.filter_field()->setText(QStringLiteral("насос"));
        view.apply_filter_texts();
        QVERIFY(hold.wait());
        view.filter_field()->setText(QStringLiteral("пуск"));
        QVERIFY(hold.ended());
        QVERIFY(hold.stopped());
        // The last text's rows, after its pause.
        QVERIFY(wait_for_filters(view));
        QCOMPARE(event_numbers(*view.proxy()), expected_numbers(events_, QStringLiteral("пуск"), 0, Qt::AscendingOrder));
        QCOMPARE(view.filter_field()->text(), QStringLiteral("пуск"));
        QCOMPARE(db().devices()[0].get_event_log()->text_filter, std::string("пуск"));
    }

    void what_stops_a_filter_going_on_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("another device") << "another device";
        QTest::newRow("no device (the archive closed)") << "no device";
        QTest::newRow("the view hidden and shown") << "hidden";
        QTest::newRow("the view gone (the window closed)") << "gone";
    }
    void what_stops_a_filter_going_on() {
        QFETCH(QString, action);
        filter_on_a_thread large;
        held_filter hold(events_filtering::point::started);
        auto view = std::make_unique<event_log_editor>(nullptr);
        view->show();
        view->set_unit(&db().devices()[0]);
        view->filter_field()->setText(QStringLiteral("насос"));
        view->apply_filter_texts();
        QVERIFY(hold.wait());
        if (action == "another device") {
            view->set_unit(&db().devices()[1]);
            QVERIFY(hold.stopped());
            QVERIFY(wait_for_filters(*view));
            // The device's own text: none.
            QCOMPARE(view->filter_field()->text(), QString());
            QCOMPARE(event_numbers(*view->proxy()), (QList<int>{1, 2, 3}));
        } else if (action == "no device") {
            view->set_unit(nullptr);
            QVERIFY(hold.stopped());
            QVERIFY(!view->filtering());
            QCOMPARE(view->proxy()->rowCount(), 0);
        } else if (action == "hidden") {
            view->hide();
            QVERIFY(hold.stopped());
            QVERIFY(!view->filtering());
            // Shown again, the text applies.
            view->show();
            view->apply_filter_texts();
            QVERIFY(wait_for_filters(*view));
            QCOMPARE(event_numbers(*view->proxy()),
                     expected_numbers(events_, QStringLiteral("насос"), 0, Qt::AscendingOrder));
        } else {
            view.reset();
            QVERIFY(hold.stopped());
        }
        QVERIFY(hold.ended());
    }

    void print_and_export_wait_for_the_text_typed() {
        filter_on_a_thread large;
        event_log_editor view(nullptr);
        view.set_unit(&db().devices()[0]);
        view.events_view()->sortByColumn(2, Qt::DescendingOrder);
        view.filter_field()->setText(QStringLiteral("сбо"));
        // Still waiting for a pause in typing: Print and Export wait for it.
        QVERIFY(view.filtering());
        QVERIFY(view.wait_for_loading(nullptr));
        QVERIFY(!view.filtering());
        const QList<int> expected = expected_numbers(events_, QStringLiteral("сбо"), 2, Qt::DescendingOrder);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(numbers_of(view.printed_rows()), expected);
        view.filter_field()->setText(QStringLiteral("котла"));
        QVERIFY(view.filtering());
        QCOMPARE(numbers_of(view.visible_events()),
                 expected_numbers(events_, QStringLiteral("котла"), 2, Qt::DescendingOrder));
    }

    void a_text_shown_again_filters_the_rows_read_on_a_thread() {
        filter_on_a_thread large;
        read_on_a_thread reading;
        event_log_editor view(nullptr);
        device& boiler = db().devices()[0];
        view.set_unit(&boiler);
        QVERIFY(QTest::qWaitFor([&view] { return !view.loading(); }, 60000));
        view.system_filter_field()->setText(QStringLiteral("пуск"));
        view.filter_field()->setText(QStringLiteral("датчика"));
        QVERIFY(wait_for_filters(view));
        view.set_unit(&db().devices()[2]);
        QVERIFY(QTest::qWaitFor([&view] { return !view.loading(); }, 60000));
        // The read filtered them: shown filtered, with nothing left to filter.
        QVERIFY(!view.filtering());
        QCOMPARE(event_numbers(*view.system_proxy()),
                 expected_numbers(system_events_, QStringLiteral("пуск"), 0, Qt::AscendingOrder));
        view.set_unit(&boiler);
        QCOMPARE(view.filter_field()->text(), QStringLiteral("датчика"));
        QVERIFY(QTest::qWaitFor([&view] { return !view.loading(); }, 60000));
        QVERIFY(!view.filtering());
        QCOMPARE(event_numbers(*view.proxy()),
                 expected_numbers(events_, QStringLiteral("датчика"), 0, Qt::AscendingOrder));
    }

private:
    test_folder folder;
    event_list events_, system_events_;
};

TAMRI_GUI_TEST("events_filtering_test", events_filtering_test);
#include "events_filtering_test.moc"
