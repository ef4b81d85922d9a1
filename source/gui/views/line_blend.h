#pragma once
// Lines of the chart's series pen blended straight into the picture. Qt
// strokes each line as a polygon and blends it span by span, most of a
// picture's time; a line at whole coordinates, though, covers the same
// shares of the same pixels around it wherever it lies (but for diagonals,
// and but near the image's left edge), so its pixels are blended here
// directly with Qt's arithmetic, the shares taken from Qt itself and checked
// against what Qt paints. Where a check fails, Qt paints.
//
// A vertical line covers the two columns beside x, less at the square caps:
// its two shares are read once. Other lines are measured once per direction
// and length, the second time one is painted (Qt strokes it the first time),
// and checked at a second place over colours; once per process, lines of
// every width are also checked far from the first place, at large
// coordinates, on another thread when the chart is made.

#include <QColor>
#include <QImage>
#include <QLine>
#include <QPainter>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <vector>

class line_blender {
public:
    // The series pen: 1.5 pixels wide, square caps.
    static constexpr qreal pen_width = 1.5;
    static QPen pen(const QColor& color) { return QPen(color, pen_width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); }
    // The widest and tallest slanted lines taken, and the tallest vertical
    // ones; larger ones are left to Qt.
    static constexpr int widest = 64, tallest = 1024, tallest_vertical = 4096;
    // Qt antialiases lines a little differently where they come within a few
    // pixels of the image's left edge: lines reaching columns left of this
    // one are left to Qt.
    static constexpr int left_clear = 16;

    // A pixel beside the line's first point and its coverage.
    struct covered {
        std::int16_t dx, dy;
        std::uint8_t coverage;
    };
    // The coverages of a line.
    using coverages = std::vector<covered>;
    // The pixels blended into: an image's, taken once by the thread that
    // owns the image, so that no other thread detaches or counts on it.
    struct pixels {
        uchar* bits = nullptr;
        qsizetype bytes_per_line = 0;
    };
    static pixels of_image(QImage& image) { return {image.bits(), image.bytesPerLine()}; }

    // Whether the check against Qt's own painting passed: blending is on.
    // Run once per process, here unless it runs elsewhere already (then
    // waited for); a failure is logged once.
    static bool enabled();
    // Starts the check on a thread of its own, joined when the application
    // ends, unless it has run or runs: until it has passed, usable() is
    // false and Qt paints.
    static void check_in_background();
    // The check of every width far from where lines are measured, run here
    // and now: whether it passed. enabled() runs it once.
    static bool check_far_away();
    // At most this many line shapes are kept measured, by each thread and
    // for all threads (4096 unless told); those kept so far are forgotten.
    // Returns the bound it replaces.
    static std::size_t keep_shapes(std::size_t n);
    // Whether lines of that colour may be blended into that image, which the
    // painter paints: blending on, an opaque colour, a premultiplied image
    // of device pixel ratio 1, and a painter that antialiases, blends over,
    // opaquely, and has no transform.
    static bool usable(const QPainter& p, const QImage& image, const QColor& color);
    // The coverages of the line when all its pixels lie inside `direct` (the
    // painter's clip, within the image), clear of the image's left edge, and
    // its direction and length passed the check; null otherwise (Qt paints
    // it). Unless told to measure at first sight, null as well the first
    // time a direction and length is asked for: it is measured when it comes
    // again. Valid until the thread's next call.
    static const coverages* of(const QLine& line, const QRect& direct, bool measure_first_sight = true);
    // Blends the line whose coverages of() gave.
    static void draw(const pixels& to, const QLine& line, QRgb color, const coverages& c);
};
