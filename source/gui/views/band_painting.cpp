#include "gui/views/band_painting.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "gui/views/line_blend.h"
#include "gui/views/paint_workers.h"

void chart_view::serie_drawing::paint(QPainter& p, int from, int to, const QImage& image,
                                      const line_blender::pixels& pixels, const QRect& direct) const {
    p.setPen(line_blender::pen(color));
    p.setBrush(color);
    const bool blend_here = line_blender::usable(p, image, color);
    const QRgb rgb = color.rgba();
    std::vector<QLine> by_qt;
    const auto flush = [&] {
        if (!by_qt.empty()) p.drawLines(by_qt.data(), static_cast<int>(by_qt.size()));
        by_qt.clear();
    };
    for (const step& s : steps) {
        if (s.kind == step::line_batch) {
            for (int k = s.begin; k < s.begin + s.count; ++k) {
                const QLine& l = lines[static_cast<std::size_t>(k)];
                if (std::max(l.x1(), l.x2()) < from || std::min(l.x1(), l.x2()) > to) continue;
                const line_blender::coverages* c = blend_here ? line_blender::of(l, direct, false) : nullptr;
                if (c == nullptr) {
                    by_qt.push_back(l);
                    continue;
                }
                // Lines keep their order, as blending depends on it.
                flush();
                line_blender::draw(pixels, l, rgb, *c);
            }
            flush();
        } else if (s.kind == step::filled_rect) {
            p.fillRect(s.rect, color);
        } else {
            p.drawPoint(s.at);
        }
    }
}

band_painting::band_painting(QImage& image, const std::vector<drawing>& drawings, std::vector<std::size_t> order,
                             std::vector<QImage>& strips, double& share, int widest_line)
    : image_(image),
      drawings_(drawings),
      order_(std::move(order)),
      strips_(strips),
      share_(share),
      mend_(std::max(widest_margin, widest_line + 4)) {
    // Bands far wider than the strips that mend their edges; a line too wide
    // for them leaves it all to one painter.
    bands_ = std::max(1, std::min(painting_threads(), image.width() / (8 * mend_)));
}

band_painting::~band_painting() { abandon(); }

void band_painting::start() {
    if (bands_ == 1 || !jobs_.empty()) return;
    const int width = image_.width(), height = image_.height();
    const double share = std::clamp(share_, 0.15, 0.85);
    edges_.assign(static_cast<std::size_t>(bands_ + 1), width);
    edges_[0] = 0;
    // Each cut's strip lies in the picture, apart from the others.
    for (int b = 1; b < bands_; ++b)
        edges_[static_cast<std::size_t>(b)] =
            std::clamp(static_cast<int>(width * (share + (1 - share) * (b - 1) / (bands_ - 1))),
                       2 * mend_ + (b - 1) * 4 * mend_, width - 2 * mend_ - (bands_ - 1 - b) * 4 * mend_);
    // Each strip holds the background of its cut's widest mend, and then
    // what the bands painted beyond the mend.
    strips_.resize(static_cast<std::size_t>(bands_ - 1));
    for (QImage& strip : strips_)
        if (strip.size() != QSize(4 * mend_, height) || strip.format() != image_.format())
            strip = QImage(4 * mend_, height, image_.format());
    // No memory for a strip: one painter does it all.
    if (std::any_of(strips_.begin(), strips_.end(), [](const QImage& s) { return s.isNull(); })) {
        strips_.clear();
        bands_ = 1;
        return;
    }
    for (int k = 1; k < bands_; ++k) {
        const int x0 = edges_[static_cast<std::size_t>(k)] - 2 * mend_;
        copy_columns(strips_[static_cast<std::size_t>(k - 1)], 0, image_, x0, 4 * mend_);
    }
    // The pixels, taken here once: the bands' threads neither detach the
    // picture nor count on it.
    pixels_ = line_blender::of_image(image_);
    size_ = image_.size();
    format_ = image_.format();
    device_pixel_ratio_ = image_.devicePixelRatio();
    started_ = std::chrono::steady_clock::now();
    workers_done_ = started_;
    for (int b = 1; b < bands_; ++b) {
        jobs_.push_back(std::make_unique<paint_job>(
            static_cast<std::size_t>(b - 1),
            [this, b] {
                paint_band(b, true);
                const auto done = std::chrono::steady_clock::now();
                const std::lock_guard lock(mutex_);
                workers_done_ = std::max(workers_done_, done);
            },
            std::chrono::microseconds(0), false));
        if (!jobs_.back()->on_worker()) {
            // No thread for a band: those started stop before painting
            // anything, as nothing is published yet; one painter does it all.
            abandon();
            bands_ = 1;
            return;
        }
    }
}

void band_painting::publish(std::size_t count) {
    if (jobs_.empty()) return;
    {
        const std::lock_guard lock(mutex_);
        published_.store(count, std::memory_order_release);
    }
    published_cv_.notify_all();
}

void band_painting::finish() {
    if (jobs_.empty()) return paint_alone();
    const int margin = this->margin();
    paint_band(0, false);
    const auto done = std::chrono::steady_clock::now();
    for (auto& job : jobs_) job->done();
    jobs_.clear();
    ++passes;
    // Lines wider than widest_line said: painted again by one painter.
    if (margin > mend_) {
        repaint_ = true;
        return;
    }
    // Next time, the side that finished first takes more of the width.
    const double mine = std::chrono::duration<double>(done - started_).count();
    const double theirs = std::chrono::duration<double>(workers_done_ - started_).count();
    if (mine + theirs > 0) share_ = std::clamp(share_ + 0.5 * (theirs - mine) / (mine + theirs), 0.15, 0.85);
    for (int k = 1; k < bands_; ++k) {
        QImage& strip = strips_[static_cast<std::size_t>(k - 1)];
        const int edge = edges_[static_cast<std::size_t>(k)];
        const int x0 = edge - 2 * margin;
        // The strip's columns [0, 4W) hold the background of [edge - 2W, edge + 2W).
        const int bg = 2 * mend_ - 2 * margin;
        // What the bands painted in the clip beyond the mend, kept aside
        // in the strip over background no longer needed.
        copy_columns(strip, 0, image_, x0, margin);
        copy_columns(strip, 4 * mend_ - margin, image_, x0 + 3 * margin, margin);
        copy_columns(image_, x0 + margin, strip, bg + margin, 2 * margin);
        {
            QPainter p(&image_);
            p.setClipRect(QRect(x0, 0, 4 * margin, image_.height()));
            p.setRenderHint(QPainter::Antialiasing);
            const QRect clip = QRect(x0, 0, 4 * margin, image_.height()) & image_.rect();
            const line_blender::pixels pixels = line_blender::of_image(image_);
            for (std::size_t i : order_)
                drawings_[i].paint(p, x0 + margin - 2, x0 + 3 * margin + 1, image_, pixels, clip);
        }
        copy_columns(image_, x0, strip, 0, margin);
        copy_columns(image_, x0 + 3 * margin, strip, 4 * mend_ - margin, margin);
    }
}

void band_painting::paint_alone() {
    ++passes;
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing);
    const line_blender::pixels pixels = line_blender::of_image(image_);
    for (std::size_t i : order_)
        drawings_[i].paint(p, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), image_, pixels,
                           image_.rect());
}

void band_painting::abandon() {
    if (jobs_.empty()) return;
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    published_cv_.notify_all();
    jobs_.clear();
}

int band_painting::margin() const {
    int widest = 0;
    for (const drawing& d : drawings_) {
        for (const QLine& l : d.lines) widest = std::max(widest, std::abs(l.dx()));
        for (const auto& s : d.steps) widest = std::max(widest, s.rect.width());
    }
    return widest + 4;
}

void band_painting::paint_band(int band, bool wait) {
    const int left = edges_[static_cast<std::size_t>(band)], right = edges_[static_cast<std::size_t>(band + 1)];
    // A painter of its own for each band, on an image of its own over the
    // same pixels: one image takes one painter at a time.
    QImage same(pixels_.bits, size_.width(), size_.height(), pixels_.bytes_per_line, format_);
    same.setDevicePixelRatio(device_pixel_ratio_);
    QPainter p(&same);
    const QRect clip(left, 0, right - left, size_.height());
    p.setClipRect(clip);
    p.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i : order_) {
        if (wait && !wait_published(i)) return;
        drawings_[i].paint(p, left - 2, right + 1, same, pixels_, clip);
    }
}

bool band_painting::wait_published(std::size_t i) {
    auto ready = [&] { return published_.load(std::memory_order_acquire) > i; };
    if (spin_until(ready, std::chrono::microseconds(200))) return true;
    std::unique_lock lock(mutex_);
    published_cv_.wait(lock, [&] { return ready() || abandoned_; });
    return ready();
}

void band_painting::copy_columns(QImage& to, int to_x, const QImage& from, int from_x, int count) {
    for (int y = 0; y < to.height(); ++y)
        std::memcpy(to.scanLine(y) + to_x * 4, from.constScanLine(y) + from_x * 4,
                    static_cast<std::size_t>(count) * 4);
}
