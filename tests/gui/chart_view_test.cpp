// The chart on an 800 x 400 viewport (plot left 70, 48 columns, 23 rows) over
// real archives: what a render draws, checked on structure (the series colour
// inside the plot only, white elsewhere), and the mouse tools.
#include <sched.h>

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "chart_rig.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "gui/views/band_painting.h"
#include "gui/views/line_blend.h"
#include "gui/views/trends_editor.h"
#include "harness/fonts.h"
#include "harness/gui_test.h"

Q_DECLARE_METATYPE(std::vector<std::size_t>)

namespace {

const duration chart_second(0, 0, 0, 1);
// On the page chart_grid of every period that divides a minute (128 pages of 60 s):
// the store starts a trend's range at its first page.
const std::int64_t chart_grid = 128 * 60 * chart_second.ticks();
const timestamp chart_from(timestamp(2024, 3, 5, 10, 0, 0).ticks() / chart_grid * chart_grid);
const QColor red(220, 0, 0), blue(0, 0, 220);

bool near_color(QRgb p, const QColor& c, int tolerance) {
    return std::abs(qRed(p) - c.red()) <= tolerance && std::abs(qGreen(p) - c.green()) <= tolerance &&
           std::abs(qBlue(p) - c.blue()) <= tolerance;
}

// Pixels of the image inside r (clipped) that are near the colour.
int count_color(const QImage& img, QRect r, const QColor& c, int tolerance = 60) {
    r &= img.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (near_color(img.pixel(x, y), c, tolerance)) ++n;
    return n;
}

bool all_white(const QImage& img, QRect r) {
    r &= img.rect();
    return count_color(img, r, Qt::white, 0) == r.width() * r.height();
}

// Whether the image shows exactly this text drawn alone at that baseline
// (or centred in that box): the text's own area matches a fresh drawing.
// Value labels are compared left of the plot, time labels below it (long
// labels may reach the ticks).
// The area of the image matches a white image with only `draw` done on it.
bool matches_alone(const QImage& img, const QFont& font, const std::function<QRect(QPainter&)>& draw) {
    QImage expected(img.size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    QPainter p(&expected);
    p.setFont(font);
    p.setPen(Qt::black);
    const QRect area = draw(p);
    p.end();
    return img.copy(area) == expected.copy(area);
}
bool shows_text(const QImage& img, const QFont& font, const QString& text, const QPoint& baseline) {
    return matches_alone(img, font, [&](QPainter& p) {
        p.drawText(baseline, text);
        return p.fontMetrics().boundingRect(text).translated(baseline).adjusted(-1, -1, 1, 1) &
               QRect(0, 0, 70, img.height());
    });
}
bool shows_text_in(const QImage& img, const QFont& font, const QString& text, const QRect& box) {
    return matches_alone(img, font, [&](QPainter& p) {
        p.drawText(box, Qt::AlignCenter, text);
        return box & QRect(0, 353, img.width(), img.height() - 353);
    });
}

// A 1 s trend from chart_from with the given values.
trend_record& stored_trend(chart_archive& a, const std::vector<float>& values, trend_spec spec = {L"Т1"}) {
    trend_record& r = a.add_trend(spec);
    a.store(r, samples_from(chart_from, spec.period, values));
    return r;
}

int label_width(const QFont& f) { return QFontMetrics(f).horizontalAdvance(format_date_label(chart_from)); }

std::vector<float> constant(int n, float v) { return std::vector<float>(static_cast<std::size_t>(n), v); }

}  // namespace

class chart_view_test : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<std::vector<std::size_t>>(); }

    void layout_of_the_grid() {
        chart_archive archive;
        stored_trend(archive, constant(100, 50));
        chart_host host;
        host.show_list(archive.series({red}), 1);
        QCOMPARE(host.chart->plot_rect(), QRect(QPoint(70, 7), QPoint(790, 352)));
        QCOMPARE(host.chart->visible_columns(), 48);
        QCOMPARE(host.chart->visible_rows(), 23);
        QCOMPARE(host.chart->time_begin(), chart_from);
        QCOMPARE(host.chart->time_span(), duration(0, 0, 0, 99));
        // 99 columns of 1 s, 48 visible.
        QCOMPARE(host.chart->horizontalScrollBar()->maximum(), 99 - 48);
        QCOMPARE(host.chart->horizontalScrollBar()->pageStep(), 48);
        QVERIFY(host.chart->backward_button()->isVisible());
        QVERIFY(host.chart->forward_button()->isVisible());
    }

    void nothing_to_draw_gives_a_white_image() {
        enum kind { no_series, none_shown, zero_span, flat_span };
        for (kind k : {no_series, none_shown, zero_span, flat_span}) {
            chart_archive archive;
            if (k == zero_span) {
                archive.add_trend({L"пустой"});  // nothing stored
            } else if (k == flat_span) {
                // Whole-number low = high: no value span.
                stored_trend(archive, constant(50, 5), {L"ровный", chart_second, 5, 5});
            } else if (k == none_shown) {
                stored_trend(archive, constant(50, 5));
            }
            chart_host host;
            trend_serie_list list = archive.series({red});
            if (k == none_shown) list.series[0].shown = false;
            host.show_list(list, 1);
            const QImage img = host.image();
            QVERIFY2(all_white(img, img.rect()), std::to_string(k).c_str());
            QVERIFY(host.chart->backward_button()->isHidden());
            // The scales stay positive, so rows and scrolling are defined.
            QVERIFY(host.chart->value_scale() > 0);
            QVERIFY(host.chart->fit_value_scale() > 0);
            QVERIFY(host.chart->min_value_scale() > 0);
            host.chart->scroll_to_value(3);
            QVERIFY(std::isfinite(host.chart->bottom_value()));
            if (k == no_series) QCOMPARE(host.chart->tool(), int(chart_view::tool_marker));
        }
    }

    void a_single_sample_is_one_point() {
        chart_archive archive;
        trend_record& r = archive.add_trend({L"Т1"});
        // The stored range starts at the sample's page: a span of 30 s.
        const timestamp t = chart_from + duration(0, 0, 0, 30);
        archive.store(r, {{t, 50}});
        chart_host host;
        host.show_list(archive.series({red}), 1);
        const auto& drawn = host.chart->drawn_points();
        QCOMPARE(drawn[0].size(), std::size_t(1));
        const QPoint p = drawn[0][0].point;
        QCOMPARE(p.x(), 70 + 30 * 15);
        QCOMPARE(p, host.chart->sample_point(0, {t, 50}));
        const QImage img = host.image();
        // A dot of the 1.5-pixel pen, antialiased: tinted pixels there and nowhere else.
        const QRect dot(p - QPoint(2, 2), QSize(5, 5));
        auto reddish = [&](QRect r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QRgb c = img.pixel(x, y);
                    if (qRed(c) - std::max(qGreen(c), qBlue(c)) > 30) ++n;
                }
            return n;
        };
        QVERIFY(reddish(dot) > 0);
        QCOMPARE(reddish(img.rect()), reddish(dot));
    }

    void twelve_second_gap_at_sixty_seconds_per_column() {
        // Samples every 6 s (the thinning keeps each: one per run of 6 slots):
        // value 20 up to 300 s, a 12 s step to 80 (joined), then a 13 s step
        // back to 20 (a gap: 2 x 1 s x 6 = 12 s).
        chart_archive archive;
        trend_record& r = archive.add_trend({L"Т1"});
        std::vector<trend_sample> s;
        for (int t = 0; t <= 300; t += 6) s.push_back({chart_from + duration(0, 0, 0, t), 20});
        for (int t = 312; t <= 600; t += 6) s.push_back({chart_from + duration(0, 0, 0, t), 80});
        for (int t = 613; t <= 901; t += 6) s.push_back({chart_from + duration(0, 0, 0, t), 20});
        archive.store(r, s);
        chart_host host;
        host.show_list(archive.series({red}), 60);
        QCOMPARE(host.chart->time_scale(), 60.0);

        const auto& drawn = host.chart->drawn_points()[0];
        QCOMPARE(drawn.size(), s.size());
        QCOMPARE(drawn.front().point.x(), 70);
        QCOMPARE(drawn.back().point.x(), 70 + static_cast<int>(901.0 / 60 * 15 + 0.5));
        const QImage img = host.image();
        auto y_of = [&](double v) { return host.chart->sample_point(0, {chart_from, static_cast<float>(v)}).y(); };
        auto x_of = [&](int sec) { return 70 + static_cast<int>(sec / 60.0 * 15 + 0.5); };
        // Between the levels (35..65) the line crosses only at the joined step.
        const QRect middle_band(QPoint(70, y_of(65)), QPoint(790, y_of(35)));
        QVERIFY(count_color(img, QRect(QPoint(x_of(300) - 1, y_of(65)), QPoint(x_of(312) + 1, y_of(35))), red) > 0);
        QCOMPARE(count_color(img, middle_band, red),
                 count_color(img, QRect(QPoint(x_of(300) - 2, y_of(65)), QPoint(x_of(312) + 2, y_of(35))), red));
        // Nothing of the series outside the plot.
        const QRect plot = host.chart->plot_rect();
        QCOMPARE(count_color(img, img.rect(), red), count_color(img, plot, red));
    }

    void percent_axis_for_different_scales() {
        chart_archive archive;
        stored_trend(archive, constant(60, 5), {L"А", chart_second, 0, 10});
        stored_trend(archive, constant(60, 0.75f), {L"Б", chart_second, 0.5f, 1});
        stored_trend(archive, constant(60, 3), {L"ровный", chart_second, 3, 3});
        chart_host host;
        host.show_list(archive.series({red, blue, Qt::darkGreen}), 1);
        QCOMPARE(host.chart->value_min(), 0.0);
        QCOMPARE(host.chart->value_span(), 100.0);
        const auto& drawn = host.chart->drawn_points();
        // 50 % of each own scale: the same height; a scale of no width at 0 %.
        QCOMPARE(drawn[0][10].point.y(), drawn[1][10].point.y());
        QCOMPARE(drawn[0][10].point.y(), 352 - static_cast<int>(50 / host.chart->value_scale() * 15 - 0.5));
        QCOMPARE(drawn[2][10].point.y(), 352);
        // Labels with "%": the top one sits 7 pixels below its chart_grid line.
        SKIP_WITHOUT_FONT(host.chart->font(), QStringLiteral("0123456789.%"));
        const QImage img = host.image();
        QVERIFY(shows_text(img, host.chart->font(), "0%", QPoint(7, 352)));
        QVERIFY(shows_text(img, host.chart->font(), "100%", QPoint(7, 7 + 7)));
        QVERIFY(shows_text(img, host.chart->font(), format_axis_value(20 * host.chart->value_scale(), true),
                           QPoint(7, 352 - 20 * 15)));
    }

    void top_label_and_the_one_below_it() {
        chart_archive archive;
        stored_trend(archive, constant(60, 50));
        chart_host host;
        host.show_list(archive.series({red}), 1, 1);
        QScrollBar* bar = host.chart->verticalScrollBar();
        QCOMPARE(bar->maximum(), 100 - 23);
        const QFont font = host.chart->font();
        SKIP_WITHOUT_FONT(font, QStringLiteral("0123456789"));
        // 0 rows up: labels 0, 5, ... 20 and the top one, 23.
        bar->setValue(bar->maximum());
        QImage img = host.image();
        QVERIFY(shows_text(img, font, "20", QPoint(7, 352 - 20 * 15)));
        QVERIFY(shows_text(img, font, "23", QPoint(7, 7 + 7)));
        // 3 rows up: 23 + 3 = 26 rows, 26 mod 5 = 1; the 25 would touch the top label 26.
        bar->setValue(bar->maximum() - 3);
        img = host.image();
        QVERIFY(shows_text(img, font, "26", QPoint(7, 7 + 7)));
        QVERIFY(shows_text(img, font, "20", QPoint(7, 352 - 17 * 15)));
        QVERIFY(all_white(img, QRect(QPoint(0, 7 + 15 - 3), QPoint(40, 7 + 15 - 1))));
    }

    void wide_time_labels_are_thinned() {
        chart_archive archive;
        stored_trend(archive, constant(600, 50));
        chart_host host;
        SKIP_WITHOUT_FONT(host.chart->font(), format_date_label(chart_from) + format_time_label(chart_from));
        for (int pixels : {10, 18}) {
            QFont font = host.chart->font();
            font.setPixelSize(pixels);
            host.chart->setFont(font);
            host.show_list(archive.series({red}), 1);
            host.chart->horizontalScrollBar()->setValue(7);
            const QImage img = host.image();
            const int w = QFontMetrics(font).horizontalAdvance(format_date_label(chart_from));
            const int every = w / 75 + 1;
            if (pixels == 18) QVERIFY(every > 1);
            int drawn = 0;
            for (int j = 0; j <= 46; ++j) {
                const int column = 7 + j;
                if (column % 5 != 0) continue;
                const int x = 70 + 15 * j;
                const QRect box(x - w / 2, 352, w, 399 - 352);
                const QString label = format_time_label(chart_from + duration(0, 0, 0, column));
                if (w < 75 || column % every != 0) {
                    // Neighbours may overlap the box's edges; its middle is its own.
                    QVERIFY(shows_text_in(img, font, label, box) || pixels == 18);
                    QVERIFY(!all_white(img, QRect(x - 2, 352 + 1, 5, 399 - 352 - 1)));
                    ++drawn;
                } else {
                    QVERIFY(all_white(img, QRect(x - 2, 352 + 1, 5, 399 - 352 - 1)));
                }
            }
            QVERIFY(drawn > 0);
        }
    }

    void discrete_bands() {
        chart_archive archive;
        std::vector<float> on_off;
        for (int i = 0; i < 120; ++i) on_off.push_back(i >= 30 && i < 80 ? 1.f : 0.f);
        stored_trend(archive, on_off, {L"Насос 1", chart_second, 0, 1, L"", true});
        stored_trend(archive, on_off, {L"Насос 2", chart_second, 0, 1, L"", true});
        chart_host host;
        host.show_list(archive.series({red, blue}), 3);
        const QImage img = host.image();
        auto x_of = [](int sec) { return 70 + static_cast<int>(sec / 3.0 * 15 + 0.5); };
        // Series 0 on the band 60 pixels above the bottom, series 1 on 30.
        for (auto [i, color] : {std::pair{0, red}, std::pair{1, blue}}) {
            const int base = 352 - (2 - i) * 30;
            // Off: a base line; the band above it is empty.
            QVERIFY(count_color(img, QRect(x_of(10), base - 1, 1, 3), color) > 0);
            QVERIFY(all_white(img, QRect(x_of(10), base - 12, 1, 8)));
            // On: a filled band 7 pixels high above the "on" level.
            QVERIFY(count_color(img, QRect(x_of(50), base - 14 + 1, 1, 5), color, 0) == 5);
            QVERIFY(all_white(img, QRect(x_of(50), base - 20, 1, 4)));
            QCOMPARE(host.chart->drawn_points()[static_cast<std::size_t>(i)][50].point.y(), base - 7);
            QCOMPARE(host.chart->drawn_points()[static_cast<std::size_t>(i)][10].point.y(), base);
        }
        QCOMPARE(format_sample_value(1, true), QString("вкл"));
        QCOMPARE(format_sample_value(0, true), QString("откл"));
    }

    void the_selected_series_lies_on_top() {
        chart_archive archive;
        stored_trend(archive, constant(100, 50), {L"А"});
        stored_trend(archive, constant(100, 50), {L"Б"});
        chart_host host;
        for (int selected : {-1, 0, 1}) {
            trend_serie_list list = archive.series({red, blue});
            list.selected = selected;
            host.show_list(list, 1);
            const QPoint p = host.chart->drawn_points()[0][30].point;
            const QRgb pixel = host.image().pixel(p);
            // Drawn in list order unless selected: the last one drawn shows.
            const bool red_on_top = selected == 0;
            QVERIFY2(red_on_top ? qRed(pixel) > qBlue(pixel) : qBlue(pixel) > qRed(pixel),
                     std::to_string(selected).c_str());
        }
    }

    void formats() {
        QCOMPARE(format_time_label(timestamp(2024, 3, 5, 7, 8, 9)), QString("07:08:09\n05.03.2024"));
        QCOMPARE(format_date_label(timestamp(2024, 3, 5, 7, 8, 9)), QString("05.03.2024"));
        struct row {
            double x;
            bool percent;
            const char* axis;
            const char* sample;
        };
        for (const row& r : {row{12.3456, false, "12.34", "12.3456"}, row{50, true, "50%", "50"},
                             row{-0.125, false, "-0.12", "-0.125"}, row{1234567, false, "1.23", "1.23457e+06"},
                             row{0.5, true, "0.5%", "0.5"}}) {
            QCOMPARE(format_axis_value(r.x, r.percent), QString(r.axis));
            QCOMPARE(format_sample_value(r.x, false), QString(r.sample));
        }
    }

    // ---- operations and the mouse

    void whole_periods_fill_the_screen() {
        chart_archive archive;
        stored_trend(archive, constant(100, 50));
        chart_host host;
        host.show_list(archive.series({red}), 1);
        for (int columns : {21, 42, 95, 161, 48}) {
            host.set_viewport(70 + 3 + 1 + columns * 15, 400);
            host.chart->render(false);
            QCOMPARE(host.chart->visible_columns(), columns);
            for (int kind = chart_view::period_hour; kind <= chart_view::period_day; ++kind) {
                host.chart->set_period(kind);
                QCOMPARE(host.chart->period(), kind);
                QCOMPARE(host.chart->visible_duration(), chart_view::period_duration(kind));
            }
        }
        // The smallest time scale is the common interval in whole seconds, at least 1 s.
        host.chart->set_period(chart_view::period_min);
        QCOMPARE(host.chart->time_scale(), 1.0);
        host.chart->set_time_scale(0.25);
        QCOMPARE(host.chart->time_scale(), 1.0);
        QCOMPARE(host.chart->period(), int(chart_view::period_min));
        host.chart->set_time_scale(7);
        QCOMPARE(host.chart->period(), int(chart_view::period_custom));
    }

    void zoom_click_goes_to_the_smallest_scales() {
        chart_archive archive;
        std::vector<float> ramp;
        for (int i = 0; i < 2000; ++i) ramp.push_back(static_cast<float>(i % 100));
        stored_trend(archive, ramp);
        chart_host host;
        host.show_list(archive.series({red}), 10);
        host.chart->set_tool(chart_view::tool_zoom);
        const QPoint p(70 + 15 * 10, 352 - 15 * 10);
        const timestamp t = host.chart->visible_begin() + duration(0, 0, 0, 100);
        const double v = host.chart->bottom_value() + 10 * host.chart->value_scale();
        QTest::mouseClick(host.chart->viewport(), Qt::LeftButton, {}, p);
        QCOMPARE(host.history, 1);
        QCOMPARE(host.chart->time_scale(), 1.0);
        QCOMPARE(host.chart->value_scale(), 100.0 / 1000);
        QCOMPARE(host.chart->period(), int(chart_view::period_min));
        QCOMPARE(host.chart->visible_begin(), t);
        QVERIFY(std::fabs(host.chart->bottom_value() - v) <= host.chart->value_scale());
        // Already at the limits: nothing changes, no history.
        QTest::mouseClick(host.chart->viewport(), Qt::LeftButton, {}, p);
        QCOMPARE(host.history, 1);
        QCOMPARE(host.chart->visible_begin(), t);
    }

    void hand_drags_by_whole_cells() {
        chart_archive archive;
        stored_trend(archive, constant(2000, 50));
        chart_host host;
        host.show_list(archive.series({red}), 1, 1);
        host.chart->set_tool(chart_view::tool_hand);
        QScrollBar* h = host.chart->horizontalScrollBar();
        QScrollBar* v = host.chart->verticalScrollBar();
        h->setValue(100);
        v->setValue(40);
        QWidget* vp = host.chart->viewport();
        auto move = [&](QPoint pos) {
            QMouseEvent e(QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(vp, &e);
        };
        const QPoint start(400, 200);
        QTest::mousePress(vp, Qt::LeftButton, {}, start);
        QCOMPARE(vp->cursor().shape(), Qt::ClosedHandCursor);
        move(start + QPoint(-13, 10));  // under a cell both ways: nothing
        QCOMPARE(h->value(), 100);
        QCOMPARE(v->value(), 40);
        move(start + QPoint(-20, 31));  // -19 and 32 pixels counted: one cell right, two down
        QCOMPARE(h->value(), 101);
        QCOMPARE(v->value(), 38);
        move(start + QPoint(-30, 31));  // 10 more from the new start: nothing
        QCOMPARE(h->value(), 101);
        move(start + QPoint(-36, 31));
        QCOMPARE(h->value(), 102);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, start + QPoint(-36, 31));
        QCOMPARE(vp->cursor().shape(), Qt::OpenHandCursor);
    }

    void slider_moves_only_the_time_label() {
        chart_archive archive;
        stored_trend(archive, constant(2000, 50));
        chart_host host;
        host.show_list(archive.series({red}), 1);
        QSignalSpy updated(host.chart, &chart_view::viewport_updated);
        QScrollBar* bar = host.chart->horizontalScrollBar();
        bar->setSliderDown(true);
        bar->setSliderPosition(600);
        QCOMPARE(bar->value(), 600);
        QCOMPARE(updated.count(), 0);
        QVERIFY(host.chart->time_overlay()->isVisible());
        QCOMPARE(host.chart->time_label()->text(), format_time_label(chart_from + duration(0, 0, 10, 0)));
        const QRect label = host.chart->time_label()->geometry();
        QVERIFY(label.left() >= 0 && label.right() < bar->width());
        QCOMPARE(label.bottom(), host.chart->rect().bottom() - bar->height() - 1);
        bar->setSliderDown(false);
        QCOMPARE(updated.count(), 1);
        QVERIFY(host.chart->time_overlay()->isHidden());
        QCOMPARE(host.chart->visible_begin(), chart_from + duration(0, 0, 10, 0));
    }

    void period_buttons_step_by_the_visible_duration() {
        chart_archive archive;
        stored_trend(archive, constant(2000, 50));
        chart_host host;
        host.show_list(archive.series({red}), 1);
        host.chart->horizontalScrollBar()->setValue(500);
        host.chart->forward_button()->click();
        QCOMPARE(host.chart->visible_begin(), chart_from + duration(0, 0, 0, 548));
        host.chart->backward_button()->click();
        host.chart->backward_button()->click();
        QCOMPARE(host.chart->visible_begin(), chart_from + duration(0, 0, 0, 452));
    }

    void click_selects_the_series_under_it() {
        chart_archive archive;
        stored_trend(archive, constant(100, 20), {L"А"});
        stored_trend(archive, constant(100, 60), {L"Б"});
        stored_trend(archive, constant(100, 60), {L"В"});
        chart_host host;
        trend_serie_list list = archive.series({red, blue, Qt::darkGreen});
        list.series[2].shown = false;
        host.show_list(list, 1);
        QSignalSpy selected(host.chart, &chart_view::trends_selected);
        const QPoint on_b = host.chart->drawn_points()[1][20].point + QPoint(4, 1);
        QTest::mouseClick(host.chart->viewport(), Qt::LeftButton, {}, on_b);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected[0][0].value<std::vector<std::size_t>>(), (std::vector<std::size_t>{1}));
        // The hover that follows tells the owner every series' value, none for the hidden one.
        QCOMPARE(host.legend.size(), std::size_t(3));
        QCOMPARE(host.legend[0].first, std::size_t(0));
        QCOMPARE(host.legend[1].second->value, 60.f);
        QVERIFY(!host.legend[2].second.has_value());
        QCOMPARE(host.chart->viewport()->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(QToolTip::text(), QString("<pre><b><font color=\"%1\">60</font></b> Б</pre>").arg(blue.name()));
        // Away from every line, or a press that moves: nothing selected.
        QTest::mouseClick(host.chart->viewport(), Qt::LeftButton, {}, on_b + QPoint(0, 30));
        QTest::mousePress(host.chart->viewport(), Qt::LeftButton, {}, on_b);
        QTest::mouseRelease(host.chart->viewport(), Qt::LeftButton, {}, on_b + QPoint(1, 0));
        QCOMPARE(selected.count(), 1);
        // Two lines at one place: both, in list order.
        list.series[2].shown = true;
        host.show_list(list, 1);
        QTest::mouseClick(host.chart->viewport(), Qt::LeftButton, {}, on_b);
        QCOMPARE(selected.count(), 2);
        QCOMPARE(selected[1][0].value<std::vector<std::size_t>>(), (std::vector<std::size_t>{1, 2}));
        // Hovering left of the plot does nothing.
        host.legend.clear();
        host.chart->show_values_at(QPoint(30, on_b.y()));
        QVERIFY(host.legend.empty());
    }

    void a_device_with_trend_groups() {
        // An archive like the demo's: groups of two trends and an ungrouped one,
        // each series coloured by its place (position in group, or trend number).
        test_folder folder;
        build_archive(folder / "demo.tdb", {{L"Демо", 2, 1, 0}});
        database& db = database::instance();
        db.open(folder / "demo.tdb", nullptr);
        trend_groups& part = *db.devices()[0].get_trend_groups();
        std::vector<float> ramp;
        for (int i = 0; i < 200; ++i) ramp.push_back(static_cast<float>(20 + 10 * (i % 2) + 10 * i / 200));
        for (trend_record& r : part.records.items)
            db.write_trend_page(r, samples_from(chart_from, r.info.period, ramp).data(), 200);
        chart_host host;
        for (const trend_group& g : part.groups)
            for (std::size_t p = 0; p < g.size(); ++p)
                host.list.series.emplace_back(part.find_record(g[p].number), static_cast<int>(p), g.number,
                                              &part.colors);
        for (const trend_unit& u : part.ungrouped)
            host.list.series.emplace_back(part.find_record(u.number), 0, -1, &part.colors);
        host.list.store_full_range();
        trend_serie_list list = host.list;
        host.show_list(list, 60);
        const QImage img = host.image();
        QCOMPARE(host.list.series.size(), std::size_t(5));
        for (std::size_t i = 0; i < host.list.series.size(); ++i) {
            const trend_serie& s = host.list.series[i];
            const std::uint32_t place = s.group == -1 ? 4u : static_cast<std::uint32_t>(i % 2);
            QCOMPARE(s.color(), default_trend_color(place));
            QCOMPARE(host.chart->drawn_points()[i].size(), std::size_t(200));
        }
        // The last series drawn shows in the plot, nowhere outside it.
        const QColor last = host.list.series.back().color();
        QVERIFY(count_color(img, host.chart->plot_rect(), last, 30) > 0);
        QCOMPARE(count_color(img, img.rect(), last, 30), count_color(img, host.chart->plot_rect(), last, 30));
        db.close();
    }

    // The trends node chosen in the main window's tree draws its chart once,
    // at the size it shows at; the resize timer that this first layout
    // starts draws nothing more. A resize of the window draws again, once,
    // at the new size.
    void a_trends_node_draws_once_at_its_size() {
        test_folder folder;
        build_archive(folder / "demo.tdb", {{L"Демо", 1, 1, 0}});
        database& db = database::instance();
        db.open(folder / "demo.tdb", nullptr);
        for (trend_record& r : db.devices()[0].get_trend_groups()->records.items)
            db.write_trend_page(r, samples_from(chart_from, r.info.period, constant(300, 40)).data(), 300);
        db.close();
        main_window w({QStringLiteral("tamri_qt"), folder.path() + QStringLiteral("/demo.tdb")});
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* view = dynamic_cast<trends_editor*>(w.editor_for(typeid(trend_groups)));
        QVERIFY(view);
        chart_view& chart = *view->chart();
        QTRY_VERIFY(!chart.resize_pending());
        const std::uint64_t before = chart.frames();
        // The device, and its first child: the trends node.
        const QModelIndex trends = w.model()->index(0, 0, w.model()->index(0, 0));
        QVERIFY(dynamic_cast<const trend_groups*>(w.model()->unit_of(trends)));
        w.project_tree()->setCurrentIndex(trends);
        QVERIFY(chart.isVisible());
        QCOMPARE(chart.frames(), before + 1);
        QCOMPARE(chart.frame_size(), chart.viewport()->size());
        QCOMPARE(chart.image().size(), chart.viewport()->size());
        QCOMPARE(chart.drawn_points().size(), std::size_t(3));
        QCOMPARE(chart.drawn_points()[0].empty(), false);
        QVERIFY(chart.resize_pending());
        QTRY_VERIFY_WITH_TIMEOUT(!chart.resize_pending(), 60000);
        QCOMPARE(chart.frames(), before + 1);
        const QSize first = chart.frame_size();
        w.resize(1200, 800);
        QVERIFY(chart.resize_pending());
        QCOMPARE(chart.frames(), before + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!chart.resize_pending(), 60000);
        QCOMPARE(chart.frames(), before + 2);
        QVERIFY(chart.frame_size() != first);
        QCOMPARE(chart.frame_size(), chart.viewport()->size());
        QCOMPARE(chart.image().size(), chart.viewport()->size());
    }

    void resizes_collapse_into_one_render() {
        chart_archive archive;
        stored_trend(archive, constant(100, 50));
        chart_host host;
        host.show_list(archive.series({red}), 1);
        QSignalSpy updated(host.chart, &chart_view::viewport_updated);
        for (int w : {700, 720, 760}) {
            host.chart->resize(w, 450);
            QCoreApplication::processEvents();
        }
        QCOMPARE(updated.count(), 0);
        QVERIFY(host.chart->resize_pending());
        QTRY_COMPARE(updated.count(), 1);
        QVERIFY(!host.chart->resize_pending());
        QCOMPARE(host.chart->image().size(), host.chart->viewport()->size());
    }

    // In a shown window, a chart not shown only lays out; it draws when it
    // shows, the picture a shown chart draws.
    void a_hidden_chart_draws_when_shown() {
        chart_archive archive;
        std::vector<float> values;
        for (int i = 0; i < 200; ++i) values.push_back(static_cast<float>(i * 7 % 23));
        stored_trend(archive, values);
        chart_host host;
        host.show_list(archive.series({red}), 1);
        const QImage before = host.image();
        host.chart->hide();
        QSignalSpy updated(host.chart, &chart_view::viewport_updated);
        host.show_list(archive.series({blue}), 2);
        QCOMPARE(updated.count(), 0);
        QCOMPARE(host.image(), before);
        QCOMPARE(host.chart->horizontalScrollBar()->maximum(), 99 - 48);
        host.chart->show();
        QCOMPARE(updated.count(), 1);
        chart_host shown;
        shown.show_list(archive.series({blue}), 2);
        QCOMPARE(host.image(), shown.image());
    }

    // The chart keeps what it read; a read that writes the shown trend's
    // pages shows in the next render, the range and the scales unchanged.
    void a_render_after_a_read_shows_the_new_samples() {
        chart_archive archive;
        trend_record& r = stored_trend(archive, constant(600, 20));
        chart_host host;
        host.show_list(archive.series({red}), 1);
        // Value 20 of 0..100 over 23 rows of 15 pixels; 80 far above it.
        const QRect at20(71, 352 - 69 - 4, 700, 9), at80(71, 352 - 276 - 4, 700, 9);
        QVERIFY(count_color(host.image(), at20, red) > 0);
        QCOMPARE(count_color(host.image(), at80, red), 0);
        // As a read stores pages.
        archive.store(r, samples_from(chart_from, chart_second, constant(600, 80)));
        host.chart->render(true);
        QCOMPARE(count_color(host.image(), at20, red), 0);
        QVERIFY(count_color(host.image(), at80, red) > 0);
        QCOMPARE(host.chart->drawn_points()[0].front().sample.value, 80.f);
    }

    // The time labels keep a blank gap between them with any font: the
    // common one, one whose dates are just narrower than the label spacing
    // (neighbours would touch), and a wide one.
    void time_labels_keep_a_gap() {
        chart_archive archive;
        stored_trend(archive, constant(600, 50));
        chart_host host;
        const QFont common = host.chart->font();
        SKIP_WITHOUT_FONT(common, format_date_label(chart_from) + format_time_label(chart_from));
        // A date of 72 to 74 pixels in a box of 75: the glyphs' own margins
        // left a gap of a pixel or two.
        QFont touching = common;
        for (int px = 8; px < 30 && !(label_width(touching) >= 72 && label_width(touching) < 75); ++px)
            for (int stretch = 80; stretch <= 120; stretch += 2) {
                touching.setPixelSize(px);
                touching.setStretch(stretch);
                if (label_width(touching) >= 72 && label_width(touching) < 75) break;
            }
        QVERIFY(label_width(touching) >= 72 && label_width(touching) < 75);
        QFont wide = common;
        wide.setPixelSize(30);
        for (const QFont& font : {common, touching, wide}) {
            host.chart->setFont(font);
            host.show_list(archive.series({red}), 1);
            host.chart->horizontalScrollBar()->setValue(3);
            const QImage img = host.image();
            // Columns with ink below the plot, where only the time labels are.
            std::vector<bool> ink(static_cast<std::size_t>(img.width()), false);
            for (int x = 0; x < img.width(); ++x)
                for (int y = 354; y < img.height(); ++y)
                    if (qGray(img.pixel(x, y)) < 160) ink[static_cast<std::size_t>(x)] = true;
            // Runs of ink with blanks of under 8 columns inside: each must
            // be one label, no wider than a date, else two labels came too close.
            const int w = label_width(font);
            std::vector<std::pair<int, int>> runs;
            int blank = 8;
            for (int x = 0; x < img.width(); ++x) {
                if (!ink[static_cast<std::size_t>(x)]) {
                    ++blank;
                    continue;
                }
                if (blank >= 8) runs.emplace_back(x, x);
                runs.back().second = x;
                blank = 0;
            }
            const std::string what = std::to_string(w) + " px wide";
            QVERIFY2(runs.size() >= 2, what.c_str());
            for (const auto& [from, to] : runs)
                QVERIFY2(to - from + 1 <= w + 2,
                         (what + ", ink at x " + std::to_string(from) + "-" + std::to_string(to)).c_str());
        }
    }

    // Every line the blender takes is blended as Qt paints it with the
    // series pen: a table of shapes (vertical, steep, shallow, every width up
    // to the widest taken, each way) at places near the image's corners and
    // far from its origin, over colours and over each other. Lines it does
    // not take are painted by Qt on both.
    void lines_blend_as_qt_paints() {
        QCOMPARE(line_blender::enabled(), true);
        QImage qt(1940, 1100, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < qt.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(qt.scanLine(y));
            for (int x = 0; x < qt.width(); ++x) row[x] = qRgb((x * 5) % 256, (y * 3) % 256, (x + 2 * y) % 256);
        }
        QImage here = qt;
        const line_blender::pixels to = line_blender::of_image(here);
        std::vector<QPoint> shapes;
        for (int w = 0; w <= line_blender::widest; ++w)
            for (int dy : {0, 1, 2, 5, 11, 29, 64, 300, line_blender::tallest}) {
                if (w > 8 && dy > 64) continue;
                for (const int sx : {1, -1})
                    for (const int sy : {1, -1})
                        if ((w != 0 || sx == 1) && (dy != 0 || sy == 1)) shapes.emplace_back(sx * w, sy * dy);
            }
        // The first point's places: the left one as near the edge as the
        // blender goes; the others far right, far down, or both.
        const QPoint places[] = {{line_blender::left_clear + 2 + line_blender::widest, 8},
                                 {930, 540},
                                 {1860, 20},
                                 {line_blender::left_clear + 2 + line_blender::widest, 1060},
                                 {1861, 1063}};
        QPainter on_qt(&qt), on_here(&here);
        int blended = 0, taken = 0, k = 0;
        for (const QPoint& at : places)
            for (const QPoint& d : shapes) {
                const QColor color = QColor::fromRgb((k * 37) % 256, (k * 101) % 256, (k * 53 + 90) % 256);
                ++k;
                // Moved inside the image, the way it points.
                const QPoint p1(at.x() - (d.x() > 0 ? d.x() : 0), std::clamp(at.y(), 4 - std::min(0, d.y()),
                                                                          qt.height() - 5 - std::max(0, d.y())));
                const QLine l(p1, p1 + d);
                for (QPainter* p : {&on_qt, &on_here}) {
                    p->setRenderHint(QPainter::Antialiasing);
                    p->setPen(line_blender::pen(color));
                }
                QVERIFY(line_blender::usable(on_here, here, color));
                on_qt.drawLines(&l, 1);
                const bool takes = (d.x() == 0 || std::abs(d.x()) != std::abs(d.y())) &&
                                   std::abs(d.y()) <= line_blender::tallest &&
                                   std::min(l.x1(), l.x2()) - 2 >= line_blender::left_clear;
                if (const auto* c = line_blender::of(l, here.rect())) {
                    line_blender::draw(to, l, color.rgba(), *c);
                    ++blended;
                } else {
                    on_here.drawLines(&l, 1);
                }
                taken += takes;
            }
        on_qt.end();
        on_here.end();
        for (int y = 0; y < qt.height(); ++y)
            QVERIFY2(std::memcmp(qt.constScanLine(y), here.constScanLine(y), static_cast<std::size_t>(qt.width()) * 4) == 0,
                     ("row " + std::to_string(y)).c_str());
        // Every line it should take, it took: none failed its check.
        QCOMPARE(blended, taken);
    }

    // The blender refuses what it cannot paint as Qt does.
    void the_blender_refuses_what_qt_paints_otherwise() {
        QCOMPARE(line_blender::enabled(), true);
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QCOMPARE(line_blender::usable(p, image, red), true);
        QCOMPARE(line_blender::usable(p, image, QColor(220, 0, 0, 128)), false);
        p.translate(0.5, 0);
        QCOMPARE(line_blender::usable(p, image, red), false);
        p.resetTransform();
        p.setOpacity(0.5);
        QCOMPARE(line_blender::usable(p, image, red), false);
        p.setOpacity(1);
        p.setRenderHint(QPainter::Antialiasing, false);
        QCOMPARE(line_blender::usable(p, image, red), false);
        p.end();
        QImage sharp(64, 64, QImage::Format_ARGB32_Premultiplied);
        sharp.setDevicePixelRatio(2);
        QPainter q(&sharp);
        q.setRenderHint(QPainter::Antialiasing);
        QCOMPARE(line_blender::usable(q, sharp, red), false);
        q.end();
        QImage rgb(64, 64, QImage::Format_RGB32);
        QPainter r(&rgb);
        r.setRenderHint(QPainter::Antialiasing);
        QCOMPARE(line_blender::usable(r, rgb, red), false);
        // Near the left edge, and reaching out of the clip, lines go to Qt.
        QVERIFY(line_blender::of(QLine(30, 10, 40, 12), image.rect()) != nullptr);
        QVERIFY(line_blender::of(QLine(10, 10, 20, 12), image.rect()) == nullptr);
        QVERIFY(line_blender::of(QLine(30, 10, 40, 12), QRect(0, 0, 40, 64)) == nullptr);
        QVERIFY(line_blender::of(QLine(30, 10, 40, 20), image.rect()) == nullptr);
    }

    // A shape not measured at first sight is left to Qt the first time and
    // blended when it comes again, wherever.
    void a_shape_is_measured_when_it_comes_again() {
        QCOMPARE(line_blender::enabled(), true);
        const QRect direct(0, 0, 400, 900);
        QVERIFY(line_blender::of(QLine(30, 10, 81, 710), direct, false) == nullptr);
        QVERIFY(line_blender::of(QLine(200, 100, 251, 800), direct, false) != nullptr);
        QVERIFY(line_blender::of(QLine(40, 20, 91, 720), direct, false) != nullptr);
    }

    // The check of lines far from the origin holds the shapes it checks
    // while the bound of shapes kept drops them: with the bound in use, with
    // one below the shapes of one place, and with one of a single shape.
    void the_far_check_holds_its_shapes_data() {
        QTest::addColumn<int>("kept");
        QTest::newRow("4096") << 4096;
        QTest::newRow("8") << 8;
        QTest::newRow("1") << 1;
    }
    void the_far_check_holds_its_shapes() {
        QFETCH(int, kept);
        QCOMPARE(line_blender::enabled(), true);
        const std::size_t was = line_blender::keep_shapes(static_cast<std::size_t>(kept));
        const bool passed = line_blender::check_far_away();
        line_blender::keep_shapes(was);
        QVERIFY(passed);
    }

    // Series are painted in bands on several threads, whose edges move from
    // one picture to the next: every picture is the one a single painter
    // gives, painted once, for thousands of short lines, for a few long ones,
    // for a slow series beside dense ones and for a discrete series' bands.
    void bands_paint_as_one_painter_does() {
        struct serie_case {
            int points;
            duration period;
            bool discrete = false;
        };
        struct sample_case {
            const char* name;
            int width;
            double seconds_per_column;
            std::vector<serie_case> series;  // the chart_second is blue and selected
        };
        const duration ten(0, 0, 0, 10), half_minute(0, 0, 0, 30);
        // Sparse: 10 s samples at 1 s a column, lines of 150 columns. Slow:
        // 30 s samples at 10 s a column, lines of 45 columns, wider than the
        // dense series' cuts need; so are the discrete series' bands.
        const sample_case cases[] = {
            {"dense", 1200, 25, {{20000, chart_second}, {20000, chart_second}, {20000, chart_second}}},
            {"sparse", 1200, 1, {{40, ten}, {40, ten}, {40, ten}}},
            {"dense beside slow", 1700, 10, {{100, half_minute}, {3000, chart_second}, {3000, chart_second}}},
            {"dense beside a discrete band", 1700, 10, {{3000, chart_second}, {3000, chart_second}, {100, half_minute, true}}},
        };
        for (const sample_case& c : cases) {
            chart_archive archive;
            for (std::size_t n = 0; n < c.series.size(); ++n) {
                const serie_case& s = c.series[n];
                std::vector<float> noisy;
                for (int i = 0; i < s.points; ++i)
                    noisy.push_back(s.discrete ? static_cast<float>(i / 3 % 2)
                                               : static_cast<float>((i * 7919 + static_cast<int>(n) * 31) % 1000) / 10);
                trend_spec spec{L"Т" + std::to_wstring(n), s.period};
                if (s.discrete) spec = {spec.name, s.period, 0, 1, L"", true};
                stored_trend(archive, noisy, spec);
            }
            chart_host host;
            host.set_viewport(c.width, 500);
            host.show_list(archive.series({red, blue, Qt::darkGreen}), c.seconds_per_column);
            host.list.selected = 1;
            cpu_set_t all;
            QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
            cpu_set_t one;
            CPU_ZERO(&one);
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &all)) {
                    CPU_SET(cpu, &one);
                    break;
                }
            QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
            band_painting::passes = 0;
            host.chart->render(true);
            QCOMPARE(band_painting::passes.load(), 1);
            const QImage alone = host.image();
            QCOMPARE(sched_setaffinity(0, sizeof all, &all), 0);
            for (int round = 0; round < 4; ++round) {
                // Another picture in between, so that this one is painted anew.
                host.list.selected = -1;
                host.chart->render(true);
                host.list.selected = 1;
                band_painting::passes = 0;
                host.chart->render(true);
                const std::string what = std::string(c.name) + " round " + std::to_string(round);
                QVERIFY2(band_painting::passes.load() == 1, (what + ": painted more than once").c_str());
                QVERIFY2(host.image() == alone, what.c_str());
            }
            QVERIFY2(count_color(alone, host.chart->plot_rect(), blue) > 1000, c.name);
        }
    }
};

TAMRI_GUI_TEST("chart_view_test", chart_view_test);
#include "chart_view_test.moc"
