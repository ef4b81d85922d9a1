#pragma once
// The series picture painted in bands of columns at once, one band on the GUI
// thread and the others on the painting threads, and what each series draws.

#include <QColor>
#include <QImage>
#include <QLine>
#include <QPainter>
#include <QPoint>
#include <QRect>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "gui/views/chart_view.h"
#include "gui/views/line_blend.h"

class paint_job;

// What a series draws, in order, recorded so that it can be painted on
// several parts of the picture at once.
struct chart_view::serie_drawing {
    struct step {
        enum kind_t { line_batch, filled_rect, single_point } kind;
        int begin = 0, count = 0;
        QRect rect;
        QPoint at;
    };
    QColor color;
    std::vector<QLine> lines;
    std::vector<step> steps;

    // Paints what reaches the columns from..to; each line is stroked on its
    // own, so leaving out those that cannot reach there changes no pixel.
    // Lines wholly inside `direct` (the painter's clip, within the image) are
    // blended straight into `image`, the painter's device, through `pixels`,
    // where they can be.
    void paint(QPainter& p, int from, int to, const QImage& image, const line_blender::pixels& pixels,
               const QRect& direct) const;
};

// Paints the series picture in bands of columns at once, one band on this
// thread and the others on workers, each by its own painter clipped to its
// band. The workers paint each series as soon as it is published, while
// this thread still reads the next ones.
//
// A line that a clip cuts is antialiased a little differently from the whole
// line, and such a line reaches no farther than `margin` columns from the
// cut: the columns within `margin` of each cut are painted once more at the
// end, in place (the same line drawn elsewhere on an image is not always
// antialiased the same), over the background they had before the series, by
// a painter whose clip reaches beyond them by more than any line, so that
// every line that touches them is drawn whole. What that clip holds beyond
// them is put back as the bands painted it.
class band_painting {
public:
    using drawing = chart_view::serie_drawing;

    // order: the drawings' indices in painting order. share: this thread's
    // part of the width, adjusted after each picture so that both sides
    // finish together. widest_line: the widest line or band any drawing
    // will hold, which the strips must mend. Nothing is painted before
    // start().
    band_painting(QImage& image, const std::vector<drawing>& drawings, std::vector<std::size_t> order,
                  std::vector<QImage>& strips, double& share, int widest_line);
    // Left on an error: the workers stop waiting for series.
    ~band_painting();
    band_painting(const band_painting&) = delete;
    band_painting& operator=(const band_painting&) = delete;

    // Takes the strips' background and starts the workers' bands: the
    // picture's axes must be drawn.
    void start();
    // Drawings 0 to count - 1 are complete.
    void publish(std::size_t count);
    // Paints this thread's band and mends the cuts; the whole picture is
    // painted when it returns, unless must_repaint().
    void finish();
    // Lines wider than widest_line said: the caller draws the background
    // again and calls paint_alone().
    bool must_repaint() const { return repaint_; }
    void paint_alone();

    // The times the series were painted over a picture, whole: by bands or
    // by one painter. For the tests.
    static inline std::atomic<int> passes{0};

private:
    void abandon();

    // The widest cut a strip mends: past any line of a series dense enough
    // to be worth threads.
    static constexpr int widest_margin = 32;

    // The pen's half width, its square cap and the antialiased pixel beside,
    // beyond the widest line.
    int margin() const;

    void paint_band(int band, bool wait);
    bool wait_published(std::size_t i);
    // Columns [from_x, from_x + count) of `from` to [to_x, ...) of `to`.
    static void copy_columns(QImage& to, int to_x, const QImage& from, int from_x, int count);

    QImage& image_;
    const std::vector<drawing>& drawings_;
    const std::vector<std::size_t> order_;
    std::vector<QImage>& strips_;
    double& share_;
    // The strips' half width: the widest cut they mend.
    const int mend_;
    int bands_ = 1;
    // The picture's pixels and what the bands' threads need of it, taken
    // before they start.
    line_blender::pixels pixels_;
    QSize size_;
    QImage::Format format_ = QImage::Format_Invalid;
    qreal device_pixel_ratio_ = 1;
    std::vector<int> edges_;
    std::vector<std::unique_ptr<paint_job>> jobs_;
    std::atomic<std::size_t> published_{0};
    std::mutex mutex_;
    std::condition_variable published_cv_;
    bool abandoned_ = false;
    bool repaint_ = false;
    std::chrono::steady_clock::time_point started_, workers_done_;
};
