// A device's event log printed from the main window at size, on archives
// whose events are written by SQL: a list of a few pages goes through the
// preview page by page as the whole list's one document printed it (pages
// and text read back from the PDF files); thousands of pages are asked about
// first, the question naming the count, and a No leaves the memory as it
// was; a log still being read is waited for in a box with "Прервать", and
// asked about once read whole.
#include <QApplication>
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
#include <string>

#include "core/device.h"
#include "database/database.h"
#include "database/events_export.h"
#include "gui/events_loading.h"
#include "gui/events_model.h"
#include "gui/main_window.h"
#include "gui/views/event_log_editor.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "harness/held_read.h"
#include "harness/pdf.h"
#include "harness/scripted_prompt.h"

namespace {

namespace fs = std::filesystem;

database& db() { return database::instance(); }

// One device, "Котёл", with `count` events of texts of four lengths; with
// `wrapped`, every 50th text too long for a line.
void build(const fs::path& file, int count, bool wrapped = false) {
    build_archive(file, {{L"Котёл"}});
    db().open(file, nullptr);
    db().session() << "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < " +
                          std::to_string(count) +
                          ") INSERT INTO event(device_id, num, time, str, code) SELECT device.id, i + 1, " +
                          std::to_string(timestamp(2024, 3, 1).ticks()) +
                          " + i * 70000000, CASE WHEN " + std::to_string(int(wrapped)) +
                          " AND i % 50 = 0 THEN 'Авария: давление в контуре отопления выше верхней уставки, "
                          "насос остановлен, задвижка закрыта, требуется осмотр оборудования на месте' "
                          "ELSE CASE i % 4 WHEN 0 THEN 'Пуск насоса' WHEN 1 THEN 'Останов насоса' "
                          "WHEN 2 THEN 'Авария датчика давления' ELSE 'Срабатывание верхней уставки' END END || ' ' || "
                          "(i % 97) || ', канал P' || (i % 16), i % 13 FROM k, device";
    db().close();
}

event_log_editor& events_view(main_window& w) { return *dynamic_cast<event_log_editor*>(w.editor_for(typeid(device))); }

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
        QTest::newRow("997 previewed as one document was") << 997 << false << false;
        QTest::newRow("100000 asked, declined") << 100'000 << false << true;
        // The sanitizer's build reads and sorts a log several times slower:
        // there a smaller one, still of thousands of pages.
        QTest::newRow("3000000 still being read: asked once read") << (sanitized ? 200'000 : 3'000'000) << true << true;
    }
    void print_at_size() {
        QFETCH(int, events);
        QFETCH(bool, loading);
        QFETCH(bool, asked);
        SKIP_WITHOUT_PDF_TEXT(QStringLiteral("Страница 0123456789/ПускнасосаОстановАварияСрабатываниеканал"));
        test_folder folder;
        build(folder / "plant.tdb", events);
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

        const QString printed = folder.path() + "/printed.pdf";
        answers.dialogs.push_back(print_to(printed));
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

        // The whole list's one document, of its first rows or of all.
        event_list shown;
        for (int row = 0; row < (asked ? 200 : events); ++row) shown.push_back(view.model()->event_at(row));
        shown.subsecond = view.model()->subsecond();
        const QString whole = folder.path() + "/whole.pdf";
        print_whole(shown, whole);
        const QList<int> rows = rows_per_page(whole);
        QVERIFY(rows.size() >= 3);
        if (!asked) {
            QCOMPARE(int(answers.log.size()), 1);
            QCOMPARE(answers.log[0].kind, scripted_prompt::asked::dialog);
            QCOMPARE(pdf_pages(printed), pdf_pages(whole));
            QCOMPARE(pdf_text(printed), pdf_text(whole));
            QCOMPARE(rows_per_page(printed), rows);
            return;
        }
        // As many pages as that document's pages hold rows.
        const int pages = 1 + (events - rows[0] + rows[1] - 1) / rows[1];
        QVERIFY(pages > 1000);
        QCOMPARE(int(answers.log.size()), 1);
        QCOMPARE(answers.log[0].kind, scripted_prompt::asked::question);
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
