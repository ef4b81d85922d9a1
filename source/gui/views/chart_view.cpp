// First: its page type has a member named like Qt's "slots" keyword.
#include "gui/views/chart_page_cache.h"
#include "gui/views/chart_view.h"
#include "gui/views/line_blend.h"

#include <QCoreApplication>
#include <QCursor>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/trend.h"
#include "gui/views/chart_math.h"
#include "gui/views/trend_serie.h"

using namespace chart_math;

// Turns scrollers, mouse tools and period buttons into a time scale, a value scale and two scroll
// positions, and reads values back out of the drawn points. Scroller changes reach
// scrollContentsBy, which renders in full unless the slider is being dragged or a hold_renders
// object lives. A mouse drag is kept in rubber_ from press to release, and the current tool
// decides whether it zooms, pans or selects. Painting only copies the finished image_ and adds the
// zoom rectangle or the hover markers, so anything that changes scales or positions has to render
// afterwards.
chart_view::chart_view(QWidget* parent, chart_owner& owner) : QScrollArea(parent), owner_(owner), pages_(std::make_unique<chart_page_cache>()) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setMouseTracking(true);
    // The viewport is the widget that receives the mouse moves; without tracking on it, hovering
    // with no button held would show no values.
    viewport()->setMouseTracking(true);
    setAcceptDrops(true);

    create_time_label();
    horizontalScrollBar()->setSingleStep(5);

    backward_button_ =
        make_period_button(":/images/calendar_left.png", QT_TRANSLATE_NOOP("chart_view", "Period to backward"));
    forward_button_ =
        make_period_button(":/images/calendar_right.png", QT_TRANSLATE_NOOP("chart_view", "Period to forward"));
    connect(backward_button_, &QToolButton::clicked, this, &chart_view::backward_period);
    connect(forward_button_, &QToolButton::clicked, this, &chart_view::forward_period);

    // Checked while the view is being shown; Qt paints until then.
    line_blender::check_in_background();

    // Each resizeEvent restarts this single shot, so a stream of resizes leads to one resize_done,
    // 500 ms after the last.
    resize_timer_.setInterval(500);
    resize_timer_.setSingleShot(true);
    connect(&resize_timer_, &QTimer::timeout, this, &chart_view::resize_done);
}

// Defined here because the header only forward-declares chart_page_cache, and unique_ptr needs the
// complete type to delete it.
chart_view::~chart_view() = default;

// The label is a child of the overlay, so showing or hiding the overlay does both.
void chart_view::create_time_label() {
    overlay_ = new QLabel(this);
    overlay_->hide();
    overlay_->setStyleSheet("QLabel { background-color : rgba(200,200,200,200); }");
    time_label_ = new QLabel(overlay_);
    time_label_->setStyleSheet(QString("QLabel {%1}").arg(
        "background-color : rgba(250,250,250,255);border:1px solid rgba(250,250,250,255);border-radius:4px;"
        "padding:4px;font-size:10pt;"));
    QScrollBar* bar = horizontalScrollBar();
    connect(bar, &QScrollBar::sliderPressed, this, [this] { slider_pressed_ = true; });
    connect(bar, &QScrollBar::sliderReleased, this, [this] {
        // Has to be cleared before the call below, which would otherwise return without rendering
        // the position the drag ended at.
        slider_pressed_ = false;
        scrollContentsBy(0, 0);
        overlay_->hide();
    });
    connect(bar, &QScrollBar::sliderMoved, this, &chart_view::time_slider_moved);
}

QToolButton* chart_view::make_period_button(const char* icon, const char* tooltip) {
    auto* b = new QToolButton(this);
    b->setIcon(QIcon(icon));
    b->hide();
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(30, 30));
    // Uses the same context as the QT_TRANSLATE_NOOP marks in the constructor; those only mark the
    // text, and the lookup happens here.
    b->setToolTip(QCoreApplication::translate("chart_view", tooltip));
    return b;
}

// ---- operations

void chart_view::set_tool(int tool) {
    tool_ = tool;
    if (tool == tool_zoom)
        viewport()->setCursor(Qt::CrossCursor);
    else if (tool == tool_hand)
        viewport()->setCursor(Qt::OpenHandCursor);
    else
        viewport()->unsetCursor();
}

double chart_view::min_time_scale() const {
    // 10,000 ticks make a millisecond. The next line rounds half up to whole seconds: 1,500 ms
    // gives 2, while 400 ms gives 0 and is raised to 1.
    const std::int64_t ms = min_interval_.ticks() / 10'000;
    return std::max(1.0, std::trunc(static_cast<double>(ms) / 1000 + 0.5));
}

void chart_view::set_period(int kind) {
    if (kind == period_min) {
        time_scale_ = min_time_scale();
    } else if (const duration d = period_duration(kind); d.ticks() != 0) {
        // Picks the scale at which the period fills the visible width: an hour over 60 columns is
        // 60 s per column. The column count is 0 before the first layout, hence the divisor of at
        // least 1.
        time_scale_ = std::max(1.0, static_cast<double>(whole_seconds(d)) / std::max(visible_columns_, 1));
    }
    // Stored directly, since set_time_scale would mark a named period such as an hour as
    // period_custom. A kind without a fixed length changes only this field.
    period_ = kind;
}

void chart_view::set_time_scale(double seconds_per_column) {
    // Below a second per column the thinning step and the column arithmetic lose their meaning.
    if (std::isfinite(seconds_per_column)) time_scale_ = std::max(1.0, seconds_per_column);
    // Anything but the smallest scale counts as custom, even if it happens to match a named
    // period.
    period_ = std::fabs(time_scale_ - min_time_scale()) > double_epsilon ? period_custom : period_min;
}

void chart_view::set_value_scale(double value_per_row) {
    if (std::isfinite(value_per_row) && value_per_row > 0) value_scale_ = value_per_row;
}

// A zero duration means the kind has no fixed length; set_period tests for it.
duration chart_view::period_duration(int kind) {
    switch (kind) {
    case period_hour: return duration(0, 1, 0, 0);
    case period_6h: return duration(0, 6, 0, 0);
    case period_8h: return duration(0, 8, 0, 0);
    case period_12h: return duration(0, 12, 0, 0);
    case period_day: return duration(1, 0, 0, 0);
    default: return duration();
    }
}

// A scroller step is one column of time_scale_ seconds. The scroll bar clamps to its range, so the
// layout must already match the current scale.
void chart_view::scroll_to_time(timestamp t) {
    const auto secs = static_cast<double>(whole_seconds(t - time_begin_));
    horizontalScrollBar()->setValue(to_int(secs / time_scale_ + 0.5));
}

void chart_view::scroll_to_value(double v) {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum() - to_int((v - value_min_) / value_scale_ + 0.5));
}

timestamp chart_view::visible_begin() const {
    // The cast drops part seconds: column 3 at 2.5 s per column starts 7 s after time_begin_.
    return time_begin_ + seconds(static_cast<std::int64_t>(time_scale_ * horizontalScrollBar()->value()));
}

duration chart_view::visible_duration() const {
    // Rounded: truncation loses a second at some widths (3599 s for an hour).
    return seconds(std::llround(visible_columns_ * time_scale_));
}

double chart_view::bottom_value() const {
    const QScrollBar* bar = verticalScrollBar();
    // Rows are counted up from the scroller's maximum: with maximum 40, value 35 and 2 units per
    // row, the bottom is value_min_ + 10.
    return value_min_ + std::abs(bar->maximum() - bar->value()) * value_scale_;
}

double chart_view::visible_value_span() const { return visible_rows_ * value_scale_; }

double chart_view::max_time_scale() const {
    // The scale at which the whole time span just fits the visible columns: 86,400 s over 96
    // columns is 900 s each.
    return static_cast<double>(whole_seconds(time_span_)) / std::max(visible_columns_, 1);
}

double chart_view::min_value_scale() const {
    // A flat value range would give 0, which set_value_scale ignores, so the fitted scale stands
    // in.
    return value_span_ > double_epsilon ? value_span_ / 1000 : fit_value_scale_;
}

// ---- period buttons and the slider label

void chart_view::shift_period(int direction) {
    const duration w = visible_duration();
    const timestamp left = visible_begin();
    // A changed scroll value renders through scrollContentsBy.
    const timestamp target = direction < 0 ? left - w : left + w;
    const auto secs = static_cast<double>(whole_seconds(target - time_begin_));
    // The bar clamps the value, so a step past either end stops there; if the value does not
    // change, nothing is rendered.
    horizontalScrollBar()->setValue(to_int(secs / time_scale_ + 0.5));
}

void chart_view::backward_period() { shift_period(-1); }
void chart_view::forward_period() { shift_period(1); }

void chart_view::time_slider_moved(int value) {
    // Works from the position passed in, because Qt emits sliderMoved before the bar's own value
    // follows.
    time_label_->setText(
        format_time_label(time_begin_ + seconds(static_cast<std::int64_t>(value * time_scale_))));
    // The size must follow the new text before the width and height are read for placing.
    time_label_->adjustSize();
    const QScrollBar* bar = horizontalScrollBar();
    const int w = time_label_->width();
    // Centred on the cursor and kept within the bar: a 100-pixel label on a 600-pixel bar gets x
    // from 0 to 500. The inner max keeps the upper bound from falling below 0, where std::clamp is
    // undefined.
    const int x = std::clamp(mapFromGlobal(QCursor::pos()).x() - w / 2, 0, std::max(0, bar->width() - w));
    const int y = rect().bottom() - time_label_->height() - bar->height();
    time_label_->move(x, y);
    if (overlay_->isHidden()) {
        overlay_->setGeometry(rect());
        overlay_->show();
    }
}

// A default QSize is invalid, so a chart that has no frame size yet goes on to render.
void chart_view::resize_done() {
    // Sizes that came and went leave the picture as it was.
    if (frame_size_.isValid() && frame_size_ == viewport()->size()) return;
    render(true);
}

// ---- events

void chart_view::resizeEvent(QResizeEvent* e) {
    resize_timer_.start();
    QScrollArea::resizeEvent(e);
}

void chart_view::showEvent(QShowEvent* e) {
    QScrollArea::showEvent(e);
    if (render_when_shown_) {
        // Cleared before rendering, so that a value set during the render is not overwritten.
        render_when_shown_ = false;
        render(true);
    }
}

// The base class is not called and the distances are ignored: the image is drawn anew from the
// scroller values, not shifted.
void chart_view::scrollContentsBy(int, int) {
    if (!slider_pressed_ && !holding_renders_) render(true);
}

void chart_view::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        rubber_ = QRect(e->pos(), QSize(0, 0));
        pressed_ = true;
        if (tool_ == tool_hand) viewport()->setCursor(Qt::ClosedHandCursor);
    }
}

void chart_view::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->pos();
    // Move events carry no single button, so the held state comes from buttons().
    const bool left = e->buttons() & Qt::LeftButton;
    if (tool_ == tool_zoom) {
        if (!left) return;
        rubber_.setBottomRight(pos);
        viewport()->update();
        emit viewport_updated();
    } else if (tool_ == tool_hand) {
        if (!left) return;
        rubber_.setBottomRight(pos);
        // Whole cells only: the start point stays until a cell is crossed.
        const int dx = -((rubber_.right() - rubber_.left() + 1) / cell);
        // Division truncates toward zero: 29 pixels down gives 30 / 15 = 2, so dy is -2 and the
        // picture follows the pointer. The sign is reversed because scrolling moves the window,
        // not the picture.
        const int dy = -((rubber_.bottom() - rubber_.top() + 1) / cell);
        if (dx == 0 && dy == 0) return;
        rubber_ = QRect(pos, pos);
        {
            // Without the hold, a diagonal drag would render once for each scroller.
            const hold_renders hold(*this);
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
            verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
        }
        render(true);
    } else if (plot_.contains(pos)) {
        show_values_at(pos);
    }
}

void chart_view::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->pos();
    const bool left_button = e->button() == Qt::LeftButton;
    // Copied before the flag is cleared; a release with no press recorded here neither selects nor
    // zooms.
    const bool was_pressed = pressed_;
    if (left_button) pressed_ = false;
    rubber_.setBottomRight(pos);
    if (tool_ == tool_marker) {
        // Counts as a click only if released on the very pixel where it was pressed.
        if (left_button && was_pressed && pos == rubber_.topLeft()) select_at(pos);
    } else if (tool_ == tool_hand) {
        viewport()->setCursor(Qt::OpenHandCursor);
    } else if (tool_ == tool_zoom && left_button && was_pressed) {
        zoom_to_rect();
    }
}

void chart_view::zoom_to_rect() {
    // Lets the rectangle be dragged in any direction.
    const QRect r = rubber_.normalized();
    const duration w = visible_duration();
    const timestamp vb = visible_begin();
    const timestamp ve = vb + w;
    // Pixels to time, held inside the visible window: 30 pixels from the plot's left edge at 60 s
    // per column is 120 s.
    auto time_at = [&](int x) {
        const auto secs = static_cast<std::int64_t>(time_scale_ * (x - plot_.left()) / cell);
        return std::clamp(vb + seconds(secs), vb, ve);
    };
    const timestamp tl = time_at(r.left());
    const timestamp tr = time_at(r.right());
    // The selected share of the window; a quarter of the width at 120 s per column asks for 30 s.
    // An empty window gives 1, which asks for the present scale.
    const double fx = w.ticks() != 0 ? static_cast<double>((tr - tl).ticks()) / static_cast<double>(w.ticks()) : 1.0;

    const double b = bottom_value();
    const double top = b + visible_rows_ * value_scale_;
    // Measured from the plot's bottom edge, since y grows downward while values grow upward.
    auto value_at = [&](int y) { return std::clamp(b + value_scale_ * (plot_.bottom() - y) / cell, b, top); };
    const double v_lo = value_at(r.bottom());
    const double v_hi = value_at(r.top());
    const double span = visible_rows_ * value_scale_;
    const double fy = span > 0 ? (v_hi - v_lo) / span : 1.0;

    const double new_time = middle(time_scale_ * fx, min_time_scale(), max_time_scale());
    const double new_value = middle(value_scale_ * fy, min_value_scale(), fit_value_scale_);
    if (std::fabs(new_time - time_scale_) > double_epsilon || std::fabs(new_value - value_scale_) > double_epsilon) {
        // Must come before the scales change, because it records the view as it still is.
        owner_.push_history();
        set_time_scale(new_time);
        set_value_scale(new_value);
        {
            const hold_renders hold(*this);
            // Lays out with the new scales first, so that the scroll positions set next are in the
            // new columns and rows. The full render waits until both are set.
            render(false);
            scroll_to_time(tl);
            scroll_to_value(v_lo);
        }
        render(true);
    }
    rubber_.setSize(QSize(0, 0));
    viewport()->update();
    emit viewport_updated();
}

// ---- hover and click

bool chart_view::find_neighbours(std::size_t i, int x, const drawn_point*& a, const drawn_point*& b) const {
    if (i >= drawn_.size()) return false;
    const auto& points = drawn_[i];
    // The binary search needs each series' points in ascending x. With points at 10, 25 and 40, x
    // = 30 gives a = 25 and b = 40; x = 10 gives the first point for both, and x = 41 finds none.
    // The pointers refer into drawn_ and last only while it is unchanged.
    const auto it = std::lower_bound(points.begin(), points.end(), x,
                                     [](const drawn_point& p, int v) { return p.point.x() < v; });
    if (it == points.end()) return false;
    b = &*it;
    a = it == points.begin() ? b : &*(it - 1);
    return true;
}

namespace {

QRect marker_rect(const QPoint& q) { return QRect(q.x() - 3, q.y() - 3, 6, 6); }

bool near_segment(const QPoint& p, const QPoint& a, const QPoint& b) {
    const QPointF d = b - a;
    const double l = d.x() * d.x() + d.y() * d.y();
    QPointF nearest = a;
    // Coinciding ends, as find_neighbours gives at the first point, leave a as the nearest and
    // avoid dividing by zero.
    if (std::fabs(l) > 1e-12) {
        // Position of the projection along the segment, 0 at a and 1 at b; beyond either end that
        // end is used. For (0,0)-(10,0), the point (5,1) gives 0.5 and distance 1, which is near;
        // (5,2) is not.
        const double t = QPointF::dotProduct(QPointF(p - a), d) / l;
        if (t > 1)
            nearest = b;
        else if (t >= 0)
            nearest = QPointF(a) + t * d;
    }
    const QPointF off = QPointF(p) - nearest;
    return std::hypot(off.x(), off.y()) < 1.99;
}

}  // namespace

void chart_view::show_values_at(const QPoint& p) {
    if (p.x() < plot_.left() || p.x() > plot_.right()) return;
    markers_.clear();
    const trend_serie_list& list = owner_.chart_series();
    QString text;
    for (std::size_t i = 0; i < list.series.size(); ++i) {
        const trend_serie& s = list.series[i];
        const drawn_point* chosen = nullptr;
        const drawn_point *a = nullptr, *b = nullptr;
        if (s.shown && find_neighbours(i, p.x(), a, b)) {
            // The horizontally closer point wins, and a tie goes to the right one.
            chosen = std::abs(a->point.x() - p.x()) < std::abs(b->point.x() - p.x()) ? a : b;
            const QColor c = s.color();
            // Each shown series with neighbours gets a marker, but only those under the pointer
            // add to the tooltip.
            markers_.push_back({marker_rect(chosen->point), c});
            if (marker_rect(chosen->point).contains(p) || near_segment(p, a->point, b->point))
                text += QString("<pre><b><font color=\"%1\">%2</font></b> %3</pre>")
                            .arg(c.name(),
                                 format_sample_value(chosen->sample.value, s.record->info.discrete),
                                 QString::fromStdWString(s.record->caption()));
        }
        // Called for hidden and unmatched series too, with null, so that no value from an earlier
        // position stays in the legend.
        owner_.show_legend_value(i, chosen ? &chosen->sample : nullptr);
    }
    if (text.isEmpty()) {
        viewport()->unsetCursor();
        QToolTip::hideText();
    } else {
        viewport()->setCursor(Qt::PointingHandCursor);
        QToolTip::showText(viewport()->mapToGlobal(p), text, viewport());
    }
    viewport()->update();
    emit viewport_updated();
}

void chart_view::select_at(const QPoint& p) {
    if (!plot_.contains(p)) return;
    const trend_serie_list& list = owner_.chart_series();
    std::vector<std::size_t> hit;
    for (std::size_t i = 0; i < list.series.size(); ++i) {
        const drawn_point *a = nullptr, *b = nullptr;
        if (!list.series[i].shown || !find_neighbours(i, p.x(), a, b)) continue;
        if (marker_rect(a->point).contains(p) || marker_rect(b->point).contains(p) ||
            near_segment(p, a->point, b->point))
            hit.push_back(i);
    }
    // A click that meets no series emits nothing.
    if (hit.empty()) return;
    emit trends_selected(hit);
    show_values_at(p);
}

void chart_view::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.drawPixmap(0, 0, image_);
    if (tool_ == tool_zoom) {
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.drawRect(rubber_);
    } else if (tool_ == tool_marker && !markers_.empty() && !owner_.chart_series().series.empty()) {
        for (const marker& m : markers_) {
            // Only the top left corner is tested, so a sample less than 3 pixels from the plot's
            // left or top edge gets no cross.
            if (!plot_.contains(m.rect.topLeft())) continue;
            p.setPen(QPen(m.color, 2, Qt::SolidLine));
            p.drawLine(m.rect.topLeft(), m.rect.bottomRight());
            p.drawLine(m.rect.bottomLeft(), m.rect.topRight());
        }
    }
}
