#include "gui/views/line_blend.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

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

namespace {

// A line's coverages, from a black line that Qt paints over white: 255 less
// a pixel's red is its coverage. Beside them, the pixels' reach.
struct line_coverages {
    slanted_line_blender::coverages pixels;
    QRect reach;  // relative to the line's first point
    bool usable = false;
};

// Room for the pen's half width, the square cap and the pixel beside.
constexpr int room = 4;
// The longest line measured; longer ones are left to Qt.
constexpr int widest = 64, tallest = 1024;

// The background a line is checked over: colours that differ in every
// channel from pixel to pixel.
QRgb pattern(int x, int y) { return qRgb(x * 13 % 256, y * 7 % 256, (x + 3 * y) % 256); }

line_coverages measure(int dx, int dy) {
    line_coverages c;
    // One image per thread, painted over again for every line: a painter
    // on a new image costs more than the measuring.
    thread_local QImage scratch(widest + 2 * room + 16, tallest + 2 * room + 16, QImage::Format_ARGB32_Premultiplied);
    if (scratch.isNull()) return c;
    const int width = std::abs(dx) + 2 * room + 1, height = std::abs(dy) + 2 * room + 1;
    const QPoint from(room + std::max(0, -dx), room + std::max(0, -dy));
    auto paint_line = [&](const QPoint& at, const QColor& color) {
        QPainter p(&scratch);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color, vertical_line_blender::pen_width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const QLine line(at, at + QPoint(dx, dy));
        p.drawLines(&line, 1);
    };
    // Black over white: 255 less a pixel's red is its coverage.
    for (int y = 0; y < height; ++y) std::fill_n(reinterpret_cast<QRgb*>(scratch.scanLine(y)), width, 0xffffffffu);
    paint_line(from, Qt::black);
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if (const unsigned a = 255 - static_cast<unsigned>(qRed(row[x])); a != 0) {
                c.pixels.push_back({x - from.x(), y - from.y(), a});
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    // A pixel at the edge may have been cut off.
    if (right < 0 || left == 0 || top == 0 || right == width - 1 || bottom == height - 1) return c;
    c.reach = QRect(QPoint(left, top), QPoint(right, bottom)).translated(-from);
    // The same line elsewhere, in colour over colours: what Qt paints must
    // be what is blended here, and nothing beside it may change.
    const QPoint at = from + QPoint(7, 5);
    const int w = width + 14, h = height + 10;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(scratch.scanLine(y));
        for (int x = 0; x < w; ++x) row[x] = pattern(x, y);
    }
    const QColor color(200, 60, 20);
    paint_line(at, color);
    std::vector<unsigned> expected(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) expected[static_cast<std::size_t>(y * w + x)] = pattern(x, y);
    for (const slanted_line_blender::covered& p : c.pixels)
        blend(expected[static_cast<std::size_t>((at.y() + p.dy) * w + at.x() + p.dx)], color.rgba(), p.coverage);
    c.usable = true;
    for (int y = 0; y < h && c.usable; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
        c.usable = std::equal(row, row + w, expected.begin() + y * w);
    }
    return c;
}

}  // namespace

const slanted_line_blender::coverages* slanted_line_blender::of(const QLine& line, const QRect& direct) {
    const int dx = line.dx(), dy = line.dy();
    // Diagonals are not antialiased alike everywhere.
    if (dx == 0 || std::abs(dx) == std::abs(dy) || std::abs(dx) > widest || std::abs(dy) > tallest) return nullptr;
    using entry = std::shared_ptr<const line_coverages>;
    // Measured once for all threads; each thread keeps those it used, so
    // that it looks them up without a lock. Both bounded: a picture needs
    // some hundreds.
    static std::mutex shared_mutex;
    static std::unordered_map<std::int64_t, entry> shared;
    thread_local std::unordered_map<std::int64_t, entry> mine;
    const std::int64_t key = static_cast<std::int64_t>(dx) * 65536 + dy;
    auto it = mine.find(key);
    if (it == mine.end()) {
        entry found;
        {
            const std::lock_guard lock(shared_mutex);
            if (const auto s = shared.find(key); s != shared.end()) found = s->second;
        }
        if (!found) {
            found = std::make_shared<const line_coverages>(measure(dx, dy));
            const std::lock_guard lock(shared_mutex);
            if (shared.size() >= 4096) shared.clear();
            shared.emplace(key, found);
        }
        if (mine.size() >= 4096) mine.clear();
        it = mine.emplace(key, std::move(found)).first;
    }
    const line_coverages& c = *it->second;
    if (!c.usable || !direct.contains(c.reach.translated(line.p1()))) return nullptr;
    return &c.pixels;
}

void slanted_line_blender::draw(QImage& image, const QLine& line, QRgb color, const coverages& c) {
    uchar* const bits = image.bits();
    const qsizetype line_bytes = image.bytesPerLine();
    const int x = line.x1(), y = line.y1();
    for (const covered& p : c)
        blend(reinterpret_cast<unsigned*>(bits + (y + p.dy) * line_bytes)[x + p.dx], color, p.coverage);
}
