// Printing and export from the main window on real archives: HTML pages to
// PDF files (checked with pdfinfo and pdftotext), the events and statistics
// files, the trends CSV, PNG and printed legend, and the help command.
#include "database/trend_store.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextStream>
#include <QTreeView>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>

#include "core/device.h"
#include "core/event_log.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "core/trend_data.h"
#include "database/database.h"
#include "database/events_export.h"
#include "gui/export_trend_dialog.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "gui/views/chart_view.h"
#include "gui/views/event_log_editor.h"
#include "gui/views/stat_editor.h"
#include "gui/views/trends_editor.h"
#include "harness/archive.h"
#include "harness/events.h"
#include "harness/gui_test.h"
#include "harness/pdf.h"
#include "harness/scripted_prompt.h"
#include "harness/window_commands.h"
#include "support/failing_folder_sync.h"
#include "support/program_archive.h"

namespace {

// A file that is missing or cannot be opened gives an empty array, the same as an empty file, so
// callers compare the result with content that is not empty or check existence separately.
QByteArray read_file(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The tests compare these strings literally, joined by ";;", with the filter list the save dialog
// is given, and also hand one back as the filter the user selected. A changed wording in the
// program must be changed here too.
const QString csv_filter = QStringLiteral("CSV files (*.csv)");
const QString html_filter = QStringLiteral("HTML files (*.html)");
const QString xml_filter = QStringLiteral("XML files (*.xml)");

// All trend samples and export ranges are counted in seconds from this moment, so at_second(30) is
// 10:00:30 and matches the times in the expected CSV lines.
const timestamp ten_o_clock(2024, 3, 5, 10, 0, 0);
timestamp at_second(int s) { return ten_o_clock + duration(0, 0, 0, s); }

// The event texts of device 0, oldest first.
const std::vector<stored_event> plant_events{{timestamp(2024, 3, 1, 8, 0, 0), L"Пуск насоса", 7},
                                             {timestamp(2024, 3, 1, 8, 10, 0), L"Авария датчика P1", 3},
                                             {timestamp(2024, 3, 1, 8, 20, 0), L"Останов насоса", 12},
                                             {timestamp(2024, 3, 1, 8, 30, 0), L"Сброс насоса", 0}};

// Device 0's events view, filtered to the pump's events and newest first.
event_log_editor* pump_events(main_window& w) {
    // Choosing the node is what brings its view to the front of the editor stack, so the current
    // widget can be read only after this call.
    w.project_tree()->setCurrentIndex(at(w, {0}));
    auto* view = dynamic_cast<event_log_editor*>(w.editor_stack()->currentWidget());
    if (!view) return nullptr;
    // Three of the four stored texts contain this word. "Авария датчика P1" does not, so its
    // absence from a print or an export shows that the filter was applied.
    view->filter_field()->setText(QStringLiteral("насос"));
    // The events are stored oldest first. Sorting the other way makes the order of the view differ
    // from that of the store, so an output that bypassed the view would be noticed.
    view->events_view()->sortByColumn(0, Qt::DescendingOrder);
    // Until the line edit's clear button has faded in completely: Qt's fade
    // animation has no parent and is lost when the window goes before it ends.
    const auto faded_in = [field = view->filter_field()] {
        // The button's class is private to Qt, so it is found by its class name and not by a cast.
        // A field with no such child counts as faded in at once.
        for (QObject* child : field->children())
            if (child->inherits("QLineEditIconButton") && child->property("opacity").toReal() < 1.0) return false;
        return true;
    };
    // A fade that does not end within ten seconds gives a null pointer, as a wrong kind of view
    // does. Callers must check the result before using it.
    if (!QTest::qWaitFor(faded_in, 10000)) return nullptr;
    return view;
}

}  // namespace

// Checks what the user gets from printing, export and help, by running the window's own commands
// while a scripted prompt answers the dialogs from queues filled beforehand. Before each test
// function and each data row, init() builds and fills one archive and closes it again. A test then
// either starts a main window on that path or opens the database itself and drives a view
// directly, and cleanup() closes what it left open. The folder lives as long as the test object,
// so files written by one test are still there for the next.
class print_export_test : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices calls this by name, so it has to be a slot. It stands outside the private
    // slots because Qt Test would run it there as a test.
    void capture_url(const QUrl& url) { opened << url; }

private slots:
    void init() {
        archive = QString::fromStdString((folder / "plant.tdb").string());
        build_archive(folder / "plant.tdb", {{L"Котёл", 1, 1, 2}, {L"Насос", 0, 0, 0}});
        // The archive is filled through the program's own store and closed at the end of init(),
        // so that each test opens it afresh and reads what was really written.
        db().open(folder / "plant.tdb", nullptr);
        store_events(db().devices()[0], plant_events, false);
        // Trend 0 every 10 s; trend 1 every 4 s, trend 2 every 6 s. The store
        // keeps samples on their trend's interval.
        auto part = db().devices()[0].get_trend_groups();
        // The periods must be changed and written before any page of samples. Under another
        // interval the samples at 4 s and 6 s would not lie on their trend's grid.
        part->records[1].info.period = duration(0, 0, 0, 4);
        part->records[2].info.period = duration(0, 0, 0, 6);
        db().write_trend_groups(*part);
        // There is deliberately no sample at second 0: the first trend starts at 10:00:10, while
        // the other two both start at 10:00:00.
        const std::vector<trend_sample> first{{at_second(10), 12.5f}, {at_second(20), 1.f}, {at_second(30), -2.f}};
        db().write_trend_page(part->records[0], first.data(), int(first.size()));
        std::vector<trend_sample> four, six;
        // Gives samples at 0, 4, 8 and 12 s, each with its second as the value. The next loop
        // gives 0, 6 and 12 s, so the two trends meet at 0 and 12 only.
        for (int s = 0; s <= 12; s += 4) four.push_back({at_second(s), float(s)});
        for (int s = 0; s <= 12; s += 6) six.push_back({at_second(s), float(s)});
        db().write_trend_page(part->records[1], four.data(), int(four.size()));
        db().write_trend_page(part->records[2], six.data(), int(six.size()));
        // Statistics: a calendar and values of May 2024.
        statistics& stats = *db().devices()[0].get_statistics();
        const std::int64_t hour = 3600 * duration::ticks_per_second;
        stats.position = stat_calendar(timestamp(2024, 5, 6, 10, 0), duration(8 * hour), duration(0));
        std::vector<stat_value> values;
        // The hours of 6 May get the values 1 to 24, and the days from 1 to 6 May get 10 to 60.
        // With such different figures the day's and the month's reports cannot come out alike.
        for (int h = 0; h < 24; ++h)
            values.push_back({stats[0].id, timestamp(2024, 5, 6, h), statistics::hour, float(h + 1), 0, 0, 1});
        for (int d = 1; d <= 6; ++d)
            values.push_back({stats[0].id, timestamp(2024, 5, d), statistics::day, float(10 * d), 0, 0, 1});
        db().write_statistics(stats, values);
        db().close();
    }
    // Runs after a failed test too. The tests that open the database themselves rely on it and do
    // not close it.
    void cleanup() { db().close(); }

    // ---- HTML pages

    void pages_and_ranges_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("footers");
        // For QPrinter a range of 0 to 0 means that no range is set, so all the pages are printed.
        QTest::newRow("all") << 3 << 0 << 0 << QStringList{"Страница 1/3", "Страница 2/3", "Страница 3/3"};
        // The footer keeps the page's number in the whole document and the document's total: the
        // only page printed says 2/3, not 1/1.
        QTest::newRow("second only") << 3 << 2 << 2 << QStringList{"Страница 2/3"};
        QTest::newRow("past the end") << 3 << 5 << 6 << QStringList{};
        // Seven pages and more go with the progress box.
        QTest::newRow("with progress") << 9 << 2 << 8
                                       << QStringList{"Страница 2/9", "Страница 3/9", "Страница 4/9", "Страница 5/9",
                                                      "Страница 6/9", "Страница 7/9", "Страница 8/9"};
    }
    // Prints a document of numbered pages to a PDF file and recognises the pages by their footers,
    // which print_document adds, as the document itself holds only "Лист" lines.
    void pages_and_ranges() {
        QFETCH(int, pages);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, footers);
        SKIP_WITHOUT_PDF_TEXT(QStringLiteral("Страница 0123456789/Лист"));
        QTextDocument document;
        QString html;
        // Only the pages after the first ask for a break, so that the document has exactly as many
        // pages as the row says and the totals in the footers agree.
        for (int page = 1; page <= pages; ++page)
            html += QStringLiteral("<p%1>Лист %2</p>")
                        .arg(page > 1 ? QStringLiteral(" style=\"page-break-before: always\"") : QString())
                        .arg(page);
        document.setHtml(html);
        const QString file = folder.path() + "/pages.pdf";
        {
            QPrinter printer(QPrinter::ScreenResolution);
            pdf_printer(printer, file);
            printer.setFromTo(from, to);
            main_window::print_document(&printer, &document, nullptr);
        }
        const QString text = pdf_text(file);
        // For a range past the end it is enough that no footer was printed. The number of pages in
        // the file is not checked.
        if (footers.isEmpty()) {
            QVERIFY(!text.contains(QStringLiteral("Страница")));
            return;
        }
        QCOMPARE(pdf_pages(file), footers.size());
        // Starting from -1 lets one comparison check two things: a missing footer gives -1 and
        // fails, and a footer found before the previous one fails as well.
        int last = -1;
        for (const QString& f : footers) {
            const int i = text.indexOf(f);
            QVERIFY2(i > last, qPrintable(f));
            last = i;
        }
        // Together with the loop above this rules out repeated or extra footers, which a search
        // for the expected ones alone would not notice.
        QCOMPARE(text.count(QStringLiteral("Страница")), footers.size());
    }

    // Прервать in the box of the pages printed to a file: no file is left
    // of the pages done, an earlier file of that name stays byte for byte,
    // and a box says that the printing stopped.
    void stopped_print_to_a_file() {
        QTextDocument document;
        QString html;
        // Nine pages are over the limit of seven from which the progress box is shown, and without
        // that box there would be nothing to stop.
        for (int page = 1; page <= 9; ++page)
            html += QStringLiteral("<p style=\"page-break-before: always\">Лист %1</p>").arg(page);
        document.setHtml(html);
        const QString file = folder.path() + "/stopped.pdf";
        // The content need not be a valid PDF. It only has to be recognisable, so that both a
        // partial overwrite and a removal show in the comparison below.
        const QByteArray earlier("%PDF-1.4 an earlier print\n");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(earlier) == earlier.size());
        }
        scripted_prompt answers;
        // Has to exist before the printing starts, because print_document returns only when the
        // printing has ended and the box lives within that call.
        stop_printing stop(3);
        {
            QPrinter printer(QPrinter::ScreenResolution);
            pdf_printer(printer, file);
            main_window::print_document(&printer, &document, nullptr);
        }
        // Without this check a print that never showed its box would fail later with a misleading
        // difference in the file's bytes.
        QVERIFY2(stop.stopped_at >= 3, "the box of the pages printed was not seen");
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), earlier);
        // Hidden files are listed too, so a temporary file left beside the target is found if its
        // name contains that of the target.
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*stopped*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("stopped.pdf")});
        QVERIFY2(answers.messages().size() == 1, qPrintable(answers.asked_lines()));
        QCOMPARE(answers.messages()[0].title, QStringLiteral("Печать"));
        QCOMPARE(answers.messages()[0].text, QStringLiteral("Печать прервана: файл %1 не записан.").arg(file));
    }

    // The printed events must be those the view shows, in the view's order: "Сброс", "Останов",
    // "Пуск", and not the stored order or the event filtered out.
    void events_print_follows_the_view() {
        main_window w({QStringLiteral("tamri_qt"), archive});
        event_log_editor* view = pump_events(w);
        QVERIFY(view);
        // Taken before printing as the reference for both content and order. The count of three
        // confirms that the filter already applies.
        const event_list shown = view->visible_events();
        QCOMPARE(int(shown.size()), 3);
        SKIP_WITHOUT_PDF_TEXT(QStringLiteral("Страница 1/ПускнасосаОстановСброс"));
        scripted_prompt answers;
        const QString file = folder.path() + "/events.pdf";
        answers.dialogs.push_back(print_to(file));
        w.on_print();
        const QString text = pdf_text(file);
        QVERIFY(!text.contains(QStringLiteral("Авария")));
        // Each text must lie after the previous one in the PDF, so this loop checks the sort order
        // as well as the presence of the events.
        int last = -1;
        for (const event_record& e : shown) {
            const int i = text.indexOf(QString::fromStdWString(e.text));
            QVERIFY(i > last);
            last = i;
        }
        QVERIFY(text.contains(QStringLiteral("Страница 1/1")));
    }

    // ---- events and statistics files

    void events_export_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        // The format is carried as an int because a data column needs a type known to Qt's
        // meta-type system. It is turned back into events_format where it is used.
        QTest::addColumn<int>("format");
        QTest::newRow("CSV kept") << csv_filter << "out.CSV" << "out.CSV" << int(events_format::csv);
        QTest::newRow("CSV appended") << csv_filter << "out" << "out.csv" << int(events_format::csv);
        // An ending that is not one of the offered formats counts as part of the name, so
        // "out.txt" becomes "out.txt.html" and does not lose its ".txt".
        QTest::newRow("HTML appended") << html_filter << "out.txt" << "out.txt.html" << int(events_format::html);
        QTest::newRow("XML kept") << xml_filter << "out.Xml" << "out.Xml" << int(events_format::xml);
        // A recognised ending wins over the selected filter, so this row expects CSV content
        // although HTML was selected.
        QTest::newRow("CSV typed, HTML selected") << html_filter << "out.csv" << "out.csv" << int(events_format::csv);
    }
    void events_export() {
        QFETCH(QString, filter);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(int, format);
        main_window w({QStringLiteral("tamri_qt"), archive});
        event_log_editor* view = pump_events(w);
        QVERIFY(view);
        scripted_prompt answers;
        // The names and the filters are separate queues read in step: each file dialog needs one
        // entry in both, pushed before the command is run.
        answers.files.push_back(folder.path() + "/" + typed);
        answers.filters.push_back(filter);
        w.on_export();
        QCOMPARE(answers.log.front().title, QStringLiteral("Сохранить как"));
        QCOMPARE(answers.log.front().text, csv_filter + ";;" + html_filter + ";;" + xml_filter);
        QVERIFY(answers.messages().empty());

        const QByteArray bytes = read_file(folder.path() + "/" + written);
        QByteArray expected;
        QBuffer buffer(&expected);
        buffer.open(QIODevice::WriteOnly);
        // The expected bytes come from the same writer given the view's events, so the comparison
        // shows that the window passed on the right events and format. What the writer itself
        // produces is checked by the lines after it.
        write_events_file(view->visible_events(), buffer, events_format(format));
        QCOMPARE(bytes, expected);
        // Only the CSV file starts with the UTF-8 byte order mark. The HTML and XML files must not
        // have one.
        QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), format == int(events_format::csv));
        QVERIFY(bytes.endsWith("\r\n"));
        // Equal counts mean that no line feed stands without a carriage return before it.
        QCOMPARE(bytes.count("\n"), bytes.count("\r\n"));
        QVERIFY(!bytes.contains("Авария"));
        QVERIFY(bytes.contains("Сброс насоса"));
    }

    void events_export_failure_is_shown() {
        main_window w({QStringLiteral("tamri_qt"), archive});
        w.project_tree()->setCurrentIndex(at(w, {0}));
        scripted_prompt answers;
        // The folder "missing" does not exist, so the file cannot be created. The export must
        // report that and must not create the folder.
        answers.files.push_back(folder.path() + "/missing/out.csv");
        answers.filters.push_back(csv_filter);
        w.on_export();
        QCOMPARE(int(answers.messages().size()), 1);
        QCOMPARE(answers.messages()[0].icon, QMessageBox::Critical);
        QVERIFY(!QFile::exists(folder.path() + "/missing/out.csv"));
    }

    void statistics_export_after_day_to_month() {
        main_window w({QStringLiteral("tamri_qt"), archive});
        // The second child of the device holds its statistics, and the view opens on the first
        // entry below it, not on this node.
        const QModelIndex stats = at(w, {0, 1});
        w.project_tree()->setCurrentIndex(w.model()->index(0, 0, stats));
        auto* view = dynamic_cast<stat_editor*>(w.editor_stack()->currentWidget());
        QVERIFY(view);
        const std::string day = view->xml_text();
        QVERIFY(!day.empty());
        view->action(stat_editor::month)->trigger();
        // Makes sure that the switch changed the content. Otherwise the exports below could write
        // the day's report and still compare equal.
        QVERIFY(view->xml_text() != day);
        scripted_prompt answers;
        // The same name without an extension is given twice under different filters, so the two
        // exports must end in two files, stat.xml and stat.html.
        answers.files.push_back(folder.path() + "/stat");
        answers.filters.push_back(xml_filter);
        answers.files.push_back(folder.path() + "/stat");
        answers.filters.push_back(html_filter);
        w.on_export();
        w.on_export();
        QCOMPARE(answers.log.front().title, QStringLiteral("Сохранение хозучета в файл"));
        QCOMPARE(answers.log.front().text, html_filter + ";;" + xml_filter);
        // The text is read from the view after the switch to the month, so a file with the day's
        // report fails. The export adds one line end to the text.
        QCOMPARE(read_file(folder.path() + "/stat.xml"), QByteArray::fromStdString(view->xml_text() + "\r\n"));
        QCOMPARE(read_file(folder.path() + "/stat.html"), QByteArray::fromStdString(view->html_text() + "\r\n"));

        // The placeholder writes nothing and says so.
        view->show_placeholder();
        answers.files.push_back(folder.path() + "/empty.xml");
        answers.filters.push_back(xml_filter);
        w.on_export();
        QVERIFY(!QFile::exists(folder.path() + "/empty.xml"));
        // The prompt has collected messages since the start of the test, so a total of one also
        // shows that the two earlier exports brought up no box.
        QCOMPARE(int(answers.messages().size()), 1);
    }

    // A typed name ending in one of the offered extensions gives that format,
    // whichever filter was left selected; other names get the filter's.
    void statistics_export_name_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("xml typed, HTML selected") << html_filter << "st.xml" << "st.xml";
        QTest::newRow("XML typed, HTML selected") << html_filter << "st.XML" << "st.XML";
        QTest::newRow("html typed, XML selected") << xml_filter << "st.Html" << "st.Html";
        QTest::newRow("xml typed, XML selected") << xml_filter << "st.xml" << "st.xml";
        QTest::newRow("no extension") << html_filter << "st" << "st.html";
        QTest::newRow("another extension") << xml_filter << "st.csv" << "st.csv.xml";
    }
    void statistics_export_name() {
        QFETCH(QString, filter);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        main_window w({QStringLiteral("tamri_qt"), archive});
        w.project_tree()->setCurrentIndex(w.model()->index(0, 0, at(w, {0, 1})));
        auto* view = dynamic_cast<stat_editor*>(w.editor_stack()->currentWidget());
        QVERIFY(view);
        // A new folder for each row, because the shared one holds the archive and the files of
        // other tests, and the listing at the end must find one file only.
        QTemporaryDir out;
        scripted_prompt answers;
        answers.files.push_back(out.path() + "/" + typed);
        answers.filters.push_back(filter);
        w.on_export();
        QVERIFY(answers.messages().empty());
        // The content expected follows the ending of the file written and not the filter. For
        // "st.xml" with the HTML filter selected it is the XML text.
        const bool xml = written.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
        QCOMPARE(read_file(out.path() + "/" + written),
                 QByteArray::fromStdString((xml ? view->xml_text() : view->html_text()) + "\r\n"));
        // The one file, under the name it was given.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{written});
    }

    // A file put in place whose folder's sync then failed is written: each
    // kind of export says so as the console does, and the file is the new one.
    void unconfirmed_export_is_told_data() {
        // The node is a path of row numbers down the tree: {0} is the device with its events, {0,
        // 0} its trends and {0, 1, 0} its first statistics entry.
        QTest::addColumn<QList<int>>("node");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("file");
        QTest::newRow("events CSV") << QList<int>{0} << csv_filter << "e.csv";
        QTest::newRow("events XML") << QList<int>{0} << xml_filter << "e.xml";
        QTest::newRow("statistics HTML") << QList<int>{0, 1, 0} << html_filter << "s.html";
        QTest::newRow("trends CSV") << QList<int>{0, 0} << csv_filter << "t.csv";
        QTest::newRow("trends PNG") << QList<int>{0, 0} << QStringLiteral("PNG files (*.png)") << "t.png";
    }
    void unconfirmed_export_is_told() {
        QFETCH(QList<int>, node);
        QFETCH(QString, filter);
        QFETCH(QString, file);
        main_window w({QStringLiteral("tamri_qt"), archive});
        w.resize(1000, 700);
        w.project_tree()->setCurrentIndex(at(w, node));
        const QString name = folder.path() + "/" + file;
        {
            // An older file is already there, so the last check can tell a file that was replaced
            // from one that was left alone.
            QFile older(name);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("older");
        }
        scripted_prompt answers;
        answers.files.push_back(name);
        answers.filters.push_back(filter);
        // The trends' range as offered.
        answers.dialogs.push_back([](QDialog&) { return int(QDialog::Accepted); });
        // The error is shared state, so it is set for this one export and cleared before the first
        // check. A check that fails returns from the test and would leave it set for the tests
        // that follow.
        support::folder_sync_error = EIO;
        w.on_export();
        support::folder_sync_error = 0;
        const auto shown = answers.messages();
        QVERIFY2(shown.size() == 1, qPrintable(answers.asked_lines()));
        // A warning and not a critical error, since the file has been written and only its safe
        // arrival on the disk is in doubt.
        QCOMPARE(shown[0].icon, QMessageBox::Warning);
        QCOMPARE(shown[0].title, QStringLiteral("Экспорт"));
        QCOMPARE(shown[0].text, QStringLiteral("Файл %1 записан, но его запись на диск не подтверждена: "
                                               "ошибка записи на диск в папке %2")
                                    .arg(name, folder.path()));
        const QByteArray written = read_file(name);
        QVERIFY(!written.isEmpty() && written != "older");
    }

    // ---- trends

    void trends_csv_grid_data() {
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("lines");
        // The grid starts at the first multiple of 10 s within the range, so a range from 3 s
        // gives its first row at 10 s. The end is included, as the row at 30 s shows.
        QTest::newRow("10 s grid") << QList<int>{0} << 3 << 30
                                   << QStringList{"Дата,Время,Тренд 1", "05.03.2024,10:00:10.000,    12.5",
                                                  "05.03.2024,10:00:20.000,       1",
                                                  "05.03.2024,10:00:30.000,      -2"};
        // Periods of 4 s and 6 s share a grid of 2 s, their greatest common divisor. The row at 2
        // s has no sample of either trend and is still written, with both fields empty.
        QTest::newRow("4 s and 6 s") << QList<int>{1, 2} << 0 << 6
                                     << QStringList{"Дата,Время,Тренд 2,Тренд 3", "05.03.2024,10:00:00.000,       0,       0",
                                                    "05.03.2024,10:00:02.000,,", "05.03.2024,10:00:04.000,       4,",
                                                    "05.03.2024,10:00:06.000,,       6"};
        // No multiple of 10 lies between 11 and 19, so the header alone is written. A reversed
        // range and a view without shown trends end in the same way.
        QTest::newRow("end before the grid") << QList<int>{0} << 11 << 19 << QStringList{"Дата,Время,Тренд 1"};
        QTest::newRow("reversed range") << QList<int>{0} << 30 << 3 << QStringList{"Дата,Время,Тренд 1"};
        QTest::newRow("nothing shown") << QList<int>{} << 0 << 30 << QStringList{"Дата,Время"};
    }
    void trends_csv_grid() {
        QFETCH(QList<int>, shown);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, lines);
        db().open(folder / "plant.tdb", nullptr);
        // The view is given a plain pointer to these groups. They are declared before it and so
        // are destroyed after it.
        auto part = db().devices()[0].get_trend_groups();
        trends_editor view(nullptr);
        view.set_unit(part.get());
        QCOMPARE(int(view.series().series.size()), 3);
        for (std::size_t i = 0; i < 3; ++i) view.series().series[i].shown = shown.contains(int(i));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QTextStream out(&buffer);
        // A QTextStream over a device would otherwise encode in the locale's codec, and the
        // Cyrillic header would depend on the machine.
        out.setCodec("UTF-8");
        QVERIFY(view.export_csv(out, at_second(from), at_second(to)));
        // The stream keeps text in its own buffer, so the byte array is complete only after this
        // call.
        out.flush();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // Skips the three bytes of the byte order mark checked on the line before.
        QCOMPARE(QString::fromUtf8(bytes.mid(3)), lines.join("\r\n") + "\r\n");
    }

    void trends_csv_name_is_quoted_where_needed() {
        db().open(folder / "plant.tdb", nullptr);
        auto part = db().devices()[0].get_trend_groups();
        // The name is changed in memory only, and before set_unit(), so that the view takes it
        // over with the groups.
        part->records[0].descr = L"Давление, \"верх\"";
        trends_editor view(nullptr);
        view.set_unit(part.get());
        // Leaves one trend shown, so the header has a single name column.
        for (std::size_t i = 1; i < 3; ++i) view.series().series[i].shown = false;
        QString text;
        QTextStream out(&text);
        // The first trend has samples at 10 s and 20 s but none between 11 s and 12 s, so only the
        // header line is left to compare.
        QVERIFY(view.export_csv(out, at_second(11), at_second(12)));
        out.flush();
        // The comma and the quotes make the field quoted, and each inner quote is doubled. Here
        // the stream writes to a string, and no byte order mark is expected.
        QCOMPARE(text, QStringLiteral("Дата,Время,\"Давление, \"\"верх\"\"\"\r\n"));
    }

    // The columns are the trends of the state the rows are read from: a
    // trend another program removed after the open is no empty column.
    void trends_csv_of_a_removed_trend_is_refused() {
        db().open(folder / "plant.tdb", nullptr);
        auto part = db().devices()[0].get_trend_groups();
        trends_editor view(nullptr);
        view.set_unit(part.get());
        sqlite3* other_program = nullptr;
        QCOMPARE(sqlite3_open((folder / "plant.tdb").c_str(), &other_program), SQLITE_OK);
        // SQLite sets foreign key enforcement per connection, so this one has to ask for it before
        // the DELETE. The smallest id is that of a trend the view has already loaded.
        const int removed =
            sqlite3_exec(other_program, "PRAGMA foreign_keys = ON; DELETE FROM trend WHERE id = (SELECT MIN(id) FROM trend)",
                         nullptr, nullptr, nullptr);
        // Closed before the result is checked, because a failed comparison returns from the test
        // and would leave the second connection open.
        sqlite3_close(other_program);
        QCOMPARE(removed, SQLITE_OK);
        QString text;
        QTextStream out(&text);
        try {
            view.export_csv(out, at_second(0), at_second(30));
            // Reached only if the export did not throw, and it prints what was exported. An
            // exception of another type is not caught here and fails the test as well.
            QFAIL(qPrintable(QStringLiteral("exported: ") + text));
        } catch (const database::file_changed& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Файл БД %1 изменён другой программой во время чтения")
                         .arg(QString::fromStdString((folder / "plant.tdb").string())));
        }
    }

    void trends_export_from_the_main_window() {
        main_window w({QStringLiteral("tamri_qt"), archive});
        w.resize(1000, 700);
        w.project_tree()->setCurrentIndex(at(w, {0, 0}));
        auto* view = dynamic_cast<trends_editor*>(w.editor_stack()->currentWidget());
        QVERIFY(view);
        // An existing file stays as it was when the range is cancelled.
        QFile old(folder.path() + "/t.csv");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        scripted_prompt answers;
        answers.files.push_back(folder.path() + "/t");
        answers.filters.push_back(csv_filter);
        // No answer is queued for the range dialog, and the prompt then treats it as cancelled.
        // The save dialog has been answered by that time, so the target name is already known.
        w.on_export();
        QCOMPARE(answers.log[0].title, QStringLiteral("Сохранение данных трендов в файл"));
        QCOMPARE(answers.log[0].text, csv_filter + ";;" + QStringLiteral("PNG files (*.png)"));
        QCOMPARE(answers.log[1].title, QStringLiteral("Диапазон экспорта данных"));
        QCOMPARE(read_file(folder.path() + "/t.csv"), QByteArray("old"));

        // Accepted: the chosen range is written.
        answers.files.push_back(folder.path() + "/t.CSV");
        answers.filters.push_back(csv_filter);
        answers.dialogs.push_back([](QDialog& d) {
            // The cast to a reference throws if another dialog comes up, so the wrong dialog
            // cannot be accepted unnoticed.
            auto& range = dynamic_cast<export_trend_dialog&>(d);
            range.begin_time = at_second(3);
            range.end_time = at_second(30);
            return int(QDialog::Accepted);
        });
        w.on_export();
        const QByteArray csv = read_file(folder.path() + "/t.CSV");
        QVERIFY(csv.startsWith("\xEF\xBB\xBF" "Дата,Время,"));
        // The periods of 10, 4 and 6 s share a grid of 2 s. From 3 s to 30 s it has the rows 4, 6,
        // up to 30, which is 14, and the header makes 15 lines.
        QCOMPARE(csv.count("\r\n"), 15);
        QVERIFY(answers.messages().empty());

        // Printing goes through the preview with the chart and its legend.
        SKIP_WITHOUT_PDF_TEXT(QStringLiteral("Легенда Тренд 3"));
        answers.dialogs.push_back(print_to(folder.path() + "/chart.pdf"));
        w.on_print();
        const QString printed = pdf_text(folder.path() + "/chart.pdf");
        QVERIFY(printed.contains(QStringLiteral("Легенда")));
        QVERIFY(printed.contains(QStringLiteral("Тренд 3")));

        // The PNG is the viewport's image.
        answers.files.push_back(folder.path() + "/chart");
        answers.filters.push_back(QStringLiteral("PNG files (*.png)"));
        w.on_export();
        const QImage png(folder.path() + "/chart.png");
        QVERIFY(!png.isNull());
        // The image has the size of the chart's visible area, without the view's other controls.
        // No range answer is queued for this export, and the file is written all the same.
        QCOMPARE(png.size(), view->chart()->viewport()->size());
        // A file that cannot be written is reported.
        answers.files.push_back(folder.path() + "/missing/chart.png");
        answers.filters.push_back(QStringLiteral("PNG files (*.png)"));
        w.on_export();
        // The total covers the whole test, so this also confirms that the print and the first PNG
        // export showed no message.
        QCOMPARE(int(answers.messages().size()), 1);
    }

    void printed_legend() {
        db().open(folder / "plant.tdb", nullptr);
        auto part = db().devices()[0].get_trend_groups();
        // The name holds the characters that HTML reserves. Unescaped, "<верх>" would be read as a
        // tag and vanish from the printed legend.
        part->records[1].descr = L"Уровень <верх> & низ";
        trends_editor view(nullptr);
        view.resize(800, 600);
        view.set_unit(part.get());
        // With the first trend hidden, the position of a row differs from the trend's index.
        // Shading must go by position: the row of trend 3 is shaded, while going by index would
        // shade "Уровень".
        view.series().series[0].shown = false;
        const QString html = view.legend_html();
        QVERIFY(html.contains(QStringLiteral("Уровень &lt;верх&gt; &amp; низ")));
        QVERIFY(!html.contains(QStringLiteral("Тренд 1")));
        // The second shown row is shaded.
        QCOMPARE(html.count(QStringLiteral("<tr bgcolor=\"#EBEDF2\">")), 1);
        QVERIFY(html.indexOf(QStringLiteral("<tr bgcolor=\"#EBEDF2\">")) > html.indexOf(QStringLiteral("Уровень")));

        SKIP_WITHOUT_PDF_TEXT(QStringLiteral("Легенда Уровень <верх> & низ Тренд 3"));
        const QString file = folder.path() + "/trends.pdf";
        QTextDocument document;
        document.setHtml(html);
        // print_page() keeps the image prepared for the printer here. One entry is expected after
        // one page, and its width must not exceed the printable width.
        std::map<QString, QPixmap> cache;
        const QPixmap image = view.chart()->viewport()->grab();
        {
            QPrinter printer(QPrinter::ScreenResolution);
            pdf_printer(printer, file);
            trends_editor::print_page(&printer, image, cache, document);
            QCOMPARE(int(cache.size()), 1);
            const QPixmap first = cache.begin()->second;
            QVERIFY(first.width() <= printer.pageRect(QPrinter::DevicePixel).width());
        }
        const QString text = pdf_text(file);
        QVERIFY(text.contains(QStringLiteral("Легенда")));
        // The PDF must show the name with its plain characters again, so the escaping belongs to
        // the HTML only.
        QVERIFY(text.contains(QStringLiteral("Уровень <верх> & низ")));
        QVERIFY(text.contains(QStringLiteral("Тренд 3")));
    }

    // ---- help

    void help_opens_the_page_beside_the_program() {
        const QString page = main_window::help_file();
        QCOMPARE(QFileInfo(page).absolutePath(), QCoreApplication::applicationDirPath());
        main_window w({QStringLiteral("tamri_qt")});
        // Sends every file URL opened through QDesktopServices to this object, so no browser is
        // started and the address can be checked.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "capture_url");
        scripted_prompt answers;
        // A real help page may already stand beside the test program. It is then used as it is,
        // and only a page created here is removed again.
        const bool existed = QFile::exists(page);
        if (!existed) {
            QFile f(page);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<html></html>");
        }
        w.help();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(page)});
        QVERIFY(answers.messages().empty());
        // The case of the missing page is tried only when the page was made here: the second call
        // must open nothing more and must show one message.
        if (!existed) {
            QFile::remove(page);
            w.help();
            QCOMPARE(opened.size(), 1);
            QCOMPARE(int(answers.messages().size()), 1);
        }
        // The handler holds for the whole process and points at this object, so it is taken back
        // before other tests run.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

private:
    test_folder folder;
    QString archive;
    QList<QUrl> opened;
};

TAMRI_GUI_TEST("print_export_test", print_export_test);
#include "print_export_test.moc"
