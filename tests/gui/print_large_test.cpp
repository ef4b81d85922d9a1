// A device's event log printed from the main window at size, on archives
// whose events are written by SQL: a list of a few pages goes through the
// preview page by page as the whole list's one document printed it (pages
// and text read back from the PDF files), as many pages as counted before
// the first was drawn; thousands of pages are asked about first, the
// question naming the count, and a No leaves the memory as it was; a log
// still being read is waited for in a box with "Прервать", and asked about
// once read whole. Texts whose rows their characters' widths do not measure
// are printed each once and whole; a print stopped leaves what was under
// its file's name as it was.
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/device.h"
#include "database/database.h"
#include "database/events_export.h"
#include "gui/events_loading.h"
#include "gui/events_model.h"
#include "gui/events_print.h"
#include "gui/main_window.h"
#include "gui/print_preview.h"
#include "gui/views/event_log_editor.h"
#include "harness/archive.h"
#include "harness/events.h"
#include "harness/gui_test.h"
#include "harness/held_read.h"
#include "harness/pdf.h"
#include "harness/scripted_prompt.h"
#include "support/old_archives.h"
#include "support/program_archive.h"

namespace {

namespace fs = std::filesystem;

// A copy of an archive of one device, "Котёл", and no events, made once
// per process.
void build_empty(const fs::path& file) {
    static test_folder folder;
    static const fs::path made = [] {
        const fs::path f = folder / "empty.tdb";
        build_archive(f, {{L"Котёл"}});
        return f;
    }();
    fs::copy_file(made, file);
}

// One device, "Котёл", with `count` events of texts of four lengths, each
// ending in `tail`; with `wrapped`, every 50th text too long for a line. The
// events are written by the sqlite3 tool in a process of its own and with no
// journal: an instrumented test pays nothing for them.
void build(const fs::path& file, int count, bool wrapped = false, const QString& tail = {}) {
    build_empty(file);
    old_archives::exec(
        file, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; " + old_archives::numbers(count) +
                  "INSERT INTO event(device_id, num, time, str, code) SELECT device.id, i, " +
                  std::to_string(timestamp(2024, 3, 1).ticks()) + " + (i - 1) * 70000000, CASE WHEN " +
                  std::to_string(int(wrapped)) +
                  " AND (i - 1) % 50 = 0 THEN 'Авария: давление в контуре отопления выше верхней уставки, "
                  "насос остановлен, задвижка закрыта, требуется осмотр оборудования на месте' "
                  "ELSE CASE (i - 1) % 4 WHEN 0 THEN 'Пуск насоса' WHEN 1 THEN 'Останов насоса' "
                  "WHEN 2 THEN 'Авария датчика давления' ELSE 'Срабатывание верхней уставки' END END || ' ' || "
                  "((i - 1) % 97) || ', канал P' || ((i - 1) % 16) || '" + tail.toStdString() +
                  "', (i - 1) % 13 FROM k, device; PRAGMA journal_mode = WAL;");
}

// One device, "Котёл", with an event of each text, oldest first.
void build_texts(const fs::path& file, const QStringList& texts) {
    build_empty(file);
    db().open(file, nullptr);
    std::vector<stored_event> events;
    for (int i = 0; i < texts.size(); ++i)
        events.push_back({timestamp(2024, 3, 1) + duration(0, 0, 0, 70 * i), texts[i].toStdWString(), 0});
    store_events(db().devices()[0], events, false);
    db().close();
}

// How many times each event number begins a row of a printed events file
// (the number, then the date and time).
QMap<int, int> printed_numbers(const QString& text) {
    QMap<int, int> seen;
    const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s+\\d\\d\\.\\d\\d\\.\\d{4}\\s+\\d\\d:\\d\\d:\\d\\d"),
                                 QRegularExpression::MultilineOption);
    for (auto m = row.globalMatch(text); m.hasNext();) ++seen[m.next().captured(1).toInt()];
    return seen;
}

// The numbers from 1 to n not printed once, with the times they were.
QString not_once(const QMap<int, int>& seen, int n) {
    QStringList wrong;
    for (int i = 1; i <= n; ++i)
        if (seen.value(i) != 1) wrong << QStringLiteral("%1×%2").arg(i).arg(seen.value(i));
    for (auto it = seen.begin(); it != seen.end(); ++it)
        if (it.key() < 1 || it.key() > n) wrong << QStringLiteral("%1×%2").arg(it.key()).arg(it.value());
    return wrong.join(QLatin1Char(' '));
}

event_log_editor& events_view(main_window& w) { return *dynamic_cast<event_log_editor*>(w.editor_for(typeid(device))); }

// The page count a print of the rows the view shows has before it draws a
// page: the count the question of too many pages names and the footers give.
int planned_pages(const event_log_editor& view) {
    events_pages pages(view.printed_rows());
    QPrinter printer(QPrinter::ScreenResolution);
    set_print_page(printer);
    pages.set_body(print_body(printer, QFontMetrics(QApplication::font(), &printer).height()).size());
    if (!pages.planned() && !pages.plan([](int) { return true; })) return -1;
    return pages.page_count();
}

void wait_for_read(event_log_editor& view) {
    while (view.loading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
}

// The list printed as one document of every row, as the events were printed
// before they were printed a page at a time.
void print_whole(const event_list& events, const QString& file) {
    QTextDocument document;
    document.setHtml(QString::fromStdString(events_to_html(events)));
    QPrinter printer(QPrinter::ScreenResolution);
    pdf_printer(printer, file);
    main_window::print_document(&printer, &document, nullptr);
}

// The rows on each page of a printed events file.
QList<int> rows_per_page(const QString& file) {
    QList<int> rows;
    const QRegularExpression date(QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4}"));
    for (const QString& page : pdf_text(file).split(QLatin1Char('\f'), Qt::SkipEmptyParts))
        rows << int(page.count(date));
    return rows;
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
// The sanitizer keeps freed blocks from reuse for a while: the resident size
// then counts every allocation made, live or not. The blocks in use instead.
constexpr bool sanitized = true;
long held_kb() { return long(__sanitizer_get_current_allocated_bytes() / 1024); }
long most_held_kb() { return held_kb(); }
bool reset_peak() { return false; }
#else
constexpr bool sanitized = false;
long status_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return 0;
}
// The resident size, and the most it was since reset_peak, in kB.
long held_kb() { return status_kb("VmRSS:"); }
long most_held_kb() { return status_kb("VmHWM:"); }
// Starts the most held afresh from what is held now; false where the system cannot.
bool reset_peak() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return bool(refs);
}
#endif

// What the box of a read waited for showed, and pressed.
struct seen_wait {
    bool shown = false;
    QString text, button;
};

// Once Print or Export waits for the read: notes the box, then lets the
// read go on, or presses the box's button.
void answer_wait(seen_wait& seen, held_read& hold, bool interrupt) {
    QTimer::singleShot(0, [&seen, &hold, interrupt] {
        auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!box) return hold.release();
        seen.shown = true;
        seen.text = box->labelText();
        auto* button = box->findChild<QPushButton*>();
        if (button) seen.button = button->text();
        if (interrupt && button)
            button->click();
        else
            hold.release();
    });
}

}  // namespace

class print_large_test : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        events_loading::test_hook = nullptr;
        db().close();
    }

    // {a few pages, thousands, thousands still being read} printed from the
    // view: the preview as before, or first the question with the count.
    void print_at_size_data() {
        QTest::addColumn<int>("events");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("tail");
        QTest::newRow("997 previewed as one document was") << 997 << false << false << QString();
        QTest::newRow("100000 asked, declined") << 100'000 << false << true << QString();
        // The sanitizer's build reads and sorts a log several times slower:
        // there a smaller one, still of thousands of pages.
        QTest::newRow("3000000 still being read: asked once read")
            << (sanitized ? 200'000 : 3'000'000) << true << true << QString();
        // Angle brackets, which the table's font lacks and another installed
        // font draws, its rows taller: as many events as pages of rows of
        // the table's font's height would hold in fewer pages.
        QTest::newRow("characters from another font: previewed as counted")
            << 290 << false << false << QStringLiteral(" ") + other_font_text();
    }
    void print_at_size() {
        QFETCH(int, events);
        QFETCH(bool, loading);
        QFETCH(bool, asked);
        QFETCH(QString, tail);
        SKIP_WITHOUT_PDF_TEXT(QStringLiteral("Страница 0123456789/ПускнасосаОстановАварияСрабатываниеканал"));
        test_folder folder;
        build(folder / "plant.tdb", events, false, tail);
        held_read hold{events_loading::point::first_event};
        if (!loading) hold.release();
        scripted_prompt answers;
        main_window w({QStringLiteral("tamri_qt"), QString::fromStdString((folder / "plant.tdb").string())});
        event_log_editor& view = events_view(w);
        if (loading) {
            hold.wait();
            QVERIFY(view.loading());
        } else {
            wait_for_read(view);
            QCOMPARE(view.model()->rowCount(), events);
        }

        // A preview where the question belongs is answered without printing:
        // thousands of pages would outlast the test.
        const QString printed = folder.path() + "/printed.pdf";
        if (!asked) answers.dialogs.push_back(print_to(printed));
        answers.answers.push_back(QMessageBox::No);
        seen_wait seen;
        if (loading) answer_wait(seen, hold, false);
        // The printing plugin loaded, as any print before would have: its
        // libraries are none of the list's memory.
        QPrinter().pageRect(QPrinter::DevicePixel);
        const long before = held_kb();
        const bool peak = reset_peak();
        w.on_print();
        const long grown = (peak ? most_held_kb() : held_kb()) - before;

        // The read is waited for in a box that can give up the print; the
        // question comes only once it is read whole.
        if (loading) {
            QVERIFY(seen.shown);
            QCOMPARE(seen.text, QStringLiteral("Чтение событий устройства «Котёл»…"));
            QCOMPARE(seen.button, QStringLiteral("Прервать"));
            QVERIFY(!view.loading());
        }
        QCOMPARE(view.model()->rowCount(), events);
        QVERIFY2(!answers.log.empty(), "neither a preview nor a question");

        // The whole list's one document, of all its rows or, for the rows
        // its pages hold, of the first hundred (three pages).
        event_list shown;
        for (int row = 0; row < (asked ? 100 : events); ++row) shown.push_back(view.model()->event_at(row));
        shown.subsecond = view.model()->subsecond();
        const QString whole = folder.path() + "/whole.pdf";
        print_whole(shown, whole);
        const QList<int> rows = rows_per_page(whole);
        QVERIFY(rows.size() >= 3);
        // Without the other font's characters the rows are of the table
        // font's height: counted so, these rows would take fewer pages.
        QList<int> plain_rows;
        if (!tail.isEmpty()) {
            event_list plain = shown;
            for (event_record& e : plain) e.text = without_other_font(e.text);
            const QString plain_file = folder.path() + "/plain.pdf";
            print_whole(plain, plain_file);
            plain_rows = rows_per_page(plain_file);
            QVERIFY(plain_rows.size() >= 3);
        }
        if (!asked) {
            QCOMPARE(int(answers.log.size()), 1);
            QCOMPARE(answers.log[0].kind, scripted_prompt::asked::dialog);
            if (!tail.isEmpty()) QVERIFY(plain_rows.size() < rows.size());
            // Counted before a page was drawn as many as were printed.
            QCOMPARE(planned_pages(view), pdf_pages(printed));
            QCOMPARE(pdf_pages(printed), pdf_pages(whole));
            QCOMPARE(pdf_text(printed), pdf_text(whole));
            QCOMPARE(rows_per_page(printed), rows);
            return;
        }
        // As many pages as that document's pages hold rows.
        const int pages = 1 + (events - rows[0] + rows[1] - 1) / rows[1];
        QVERIFY(pages > 1000);
        QVERIFY2(answers.log.size() == 1 && answers.log[0].kind == scripted_prompt::asked::question,
                 qPrintable(answers.asked_lines()));
        QCOMPARE(answers.log[0].title, QStringLiteral("Печать"));
        QVERIFY2(answers.log[0].text.startsWith(QStringLiteral("Журнал событий займёт страниц: %1.").arg(pages)),
                 qPrintable(answers.log[0].text));
        QVERIFY(!QFile::exists(printed));
        if (!loading) QVERIFY2(grown < 50 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(grown)));
    }

    // Texts that wrap: the pages are laid out to be counted, and each row
    // is printed whole, once, under its page's heading row.
    void print_with_wrapped_texts() {
        SKIP_WITHOUT_PDF_TEXT(QStringLiteral("Страница 0123456789/ПускнасосаОстановАварияСрабатываниеканал"));
        test_folder folder;
        build(folder / "plant.tdb", 997, true);
        scripted_prompt answers;
        main_window w({QStringLiteral("tamri_qt"), QString::fromStdString((folder / "plant.tdb").string())});
        const QString printed = folder.path() + "/printed.pdf";
        answers.dialogs.push_back(print_to(printed));
        w.on_print();
        QCOMPARE(int(answers.log.size()), 1);
        const QString text = pdf_text(printed);
        const int pages = pdf_pages(printed);
        QVERIFY(pages > 20);
        QCOMPARE(int(text.count(QRegularExpression(QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4}")))), 997);
        QCOMPARE(int(text.count(QStringLiteral(", канал P"))), 997);
        QCOMPARE(int(text.count(QStringLiteral("осмотр"))), 20);
        QCOMPARE(int(text.count(QStringLiteral("Событие"))), pages);
        for (int p = 1; p <= pages; ++p)
            QVERIFY(text.contains(QStringLiteral("Страница %1/%2").arg(p).arg(pages)));
    }

    // Texts whose rows the widths of their characters do not measure, in
    // the rows `at` (from the oldest) of 150: every row printed once and
    // whole, a row taller than a page parted between its lines over pages
    // each with the heading row, the pages numbered of their true count.
    void print_texts_measured_wrong_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("at");
        QList<int> halves, thirds;
        for (int i = 0; i < 150; i += 2) halves << i;
        for (int i = 0; i < 150; i += 3) thirds << i;
        QString words;
        for (int w = 1; w <= 2000; ++w) words += QStringLiteral("w%1 ").arg(w, 4, 10, QLatin1Char('0'));
        // Iota with a grave accent, the two drawn wider than their widths'
        // sum: under the column's width by the sum, wrapped as drawn.
        QTest::newRow("marks over letters") << QStringLiteral("\u0399\u0300").repeated(95) << halves;
        QTest::newRow("characters the font lacks") << QStringLiteral("Насос 漢字 остановлен, 字 канал") << thirds;
        QTest::newRow("many wrapped lines")
            << QStringLiteral("Авария: давление в контуре отопления выше верхней уставки, насос остановлен. ").repeated(7)
            << halves;
        QTest::newRow("texts of several thousand characters") << words << QList<int>{0, 70, 149};
    }
    void print_texts_measured_wrong() {
        QFETCH(QString, text);
        QFETCH(QList<int>, at);
        SKIP_WITHOUT_PDF_TEXT(QStringLiteral("Страница 0123456789/ПускнасосаканалPw"));
        constexpr int events = 150;
        QStringList texts;
        for (int i = 0; i < events; ++i)
            texts << (at.contains(i) ? text : QStringLiteral("Пуск насоса, канал P%1").arg(i % 16));
        test_folder folder;
        build_texts(folder / "plant.tdb", texts);
        scripted_prompt answers;
        main_window w({QStringLiteral("tamri_qt"), QString::fromStdString((folder / "plant.tdb").string())});
        const QString printed = folder.path() + "/printed.pdf";
        answers.dialogs.push_back(print_to(printed));
        w.on_print();
        QVERIFY2(answers.log.size() == 1 && answers.log[0].kind == scripted_prompt::asked::dialog,
                 qPrintable(answers.asked_lines()));

        const QString printed_text = pdf_text(printed);
        const QString wrong = not_once(printed_numbers(printed_text), events);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("rows not printed once (number×times): ") + wrong));
        QCOMPARE(int(printed_text.count(QStringLiteral(", канал P"))), events - int(at.size()));
        // Each word of the long texts whole, once for each of them.
        QMap<int, int> words;
        const QRegularExpression word(QStringLiteral("\\bw(\\d{4})\\b"));
        for (auto m = word.globalMatch(printed_text); m.hasNext();) ++words[m.next().captured(1).toInt()];
        if (text.startsWith(QLatin1Char('w'))) {
            QCOMPARE(words.size(), 2000);
            QCOMPARE(words.values().count(int(at.size())), 2000);
        }
        const int pages = pdf_pages(printed);
        QVERIFY(pages > 2);
        // Counted before a page was drawn as many as were printed.
        QCOMPARE(planned_pages(events_view(w)), pages);
        QCOMPARE(int(printed_text.count(QStringLiteral("Страница"))), pages);
        QCOMPARE(int(printed_text.count(QStringLiteral("Событие"))), pages);
        for (int p = 1; p <= pages; ++p)
            QVERIFY2(printed_text.contains(QStringLiteral("Страница %1/%2").arg(p).arg(pages)),
                     qPrintable(QString::number(p)));
    }

    // A print to a PDF file, {stopped in the box of the pages, finished}
    // over {no file, an earlier file, a link to an earlier file}: a stop
    // leaves what was there byte for byte (a link and the file it leads to)
    // and nothing else, and says so; a finished print replaces the file, or
    // the file the link leads to, the link kept.
    void print_to_a_file_data() {
        QTest::addColumn<QString>("there");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("stopped, no file") << "nothing" << true;
        QTest::newRow("stopped, an earlier file kept") << "file" << true;
        QTest::newRow("stopped, a link and its file kept") << "link" << true;
        QTest::newRow("finished, an earlier file replaced") << "file" << false;
        QTest::newRow("finished, written where a link leads") << "link" << false;
    }
    void print_to_a_file() {
        QFETCH(QString, there);
        QFETCH(bool, stopped);
        if (!stopped) SKIP_WITHOUT_PDF_TEXT(QStringLiteral("Страница 0123456789/"));
        test_folder folder;
        // Seven pages at least: the box of the pages is shown.
        build(folder / "plant.tdb", 300);
        const fs::path prints = folder / "prints", docs = folder / "docs";
        fs::create_directories(prints);
        fs::create_directories(docs);
        const QString printed = QString::fromStdString((prints / "printed.pdf").string());
        const QString earlier = QString::fromStdString((docs / "earlier.pdf").string());
        const QByteArray earlier_bytes("%PDF-1.4 an earlier print, not to be lost\n");
        if (there != "nothing") {
            QFile f(there == "file" ? printed : earlier);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(earlier_bytes) == earlier_bytes.size());
        }
        if (there == "link") fs::create_symlink("../docs/earlier.pdf", prints / "printed.pdf");
        const QString written = there == "link" ? earlier : printed;

        scripted_prompt answers;
        main_window w({QStringLiteral("tamri_qt"), QString::fromStdString((folder / "plant.tdb").string())});
        answers.dialogs.push_back(print_to(printed));
        std::unique_ptr<stop_printing> stop;
        if (stopped) stop = std::make_unique<stop_printing>(3);
        w.on_print();

        const auto names = [](const fs::path& in) {
            QStringList all;
            for (const auto& e : fs::directory_iterator(in)) all << QString::fromStdString(e.path().filename().string());
            all.sort();
            return all.join(QLatin1Char(' '));
        };
        QCOMPARE(names(prints), there == "nothing" && stopped ? QString() : QStringLiteral("printed.pdf"));
        QCOMPARE(names(docs), there == "link" ? QStringLiteral("earlier.pdf") : QString());
        QCOMPARE(fs::is_symlink(prints / "printed.pdf"), there == "link");
        if (there == "link") QCOMPARE(fs::read_symlink(prints / "printed.pdf"), fs::path("../docs/earlier.pdf"));
        QFile f(written);
        if (stopped) {
            QVERIFY2(stop->stopped_at >= 3, "the box of the pages printed was not seen");
            if (there != "nothing") {
                QVERIFY(f.open(QIODevice::ReadOnly));
                QCOMPARE(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5),
                         QCryptographicHash::hash(earlier_bytes, QCryptographicHash::Md5));
            }
            QVERIFY2(answers.messages().size() == 1, qPrintable(answers.asked_lines()));
            QCOMPARE(answers.messages()[0].icon, QMessageBox::Information);
            QCOMPARE(answers.messages()[0].title, QStringLiteral("Печать"));
            QCOMPARE(answers.messages()[0].text, QStringLiteral("Печать прервана: файл %1 не записан.").arg(printed));
            return;
        }
        QVERIFY2(answers.messages().empty(), qPrintable(answers.asked_lines()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("%PDF-"));
        QVERIFY(pdf_pages(written) >= 7);
        QVERIFY(pdf_text(written).contains(QStringLiteral("Страница 1/")));
    }

    // "Прервать" in the box of the read: nothing is printed or asked, and
    // the read goes on to show the log.
    void print_interrupted_while_read() {
        test_folder folder;
        build(folder / "plant.tdb", 997);
        held_read hold{events_loading::point::first_event};
        read_on_a_thread thread;
        scripted_prompt answers;
        main_window w({QStringLiteral("tamri_qt"), QString::fromStdString((folder / "plant.tdb").string())});
        event_log_editor& view = events_view(w);
        hold.wait();
        QVERIFY(view.loading());
        seen_wait seen;
        answer_wait(seen, hold, true);
        w.on_print();
        QVERIFY(seen.shown);
        QCOMPARE(seen.button, QStringLiteral("Прервать"));
        QVERIFY(answers.log.empty());
        QVERIFY(view.loading());
        hold.release();
        wait_for_read(view);
        QCOMPARE(view.model()->rowCount(), 997);
    }
};

TAMRI_GUI_TEST("print_large_test", print_large_test);
#include "print_large_test.moc"
