// The events export of the main window on a real archive: the file's bytes
// against the console's export and the stored rows, and the writing on a
// thread of its own, held by the export's hook, with the window served and
// a stop that publishes nothing.
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <functional>

#include "database/events_export.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "gui/views/event_log_editor.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "harness/held_export.h"
#include "harness/scripted_prompt.h"
#include "support/folder_listing.h"
#include "support/old_archives.h"

namespace fs = std::filesystem;

namespace {

// More rows than one chunk of the writer holds, in every format.
constexpr long events = 5000;

// Texts each format must quote or escape, and one beyond the BMP.
void store_odd_texts(const fs::path& file) {
    old_archives::exec(file,
                       "UPDATE event SET str = 'Клапан \"К-1\", открыт' WHERE num % 7 = 1;"
                       "UPDATE event SET str = 'строка' || char(10) || 'вторая' WHERE num % 7 = 2;"
                       "UPDATE event SET str = '<a> & b' WHERE num % 7 = 3;"
                       "UPDATE event SET str = 'знак ' || char(128512) WHERE num % 7 = 4;"
                       "UPDATE event SET str = '' WHERE num = 10;");
}

QByteArray read_file(const fs::path& name) {
    QFile f(QString::fromStdString(name.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The CSV file of the device's stored rows, made by SQL alone: newest first,
// numbered from 1, the times from SQLite's calendar with their tenths, the
// texts quoted where they must be, every line end CR LF.
QByteArray csv_of_stored_rows(const fs::path& file) {
    const std::string rows = old_archives::query(
        file,
        "SELECT hex(row_number() OVER (ORDER BY num DESC) || ',' || strftime('%d.%m.%Y,%H:%M:%S', "
        "(time - 116444736000000000) / 10000000, 'unixepoch') || '.' || (time / 1000000 % 10) || ',' || CASE WHEN str GLOB ('*[\",' || char(10) || char(13) || ']*') "
        "THEN '\"' || replace(replace(str, '\"', '\"\"'), char(10), char(13) || char(10)) || '\"' ELSE str END "
        "|| char(13) || char(10)) FROM event WHERE device_id = 1 ORDER BY num DESC;");
    QByteArray csv = "\xEF\xBB\xBF" "Номер,Дата,Время,Событие\r\n";
    for (const QByteArray& line : QByteArray::fromStdString(rows).split('\n')) csv += QByteArray::fromHex(line);
    return csv + "\r\n";
}

}  // namespace

class events_export_test : public QObject {
    Q_OBJECT

    test_folder folder;
    fs::path archive;

    // The window on the archive with device K1's events shown, read whole.
    std::unique_ptr<main_window> window() {
        auto w = std::make_unique<main_window>(QStringList{QStringLiteral("tamri_qt"),
                                                           QString::fromStdString(archive.string())});
        w->project_tree()->setCurrentIndex(w->model()->index(0, 0));
        return w;
    }
    static event_log_editor* view_of(main_window& w) {
        auto* view = dynamic_cast<event_log_editor*>(w.editor_stack()->currentWidget());
        if (view && !QTest::qWaitFor([view] { return !view->loading(); }, 60000)) return nullptr;
        return view;
    }
    static void export_to(main_window& w, scripted_prompt& answers, const fs::path& file) {
        answers.files.push_back(QString::fromStdString(file.string()));
        w.on_export();
    }

private slots:
    void initTestCase() {
        archive = folder / "a.tdb";
        build_event_devices(archive, events, false);
        store_odd_texts(archive);
    }

    // As shown, the file is the console's export of the device, byte for
    // byte; the CSV also the stored rows as SQL gives them. Filtered and
    // sorted, it is the view's rows as the view's whole list wrote them.
    void the_file_is_the_rows_shown_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("format");
        QTest::newRow("CSV") << "csv" << int(events_format::csv);
        QTest::newRow("HTML") << "html" << int(events_format::html);
        QTest::newRow("XML") << "xml" << int(events_format::xml);
    }
    void the_file_is_the_rows_shown() {
        QFETCH(QString, extension);
        QFETCH(int, format);
#ifndef TAMRI_SHELL_PATH
        QSKIP("the console program is not built");
#else
        const fs::path console = folder / ("console_" + extension.toStdString());
        fs::create_directories(console);
        QProcess shell;
        shell.start(QStringLiteral(TAMRI_SHELL_PATH),
                    {"--mode=export", "--data=events", "--format=" + extension,
                     "--tdb-file=" + QString::fromStdString(archive.string()), "--device-name=K1",
                     "--output-dir=" + QString::fromStdString(console.string())});
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitCode(), 0);
        const QByteArray by_console = read_file(console / ("K1_events." + extension.toStdString()));
        QVERIFY(by_console.size() > 64 * 1024);

        const auto w = window();
        event_log_editor* view = view_of(*w);
        QVERIFY(view);
        scripted_prompt answers;
        const fs::path all = folder / ("all." + extension.toStdString());
        export_to(*w, answers, all);
        QVERIFY2(answers.messages().empty(), qPrintable(answers.asked_lines()));
        QCOMPARE(read_file(all), by_console);
        if (format == int(events_format::csv)) QCOMPARE(read_file(all), csv_of_stored_rows(archive));

        view->filter_field()->setText(QStringLiteral("5"));
        view->events_view()->sortByColumn(3, Qt::DescendingOrder);
        QByteArray as_written;
        QBuffer buffer(&as_written);
        buffer.open(QIODevice::WriteOnly);
        write_events_file(view->visible_events(), buffer, events_format(format));
        const fs::path some = folder / ("some." + extension.toStdString());
        export_to(*w, answers, some);
        QVERIFY2(answers.messages().empty(), qPrintable(answers.asked_lines()));
        QVERIFY(as_written.size() > 64 * 1024 && as_written != by_console);
        QCOMPARE(read_file(some), as_written);
#endif
    }

    // A text XML cannot hold fails the export on the writer's thread as it
    // did on the window's: one box with the writer's reason, no file.
    void a_refused_text_is_told_and_writes_nothing() {
        const fs::path other = folder / "control.tdb", file = folder / "control.xml";
        build_event_devices(other, 10, false);
        old_archives::exec(other, "UPDATE event SET str = 'знак ' || char(1) WHERE num = 4;");
        main_window w({QStringLiteral("tamri_qt"), QString::fromStdString(other.string())});
        w.project_tree()->setCurrentIndex(w.model()->index(0, 0));
        QVERIFY(view_of(w));
        scripted_prompt answers;
        export_to(w, answers, file);
        const auto shown = answers.messages();
        QVERIFY2(shown.size() == 1, qPrintable(answers.asked_lines()));
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QCOMPARE(shown[0].text, QStringLiteral("Не удалось записать файл %1: Событие 7 содержит символ, "
                                               "недопустимый в XML; файл не записан")
                                    .arg(QString::fromStdString(file.string())));
        QVERIFY(!fs::exists(file));
    }

    // Held mid-file, the writer lets the window's loop turn; released, it
    // ends the file, which is then in place whole.
    void the_window_is_served_while_it_writes() {
        const auto w = window();
        QVERIFY(view_of(*w));
        const fs::path file = folder / "served.csv";
        bool seen_while_held = true;
        std::function<void()> release;
        held_writer held(events / 2, 10, [&] {
            seen_while_held = fs::exists(file);
            release();
        });
        release = [&held] { held.release(); };
        scripted_prompt answers;
        export_to(*w, answers, file);
        QVERIFY2(held.turns() >= 10,
                 qPrintable(QStringLiteral("the window's loop turned %1 times while the export was held")
                                .arg(held.turns())));
        // Nothing of the file is seen under its name while it is written.
        QVERIFY(!seen_while_held);
        QVERIFY2(answers.messages().empty(), qPrintable(answers.asked_lines()));
        QCOMPARE(read_file(file), csv_of_stored_rows(archive));
    }

    // Прервать pressed while the writer is held mid-file: no word, no file,
    // and a file of that name already there stays as it was.
    void a_stop_publishes_nothing_data() {
        QTest::addColumn<bool>("older");
        QTest::newRow("a new name") << false;
        QTest::newRow("a file of that name there") << true;
    }
    void a_stop_publishes_nothing() {
        QFETCH(bool, older);
        const auto w = window();
        QVERIFY(view_of(*w));
        const fs::path out = folder / (older ? "stop_older" : "stop_new"), file = out / "events.xml";
        fs::create_directories(out);
        if (older) std::ofstream(file) << "older";
        const auto before = support::folder_listing(out);
        held_writer held(events / 2, 10, press_interrupt);
        scripted_prompt answers;
        export_to(*w, answers, file);
        QVERIFY2(held.turns() >= 10,
                 qPrintable(QStringLiteral("the window's loop turned %1 times while the export was held")
                                .arg(held.turns())));
        QVERIFY2(answers.messages().empty(), qPrintable(answers.asked_lines()));
        QCOMPARE(support::folder_listing(out), before);
    }
};

TAMRI_GUI_TEST("events_export_test", events_export_test);
#include "events_export_test.moc"
