#pragma once
// Vertical lines of the chart's series pen, blended straight into the
// picture. Such a line at whole coordinates covers the same share of the
// same pixels wherever it lies: the two columns beside x, from row lo - 1 to
// row hi, less at the square caps. Qt strokes each line as a polygon and
// blends it span by span, most of a picture's time; here its pixels are
// blended directly with Qt's arithmetic, the shares taken from Qt itself,
// and the whole is checked once against what Qt paints: on any difference
// Qt paints them all.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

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
