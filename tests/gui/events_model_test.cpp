// The event list models on events stored in and read back from a real
// archive: columns and roles, the tenths of the time column, the code and
// text filters, and the order with its tie-break by event number.
#include <QAbstractItemModelTester>
#include <QDate>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QTest>

#include <memory>

#include "core/device.h"
#include "database/database.h"
#include "database/event_store.h"
#include "gui/event_rows.h"
#include "gui/events_model.h"
#include "harness/archive.h"
#include "harness/events.h"
#include "harness/gui_test.h"

namespace {

// The events as the archive gives them back (newest first, numbered from 1),
// written oldest first to a device of a fresh archive of the folder.
event_list round_trip(const test_folder& folder, const std::vector<stored_event>& oldest_first,
                      bool subsecond_model) {
    // The archive gets exactly one device, which is why devices()[0] below is used without a size
    // check. The database object is shared by the whole program and stays open after the return,
    // so cleanup has to close it before the next call builds the same file again.
    build_archive(folder / "events.tdb", {{L"Котёл"}});
    database& db = database::instance();
    db.open(folder / "events.tdb", nullptr);
    device& d = db.devices()[0];
    // Early orvan18 firmware has whole seconds; orvan27_3 keeps tenths.
    if (subsecond_model) d.set_mod({'Q', 0, 1, 'A', 0, 0, 0}, true);
    // The device's mod is settled before the write and is the same for the read, so the returned
    // list's subsecond flag depends on subsecond_model alone; time_tenths checks that the two
    // agree.
    store_events(d, oldest_first, false);
    return db.read_events(d, false);
}

}  // namespace

// One object serves the whole run. Qt Test calls each slot, and where a slot with the same name
// plus _data exists, calls it once for each row defined there. Most tests store events with
// round_trip, put the list into an events_model and look at it directly or through an
// events_proxy_model.
class events_model_test : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function and each data row, also when a check failed and the function
    // returned early. It follows tests that never opened the database too, so close has to work
    // without an earlier open.
    void cleanup() { database::instance().close(); }

    void an_empty_list_keeps_its_columns() {
        events_model model;
        // The tester is attached before set_events so that it also watches the model change its
        // rows. In QtTest mode a broken model rule becomes a failure of this test, not just a
        // logged warning.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.set_events(event_list());
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 4);
        const QStringList headers{QStringLiteral("Номер"), QStringLiteral("Дата"), QStringLiteral("Время"),
                                  QStringLiteral("Событие")};
        for (int c = 0; c < 4; ++c) QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), headers[c]);
        // A header answers for the display role alone here; a tooltip request must give an invalid
        // QVariant, not an empty string.
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
        // Vertical headers count from 1, so section 2 shows 3.
        QCOMPARE(model.headerData(2, Qt::Vertical).toInt(), 3);
    }

    // Tenths are cut, not rounded: 50 ms gives .0 and 999 ms gives .9, since rounding up would
    // have to carry into the seconds. Without the flag the fraction is left out altogether, even
    // when the stored event had milliseconds.
    void time_tenths_data() {
        QTest::addColumn<int>("milliseconds");
        QTest::addColumn<bool>("subsecond");
        QTest::addColumn<QString>("shown");
        QTest::newRow("600 ms") << 600 << true << QStringLiteral("14:07:09.6");
        QTest::newRow("50 ms") << 50 << true << QStringLiteral("14:07:09.0");
        QTest::newRow("999 ms is never rounded up") << 999 << true << QStringLiteral("14:07:09.9");
        QTest::newRow("whole second") << 0 << true << QStringLiteral("14:07:09.0");
        QTest::newRow("no flag, 600 ms") << 600 << false << QStringLiteral("14:07:09");
        QTest::newRow("no flag, 50 ms") << 50 << false << QStringLiteral("14:07:09");
    }
    void time_tenths() {
        QFETCH(int, milliseconds);
        QFETCH(bool, subsecond);
        QFETCH(QString, shown);
        const event_list list =
            round_trip(folder, {{timestamp(2024, 3, 5, 14, 7, 9, milliseconds), L"Пуск", 7}}, subsecond);
        QCOMPARE(list.subsecond, subsecond);
        events_model model;
        model.set_events(list);
        QCOMPARE(model.data(model.index(0, 2)).toString(), shown);
        // The date column returns a QDate and not a formatted string, unlike the time column,
        // whose text is compared above.
        QCOMPARE(model.data(model.index(0, 1)).toDate(), QDate(2024, 3, 5));
    }

    void roles_flags_and_a_read_only_list() {
        const event_list list = round_trip(folder,
                                           {{timestamp(2024, 3, 5, 8, 0, 0), L"Пуск насоса", 7},
                                            {timestamp(2024, 3, 5, 9, 30, 0), L"Останов", 200}},
                                           false);
        events_model model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.set_events(list);
        QCOMPARE(model.rowCount(), 2);
        // Newest first, numbered from 1.
        QCOMPARE(model.data(model.index(0, 0)), QVariant(1));
        QCOMPARE(model.data(model.index(0, 3)).toString(), QStringLiteral("Останов"));
        // Role 257 is Qt::UserRole + 1 and carries the event's code. It has to answer in every
        // column, so a caller holding any cell of the row can get the code without first moving to
        // a certain column.
        for (int c = 0; c < 4; ++c) QCOMPARE(model.data(model.index(0, c), 257), QVariant(200));
        QCOMPARE(model.data(model.index(1, 3), 257), QVariant(7));
        QVERIFY(!model.data(model.index(0, 3), Qt::EditRole).isValid());
        QVERIFY(!model.data(model.index(0, 3), Qt::ToolTipRole).isValid());
        // 0x29 is 1 + 8 + 32: selectable, drop enabled and enabled. The editable bit, 2, is
        // absent, which agrees with setData returning false below. An invalid index has no flags
        // at all.
        QCOMPARE(int(model.flags(model.index(1, 2))), 0x29);
        QCOMPARE(int(model.flags(QModelIndex())), 0);
        // A cell has no children, so both counts under a valid index must be 0; a table that
        // returned its full size here would look like an endless tree to a view.
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
        QCOMPARE(model.columnCount(model.index(0, 0)), 0);
        // The cast calls parent through the base class, where the overload taking an index is
        // public; in a table model that overload is not reachable by name.
        QVERIFY(!static_cast<QAbstractItemModel&>(model).parent(model.index(1, 1)).isValid());

        QVERIFY(!model.setData(model.index(0, 3), QStringLiteral("x")));
        // Both calls return true yet leave the list as it was, so the result alone tells a caller
        // nothing about the rows. The count, the first text and the second event are therefore
        // checked afterwards.
        QVERIFY(model.insertRows(0, 3));
        QVERIFY(model.removeRows(0, 2));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.event_at(0).text, std::wstring(L"Останов"));
        // Row numbers of an unsorted model are the indexes of the list it was given.
        QCOMPARE(model.event_at(1), list[1]);
    }

    void texts_show_as_stored() {
        // The texts cover quotes that matter in SQL, markup that a view could take for rich text,
        // a length of 5000, a tab with a no-break space, and a character that needs two UTF-16
        // units.
        const std::wstring long_text(5000, L'Ж');
        const std::vector<std::wstring> texts{L"Давление \"выше\" <нормы> & 'ещё'", L"<html><b>нет</b>", long_text,
                                              L"Tab\tи\u00a0пробел", L"\U0001F525 огонь"};
        std::vector<stored_event> stored;
        // The seconds grow with i, so no two events share a time and the order of the list is
        // certain.
        for (std::size_t i = 0; i < texts.size(); ++i)
            stored.push_back({timestamp(2024, 1, 1, 0, 0, static_cast<int>(i)), texts[i], 1});
        const event_list list = round_trip(folder, stored, false);
        events_model model;
        model.set_events(list);
        // The list is newest first while texts is oldest first, so the index is turned round: with
        // five texts, text 0 is in row 4 and text 4 in row 0.
        for (std::size_t i = 0; i < texts.size(); ++i)
            QCOMPARE(model.data(model.index(int(texts.size() - 1 - i), 3)).toString(),
                     QString::fromStdWString(texts[i]));
    }

    void the_code_filter_data() {
        QTest::addColumn<QByteArray>("codes");
        // The first row asks for codes 7, 10, 11 and 12. The stored codes from number 1 to 6 are
        // 16, 200, 7, 11, 12 and 0, so numbers 3, 4 and 5 match, and code 10 finds nothing without
        // harm. An empty array switches the filter off, whereas one code that no event has hides
        // every row.
        QTest::addColumn<QList<int>>("shown");
        // Numbers: 1 is code 16 (newest) ... 6 is code 0 (oldest).
        QTest::newRow("system codes") << QByteArray("\x07\x0a\x0b\x0c", 4) << QList<int>{3, 4, 5};
        QTest::newRow("no codes: no filter") << QByteArray() << QList<int>{1, 2, 3, 4, 5, 6};
        // One zero byte is a real filter for code 0 and must not be confused with the empty array
        // above, which filters nothing. The size is given because a zero byte would end a plain C
        // string.
        QTest::newRow("code 0") << QByteArray(1, '\0') << QList<int>{6};
        // 200 is negative where char is signed, so the filter has to compare codes as unsigned
        // bytes; otherwise this row would show nothing.
        QTest::newRow("code 200") << QByteArray(1, char(200)) << QList<int>{2};
        QTest::newRow("an unused code") << QByteArray(1, char(99)) << QList<int>{};
    }
    void the_code_filter() {
        QFETCH(QByteArray, codes);
        QFETCH(QList<int>, shown);
        const std::uint8_t stored_codes[] = {0, 12, 11, 7, 200, 16};
        std::vector<stored_event> stored;
        for (int i = 0; i < 6; ++i) stored.push_back({timestamp(2024, 2, 1, 10, i), L"Событие", stored_codes[i]});
        events_model model;
        model.set_events(round_trip(folder, stored, false));
        // The identity proxy forwards data, role 257 included, but is not itself an events_model.
        // Running each case over both sources makes sure that the filter gives the same rows with
        // and without direct access to the model's class.
        QIdentityProxyModel plain;
        plain.setSourceModel(&model);
        for (QAbstractItemModel* source : {static_cast<QAbstractItemModel*>(&model), static_cast<QAbstractItemModel*>(&plain)}) {
            events_proxy_model proxy;
            QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
            proxy.setSourceModel(source);
            // A sort filter proxy keeps the source order until sort is called. Sorting by number
            // fixes the order the expected lists are written in.
            proxy.sort(0);
            proxy.setFilterCodes(codes);
            QCOMPARE(event_numbers(proxy), shown);
        }
    }

    void codes_without_invalidation_wait() {
        events_model model;
        model.set_events(round_trip(folder,
                                    {{timestamp(2024, 2, 1), L"a", 0}, {timestamp(2024, 2, 2), L"b", 7}},
                                    false));
        events_proxy_model proxy;
        proxy.setSourceModel(&model);
        proxy.sort(0);
        // With false as the second argument the codes are kept but the rows are not filtered
        // again. The getter returns the new codes at once, while rowCount still gives 2, the state
        // from before the call.
        proxy.setFilterCodes(QByteArray(1, 7), false);
        QCOMPARE(proxy.filter_codes(), QByteArray(1, 7));
        QCOMPARE(proxy.rowCount(), 2);
        // The next invalidation applies them.
        proxy.invalidate();
        // The event with code 7 is the newer of the two, hence number 1.
        QCOMPARE(event_numbers(proxy), QList<int>{1});
    }

    void the_text_filter_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QList<int>>("shown");
        // Number 1 is the newest event, "Пуск насоса 2", and number 3 the oldest, "Пуск насоса 1".
        QTest::newRow("no text") << QString() << QList<int>{1, 2, 3};
        QTest::newRow("a word, any case") << QStringLiteral("НАСОС") << QList<int>{1, 3};
        // The anchors show that each column is matched by itself. Event 1 has a 2 at the end of
        // its text, but only the number column of event 2 is exactly "2"; a filter over the joined
        // columns would find neither.
        QTest::newRow("the number") << QStringLiteral("^2$") << QList<int>{2};
        QTest::newRow("the time") << QStringLiteral("09:15:0") << QList<int>{2};
        // Dates are matched as year-month-day. The next row gives the same day in dotted form and
        // must find nothing.
        QTest::newRow("the date in ISO form") << QStringLiteral("2023-12-31") << QList<int>{3};
        QTest::newRow("not the date as shown") << QStringLiteral("31.12.2023") << QList<int>{};
        QTest::newRow("a regular expression") << QStringLiteral("пуск|останов") << QList<int>{1, 2, 3};
        // An expression that cannot be parsed matches nothing, so the table becomes empty; it is
        // not treated as if there were no filter.
        QTest::newRow("an invalid expression") << QStringLiteral("(насос") << QList<int>{};
    }
    void the_text_filter() {
        QFETCH(QString, pattern);
        QFETCH(QList<int>, shown);
        events_model model;
        model.set_events(round_trip(folder,
                                    {{timestamp(2023, 12, 31, 23, 0, 0), L"Пуск насоса 1", 7},
                                     {timestamp(2024, 1, 1, 9, 15, 3), L"Останов", 7},
                                     {timestamp(2024, 1, 2, 10, 0, 0), L"Пуск насоса 2", 12}},
                                    false));
        // The same rows through the display values alone.
        QIdentityProxyModel plain;
        plain.setSourceModel(&model);
        for (QAbstractItemModel* source : {static_cast<QAbstractItemModel*>(&model), static_cast<QAbstractItemModel*>(&plain)}) {
            events_proxy_model proxy;
            proxy.setSourceModel(source);
            proxy.sort(0);
            proxy.setFilterRegExp(QRegExp(pattern, Qt::CaseInsensitive, QRegExp::RegExp));
            QCOMPARE(event_numbers(proxy), shown);
        }
    }

    void sorting_breaks_ties_by_number_data() {
        // Equal keys are ordered by number, and a descending sort reverses the whole order, ties
        // included: the dates give 5, 6, 1, 2, 3, 4 upwards and 4, 3, 2, 1, 6, 5 downwards. A
        // stable sort that only swapped the main key would leave the ties ascending.
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QList<int>>("expected");
        // Oldest first: 6 .. 1 newest.
        QTest::newRow("number up") << 0 << int(Qt::AscendingOrder) << QList<int>{1, 2, 3, 4, 5, 6};
        QTest::newRow("number down") << 0 << int(Qt::DescendingOrder) << QList<int>{6, 5, 4, 3, 2, 1};
        QTest::newRow("date up") << 1 << int(Qt::AscendingOrder) << QList<int>{5, 6, 1, 2, 3, 4};
        QTest::newRow("date down") << 1 << int(Qt::DescendingOrder) << QList<int>{4, 3, 2, 1, 6, 5};
        // Times are compared by the tenths shown, not by the stored milliseconds. Numbers 1, 5 and
        // 6 have 499, 450 and 400 ms, which all count as .4, so their numbers decide; by
        // milliseconds the order would be 6, 5, 1.
        QTest::newRow("time up") << 2 << int(Qt::AscendingOrder) << QList<int>{3, 4, 1, 5, 6, 2};
        QTest::newRow("time down") << 2 << int(Qt::DescendingOrder) << QList<int>{2, 6, 5, 1, 4, 3};
        QTest::newRow("text up") << 3 << int(Qt::AscendingOrder) << QList<int>{3, 1, 2, 5, 6, 4};
        QTest::newRow("text down") << 3 << int(Qt::DescendingOrder) << QList<int>{4, 6, 5, 2, 1, 3};
    }
    void sorting_breaks_ties_by_number() {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QList<int>, expected);
        // Oldest first; the archive numbers them 6 (oldest) to 1 (newest).
        //   6: 01.03 12:00:00.4 "Б"      5: 01.03 12:00:00.4 "Б"
        //   4: 02.03 08:00:00.0 "Я"      3: 02.03 08:00:00.0 "А"
        //   2: 02.03 12:00:00.7 "Б"      1: 02.03 12:00:00.4 "Б"
        const event_list list = round_trip(folder,
                                           {{timestamp(2024, 3, 1, 12, 0, 0, 400), L"Б", 1},
                                            {timestamp(2024, 3, 1, 12, 0, 0, 450), L"Б", 1},
                                            {timestamp(2024, 3, 2, 8, 0, 0), L"Я", 1},
                                            {timestamp(2024, 3, 2, 8, 0, 0), L"А", 1},
                                            {timestamp(2024, 3, 2, 12, 0, 0, 700), L"Б", 1},
                                            {timestamp(2024, 3, 2, 12, 0, 0, 499), L"Б", 1}},
                                           true);
        events_model model;
        model.set_events(list);
        events_proxy_model proxy;
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(&model);
        proxy.sort(column, Qt::SortOrder(order));
        QCOMPARE(event_numbers(proxy), expected);

        // The same order through the display values alone.
        QIdentityProxyModel plain;
        plain.setSourceModel(&model);
        // A second proxy over the identity proxy has to reach the same order by comparing values,
        // which guards against the two ways of sorting drifting apart.
        events_proxy_model by_values;
        by_values.setSourceModel(&plain);
        by_values.sort(column, Qt::SortOrder(order));
        QCOMPARE(event_numbers(by_values), expected);
    }

    void text_order_is_by_utf16_code_units() {
        // U+FF01 sorts after a character outside the BMP in UTF-16 (its
        // surrogates start at 0xD800), though its code point is smaller.
        const event_list list = round_trip(folder,
                                           {{timestamp(2024, 1, 1, 0, 0, 1), L"\uFF01", 1},
                                            {timestamp(2024, 1, 1, 0, 0, 2), L"\U0001F600", 1},
                                            {timestamp(2024, 1, 1, 0, 0, 3), L"a", 1},
                                            {timestamp(2024, 1, 1, 0, 0, 4), L"ab", 1},
                                            {timestamp(2024, 1, 1, 0, 0, 5), L"B", 1}},
                                           false);
        events_model model;
        model.set_events(list);
        QIdentityProxyModel plain;
        plain.setSourceModel(&model);
        for (QAbstractItemModel* source : {static_cast<QAbstractItemModel*>(&model), static_cast<QAbstractItemModel*>(&plain)}) {
            events_proxy_model proxy;
            proxy.setSourceModel(source);
            // The numbers from 1 are "B", "ab", "a", the emoji and U+FF01. Capital B (0x42) comes
            // before a (0x61), as no locale or case folding takes part, and "a" comes before "ab"
            // as its prefix. The emoji starts with 0xD83D and so precedes 0xFF01; comparing whole
            // code points would swap the last two.
            proxy.sort(3);
            // The extra parentheses keep the commas inside the braces from being read as separate
            // macro arguments.
            QCOMPARE(event_numbers(proxy), (QList<int>{1, 3, 2, 4, 5}));
        }
    }

    // Hundreds of events with many equal dates, times and texts: the
    // model's own order is the proxy's order over the display values, for
    // every column both ways.
    void a_long_list_sorts_as_the_proxy_does_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        // Four columns in two orders give eight rows. Qt::DescendingOrder is 1, so a nonzero order
        // is named "down".
        for (int column = 0; column < 4; ++column)
            for (const int order : {int(Qt::AscendingOrder), int(Qt::DescendingOrder)})
                QTest::newRow(QStringLiteral("column %1, %2").arg(column).arg(order ? "down" : "up").toUtf8())
                    << column << order;
    }
    void a_long_list_sorts_as_the_proxy_does() {
        QFETCH(int, column);
        QFETCH(int, order);
        std::vector<stored_event> stored;
        const wchar_t* const texts[] = {L"Пуск", L"пуск", L"Останов", L"\U0001F600", L"\uFF01", L"", L"Пуск насоса"};
        // The time fields together repeat every 60 events, so each full time occurs five times,
        // and 13 has no common factor with 7, so all seven texts are used in turn, the empty one
        // included. Ties are therefore frequent in the date, time and text columns.
        for (int i = 0; i < 300; ++i)
            stored.push_back({timestamp(2024, 1, 1 + i % 3, i % 5, (i * 7) % 60, i % 2, (i % 10) * 100),
                              texts[(i * 13) % 7], static_cast<std::uint8_t>(i % 5)});
        events_model model;
        model.set_events(round_trip(folder, stored, true));
        events_proxy_model proxy;
        proxy.setSourceModel(&model);
        proxy.sort(column, Qt::SortOrder(order));
        QIdentityProxyModel plain;
        plain.setSourceModel(&model);
        // The source is told to sort by column -1 between the two sorts. Event numbers are unique
        // and break every tie, so by_values can reach just one order, whatever order the source
        // rows are in.
        model.sort(-1);
        events_proxy_model by_values;
        by_values.setSourceModel(&plain);
        by_values.sort(column, Qt::SortOrder(order));
        const QList<int> expected = event_numbers(by_values);
        // Makes sure the expected list is complete, since two empty lists would also compare
        // equal.
        QCOMPARE(expected.size(), 300);
        // The same column and order are requested a second time, now after the source was sorted
        // by itself. The proxy must still end in the right order, though its own sort settings
        // have not changed.
        proxy.sort(column, Qt::SortOrder(order));
        QCOMPARE(event_numbers(proxy), expected);
    }

    // A row chosen in the table stays on its event when the table is sorted
    // anew.
    void a_chosen_row_follows_its_event() {
        std::vector<stored_event> stored;
        for (int i = 0; i < 50; ++i)
            stored.push_back({timestamp(2024, 2, 1, 0, i), L"Событие " + std::to_wstring(i % 7), 1});
        events_model model;
        model.set_events(round_trip(folder, stored, false));
        events_proxy_model proxy;
        proxy.setSourceModel(&model);
        proxy.sort(0);
        QItemSelectionModel chosen(&proxy);
        // Rows widens the selection from the one cell to its whole row, which selectedRows needs,
        // as it reports only rows selected in every column.
        chosen.setCurrentIndex(proxy.index(10, 3), QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
        const int number = chosen.currentIndex().siblingAtColumn(0).data().toInt();
        // Row 10 of an ascending list numbered from 1 is event 11.
        QCOMPARE(number, 11);
        // The dates are all equal and the texts repeat every seven events, so these sorts lean on
        // the tie-break. Starting with the descending order makes the first sort of each column
        // move rows. The current index and the selection are checked apart, because a selection
        // could be lost, or grow to more rows, while the current index stays right.
        for (const int column : {3, 1, 0})
            for (const Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
                proxy.sort(column, order);
                QCOMPARE(chosen.currentIndex().siblingAtColumn(0).data().toInt(), number);
                QCOMPARE(chosen.selectedRows().size(), 1);
                QCOMPARE(chosen.selectedRows()[0].data().toInt(), number);
            }
    }

    // Stored texts, read for the view as the database's reader reads them:
    // the same texts, and for a text that has no UTF-8 form the same failure.
    void stored_texts_read_as_the_reader_reads_them_data() {
        // A row fills either shown or failure and leaves the other empty; an empty failure means
        // that both readers must succeed.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("failure");
        QTest::newRow("cyrillic") << QByteArray("\xD0\x9F\xD1\x83\xD1\x81\xD0\xBA") << QStringLiteral("Пуск") << QString();
        QTest::newRow("above the BMP") << QByteArray("\xF0\x9F\x94\xA5!") << QStringLiteral("\U0001F525!") << QString();
        QTest::newRow("past U+10FFFF") << QByteArray("\xF8\x88\x80\x80\x80") << QStringLiteral("\uFFFD") << QString();
        // Valid letters stand before the bad byte, here and in the next row, so a reader that kept
        // the part already read would be caught.
        QTest::newRow("a lone continuation byte") << QByteArray("ab\x80") << QString()
                                                  << QStringLiteral("unicode: ill-defined utf8 (< 192)");
        QTest::newRow("cut short") << QByteArray("ab\xD0") << QString()
                                   << QStringLiteral("unicode: utf32 conversion ran out of input");
        QTest::newRow("no such lead byte") << QByteArray("\xFE") << QString()
                                           << QStringLiteral("unicode: ill-defined utf8 (>= 254)");
    }
    void stored_texts_read_as_the_reader_reads_them() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(QString, failure);
        build_archive(folder / "events.tdb", {{L"Котёл"}});
        database& db = database::instance();
        db.open(folder / "events.tdb", nullptr);
        const device& d = db.devices()[0];
        store_events(d, {{timestamp(2024, 1, 1), L"x", 3}, {timestamp(2024, 1, 2), L"Стоп", 4}}, false);
        // The hex literal puts the raw bytes into the text column, where an ordinary wide string
        // could not carry ill-formed UTF-8. toHex yields only hex digits, so nothing needs
        // quoting. In the table num 2 is the newer event, "Стоп", which the lists show first, as
        // number 1.
        db.session() << "UPDATE event SET str = CAST(X'" + bytes.toHex().toStdString() + "' AS TEXT) WHERE num = 2";
        QString read_failure, view_failure;
        event_list read;
        // Each reader has its own try block, so a failure of the first does not keep the second
        // from running and both messages can be compared.
        try {
            read = db.read_events(d, false);
        } catch (const std::exception& e) {
            read_failure = QString::fromUtf8(e.what());
        }
        std::shared_ptr<event_rows> rows;
        try {
            rows = std::make_shared<event_rows>(read_event_rows(db.session(), d.id, false, false));
        } catch (const std::exception& e) {
            view_failure = QString::fromUtf8(e.what());
        }
        QCOMPARE(view_failure, failure);
        QCOMPARE(read_failure, failure);
        // After a failure neither reader has rows to show, so the remaining checks apply only to
        // readable texts.
        if (!failure.isEmpty()) return;
        events_model model;
        model.set_rows(rows);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(0, 3)).toString(), shown);
        QCOMPARE(model.data(model.index(1, 3)).toString(), QStringLiteral("x"));
        QCOMPARE(model.event_at(1), read[1]);
        // The U+FFFD case is left out because the view then holds a replacement character, so its
        // event need not equal the one from the database's reader. The untouched event in row 1 is
        // compared in every readable case.
        if (shown != QStringLiteral("\uFFFD")) QCOMPARE(model.event_at(0), read[0]);
    }

    // Rows of a known count hold their numbers, times and codes in arrays
    // made once, and their texts with a few per cent to spare, not twice
    // their size as a buffer that doubles.
    void packed_rows_hold_little_more_than_their_texts() {
        constexpr std::size_t n = 20'000;
        event_rows rows;
        // The row count is announced before the first append; the size limits below are for rows
        // filled in this way.
        rows.expect(n);
        std::size_t units = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string text = "Событие " + std::to_string(i % 997) + std::string(i % 23, 'x');
            rows.append(static_cast<std::int32_t>(i + 1), timestamp(2024, 1, 1), static_cast<std::uint8_t>(i), text);
            // Counts UTF-16 units, not the UTF-8 bytes passed to append: a Cyrillic letter is two
            // bytes there but one unit here.
            units += QString::fromStdString(text).size();
        }
        QCOMPARE(rows.size(), n);
        // The last record is spelled out from its index: 19999 % 997 is 59 and 19999 % 23 is 12,
        // so the text is "Событие 59" followed by twelve x. It shows that the last text is still
        // found after 20,000 appends.
        QCOMPARE(rows.record(n - 1).text, std::wstring(L"Событие ") + std::to_wstring((n - 1) % 997) +
                                              std::wstring((n - 1) % 23, L'x'));
        // 17 bytes a row, 340,000 for all rows.
        const std::size_t arrays = n * (8 + 4 + 4 + 1);
        QVERIFY(rows.bytes() >= arrays + 2 * units);
        // The five per cent applies to the texts alone, as the multiplication binds before the
        // sum; the arrays get no allowance. Multiplying by 105 before dividing by 100 keeps the
        // integer division from losing more than a fraction of a byte.
        QVERIFY(rows.bytes() <= arrays + 2 * units * 105 / 100);
    }

    void a_new_list_replaces_the_rows_under_the_proxy() {
        events_model model;
        events_proxy_model proxy;
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The source, the order and the filter are all set while the model is empty, so they have
        // to take effect on rows that arrive later through set_events.
        proxy.setSourceModel(&model);
        proxy.sort(3, Qt::DescendingOrder);
        proxy.setFilterRegExp(QRegExp(QStringLiteral("н"), Qt::CaseInsensitive));
        model.set_events(round_trip(folder,
                                    {{timestamp(2024, 1, 1), L"Насос", 1}, {timestamp(2024, 1, 2), L"Клапан", 1},
                                     {timestamp(2024, 1, 3), L"Вода", 1}},
                                    false));
        // "Насос" and "Клапан" contain the letter and "Вода" does not. Descending text order puts
        // "Насос", number 3, before "Клапан", number 2.
        QCOMPARE(event_numbers(proxy), (QList<int>{3, 2}));
        model.set_events(event_list());
        QCOMPARE(proxy.rowCount(), 0);
    }

private:
    // Shared by all tests of the object, and each archive in it has the same file name, so no test
    // may rely on events stored by another.
    test_folder folder;
};

// The moc file is included below because a class with Q_OBJECT that is defined in a source file
// needs its generated code in the same translation unit.
TAMRI_GUI_TEST("events_model_test", events_model_test);
#include "events_model_test.moc"
