#include "gui/views/line_blend.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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

// A failed check, said once per process.
void report_failed_check(const char* what) {
    static std::once_flag said;
    std::call_once(said, [what] {
        qWarning("Chart: lines are painted by Qt alone where they are not blended as Qt paints them (%s)", what);
    });
}

// The background a line is checked over: colours that differ in every
// channel from pixel to pixel.
QRgb pattern(int x, int y) { return qRgb(x * 13 % 256, y * 7 % 256, (x + 3 * y) % 256); }

void paint_line(QImage& image, const QLine& line, const QColor& color) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(line_blender::pen(color));
    p.drawLines(&line, 1);
}

// A line's coverages, from a black line that Qt paints over white: 255 less
// a pixel's red is its coverage. Beside them, the pixels' reach.
struct line_coverages {
    line_blender::coverages pixels;
    QRect reach;  // relative to the line's first point
    bool usable = false;
};

// Room for the pen's half width, the square cap and the pixel beside.
constexpr int room = 4;
// The measuring place lies this far right of the scratch image's left edge,
// clear of it; the checking place this far right and down of it.
constexpr int clear = line_blender::left_clear + room;
const QPoint elsewhere(29, 5);

// The two shares of a vertical line, read from Qt's painting: beside it,
// and at its caps. Zero when they cannot be read.
struct vertical_shares {
    unsigned side = 0, cap = 0;
};
vertical_shares read_vertical_shares() {
    QImage probe(clear + 8, 8, QImage::Format_ARGB32_Premultiplied);
    if (probe.isNull()) return {};
    probe.fill(Qt::white);
    paint_line(probe, QLine(clear + 3, 2, clear + 3, 5), Qt::black);
    return {255 - static_cast<unsigned>(qRed(probe.pixel(clear + 2, 3))),
            255 - static_cast<unsigned>(qRed(probe.pixel(clear + 2, 1)))};
}
const vertical_shares& shares() {
    static const vertical_shares s = read_vertical_shares();
    return s;
}

// A vertical line covers the two columns beside it, from the row above its
// top to its bottom row, at the caps' share in the end rows.
line_coverages vertical(int dy) {
    line_coverages c;
    const vertical_shares& s = shares();
    if (s.side == 0) return c;
    const int lo = std::min(0, dy), hi = std::max(0, dy);
    c.pixels.reserve(static_cast<std::size_t>(2 * (hi - lo + 2)));
    for (int row = lo - 1; row <= hi; ++row) {
        const unsigned a = row == lo - 1 || row == hi ? s.cap : s.side;
        for (int column : {-1, 0})
            c.pixels.push_back({static_cast<std::int16_t>(column), static_cast<std::int16_t>(row),
                                static_cast<std::uint8_t>(a)});
    }
    c.reach = QRect(QPoint(-1, lo - 1), QPoint(0, hi));
    c.usable = true;
    return c;
}

// Whether what Qt paints of the lines, in order, over the pattern in the
// image's rect `area`, is what is blended here with their coverages.
bool blends_as_qt_paints(QImage& image, const QRect& area, const std::vector<QLine>& lines,
                         const std::vector<const line_blender::coverages*>& coverages, const QColor& color) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) row[x] = pattern(x, y);
    }
    QImage expected = image.copy(area);
    const line_blender::pixels to{expected.bits(), expected.bytesPerLine()};
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(line_blender::pen(color));
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
    }
    for (std::size_t k = 0; k < lines.size(); ++k)
        line_blender::draw(to, lines[k].translated(-area.topLeft()), color.rgba(), *coverages[k]);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y)) + area.left();
        const auto* want = reinterpret_cast<const QRgb*>(expected.constScanLine(y - area.top()));
        if (!std::equal(row, row + area.width(), want)) return false;
    }
    return true;
}

line_coverages measure(int dx, int dy) {
    if (dx == 0) return vertical(dy);
    line_coverages c;
    // One image per thread, painted over again for every line: a painter
    // on a new image costs more than the measuring.
    thread_local QImage scratch(clear + line_blender::widest + room + 1 + elsewhere.x(),
                                line_blender::tallest + 2 * room + 1 + elsewhere.y(),
                                QImage::Format_ARGB32_Premultiplied);
    if (scratch.isNull()) return c;
    const int width = clear + std::abs(dx) + room + 1, height = std::abs(dy) + 2 * room + 1;
    const QPoint from(clear + std::max(0, -dx), room + std::max(0, -dy));
    // Black over white: 255 less a pixel's red is its coverage.
    for (int y = 0; y < height; ++y) std::fill_n(reinterpret_cast<QRgb*>(scratch.scanLine(y)), width, 0xffffffffu);
    paint_line(scratch, QLine(from, from + QPoint(dx, dy)), Qt::black);
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
        for (int x = clear - room; x < width; ++x)
            if (const unsigned a = 255 - static_cast<unsigned>(qRed(row[x])); a != 0) {
                c.pixels.push_back({static_cast<std::int16_t>(x - from.x()), static_cast<std::int16_t>(y - from.y()),
                                    static_cast<std::uint8_t>(a)});
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    // A pixel at the edge may have been cut off.
    if (right < 0 || left == clear - room || top == 0 || right == width - 1 || bottom == height - 1) {
        report_failed_check("a line reaches farther than measured");
        return c;
    }
    c.reach = QRect(QPoint(left, top), QPoint(right, bottom)).translated(-from);
    // The same line elsewhere, in colour over colours: what Qt paints must
    // be what is blended here, and nothing beside it may change.
    const QPoint at = from + elsewhere;
    c.usable = blends_as_qt_paints(scratch, QRect(0, 0, width + elsewhere.x(), height + elsewhere.y()),
                                   {QLine(at, at + QPoint(dx, dy))}, {&c.pixels}, QColor(200, 60, 20));
    if (!c.usable) report_failed_check("a line's coverages differ at a second place");
    return c;
}

using entry = std::shared_ptr<const line_coverages>;

// The coverages of a line's direction and length, measured once for all
// threads; each thread keeps those it used, so that it looks them up without
// a lock. Both bounded: a picture needs some hundreds. Unless told to measure
// now, a shape is measured only when it comes again: measuring costs more
// than Qt's stroke, and a new size or scale brings many shapes seen once.
std::atomic<std::size_t> kept_shapes{4096};
std::mutex shared_mutex;
std::unordered_map<std::int64_t, entry> shared;
std::unordered_set<std::int64_t> seen;
thread_local std::unordered_map<std::int64_t, entry> mine;

// Null for a shape seen the first time; else valid until the thread's next
// call, which may drop it.
const entry* coverages_of(int dx, int dy, bool measure_now) {
    const std::size_t bound = kept_shapes.load(std::memory_order_relaxed);
    const std::int64_t key = static_cast<std::int64_t>(dx) * 65536 + dy;
    auto it = mine.find(key);
    if (it == mine.end()) {
        entry found;
        {
            const std::lock_guard lock(shared_mutex);
            if (const auto s = shared.find(key); s != shared.end()) {
                found = s->second;
            } else if (!measure_now) {
                if (seen.size() >= 4 * bound) seen.clear();
                if (seen.insert(key).second) return nullptr;
            }
        }
        if (!found) {
            found = std::make_shared<const line_coverages>(measure(dx, dy));
            const std::lock_guard lock(shared_mutex);
            if (shared.size() >= bound) shared.clear();
            shared.emplace(key, found);
        }
        if (mine.size() >= bound) mine.clear();
        it = mine.emplace(key, std::move(found)).first;
    }
    return &it->second;
}

bool takes(int dx, int dy) {
    // Diagonals are not antialiased alike everywhere.
    if (dx == 0) return std::abs(dy) <= line_blender::tallest_vertical;
    return std::abs(dx) != std::abs(dy) && std::abs(dx) <= line_blender::widest &&
           std::abs(dy) <= line_blender::tallest;
}

}  // namespace

// Lines of many widths, the long shallow ones all, steep ones each way, and
// vertical ones, at large coordinates over colours and over each other: what
// Qt paints there must be what is blended with the coverages measured near
// the origin. Two narrow images, one far right and one far down, of which
// only the lines' surroundings are painted and compared, keep it cheap.
bool line_blender::check_far_away() {
    if (shares().side == 0) return false;
    struct place {
        QSize size;
        QRect area;
        bool tall;
    };
    for (const place& at : {place{{1960, 40}, {1790, 0, 170, 40}, false}, place{{48, 1120}, {0, 780, 48, 340}, true}}) {
        QImage image(at.size, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return false;
        std::vector<QLine> lines;
        std::vector<const line_blender::coverages*> coverages;
        // Held while they are checked: the bound may drop them meanwhile.
        std::vector<entry> held;
        auto add = [&](const QPoint& p, int dx, int dy) {
            const entry& c = *coverages_of(dx, dy, true);
            if (!c->usable) return;
            lines.emplace_back(p, p + QPoint(dx, dy));
            coverages.push_back(&c->pixels);
            held.push_back(c);
        };
        if (!at.tall) {
            for (int w = 1; w <= line_blender::widest; w += w < line_blender::widest / 2 ? 4 : 1) {
                const int dx = w % 2 == 0 ? w : -w, dy = (w * 5 % 13) - 6;
                add(QPoint(w % 2 == 0 ? 1800 + w : 1880 + w, 24), dx, std::abs(dy) == w ? dy + 1 : dy);
            }
            add(QPoint(1950, 16), 0, 15);
        } else {
            for (int k = 0; k < 12; ++k) {
                const int dx = k % 2 == 0 ? 1 + k : -1 - k, dy = (k % 3 == 0 ? -1 : 1) * (20 + 7 * k);
                add(QPoint(16 + 2 * k, k % 3 == 0 ? 1100 : 1000), dx, dy);
            }
            add(QPoint(40, 790), 0, 320);
            add(QPoint(41, 1060), 0, 0);
        }
        if (!blends_as_qt_paints(image, at.area, lines, coverages, QColor(30, 90, 200))) return false;
    }
    return true;
}

std::size_t line_blender::keep_shapes(std::size_t n) {
    const std::size_t was = kept_shapes.exchange(std::max<std::size_t>(n, 1));
    {
        const std::lock_guard lock(shared_mutex);
        shared.clear();
        seen.clear();
    }
    mine.clear();
    return was;
}

namespace {

// The check's state: whether it passed, once it has run.
enum class check_state { not_run, running, passed, failed };
std::atomic<check_state> state{check_state::not_run};

// The thread of the check, joined when the application ends, while the
// Qt it paints with is all there, or else at exit. A forked child has none
// of its parent's threads to join.
class check_thread {
public:
    static check_thread& instance() {
        static check_thread t;
        return t;
    }
    ~check_thread() { join(); }
    check_thread(const check_thread&) = delete;
    check_thread& operator=(const check_thread&) = delete;

    void start(std::function<void()> job) {
        thread_ = std::make_unique<std::thread>(std::move(job));
        pid_ = ::getpid();
        qAddPostRoutine([] { instance().join(); });
    }
    void join() {
        if (!thread_) return;
        if (pid_ == ::getpid())
            thread_->join();
        else
            static_cast<void>(thread_.release());
        thread_.reset();
    }

private:
    check_thread() = default;
    std::unique_ptr<std::thread> thread_;
    pid_t pid_ = 0;
};

}  // namespace

bool line_blender::enabled() {
    static const bool checked = [] {
        const bool ok = check_far_away();
        if (!ok) report_failed_check("lines far from the origin");
        state = ok ? check_state::passed : check_state::failed;
        return ok;
    }();
    return checked;
}

void line_blender::check_in_background() {
    check_state expected = check_state::not_run;
    if (!state.compare_exchange_strong(expected, check_state::running)) return;
    try {
        check_thread::instance().start([] { enabled(); });
    } catch (const std::system_error&) {
        // No thread to spare: the first picture that blends checks first.
        state = check_state::not_run;
    }
}

bool line_blender::usable(const QPainter& p, const QImage& image, const QColor& color) {
    if (!(image.format() == QImage::Format_ARGB32_Premultiplied && image.devicePixelRatio() == 1 &&
          color.alpha() == 255 && p.testRenderHint(QPainter::Antialiasing) && p.transform().isIdentity() &&
          p.compositionMode() == QPainter::CompositionMode_SourceOver && p.opacity() == 1))
        return false;
    // While the check runs elsewhere, Qt paints.
    return state.load() == check_state::running ? false : enabled();
}

const line_blender::coverages* line_blender::of(const QLine& line, const QRect& direct, bool measure_first_sight) {
    const int dx = line.dx(), dy = line.dy();
    if (!takes(dx, dy)) return nullptr;
    const entry* e = coverages_of(dx, dy, measure_first_sight);
    if (e == nullptr || !(*e)->usable) return nullptr;
    const line_coverages* c = e->get();
    const QRect reach = c->reach.translated(line.p1());
    if (reach.left() < left_clear || !direct.contains(reach)) return nullptr;
    return &c->pixels;
}

void line_blender::draw(const pixels& to, const QLine& line, QRgb color, const coverages& c) {
    const int x = line.x1(), y = line.y1();
    for (const covered& p : c)
        blend(reinterpret_cast<unsigned*>(to.bits + (y + p.dy) * to.bytes_per_line)[x + p.dx], color, p.coverage);
}
