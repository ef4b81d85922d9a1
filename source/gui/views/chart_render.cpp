// The drawing side of the chart: layout on the 15-pixel grid, the axes, and
// the series read from the archive.

// First: its page type has a member named like Qt's "slots" keyword.
#include "database/trend_store.h"

#include <QApplication>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <tuple>

#include "core/trend.h"
#include "database/database.h"
#include "database/sqlitepp.h"
#include "gui/views/band_painting.h"
#include "gui/views/chart_page_cache.h"
#include "gui/views/chart_math.h"
#include "gui/views/chart_view.h"
#include "gui/views/paint_workers.h"
#include "gui/views/trend_serie.h"

using namespace chart_math;

// ---- texts

QString format_time_label(timestamp t) {
    const timestamp::date d = t.to_date();
    const timestamp::time tm = t.to_time();
    return QString::asprintf("%02d:%02d:%02d\n%02d.%02d.%04d", tm.hour, tm.minute, tm.second, d.day, d.month,
                             d.year);
}

QString format_date_label(timestamp t) {
    const timestamp::date d = t.to_date();
    return QString::asprintf("%02d.%02d.%04d", d.day, d.month, d.year);
}

QString format_axis_value(double x, bool percent) {
    QString s = QString::number(x, 'g', 6);
    const int dot = s.indexOf('.');
    if (dot >= 0 && s.size() - dot - 1 > 2) s.truncate(dot + 3);
    if (percent) s += '%';
    return s;
}

QString format_sample_value(double x, bool discrete) {
    if (discrete) return x > double_epsilon ? QString::fromUtf8("вкл") : QString::fromUtf8("откл");
    return QString::number(x, 'g', 6);
}

// ---- render

namespace {

// The wait cursor and the running flag, undone also when a read fails.
class render_guard {
public:
    explicit render_guard(bool& running) : running_(running) {
        running_ = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~render_guard() {
        QApplication::restoreOverrideCursor();
        running_ = false;
    }
    render_guard(const render_guard&) = delete;
    render_guard& operator=(const render_guard&) = delete;

private:
    bool& running_;
};

const QPen axis_pen(Qt::black, 1, Qt::SolidLine);
const QPen grid_pen(Qt::lightGray, 1, Qt::DotLine);
// The least blank space between two time labels.
constexpr int label_gap = 8;

}  // namespace

namespace {

// The lines of one series, drawn in batches. Joins that stay inside one pixel
// column (many samples per column at coarse scales) merge into that column's
// single vertical line from its lowest to its highest point, which covers the
// same pixels: stroking thousands of overlapping short lines is what makes
// antialiased drawing slow, not the samples themselves.
class segment_batch {
public:
    using drawing = chart_view::serie_drawing;
    explicit segment_batch(drawing& d) : d_(d) {}
    ~segment_batch() = default;
    segment_batch(const segment_batch&) = delete;
    segment_batch& operator=(const segment_batch&) = delete;

    void add(const QPoint& a, const QPoint& b) {
        if (a.x() == b.x()) {
            const int lo = std::min(a.y(), b.y()), hi = std::max(a.y(), b.y());
            if (column_open_ && column_x_ == a.x()) {
                column_lo_ = std::min(column_lo_, lo);
                column_hi_ = std::max(column_hi_, hi);
            } else {
                close_column();
                column_open_ = true;
                column_x_ = a.x();
                column_lo_ = lo;
                column_hi_ = hi;
            }
            return;
        }
        close_column();
        d_.lines.emplace_back(a, b);
        if (d_.lines.size() - begin_ >= 4096) flush();
    }
    void flush() {
        close_column();
        const auto count = static_cast<int>(d_.lines.size() - begin_);
        if (count > 0) d_.steps.push_back({drawing::step::line_batch, static_cast<int>(begin_), count, {}, {}});
        begin_ = d_.lines.size();
    }
    void fill(const QRect& r) {
        flush();
        d_.steps.push_back({drawing::step::filled_rect, 0, 0, r, {}});
    }

private:
    void close_column() {
        if (column_open_) d_.lines.emplace_back(column_x_, column_lo_, column_x_, column_hi_);
        column_open_ = false;
    }

    drawing& d_;
    std::size_t begin_ = 0;
    bool column_open_ = false;
    int column_x_ = 0, column_lo_ = 0, column_hi_ = 0;
};

// How a series is read at a scale: every step-th sample, and a line only
// between samples at most `gap` apart.
struct thinning {
    std::int64_t step;
    duration gap;
};
thinning thinning_of(const trend_record& record, double time_scale) {
    // The thinning step: about a tenth of the sample intervals per column.
    const std::int64_t interval = record.info.period.ticks();
    const double tenths = std::trunc(static_cast<double>(interval / 10'000) / 100 + 0.5);
    const double f = tenths != 0 ? std::trunc(time_scale / tenths + 0.5) : 0;
    const std::int64_t m = f > 1 ? static_cast<std::int64_t>(std::min(f, 1e9)) : 1;
    // Far beyond any archive's span, and no overflow for absurd periods.
    return {m, duration(static_cast<std::int64_t>(
                   std::min(2.0 * static_cast<double>(interval) * static_cast<double>(m), 1e17)))};
}

}  // namespace

bool chart_view::has_chart() const {
    return time_span_.ticks() != 0 && value_span_ > double_epsilon && owner_.chart_series().any_shown();
}

void chart_view::render(bool full) {
    try {
        render_pages(full);
    } catch (const sqlitepp::exception&) {
        // A file read without locks that changed since its open: neither
        // what this render read nor what earlier ones kept is its contents.
        if (database::instance().changed_since_open()) forget_reads();
        owner_.chart_read_failed(std::current_exception());
    } catch (const std::exception&) {
        // Pages of the file's old and new states mixed may decode to
        // anything: whatever that reading met was the change's.
        if (!database::instance().changed_since_open()) throw;
        forget_reads();
        owner_.chart_read_failed(std::current_exception());
    }
}

void chart_view::forget_reads() {
    pages_->clear();
    samples_.clear();
    picture_key_ = picture_key();
    picture_points_.clear();
    drawn_.clear();
    markers_.clear();
    if (!image_.isNull()) image_.fill(Qt::white);
    viewport()->update();
}

void chart_view::render_pages(bool full) {
    if (rendering_) return;
    if (full && !isVisible() && window()->isVisible()) {
        render_when_shown_ = true;
        full = false;
    }
    {
        const render_guard guard(rendering_);
        const trend_serie_list& list = owner_.chart_series();
        if (list.series.empty()) {
            tool_ = tool_marker;
            viewport()->unsetCursor();
        }
        if (image_.size() != viewport()->size()) image_ = QPixmap(viewport()->size());
        markers_.clear();
        // Kept aside: the same picture again shows the same points.
        if (!drawn_.empty()) picture_points_ = std::move(drawn_);
        drawn_.assign(list.series.size(), {});
        ++renders_;
        if (database::instance().is_open()) pages_->begin_render(database::instance());
        if (image_.isNull()) {
            // A viewport of no size (a hidden chart): only the layout.
            update_layout(viewport()->rect(), true);
        } else {
            // A picture that failed at this size would fail again: the
            // resize timer draws only at another.
            if (full) frame_size_ = image_.size();
            QPainter p(&image_);
            p.setFont(font());
            draw(p, viewport()->rect(), full, true);
            if (full) ++frames_;
        }
        // What a picture shows, read now or kept from earlier renders, is
        // shown only while the file is as it was opened (a stat or two for
        // a file read without locks; nothing for one read under locks).
        if (full && !list.series.empty()) database::instance().require_unchanged();
        place_period_buttons();
    }
    if (full) {
        viewport()->update();
        emit viewport_updated();
    }
}

void chart_view::place_period_buttons() {
    if (has_chart()) {
        const int y = rect().height() / 2 - 30;
        backward_button_->move(rect().left() + 80, y);
        forward_button_->move(rect().right() - 80, y);
        if (backward_button_->isHidden()) {
            backward_button_->show();
            forward_button_->show();
        }
    } else {
        backward_button_->hide();
        forward_button_->hide();
    }
}

void chart_view::draw(QPainter& p, const QRect& r, bool full, bool set_ranges) {
    update_layout(r, set_ranges);
    const trend_serie_list& list = owner_.chart_series();
    if (list.series.empty() || !full || time_span_.ticks() == 0 || value_span_ <= double_epsilon) {
        if (full) p.fillRect(r, Qt::white);
        return;
    }
    // The plot is covered by the series picture below, and with it every
    // line of the axes: here only the labels are drawn.
    for (const QRect& part : QRegion(r).subtracted(QRegion(plot_))) p.fillRect(part, Qt::white);
    const int h = horizontalScrollBar()->value();
    const QScrollBar* bar = verticalScrollBar();
    const int k = std::abs(bar->maximum() - bar->value());
    // The series go on their own antialiased image, of which only the plot
    // is copied: they never cover the axis labels. Drawn again only when
    // something it depends on changed.
    auto draw_labels = [&] {
        draw_time_axis(p, h, axis_part::labels);
        draw_value_axis(p, k, axis_part::labels);
    };
    picture_key key = current_picture_key(p.font(), r.size());
    if (picture_.isNull() || !(key == picture_key_)) {
        picture_key_ = picture_key();
        picture_points_.clear();
        // Painted over where it is: a new image each time costs its memory anew.
        // Only its plot is ever shown: once filled whole, only the plot is filled again.
        if (picture_.size() != r.size()) {
            picture_ = QImage(r.size(), QImage::Format_ARGB32_Premultiplied);
            picture_.fill(Qt::white);
        }
        // Opaque white: the same over whatever the last picture left there.
        auto fill_plot = [this] { QPainter(&picture_).fillRect(plot_, Qt::white); };
        // Only the lines: the picture's labels would never be shown, and no
        // text drawn there keeps a worker from loading fonts of its own.
        auto draw_axes = [this, h, k] {
            QPainter sp(&picture_);
            draw_time_axis(sp, h, axis_part::lines);
            draw_value_axis(sp, k, axis_part::lines);
        };
        // The plot is filled here, where its memory was last used; its axes
        // are drawn on a worker while the first series is read here, and that
        // worker paints a band next.
        fill_plot();
        paint_job axes(0, draw_axes, std::chrono::milliseconds(1));
        draw_labels();
        std::vector<serie_drawing> drawings(list.series.size());
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < list.series.size(); ++i)
            if (static_cast<int>(i) != list.selected) order.push_back(i);
        if (list.selected >= 0 && static_cast<std::size_t>(list.selected) < drawings.size())
            order.push_back(static_cast<std::size_t>(list.selected));
        // The widest line a series can draw: between samples a gap apart,
        // each placed to the nearest column.
        int widest_line = 0;
        for (const trend_serie& s : list.series)
            if (s.shown && s.record) {
                const double columns = static_cast<double>(thinning_of(*s.record, time_scale_).gap.ticks() / 10'000) /
                                       1000 / time_scale_ * cell;
                widest_line = std::max(widest_line, static_cast<int>(std::min(columns, 1e8)) + 2);
            }
        band_painting bands(picture_, drawings, order, band_strips_, band_share_, widest_line);
        for (std::size_t i = 0; i < drawings.size(); ++i) {
            draw_serie(drawings[i], i);
            if (i == 0) {
                axes.done();
                bands.start();
            }
            bands.publish(i + 1);
        }
        axes.done();
        bands.finish();
        if (bands.must_repaint()) {
            fill_plot();
            draw_axes();
            bands.paint_alone();
        }
        picture_key_ = std::move(key);
    } else {
        draw_labels();
        drawn_ = std::move(picture_points_);
    }
    // The picture is opaque: copied, not blended.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(plot_, picture_, plot_);
    p.restore();
}

void chart_view::update_layout(const QRect& r, bool set_ranges) {
    viewport_rect_ = r;
    constexpr int label_space = 50;
    const int left = r.left() + label_space + 20;
    visible_columns_ = std::max(0, (r.right() - left - 3) / cell);
    const int bottom = r.bottom() - label_space + 3;
    visible_rows_ = std::max(0, (bottom - r.top() - 3) / cell);
    plot_.setCoords(left, bottom - visible_rows_ * cell, left + visible_columns_ * cell, bottom);

    const trend_serie_list& list = owner_.chart_series();
    const auto [begin, end] = list.time_range();
    time_begin_ = begin;
    time_span_ = std::max(end - begin, duration());
    min_interval_ = list.min_interval();
    same_scale_ = list.same_scale();
    if (same_scale_) {
        const auto [low, high] = list.value_range();
        value_min_ = low;
        value_span_ = high - low;
    } else {
        value_min_ = 0;
        value_span_ = 100;
    }
    // An empty value span still gets a positive scale: nothing is drawn, but
    // rows and scrolling stay defined.
    const double scale_span = value_span_ > double_epsilon ? value_span_ : 1.0;
    fit_value_scale_ = scale_span / std::max(visible_rows_, 1);
    if (!(value_scale_ > 0) || !std::isfinite(value_scale_)) value_scale_ = fit_value_scale_;

    total_columns_ = to_int(static_cast<double>(whole_seconds(time_span_)) / time_scale_);
    const double rows = value_span_ / value_scale_;
    total_rows_ = to_int(rows);
    if (total_rows_ * value_scale_ < value_span_) ++total_rows_;
    if (total_rows_ > 0 && total_rows_ < visible_rows_) {
        total_rows_ = visible_rows_;
        value_scale_ = fit_value_scale_;
    }
    if (set_ranges) {
        horizontalScrollBar()->setRange(0, std::max(0, total_columns_ - visible_columns_));
        horizontalScrollBar()->setPageStep(visible_columns_);
        verticalScrollBar()->setRange(0, std::max(0, total_rows_ - visible_rows_));
    }
}

void chart_view::draw_time_axis(QPainter& p, int h, axis_part part) {
    const bool lines = part == axis_part::lines;
    const int i0 = h % 5;
    const auto column = static_cast<std::int64_t>(static_cast<double>(duration::ticks_per_second) * time_scale_);
    timestamp t = time_begin_ + duration(column * h);
    int x = plot_.left();
    const int bottom = plot_.bottom();
    for (int j = 0; j <= visible_columns_; ++j, t += duration(column), x += cell) {
        const int i = i0 + j;
        p.setPen(axis_pen);
        if (i == 0 || i % 5 != 0) {
            if (lines) p.drawLine(x, bottom - 3, x, bottom);
            continue;
        }
        if (lines) {
            p.drawLine(x, bottom - 7, x, bottom);
            p.setPen(grid_pen);
            p.drawLine(x, bottom - 7, x, plot_.top());
        }
        if (lines || j > visible_columns_ - 2) continue;
        // Labels stand five cells apart; wider ones are thinned to every
        // n-th, so that neighbours keep a visible gap whatever the font.
        const int w = p.fontMetrics().horizontalAdvance(format_date_label(t));
        const int every = (w + label_gap + 5 * cell - 1) / (5 * cell);
        if (every > 1 && (h + j) / 5 % every != 1) continue;
        p.setPen(axis_pen);
        p.drawText(QRect(x - w / 2, bottom, w, viewport_rect_.bottom() - bottom), Qt::AlignCenter,
                   format_time_label(t));
    }
}

void chart_view::draw_value_axis(QPainter& p, int k, axis_part part) {
    const bool lines = part == axis_part::lines;
    p.setPen(axis_pen);
    if (lines) p.drawRect(QRect(plot_.left(), plot_.top(), plot_.width() - 1, plot_.height() - 1));
    double v = value_min_ + k * value_scale_;
    const int i0 = k % 5;
    const int count = i0 + visible_rows_;
    const bool percent = !same_scale_;
    const int left = plot_.left();
    int y = plot_.bottom();
    for (int i = i0; i <= count; ++i, v += value_scale_, y -= cell) {
        p.setPen(axis_pen);
        if (i % 5 != 0 && i != count) {
            if (lines) p.drawLine(left + 3, y, left, y);
            continue;
        }
        if (lines) {
            p.drawLine(left + 7, y, left, y);
            if (i != 0) {
                p.setPen(grid_pen);
                p.drawLine(left + 7, y, plot_.right(), y);
                p.setPen(axis_pen);
            }
        }
        // The multiple of five just below a top label one row higher would touch it.
        if (lines || (i == 5 * (count / 5) && count % 5 == 1)) continue;
        const QString label = format_axis_value(std::min(v, value_min_ + value_span_), percent);
        p.drawText(QPoint(viewport_rect_.left() + 7, i == count ? y + 7 : y), label);
    }
}

// ---- series

chart_view::point_map chart_view::point_map_of(std::size_t i) const {
    const trend_serie_list& list = owner_.chart_series();
    const trend_record& r = *list.series[i].record;
    return {.left = plot_.left(),
            .bottom = plot_.bottom(),
            .begin = visible_begin(),
            .time_scale = time_scale_,
            .discrete = r.info.discrete,
            .base = plot_.bottom() + (static_cast<int>(i) - static_cast<int>(list.series.size())) * 30,
            .percent = !same_scale_,
            .low = r.info.low,
            .high = r.info.high,
            .bottom_value = bottom_value(),
            .value_scale = value_scale_};
}

QPoint chart_view::point_map::operator()(const trend_sample& s) const {
    const std::int64_t ms = (s.time - begin).ticks() / 10'000;
    const int x = left + to_int(static_cast<double>(ms) / 1000 / time_scale * cell + 0.5);
    if (discrete) return {x, s.value > float_epsilon ? base - 7 : base};
    double v = s.value;
    // A scale of no width puts the series at 0 %.
    if (percent) v = std::fabs(high - low) > 0 ? (v - low) / (high - low) * 100 : 0;
    return {x, to_int(bottom - (v - bottom_value) / value_scale * cell + 0.5)};
}

QPoint chart_view::sample_point(std::size_t i, const trend_sample& s) const { return point_map_of(i)(s); }

chart_view::picture_key chart_view::current_picture_key(const QFont& font, const QSize& size) const {
    const trend_serie_list& list = owner_.chart_series();
    picture_key k{.size = size,
                  .plot = plot_,
                  .font = font,
                  .h = horizontalScrollBar()->value(),
                  .v = verticalScrollBar()->value(),
                  .selected = list.selected,
                  .time_scale = time_scale_,
                  .value_scale = value_scale_,
                  .value_min = value_min_,
                  .value_span = value_span_,
                  .time_begin = time_begin_,
                  .version = pages_->version(),
                  .series = {}};
    k.series.reserve(list.series.size());
    for (std::size_t i = 0; i < list.series.size(); ++i) {
        const trend_serie& s = list.series[i];
        // A series not drawn depends on nothing more than that.
        if (!s.shown || !s.record) {
            k.series.push_back({.record = s.record, .shown = s.shown});
            continue;
        }
        const trend_record& r = *s.record;
        k.series.push_back({.record = &r,
                            .id = r.id,
                            .period = r.info.period,
                            .start = r.start,
                            .finish = r.finish,
                            .shown = true,
                            .color = s.color().rgba(),
                            .map = point_map_of(i)});
    }
    return k;
}

const std::vector<trend_sample>& chart_view::samples_of(const trend_record& record, timestamp first, timestamp last,
                                                        unsigned step) {
    const read_samples::window wanted{.id = record.id,
                                      .first = first,
                                      .last = last,
                                      .step = step,
                                      .version = pages_->version(),
                                      .start = record.start,
                                      .finish = record.finish,
                                      .period = record.info.period};
    for (read_samples& r : samples_)
        if (r.read == wanted) {
            r.used = renders_;
            return r.samples;
        }
    // The kept lists stay within a bound of their own, about one render of
    // all series over their whole range: the oldest go first, never one of
    // this render, and those of a trend's whole range ("fit width", shown
    // again most) last.
    constexpr std::size_t kept_bytes = std::size_t{4} << 20;
    auto bytes = [&] {
        std::size_t n = 0;
        for (const read_samples& r : samples_) n += r.samples.capacity() * sizeof(trend_sample);
        return n;
    };
    auto whole = [](const read_samples& r) { return r.read.first <= r.read.start && r.read.last >= r.read.finish; };
    while (!samples_.empty() && bytes() > kept_bytes) {
        auto oldest = std::min_element(samples_.begin(), samples_.end(), [&](const read_samples& a, const read_samples& b) {
            return std::tuple(a.used == renders_, whole(a), a.used) < std::tuple(b.used == renders_, whole(b), b.used);
        });
        if (oldest->used == renders_) break;
        samples_.erase(oldest);
    }
    std::vector<trend_sample> read;
    pages_->read(database::instance(), record, first, last, step, read);
    samples_.push_back({.read = wanted, .used = renders_, .samples = std::move(read)});
    return samples_.back().samples;
}

void chart_view::draw_serie(serie_drawing& d, std::size_t i) {
    const trend_serie_list& list = owner_.chart_series();
    if (i >= list.series.size() || i >= drawn_.size()) return;
    std::vector<drawn_point>& drawn = drawn_[i];
    drawn.clear();
    const trend_serie& s = list.series[i];
    if (!s.shown || !s.record) return;
    const trend_record& record = *s.record;
    d.color = s.color();

    const auto [m, gap] = thinning_of(record, time_scale_);

    const timestamp begin = visible_begin();
    const std::vector<trend_sample>& samples =
        samples_of(record, begin - gap, begin + visible_duration() + gap, static_cast<unsigned>(m));
    const point_map point = point_map_of(i);
    const bool discrete = record.info.discrete;
    drawn.reserve(samples.size());
    segment_batch lines(d);
    bool have_previous = false;
    trend_sample previous;
    QPoint pp;
    for (const trend_sample& sample : samples) {
        // A sample that is not a number cannot be placed: it breaks the line.
        if (std::isnan(sample.value)) {
            have_previous = false;
            continue;
        }
        const QPoint c = point(sample);
        if (have_previous && c.x() < pp.x()) continue;
        drawn.push_back({c, sample});
        if (have_previous && sample.time - previous.time <= gap) {
            const double a = previous.value, b = sample.value;
            if (!discrete) {
                lines.add(pp, c);
            } else if (a < float_epsilon && float_epsilon < b) {
                lines.add(pp, QPoint(c.x(), pp.y()));
                lines.add(QPoint(c.x(), pp.y()), c);
            } else if (b < float_epsilon && float_epsilon < a) {
                lines.add(QPoint(pp.x(), pp.y() - 7), QPoint(pp.x(), c.y()));
                lines.add(QPoint(pp.x(), c.y()), c);
            } else if (a > float_epsilon && b > float_epsilon) {
                lines.fill(QRect(pp.x(), c.y() - 7, c.x() - pp.x(), 7));
            } else {
                lines.add(pp, c);
            }
        }
        previous = sample;
        pp = c;
        have_previous = true;
    }
    lines.flush();
    if (drawn.size() == 1) d.steps.push_back({serie_drawing::step::single_point, 0, 0, {}, drawn.front().point});
}
