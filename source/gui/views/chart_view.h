#pragma once
// The trend chart: a scroll area whose viewport shows one pre-rendered image
// on a grid of 15-pixel cells. The horizontal scroller moves through time,
// the vertical one through values (upside down: its maximum shows the bottom
// of the value range). The series belong to the owner (the trends view); the
// chart only reads them.

#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QRect>
#include <QScrollArea>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "common/timestamp.h"
#include "core/trend_data.h"

class QToolButton;
class chart_page_cache;
class trend_serie_list;

// What the chart needs of the view that hosts it.
class chart_owner {
public:
    virtual ~chart_owner() = default;
    // The series in legend order, with the selected index (-1 for none).
    virtual const trend_serie_list& chart_series() const = 0;
    // Records the current view in the zoom history.
    virtual void push_history() = 0;
    // Shows the sample (null: none) of series i in the legend's value column.
    virtual void show_legend_value(std::size_t i, const trend_sample* sample) = 0;
    // The archive refused a read while the chart drew (e: SQLite's failure),
    // or, read without locks, it changed since its open (e: database::
    // file_changed, or whatever the reading met then; nothing read of the
    // file is shown any more), whatever asked for the drawing; by default it
    // goes on to the caller.
    virtual void chart_read_failed(std::exception_ptr e) { std::rethrow_exception(e); }
};

// "hh:mm:ss", a line break, "dd.mm.yyyy".
QString format_time_label(timestamp t);
// "dd.mm.yyyy".
QString format_date_label(timestamp t);
// Six significant digits, cut after the second decimal; "%" appended in percent mode.
QString format_axis_value(double x, bool percent);
// "вкл"/"откл" for a discrete series, else six significant digits.
QString format_sample_value(double x, bool discrete);

class chart_view : public QScrollArea {
    Q_OBJECT
public:
    enum tool_t { tool_marker = 0, tool_zoom = 1, tool_hand = 2 };
    enum period_t { period_min = 0, period_hour = 1, period_6h = 2, period_8h = 3, period_12h = 4,
                    period_day = 5, period_custom = 6 };
    static constexpr int cell = 15;

    struct serie_drawing;

    // A drawn point and the sample it shows.
    struct drawn_point {
        QPoint point;
        trend_sample sample;
    };

    chart_view(QWidget* parent, chart_owner& owner);
    ~chart_view() override;

    // Lays out again; a full render also redraws the image, repaints and
    // emits viewport_updated. In a shown window, a chart not shown (its page
    // behind another) only lays out: its picture is drawn when it shows, at
    // the size it then has.
    void render(bool full);
    void set_tool(int tool);
    void set_period(int kind);
    void set_time_scale(double seconds_per_column);
    // Never 0 or negative: keeps the rows and the scrolling defined.
    void set_value_scale(double value_per_row);
    static duration period_duration(int kind);
    void scroll_to_time(timestamp t);
    void scroll_to_value(double v);
    timestamp visible_begin() const;
    duration visible_duration() const;
    double bottom_value() const;
    double visible_value_span() const;
    double max_time_scale() const;
    // The smallest time scale: the common sample interval in whole seconds, at least 1 s.
    double min_time_scale() const;
    // The smallest value scale: a thousandth of the value span, positive also for an empty span.
    double min_value_scale() const;

    double time_scale() const { return time_scale_; }
    double value_scale() const { return value_scale_; }
    double fit_value_scale() const { return fit_value_scale_; }
    double value_min() const { return value_min_; }
    double value_span() const { return value_span_; }
    duration min_interval() const { return min_interval_; }
    timestamp time_begin() const { return time_begin_; }
    duration time_span() const { return time_span_; }
    int tool() const { return tool_; }
    int period() const { return period_; }
    int visible_columns() const { return visible_columns_; }
    int visible_rows() const { return visible_rows_; }
    int total_columns() const { return total_columns_; }
    int total_rows() const { return total_rows_; }
    QRect plot_rect() const { return plot_; }
    const QPixmap& image() const { return image_; }
    const std::vector<std::vector<drawn_point>>& drawn_points() const { return drawn_; }
    // The archive pages the chart keeps decoded between renders.
    const chart_page_cache& page_cache() const { return *pages_; }
    // The slider's time label and its overlay.
    QLabel* time_label() const { return time_label_; }
    QWidget* time_overlay() const { return overlay_; }
    QToolButton* backward_button() const { return backward_button_; }
    QToolButton* forward_button() const { return forward_button_; }
    bool resize_pending() const { return resize_timer_.isActive(); }
    // How many pictures the chart has drawn, and the size it last drew one
    // at (or tried to: a read may fail).
    std::uint64_t frames() const { return frames_; }
    QSize frame_size() const { return frame_size_; }

    // The viewport point of a sample of series i.
    QPoint sample_point(std::size_t i, const trend_sample& s) const;
    // Hover with the marker tool at a viewport position.
    void show_values_at(const QPoint& p);
    // A click with the marker tool at a viewport position.
    void select_at(const QPoint& p);

signals:
    void viewport_updated();
    void trends_selected(std::vector<std::size_t> selected_nums);

public slots:
    void time_slider_moved(int value);
    void resize_done();
    void backward_period();
    void forward_period();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // render without the owner being told of a failed read.
    void render_pages(bool full);
    // Drops every page, sample list and picture kept from the archive, and
    // blanks the image.
    void forget_reads();
    struct marker {
        QRect rect;
        QColor color;
    };
    // Viewport points of the samples of one series, as they are now laid out.
    struct point_map {
        int left = 0, bottom = 0;
        timestamp begin;
        double time_scale = 1;
        bool discrete = false;
        int base = 0;
        bool percent = false;
        double low = 0, high = 0, bottom_value = 0, value_scale = 1;
        QPoint operator()(const trend_sample& s) const;
        bool operator==(const point_map& o) const = default;
    };
    // What a series' picture depends on, beside the samples read.
    struct serie_key {
        const void* record = nullptr;
        std::int64_t id = 0;
        duration period{};
        timestamp start{}, finish{};
        bool shown = false;
        QRgb color = 0;
        point_map map{};
        bool operator==(const serie_key& o) const = default;
    };
    // What the series' picture depends on: the same again draws the same.
    struct picture_key {
        QSize size;
        QRect plot;
        QFont font;
        int h = 0, v = 0, selected = -1;
        double time_scale = 1, value_scale = 1, value_min = 0, value_span = 0;
        timestamp time_begin;
        std::uint64_t version = 0;
        std::vector<serie_key> series;
        bool operator==(const picture_key& o) const = default;
    };
    // The samples read for one trend's window and step, kept for the next renders.
    struct read_samples {
        // What was read: the same again reads the same.
        struct window {
            std::int64_t id = 0;
            timestamp first{}, last{};
            unsigned step = 1;
            std::uint64_t version = 0;
            // The trend's range and interval when read.
            timestamp start{}, finish{};
            duration period{};
            bool operator==(const window& o) const = default;
        } read;
        std::uint64_t used = 0;
        std::vector<trend_sample> samples{};
    };
    // Scroll changes made while it lives do not render; the caller renders once after.
    struct hold_renders {
        explicit hold_renders(chart_view& c) : chart(c), was(c.holding_renders_) { c.holding_renders_ = true; }
        ~hold_renders() { chart.holding_renders_ = was; }
        chart_view& chart;
        bool was;
    };

    void create_time_label();
    QToolButton* make_period_button(const char* icon, const char* tooltip);
    void place_period_buttons();
    bool has_chart() const;

    void draw(QPainter& p, const QRect& r, bool full, bool set_ranges);
    void update_layout(const QRect& r, bool set_ranges);
    // h: the first column shown, k: the first row shown from the bottom.
    // lines: also the axis lines and the grid, which lie in the plot; the
    // labels are always drawn.
    // The axes' lines (ticks, grid, frame) or their labels.
    enum class axis_part { lines, labels };
    void draw_time_axis(QPainter& p, int h, axis_part part);
    void draw_value_axis(QPainter& p, int k, axis_part part);
    // Records what series i draws.
    void draw_serie(serie_drawing& d, std::size_t i);
    point_map point_map_of(std::size_t i) const;
    picture_key current_picture_key(const QFont& font, const QSize& size) const;
    // The samples of a series' window, from the kept ones or the page cache.
    const std::vector<trend_sample>& samples_of(const trend_record& record, timestamp first, timestamp last,
                                                unsigned step);
    // The drawn points of series i on each side of x: both or neither.
    bool find_neighbours(std::size_t i, int x, const drawn_point*& a, const drawn_point*& b) const;
    void zoom_to_rect();
    void shift_period(int direction);

    chart_owner& owner_;

    timestamp time_begin_;
    duration time_span_;
    double value_min_ = 0;
    double value_span_ = 0;
    duration min_interval_;
    double time_scale_ = 1.0;
    double value_scale_ = 1.0;
    double fit_value_scale_ = 1.0;
    int total_columns_ = 0;
    int total_rows_ = 0;
    int visible_columns_ = 0;
    int visible_rows_ = 0;
    QRect viewport_rect_;
    QRect plot_;
    // Whether the shown series share one scale (else percent of their own), from the last layout.
    bool same_scale_ = true;
    int tool_ = tool_marker;
    int period_ = period_min;

    std::vector<std::vector<drawn_point>> drawn_;
    std::unique_ptr<chart_page_cache> pages_;
    // The samples the last renders read, and the series picture the last one
    // drew with what it depended on.
    std::vector<read_samples> samples_;
    std::uint64_t renders_ = 0;
    std::uint64_t frames_ = 0;
    QSize frame_size_;
    picture_key picture_key_;
    QImage picture_;
    // Where the edges of the bands the series are painted in are painted again.
    std::vector<QImage> band_strips_;
    // The part of the width the GUI thread paints itself.
    double band_share_ = 0.5;
    std::vector<std::vector<drawn_point>> picture_points_;
    QRect rubber_;
    QPixmap image_;
    std::vector<marker> markers_;
    bool rendering_ = false;
    bool slider_pressed_ = false;
    bool holding_renders_ = false;
    bool render_when_shown_ = false;
    bool pressed_ = false;

    QLabel* overlay_ = nullptr;
    QLabel* time_label_ = nullptr;
    QToolButton* backward_button_ = nullptr;
    QToolButton* forward_button_ = nullptr;
    QTimer resize_timer_;
};
