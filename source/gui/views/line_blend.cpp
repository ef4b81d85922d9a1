#include "gui/views/line_blend.h"

namespace {

// Qt's product of a premultiplied pixel and a coverage.
unsigned byte_mul(unsigned x, unsigned a) {
    unsigned t = (x & 0xff00ffu) * a;
    t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return x | t;
}

// An opaque colour over a pixel at a coverage, as Qt blends a span: the
// colour scaled, the pixel scaled by what the colour leaves.
void blend(unsigned& pixel, QRgb color, unsigned a) {
    const unsigned c = byte_mul(color, a);
    pixel = c + byte_mul(pixel, qAlpha(~c));
}

}  // namespace

bool vertical_line_blender::usable(const QImage& image, const QColor& color) {
    return image.format() == QImage::Format_ARGB32_Premultiplied && color.alpha() == 255 && instance().checked_;
}

void vertical_line_blender::draw(QImage& image, int x, int lo, int hi, QRgb color) {
    instance().blend_line(image, x, lo, hi, color);
}

const vertical_line_blender& vertical_line_blender::instance() {
    static const vertical_line_blender blender;
    return blender;
}

void vertical_line_blender::blend_line(QImage& image, int x, int lo, int hi, QRgb color) const {
    uchar* const bits = image.bits();
    const qsizetype line_bytes = image.bytesPerLine();
    for (int row = lo - 1; row <= hi; ++row) {
        const unsigned a = row == lo - 1 || row == hi ? cap_ : side_;
        auto* pixel = reinterpret_cast<unsigned*>(bits + row * line_bytes) + x - 1;
        blend(pixel[0], color, a);
        blend(pixel[1], color, a);
    }
}

vertical_line_blender::vertical_line_blender() {
    // The shares: black over white leaves 255 less the coverage.
    QImage probe(8, 8, QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::white);
    {
        QPainter p(&probe);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p, 3, 2, 5, Qt::black);
    }
    side_ = 255 - static_cast<unsigned>(qRed(probe.pixel(2, 3)));
    cap_ = 255 - static_cast<unsigned>(qRed(probe.pixel(2, 1)));
    // Lines of many lengths, one of none, over a background of many colours
    // and over each other, painted by Qt and here, give the same pixels.
    QImage by_qt(24, 24, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < by_qt.height(); ++y)
        for (int x = 0; x < by_qt.width(); ++x) by_qt.setPixel(x, y, qRgb(x * 11, y * 11, (x * 7 + y * 5) % 256));
    QImage here = by_qt;
    const QColor colors[] = {QColor(200, 30, 30), QColor(30, 30, 200), QColor(10, 150, 60), QColor(255, 255, 255)};
    {
        QPainter p(&by_qt);
        p.setRenderHint(QPainter::Antialiasing);
        for (int k = 0; k < 16; ++k) paint(p, 2 + k, 2 + k % 5, 2 + k % 5 + k % 7, colors[k % 4]);
    }
    for (int k = 0; k < 16; ++k) blend_line(here, 2 + k, 2 + k % 5, 2 + k % 5 + k % 7, colors[k % 4].rgba());
    checked_ = here == by_qt;
}
