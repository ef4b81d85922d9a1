#include "gui/events_print.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QtDebug>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "database/events_export.h"
#include "gui/print_preview.h"

namespace {

// The events page's table font (its style sheet's 10 pt).
QFont table_font(const QTextDocument& document) {
    QFont font = document.defaultFont();
    font.setPointSizeF(10);
    return font;
}

QTextTable* table_of(const QTextDocument& document) {
    for (QTextFrame::iterator it = document.rootFrame()->begin(); !it.atEnd(); ++it)
        if (auto* table = qobject_cast<QTextTable*>(it.currentFrame())) return table;
    return nullptr;
}

QRectF cell_rect(const QTextDocument& document, const QTextTable& table, int row, int column) {
    return document.documentLayout()->blockBoundingRect(table.cellAt(row, column).firstCursorPosition().block());
}

// The widths of the texts of the first row's cells.
std::vector<double> cell_widths(const QTextDocument& document, const QTextTable& table) {
    std::vector<double> w;
    for (int c = 0; c < table.columns(); ++c) w.push_back(cell_rect(document, table, 1, c).width());
    return w;
}

void fix_widths(QTextTable& table, const std::vector<double>& widths) {
    QTextTableFormat format = table.format();
    QVector<QTextLength> lengths;
    for (double w : widths) lengths << QTextLength(QTextLength::FixedLength, w);
    format.setColumnWidthConstraints(lengths);
    table.setFormat(format);
}

// Rough widths of texts from the advances of their characters, without
// shaping: enough to tell the widest texts of a column.
class rough_widths {
public:
    explicit rough_widths(const QFont& font) : metrics_(font), advances_(0x10000, -1.f) {}

    double of(char16_t c) {
        float& a = advances_[c];
        if (a < 0) {
            const QChar q(c);
            a = static_cast<float>(metrics_.horizontalAdvance(q));
            if (c != u' ' && !metrics_.inFont(q)) foreign = true;
        }
        return a;
    }
    double of(std::string_view ascii) {
        double w = 0;
        for (char c : ascii) w += of(static_cast<char16_t>(static_cast<unsigned char>(c)));
        return w;
    }

    bool foreign = false;

private:
    QFontMetricsF metrics_;
    std::vector<float> advances_;
};

// Rows enough to run past the second page: no row is lower than a line of
// the table's font.
std::size_t rows_past_two_pages(const QSizeF& body, const QFont& font) {
    return 2 * static_cast<std::size_t>(std::ceil(body.height() / QFontMetricsF(font).height())) + 4;
}

}  // namespace

events_pages::events_pages(printed_events events) : events_(std::move(events)) { measure(); }

events_pages::~events_pages() = default;

void events_pages::measure() {
    const event_rows& rows = *events_.rows;
    QTextDocument document;
    rough_widths widths(table_font(document));
    const auto consider = [](top& t, double width, std::size_t at) {
        if (width <= t.back().width) return;
        for (const candidate& c : t)
            if (c.width == width) return;
        t.back() = {width, at};
        std::sort(t.begin(), t.end(), [](const candidate& a, const candidate& b) { return a.width > b.width; });
    };
    char digits[16];
    for (std::size_t at = 0; at < events_.order.size(); ++at) {
        const auto i = static_cast<std::size_t>(events_.order[at]);
        const auto n = std::to_chars(digits, digits + sizeof digits, rows.number(i));
        consider(widest_[number_column], widths.of(std::string_view(digits, static_cast<std::size_t>(n.ptr - digits))),
                 at);
        const timestamp t = rows.time(i);
        consider(widest_[date_column], widths.of(export_date_text(t)), at);
        consider(widest_[time_column], widths.of(export_clock_text(t, rows.subsecond)), at);
        double whole = 0, word = 0, widest_word = 0;
        for (const char16_t c : rows.text(i)) {
            const double a = widths.of(c);
            whole += a;
            word = c == u' ' ? 0 : word + a;
            widest_word = std::max(widest_word, word);
        }
        consider(widest_[text_column], whole, at);
        consider(widest_word_, widest_word, at);
        widest_text_ = std::max(widest_text_, whole);
    }
    foreign_characters_ = widths.foreign;
}

void events_pages::append_row(std::string& html, std::size_t at) const {
    const event_rows& rows = *events_.rows;
    const auto i = static_cast<std::size_t>(events_.order[at]);
    const std::u16string_view text = rows.text(i);
    const QByteArray utf8 =
        QString::fromRawData(reinterpret_cast<const QChar*>(text.data()), static_cast<int>(text.size())).toUtf8();
    append_events_html_row(html, at, rows.number(i), rows.time(i), rows.subsecond,
                           std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

std::unique_ptr<QTextDocument> events_pages::page_document(int page, std::size_t first, std::size_t end) const {
    std::string html = events_html_head(page == 0);
    for (std::size_t at = first; at < end; ++at) append_row(html, at);
    html += events_html_tail();
    auto document = std::make_unique<QTextDocument>();
    document->setHtml(QString::fromStdString(html));
    if (!widths_.empty())
        if (QTextTable* table = table_of(*document)) fix_widths(*table, widths_);
    document->setPageSize(body_);
    document->pageCount();
    return document;
}

std::size_t events_pages::rows_on_first_page(QTextDocument& document, std::size_t given) const {
    const QTextTable* table = table_of(document);
    if (!table) return 0;
    // Row 0 is the heading row. A row the page break would split goes
    // whole to the next page: none of its lines is lost or printed twice.
    const QAbstractTextDocumentLayout& layout = *document.documentLayout();
    for (std::size_t r = 1; r <= given; ++r)
        for (int c = 0; c < table->columns(); ++c) {
            const QTextBlock last = table->cellAt(static_cast<int>(r), c).lastCursorPosition().block();
            if (layout.blockBoundingRect(last).bottom() > body_.height()) return r - 1;
        }
    return given;
}

void events_pages::set_body(const QSizeF& body) {
    if (body == body_ && (planned_ || !widths_.empty())) return;
    body_ = body;
    widths_.clear();
    starts_.clear();
    planned_ = false;
    const std::size_t n = row_count();
    if (n == 0) {
        planned_ = true;
        first_rows_ = rows_ = 1;
        return;
    }

    // A document of rows one line high, the first row's number and time with
    // no text, over two pages, and then the widest texts: its columns are
    // those of the whole list's document, its pages hold as many rows.
    const event_rows& rows = *events_.rows;
    const auto first = static_cast<std::size_t>(events_.order.front());
    QTextDocument measured;
    const std::size_t fillers = rows_past_two_pages(body, table_font(measured));
    std::string html = events_html_head(true);
    for (std::size_t r = 0; r < fillers; ++r)
        append_events_html_row(html, r, rows.number(first), rows.time(first), rows.subsecond, {});
    std::vector<std::size_t> widest;
    for (const top* t : {&widest_[0], &widest_[1], &widest_[2], &widest_[3], &widest_word_})
        for (const candidate& c : *t)
            if (c.width >= 0) widest.push_back(c.at);
    std::sort(widest.begin(), widest.end());
    widest.erase(std::unique(widest.begin(), widest.end()), widest.end());
    for (std::size_t at : widest) append_row(html, at);
    html += events_html_tail();
    measured.setHtml(QString::fromStdString(html));
    measured.setPageSize(body);
    measured.pageCount();
    QTextTable* table = table_of(measured);
    if (!table || table->columns() != event_column_count) return;
    const std::vector<double> laid = cell_widths(measured, *table);
    const double text_width = laid[text_column];

    // Every column fixed at the width it has here (a cell's width counts
    // its padding and borders too: found by laying it out once so).
    widths_ = laid;
    for (int pass = 0; pass < 2; ++pass) {
        fix_widths(*table, widths_);
        measured.pageCount();
        const std::vector<double> fixed = cell_widths(measured, *table);
        for (std::size_t c = 0; c < widths_.size(); ++c) widths_[c] += laid[c] - fixed[c];
    }

    // Rows of the fillers on the first and second page.
    std::size_t on[2] = {0, 0};
    for (std::size_t r = 1; r <= fillers; ++r) {
        const double page = std::floor(cell_rect(measured, *table, static_cast<int>(r), 0).top() / body.height());
        if (page < 2) ++on[static_cast<std::size_t>(page)];
    }
    // A text near the column's width may wrap (its width measured roughly),
    // and a character from another font may make its row taller: then the
    // pages are laid out to be counted.
    if (on[0] == 0 || on[1] == 0 || foreign_characters_ || widest_text_ > 0.95 * text_width - 4) return;
    first_rows_ = on[0];
    rows_ = on[1];
    planned_ = true;
}

bool events_pages::plan(const std::function<bool(int)>& go_on) {
    if (planned_) return true;
    const std::size_t n = row_count();
    std::vector<std::size_t> starts{0};
    std::size_t take = std::max<std::size_t>(rows_past_two_pages(body_, table_font(QTextDocument())) / 2, 8);
    for (std::size_t start = 0; start < n;) {
        const int page = static_cast<int>(starts.size()) - 1;
        std::size_t on = 0;
        for (;;) {
            const std::size_t end = std::min(n, start + take);
            const auto document = page_document(page, start, end);
            on = rows_on_first_page(*document, end - start);
            if (on < end - start || end == n) break;
            take *= 2;
        }
        // A row taller than a page goes alone.
        start += std::max<std::size_t>(on, 1);
        if (start < n) starts.push_back(start);
        if (!go_on(static_cast<int>(starts.size()))) return false;
    }
    starts_ = std::move(starts);
    planned_ = true;
    return true;
}

int events_pages::page_count() const {
    const std::size_t n = row_count();
    if (!starts_.empty()) return static_cast<int>(starts_.size());
    if (n <= first_rows_) return 1;
    return static_cast<int>(1 + (n - first_rows_ + rows_ - 1) / rows_);
}

std::size_t events_pages::page_start(int page) const {
    const std::size_t n = row_count();
    if (!starts_.empty())
        return static_cast<std::size_t>(page) < starts_.size() ? starts_[static_cast<std::size_t>(page)] : n;
    if (page == 0) return 0;
    return std::min(n, first_rows_ + static_cast<std::size_t>(page - 1) * rows_);
}

void events_pages::draw(QPainter& painter, int page, const QRectF& body) const {
    const std::size_t n = row_count();
    const std::size_t first = page_start(page), end = page_start(page + 1);
    // With rows of one line, with the next page's first row, which the
    // break moves on, as the whole list's table does: the page's last row
    // reaches down to the break. A taller row could be split by it instead.
    const auto document = page_document(page, first, std::min(n, end + (starts_.empty() ? 1 : 0)));
    if (rows_on_first_page(*document, end - first) != end - first)
        qWarning("events page %d: its rows do not fit the page as planned", page + 1);
    draw_document_page(painter, *document, 0, body);
}
