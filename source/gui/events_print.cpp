#include "gui/events_print.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QRectF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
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
    explicit rough_widths(const QFont& font)
        : metrics_(font), own_(QRawFont::fromFont(font)), advances_(0x10000, -1.f) {}

    double of(char16_t c) {
        float& a = advances_[c];
        if (a < 0) {
            const QChar q(c);
            a = static_cast<float>(metrics_.horizontalAdvance(q));
            // The font's own characters: the metrics count those Qt draws
            // from another font as the font's.
            if (c != u' ' && !own_.supportsCharacter(q)) foreign = true;
            if (q.isMark() || q.joiningType() != QChar::Joining_None) shaped = true;
        }
        return a;
    }
    double of(std::string_view ascii) {
        double w = 0;
        for (char c : ascii) w += of(static_cast<char16_t>(static_cast<unsigned char>(c)));
        return w;
    }

    bool foreign = false;
    // A mark or a letter joined to the next: its width beside another
    // letter is not its own.
    bool shaped = false;

private:
    QFontMetricsF metrics_;
    QRawFont own_;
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
    shaped_characters_ = widths.shaped;
}

void events_pages::append_row(std::string& html, std::size_t at, const row_part* part) const {
    const event_rows& rows = *events_.rows;
    const auto i = static_cast<std::size_t>(events_.order[at]);
    const std::u16string_view text = rows.text(i);
    const QByteArray utf8 =
        part ? part->text.toUtf8()
             : QString::fromRawData(reinterpret_cast<const QChar*>(text.data()), static_cast<int>(text.size()))
                   .toUtf8();
    const std::string_view shown(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (part && part->rest)
        append_events_html_rest(html, at, shown);
    else
        append_events_html_row(html, at, rows.number(i), rows.time(i), rows.subsecond, shown);
}

std::unique_ptr<QTextDocument> events_pages::page_document(int page, std::size_t first, std::size_t end,
                                                          const row_part* part, bool paged) const {
    std::string html = events_html_head(page == 0);
    for (std::size_t at = first; at < end; ++at) append_row(html, at, at == first ? part : nullptr);
    html += events_html_tail();
    auto document = std::make_unique<QTextDocument>();
    document->setHtml(QString::fromStdString(html));
    if (!widths_.empty())
        if (QTextTable* table = table_of(*document)) fix_widths(*table, widths_);
    if (paged)
        document->setPageSize(body_);
    else
        document->setTextWidth(body_.width());
    document->pageCount();
    return document;
}

std::pair<QString, QString> events_pages::split_row(int page, std::size_t at, const row_part* part) const {
    const auto document = page_document(page, at, at + 1, part, false);
    const QTextTable* table = table_of(*document);
    if (!table) return {};
    const QTextTableCell cell = table->cellAt(1, text_column);
    const int first = cell.firstPosition(), last = cell.lastPosition();
    // The lines that end above the page's end, one at least; the row's
    // bottom border below them.
    const double room = body_.height() - 2 * document->documentMargin();
    const QAbstractTextDocumentLayout& layout = *document->documentLayout();
    int split = last;
    int lines = 0;
    for (QTextBlock block = cell.firstCursorPosition().block(); block.isValid() && block.position() <= last;
         block = block.next()) {
        const double top = layout.blockBoundingRect(block).top();
        const QTextLayout& laid = *block.layout();
        for (int i = 0; i < laid.lineCount() && split == last; ++i, ++lines) {
            const QTextLine line = laid.lineAt(i);
            if (lines > 0 && top + line.y() + line.height() > room) split = block.position() + line.textStart();
        }
    }
    QTextCursor cursor(document.get());
    const auto text = [&cursor](int from, int to) {
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        return cursor.selectedText().replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    };
    return {text(first, split), text(split, last)};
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
    parts_.clear();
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
    // as may one whose characters are drawn together, and a character from
    // another font may make its row taller: then the pages are laid out to
    // be counted.
    if (on[0] == 0 || on[1] == 0 || foreign_characters_ || shaped_characters_ ||
        widest_text_ > 0.95 * text_width - 4)
        return;
    first_rows_ = on[0];
    rows_ = on[1];
    planned_ = true;
}

bool events_pages::plan(const std::function<bool(int)>& go_on) {
    if (planned_) return true;
    return lay_out({0}, go_on);
}

bool events_pages::lay_out(std::vector<std::size_t> starts, const std::function<bool(int)>& go_on) {
    const std::size_t n = row_count();
    std::map<int, row_part> parts;
    std::size_t take = std::max<std::size_t>(rows_past_two_pages(body_, table_font(QTextDocument())) / 2, 8);
    for (std::size_t start = starts.back(); start < n;) {
        const int page = static_cast<int>(starts.size()) - 1;
        const auto part = parts.find(page);
        const row_part* first = part == parts.end() ? nullptr : &part->second;
        std::size_t on = 0;
        for (;;) {
            const std::size_t end = std::min(n, start + take);
            const auto document = page_document(page, start, end, first);
            on = rows_on_first_page(*document, end - start);
            if (on < end - start || end == n) break;
            take *= 2;
        }
        if (on == 0) {
            // A row taller than a page: the lines the page holds, the rest
            // on the next page.
            auto [here, rest] = split_row(page, start, first);
            if (!rest.isEmpty()) {
                parts[page] = {std::move(here), first && first->rest};
                parts[page + 1] = {std::move(rest), true};
                starts.push_back(start);
                if (!go_on(static_cast<int>(starts.size()))) return false;
                continue;
            }
            on = 1;
        }
        start += on;
        if (start < n) starts.push_back(start);
        if (!go_on(static_cast<int>(starts.size()))) return false;
    }
    starts_ = std::move(starts);
    parts_ = std::move(parts);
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

bool events_pages::draw(QPainter& painter, int page, const QRectF& body, const std::function<bool(int)>& go_on) {
    const std::size_t n = row_count();
    const std::size_t first = page_start(page);
    if (starts_.empty()) {
        // With rows of one line, with the next page's first row, which the
        // break moves on, as the whole list's table does: the page's last
        // row reaches down to the break.
        const std::size_t end = page_start(page + 1);
        const auto document = page_document(page, first, std::min(n, end + 1));
        if (rows_on_first_page(*document, end - first) == end - first) {
            draw_document_page(painter, *document, 0, body);
            return true;
        }
        // A row taller than counted: this page and those after it laid out.
        std::vector<std::size_t> starts;
        for (int p = 0; p <= page; ++p) starts.push_back(page_start(p));
        if (!lay_out(std::move(starts), go_on)) return false;
    }
    // A page that holds a part of a row taller than a page (the row goes
    // on where the next page starts with it) holds that part alone.
    const auto part = parts_.find(page);
    const std::size_t end = std::max(page_start(page + 1), std::min(n, first + 1));
    const auto document = page_document(page, first, end, part == parts_.end() ? nullptr : &part->second);
    draw_document_page(painter, *document, 0, body);
    return true;
}
