#pragma once
// Lines of the chart's series pen blended straight into the picture. Qt
// strokes each line as a polygon and blends it span by span, most of a
// picture's time; a line at whole coordinates, though, covers the same
// shares of the same pixels around it wherever it lies, so its pixels are
// blended here directly with Qt's arithmetic, the shares taken from Qt
// itself and checked against what Qt paints. Where a check fails, Qt paints.
//
// A vertical line covers the two columns beside x, from row lo - 1 to row
// hi, less at the square caps: its two shares are read once.

#include <QColor>
#include <QImage>
#include <QLine>
#include <QPainter>
#include <QRect>

#include <cstdint>
#include <vector>

class vertical_line_blender {
public:
    // The series pen: 1.5 pixels wide, square caps.
    static constexpr qreal pen_width = 1.5;

    // Whether lines of that colour may be blended here into that image: an
    // opaque colour, a premultiplied image, and the check against Qt passed.
    static bool usable(const QImage& image, const QColor& color);
    // Blends the line from (x, lo) to (x, hi), lo <= hi, whose reach() lies
    // inside the image.
    static void draw(QImage& image, int x, int lo, int hi, QRgb color);
    // The pixels the line covers.
    static QRect reach(int x, int lo, int hi) { return QRect(QPoint(x - 1, lo - 1), QPoint(x, hi)); }
    // The line as Qt paints it with an antialiasing painter.
    static void paint(QPainter& p, int x, int lo, int hi, const QColor& color) {
        p.fillRect(QRectF(x - pen_width / 2, lo - pen_width / 2, pen_width, hi - lo + pen_width), color);
    }

private:
    vertical_line_blender();
    static const vertical_line_blender& instance();
    void blend_line(QImage& image, int x, int lo, int hi, QRgb color) const;

    unsigned side_ = 0, cap_ = 0;
    bool checked_ = false;
};

// Other lines of the series pen at whole coordinates, but for the diagonal
// ones, are antialiased alike wherever they lie: each pixel near the line
// gets a coverage that depends only on its place beside the line. The
// coverages of a line's direction and length are taken once from Qt (a
// black line painted over white) and checked at a second place over
// colours; the pixels are then blended directly, as for vertical lines.
class slanted_line_blender {
public:
    // A pixel beside the line's first point and its coverage.
    struct covered {
        int dx, dy;
        unsigned coverage;
    };
    // The coverages of a line; empty when it is not blended here.
    using coverages = std::vector<covered>;

    // The coverages of the line when all its pixels lie inside `direct`
    // and its direction and length passed the check; null otherwise (Qt
    // paints it). Whether the image and colour allow blending at all is
    // vertical_line_blender::usable(). Valid until the thread's next call.
    static const coverages* of(const QLine& line, const QRect& direct);
    // Blends the line whose coverages of() gave.
    static void draw(QImage& image, const QLine& line, QRgb color, const coverages& c);
};
