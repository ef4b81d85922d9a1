// An event list's pages counted without a window: the count a print names
// in its question and footers before a page is drawn, against the pages the
// whole list's one document breaks into.
#include <QFont>
#include <QSizeF>
#include <QTest>
#include <QTextDocument>

#include <memory>

#include "core/event_log.h"
#include "database/events_export.h"
#include "gui/event_rows.h"
#include "gui/events_print.h"
#include "harness/fonts.h"
#include "harness/gui_test.h"

namespace {

// The pages of the list's one document laid out in pages of the body: its
// rows alike, as many on each page after the first, counted on a few pages.
int whole_pages(const event_list& list, const QSizeF& body) {
    int on_first = 0, on_two = 0;
    event_list part;
    part.subsecond = list.subsecond;
    for (const event_record& e : list) {
        part.push_back(e);
        QTextDocument document;
        document.setHtml(QString::fromStdString(events_to_html(part)));
        document.setPageSize(body);
        const int pages = document.pageCount();
        if (pages > 2) break;
        (pages == 1 ? on_first : on_two) = int(part.size());
    }
    return 1 + (int(list.size()) - on_first + (on_two - on_first) - 1) / (on_two - on_first);
}

}  // namespace

class events_print_test : public QObject {
    Q_OBJECT
private slots:
    // Past the preview's 1,000 pages (the program's own limit, which a test
    // cannot lower) with rows of characters from another font, which a count
    // of rows of the table font's height puts below it: the count of pages,
    // of pages a few rows high (a list of thousands of events rather than
    // tens of thousands), is that of the whole list's one document.
    void page_count_past_the_preview() {
        SKIP_WITHOUT_FONT(QFont(), QStringLiteral("ПускнасосаP1"));
        constexpr int count = 7500;
        event_list events, plain;
        for (int i = 0; i < count; ++i) {
            event_record e;
            e.id = i + 1;
            e.time = timestamp(2024, 3, 1) + duration(0, 0, 0, 70 * i);
            e.text = (QStringLiteral("Пуск насоса %1 ").arg(i % 97) + other_font_text()).toStdWString();
            events.push_back(e);
            e.text = without_other_font(e.text);
            plain.push_back(e);
        }
        const QSizeF body(700, 240);
        const int pages = whole_pages(events, body);
        QVERIFY2(pages > events_pages::preview_at_most, qPrintable(QString::number(pages)));
        const int plain_pages = whole_pages(plain, body);
        QVERIFY2(plain_pages <= events_pages::preview_at_most, qPrintable(QString::number(plain_pages)));

        printed_events printed{std::make_shared<const event_rows>(events), {}};
        for (int i = 0; i < count; ++i) printed.order.push_back(i);
        events_pages counted(std::move(printed));
        counted.set_body(body);
        QVERIFY(counted.planned() || counted.plan([](int) { return true; }));
        QCOMPARE(counted.page_count(), pages);
    }
};

TAMRI_GUI_TEST("events_print_test", events_print_test);
#include "events_print_test.moc"
