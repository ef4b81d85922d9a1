#pragma once
// The event log view's list printed a page at a time, so that memory does
// not grow with the list: each page is a small HTML document of its own rows
// (the events export's page, the first page with its heading), laid out
// with the column widths that one document of the whole list would give
// its table, and breaking where that document breaks its pages. A page
// thus looks as it did when the whole list was one document.
//
// The widths come from a small document of the rows whose texts are the
// widest of each column. When no text can wrap, every row is one line high,
// and the rows a page holds are counted once: the page count is known
// without laying the pages out. Otherwise plan() lays them out one by one.
// A row taller than a page is parted between its lines over the pages.

#include <QSizeF>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/event_rows.h"

class QPainter;
class QRectF;
class QTextDocument;

// The rows a view shows, in its order: indexes into the rows it holds.
struct printed_events {
    std::shared_ptr<const event_rows> rows;
    std::vector<std::int32_t> order;
};

class events_pages {
public:
    // A page count above this is asked about before it is printed, and not
    // previewed: the preview keeps every page it shows.
    static constexpr int preview_at_most = 1000;

    // Looks for the widest texts of each column (no document is made).
    explicit events_pages(printed_events events);
    ~events_pages();
    events_pages(const events_pages&) = delete;
    events_pages& operator=(const events_pages&) = delete;

    std::size_t row_count() const { return events_.order.size(); }

    // The size of a page's body in the printer's pixels: the column widths
    // and the rows of a page. Cheap when the size is the one set before.
    void set_body(const QSizeF& body);
    // The page breaks are known; else plan() finds them.
    bool planned() const { return planned_; }
    // Lays the pages out one by one to find where each ends; go_on, asked
    // after each page with the pages found so far, stops it with false
    // (then false, and nothing is planned).
    bool plan(const std::function<bool(int)>& go_on);
    // At least one page, an empty list's. Valid once planned.
    int page_count() const;

    // Paints the page (from 0) into the body, clipped to it. Should the
    // rows counted for the page not fit it after all, the pages from it on
    // are laid out one by one first, go_on asked as plan() asks it:
    // page_count() may then grow. False when go_on stopped that (nothing
    // is drawn).
    bool draw(QPainter& painter, int page, const QRectF& body, const std::function<bool(int)>& go_on);

private:
    struct candidate {
        double width = -1;
        std::size_t at = 0;
    };
    static constexpr int candidates_per_column = 3;
    using top = std::array<candidate, candidates_per_column>;

    void measure();
    // A part of the text of a row taller than a page: its first, with the
    // row's number and time, or a rest under empty cells.
    struct row_part {
        QString text;
        bool rest = false;
    };

    // The HTML row of the list's row `at`, or of its part.
    void append_row(std::string& html, std::size_t at, const row_part* part = nullptr) const;
    // The page's document of the list's rows [first, end), the first as its
    // part if given, laid out in pages of the body, or else as one long page
    // of its width.
    std::unique_ptr<QTextDocument> page_document(int page, std::size_t first, std::size_t end,
                                                 const row_part* part = nullptr, bool paged = true) const;
    // The text of the row (or of its part) first on the page parted where
    // the page ends, a line on the page at least: the page's and the rest.
    std::pair<QString, QString> split_row(int page, std::size_t at, const row_part* part) const;
    // The number of the list's rows, from first, on the document's first page.
    std::size_t rows_on_first_page(QTextDocument& document, std::size_t given) const;
    // Lays out the pages from the last of starts, the pages before it kept.
    bool lay_out(std::vector<std::size_t> starts, const std::function<bool(int)>& go_on);
    std::size_t page_start(int page) const;

    printed_events events_;
    // The widest texts: per column by their whole width, and of the text
    // column by its widest word too.
    std::array<top, event_column_count> widest_{};
    top widest_word_{};
    // The text column's widest text, measured roughly; whether a text holds
    // a character the font lacks (another font may be taller), or one drawn
    // together with its neighbours (a mark over a letter, joined letters),
    // which the sum of the characters' widths may not measure.
    double widest_text_ = 0;
    bool foreign_characters_ = false;
    bool shaped_characters_ = false;

    QSizeF body_;
    // The columns' fixed widths.
    std::vector<double> widths_;
    bool planned_ = false;
    // Uniform rows: the first page's rows and every other page's.
    std::size_t first_rows_ = 0, rows_ = 0;
    // Planned page by page: where each page starts. The pages of a row
    // taller than a page all start at that row, each with its part.
    std::vector<std::size_t> starts_;
    std::map<int, row_part> parts_;
};
