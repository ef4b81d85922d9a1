// Figures of the trend chart: renders of 1, 4 and 8 series of 1,000,000
// stored samples each (1 s apart) at 1600 x 900 offscreen, our render going
// the chart view's own way (the layout, the scroll that renders, reading the
// archive as the view does). The reference, QCustomPlot with adaptive
// sampling, replots the same samples held in memory at the same size; its
// headline pen is Qt's cosmetic 1-pixel one, the chart's own antialiased
// 1.5-pixel pen is its second line. Each side runs in its own child process,
// so that each peak resident size is its own; each count of series starts
// from a freshly opened archive.
//
// Timed: the first render after opening the view (the reference: loading
// the samples and its first replot); then rounds of a render of a
// hundredth of the range that pans on by a quarter of its width each round
// (never the range before it) alternating with one of the whole range; then,
// for ours, a render with nothing changed and one after a colour change.
// Ours then repeats the hundredth and the whole range with nothing kept
// before each render (the kept pages and samples dropped, as after opening,
// a read or another program's commit): what a user meets first. The last
// lines say how many threads paint and whether lines are blended directly.
//
// The source also builds against the chart before it kept anything between
// renders, painted on threads or blended lines: there every render reads.
//
//   bench_chart [folder [side]]   folder: where the archive is made (default a new one under
//                                 /tmp); an archive already there is used as it is
//                                 side: "ours" or "reference" (default both)
//   bench_chart folder images out writes our renders of the cases as PNG files into out
//   bench_chart - compare a b     counts the pixels that differ between the PNG files of two such folders

// First: its page type has a member named like Qt's "slots" keyword.
#include "database/trend_store.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QScrollBar>
#include <qcustomplot.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/color_scheme.h"
#include "core/device.h"
#include "core/trend.h"
#include "gui/views/chart_view.h"
#include "gui/views/trend_serie.h"
#include "trend_archive.h"

// What the chart has of these, if anything.
#if __has_include("gui/views/paint_workers.h")
#include "gui/views/paint_workers.h"
#define BENCH_PAINTING_THREADS 1
#endif
#if __has_include("gui/views/line_blend.h")
#include "gui/views/line_blend.h"
#define BENCH_LINE_BLENDING 1
#endif
#if __has_include("gui/views/chart_page_cache.h") || __has_include("gui/views/chart_cache.h")
#define BENCH_KEPT_BETWEEN_RENDERS 1
#endif

namespace fs = std::filesystem;

namespace {

constexpr int samples_per_series = 1'000'000;
constexpr int max_series = 8;
constexpr int rounds = 15;
const QSize viewport_size(1600, 900);
using bench_trends::second;
using bench_trends::T0;

database& db() { return database::instance(); }

// Drops what the chart keeps between renders, as a read that wrote pages does.
void drop_kept() {
#ifdef BENCH_KEPT_BETWEEN_RENDERS
    note_trend_pages_changed();
#endif
}

// Whether the series lines are blended straight into the picture: asked only
// after the timed renders, as the first asking checks the blender against Qt.
const char* line_blending() {
#ifdef BENCH_LINE_BLENDING
    return line_blender::enabled() ? "on" : "off";
#else
    return "not in this build";
#endif
}

int painting_thread_count() {
#ifdef BENCH_PAINTING_THREADS
    return painting_threads();
#else
    return 1;
#endif
}

double ms_of(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The least and the middle of a set of times.
struct timing {
    std::vector<double> ms;
    void add(double t) { ms.push_back(t); }
    double min() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
    double median() const {
        if (ms.empty()) return 0;
        std::vector<double> t = ms;
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }
};

long peak_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

void make_archive(const fs::path& file) { bench_trends::make_archive(file, max_series, samples_per_series); }

class bench_owner : public QWidget, public chart_owner {
public:
    const trend_serie_list& chart_series() const override { return list; }
    void push_history() override {}
    void show_legend_value(std::size_t, const trend_sample*) override {}
    trend_serie_list list;
};

struct figures {
    timing first, whole, zoomed, repeat, recolour;
    long points_whole = 0;
};

void print_row(const char* who, int n, const figures& f, long peak) {
    auto pair = [](const timing& t) {
        char b[32];
        if (t.ms.empty())
            std::snprintf(b, sizeof b, "%15s", "-");
        else
            std::snprintf(b, sizeof b, "%7.1f/%7.1f", t.min(), t.median());
        return std::string(b);
    };
    std::printf("%-22s %d  %s  %s  %s  %s  %s  %7ld  %5ld\n", who, n, pair(f.first).c_str(), pair(f.whole).c_str(),
                pair(f.zoomed).c_str(), pair(f.repeat).c_str(), pair(f.recolour).c_str(), f.points_whole, peak);
    std::fflush(stdout);
}

// Runs the side with an application object; the archive is opened anew for each count of series.
int with_application(const std::function<void()>& side) {
    int argc = 1;
    char name[] = "bench_chart";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    side();
    db().close();
    return 0;
}

trend_groups& reopened(const fs::path& file) {
    db().close();
    db().open(file, nullptr);
    return *db().devices()[0].get_trend_groups();
}

// The left end of the zoomed range in round k, as a fraction of the whole.
double pan_at(int k) { return 0.3 + k * 0.0025; }

// A chart view of n series over the archive, as the trends view opens one.
struct our_chart {
    our_chart(trend_groups& part, int n) : chart(new chart_view(&owner, owner)) {
        owner.resize(viewport_size + QSize(100, 100));
        owner.show();
        chart->resize(viewport_size + QSize(50, 50));
        QCoreApplication::processEvents();
        chart->resize(viewport_size + (chart->size() - chart->viewport()->size()));
        QCoreApplication::processEvents();
        for (int i = 0; i < n; ++i)
            owner.list.series.emplace_back(&part.records[static_cast<std::size_t>(i)], i, -1, &part.colors);
        owner.list.store_full_range();
    }
    // Opening: the layout, then the whole range fitted and drawn.
    void open() {
        chart->render(false);
        chart->set_time_scale(chart->max_time_scale());
        chart->render(false);
        chart->set_value_scale(chart->fit_value_scale());
        chart->render(true);
    }
    void whole() {
        chart->set_time_scale(chart->max_time_scale());
        chart->render(false);
        chart->render(true);
    }
    // The scroll renders, as a pan of the user does.
    void zoomed(int k) {
        chart->set_time_scale(chart->max_time_scale() / 100);
        chart->render(false);
        chart->scroll_to_time(chart->time_begin() +
                              duration(static_cast<std::int64_t>(pan_at(k) * chart->time_span().ticks())));
    }
    bench_owner owner;
    chart_view* chart;
};

void run_ours(const fs::path& file) {
    for (int n : {1, 4, 8}) {
        trend_groups& part = reopened(file);
        our_chart c(part, n);
        figures f;
        f.first.add(ms_of([&] { c.open(); }));
        for (const auto& d : c.chart->drawn_points()) f.points_whole += static_cast<long>(d.size());
        // Each round starts away from what the last render showed: a whole
        // range right after opening would time the picture kept, not a render.
        for (int k = 0; k < rounds; ++k) {
            f.zoomed.add(ms_of([&] { c.zoomed(k); }));
            f.whole.add(ms_of([&] { c.whole(); }));
            f.repeat.add(ms_of([&] { c.chart->render(true); }));
            part.colors.set_color(-1, 0, k % 2 ? QColor(200, 30, 30) : QColor(30, 30, 200), true);
            f.recolour.add(ms_of([&] { c.chart->render(true); }));
        }
        print_row("ours", n, f, peak_mib());
        figures cold;
        for (int k = 0; k < rounds; ++k) {
            drop_kept();
            cold.zoomed.add(ms_of([&] { c.zoomed(rounds + k); }));
            drop_kept();
            cold.whole.add(ms_of([&] { c.whole(); }));
        }
        for (const auto& d : c.chart->drawn_points()) cold.points_whole += static_cast<long>(d.size());
        print_row("ours, nothing kept", n, cold, peak_mib());
    }
    std::printf("ours: %d painting thread(s); line blending %s\n", painting_thread_count(), line_blending());
    std::fflush(stdout);
}

// The chart's cases as PNG files, for comparing the pictures of two builds.
void save_images(const fs::path& file, const fs::path& out) {
    fs::create_directories(out);
    for (int n : {1, 4, 8}) {
        trend_groups& part = reopened(file);
        our_chart c(part, n);
        auto save = [&](const std::string& name) {
            c.chart->image().toImage().save(QString::fromStdString((out / (std::to_string(n) + "-" + name + ".png")).string()));
        };
        c.open();
        save("first");
        for (int k = 0; k < 6; ++k) {
            c.whole();
            save("whole-" + std::to_string(k));
            c.zoomed(k * 7);
            save("zoomed-" + std::to_string(k));
        }
        c.owner.list.selected = 0;
        c.chart->render(true);
        save("selected");
    }
}

int compare_images(const fs::path& a, const fs::path& b) {
    int differing = 0;
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(a)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    for (const fs::path& name : names) {
        const QImage x(QString::fromStdString((a / name).string())), y(QString::fromStdString((b / name).string()));
        long pixels = -1;
        int most = 0;
        QRect where;
        if (!y.isNull() && x.size() == y.size()) {
            const QImage p = x.convertToFormat(QImage::Format_RGB32), q = y.convertToFormat(QImage::Format_RGB32);
            pixels = 0;
            for (int row = 0; row < p.height(); ++row)
                for (int col = 0; col < p.width(); ++col) {
                    const QRgb u = p.pixel(col, row), v = q.pixel(col, row);
                    if (u == v) continue;
                    ++pixels;
                    where |= QRect(col, row, 1, 1);
                    most = std::max({most, std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)),
                                     std::abs(qBlue(u) - qBlue(v))});
                }
        }
        if (pixels < 0)
            std::printf("%-20s missing or of another size\n", name.c_str());
        else if (pixels == 0)
            std::printf("%-20s the same\n", name.c_str());
        else
            std::printf("%-20s %ld pixels differ, by up to %d in a channel, within x %d-%d, y %d-%d\n", name.c_str(),
                        pixels, most, where.left(), where.right(), where.top(), where.bottom());
        if (pixels != 0) ++differing;
    }
    std::printf("%zu pictures, %d differ\n", names.size(), differing);
    return differing != 0;
}

// pen_width: Qt's fast cosmetic 1-pixel pen, or the chart's own 1.5.
void run_reference(const fs::path& file, double pen_width) {
    for (int n : {1, 4, 8}) {
        trend_groups& part = reopened(file);
        QCustomPlot plot;
        plot.resize(viewport_size);
        plot.show();
        QCoreApplication::processEvents();
        figures f;
        double begin = 0, end = 0;
        f.first.add(ms_of([&] {
            for (int i = 0; i < n; ++i) {
                const trend_record& r = part.records[static_cast<std::size_t>(i)];
                QVector<QCPGraphData> data;
                data.reserve(samples_per_series);
                for (database::trend_iterator it(r, db(), r.start, r.finish, 1); it.valid(); ++it)
                    data.append({static_cast<double>((it->time - T0).ticks()) / second.ticks(), it->value});
                begin = data.front().key;
                end = data.back().key;
                QCPGraph* g = plot.addGraph();
                g->data()->set(data, true);
                g->setAdaptiveSampling(true);
                g->setAntialiased(true);
                QPen pen(default_trend_color(static_cast<std::uint32_t>(i)), pen_width, Qt::SolidLine,
                         Qt::SquareCap, Qt::BevelJoin);
                // Qt 5 makes a pen of width 1 non-cosmetic; the fast default is cosmetic.
                pen.setCosmetic(pen_width == 1);
                g->setPen(pen);
            }
            plot.setNotAntialiasedElements(QCP::aeAxes | QCP::aeGrid | QCP::aeSubGrid | QCP::aeLegend);
            plot.yAxis->setRange(0, 100);
            plot.xAxis->setRange(begin, end);
            plot.replot(QCustomPlot::rpImmediateRefresh);
        }));
        // The chart's pen is pathologically slow here: fewer rounds, and one when a replot takes seconds.
        const int count = pen_width == 1 ? rounds : 3;
        for (int k = 0; k < count; ++k) {
            f.zoomed.add(ms_of([&] {
                const double left = begin + pan_at(k) * (end - begin);
                plot.xAxis->setRange(left, left + (end - begin) / 100);
                plot.replot(QCustomPlot::rpImmediateRefresh);
            }));
            f.whole.add(ms_of([&] {
                plot.xAxis->setRange(begin, end);
                plot.replot(QCustomPlot::rpImmediateRefresh);
            }));
            if (f.whole.ms.back() > 2000) break;
        }
        print_row(pen_width == 1 ? "QCP 1px pen" : "QCP 1.5px AA (chart pen)", n, f, peak_mib());
    }
}

int in_child(const std::function<int()>& f) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) _exit(f());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string side = argc > 2 ? argv[2] : "";
    if (side == "compare" && argc > 4) {
        int c = 1;
        char name[] = "bench_chart";
        char* v[] = {name, nullptr};
        QApplication app(c, v);
        return compare_images(argv[3], argv[4]);
    }
    const fs::path folder =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("bench_chart." + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "chart.tdb";
    if (!fs::exists(file)) {
        std::printf("writing %d series of %d samples to %s ...\n", max_series, samples_per_series, file.c_str());
        std::fflush(stdout);
        const double write_ms = ms_of([&] { make_archive(file); });
        db().close();
        std::printf("written in %.1f s; %.1f MiB\n\n", write_ms / 1000, fs::file_size(file) / 1048576.0);
    }
    if (side == "images" && argc > 3) {
        const fs::path out = argv[3];
        return in_child([&] { return with_application([&] { save_images(file, out); }); });
    }
    std::printf("min/median ms at %dx%d; %d rounds of a hundredth panning on, then the whole range\n",
                viewport_size.width(), viewport_size.height(), rounds);
    std::printf("%-22s %s  %15s  %15s  %15s  %15s  %15s  %7s  %5s\n", "", "n", "first (load+)", "whole",
                "1/100 panning", "unchanged", "colour change", "points", "MiB");
    int status = 0;
    if (side != "reference") status |= in_child([&] { return with_application([&] { run_ours(file); }); });
    if (side != "ours") {
        status |= in_child([&] { return with_application([&] { run_reference(file, 1); }); });
        status |= in_child([&] { return with_application([&] { run_reference(file, 1.5); }); });
    }
    if (argc <= 1) fs::remove_all(folder);
    return status;
}
