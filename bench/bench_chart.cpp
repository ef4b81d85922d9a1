// Figures of the trend chart: renders of 1, 4 and 8 series of 1,000,000
// stored samples each (1 s apart) at 1600 x 900 offscreen, over the whole
// range and zoomed to a hundredth of it, our render reading the archive each
// time. The reference, QCustomPlot with adaptive sampling, the same pen and
// antialiasing, replots the same samples held in memory at the same size;
// its data loading is timed apart. Each side runs in its own child process,
// so that each peak resident size is its own. Prints a table; not a test.
//
//   bench_chart [folder [side]]   folder: where the archive is made (default a new one under
//                                 /tmp); an archive already there is used as it is
//                                 side: "ours" or "reference" (default both)

// First: its page type has a member named like Qt's "slots" keyword.
#include "database/trend_store.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QScrollBar>
#include <qcustomplot.h>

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

namespace fs = std::filesystem;

namespace {

constexpr int samples_per_series = 1'000'000;
constexpr int max_series = 8;
constexpr int renders = 7;
const QSize viewport_size(1600, 900);
const duration second(0, 0, 0, 1);
// On the page grid of a 1 s trend.
const timestamp T0(timestamp(2024, 1, 1).ticks() / (128 * second.ticks()) * (128 * second.ticks()));

database& db() { return database::instance(); }

double ms_of(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A render slower than 2 s is timed once.
double median_ms(const std::function<void()>& f) {
    std::vector<double> t{ms_of(f)};
    if (t[0] > 2000) return t[0];
    for (int i = 1; i < renders; ++i) t.push_back(ms_of(f));
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

long peak_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// A wave with noise, so that thinning has extremes to keep.
float value_at(int series, int i) {
    std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + static_cast<std::uint32_t>(series) * 40503u;
    x ^= x >> 13;
    const double noise = (x % 1000) / 100.0 - 5;
    return static_cast<float>(50 + 35 * std::sin(i / (700.0 + 90 * series)) + noise);
}

void make_archive(const fs::path& file) {
    db().create(file, nullptr);
    device* d = db().add_device(L"bench");
    d->set_mod({'V', 1, 1, 'B', 0, 0, 0}, true);
    auto part = d->get_trend_groups();
    for (int n = 0; n < max_series; ++n) {
        trend_record r(d, 0);
        r.info.num = n;
        r.info.active = true;
        r.info.period = second;
        r.info.length = duration(30, 0, 0, 0);
        r.info.low = 0;
        r.info.high = 100;
        r.info.name = L"trend " + std::to_wstring(n + 1);
        part->records.items.push_back(r);
    }
    part->reset_groups();
    db().write_device(*d);
    database::trend_page_writer writer(db());
    std::vector<trend_sample> chunk;
    for (int n = 0; n < max_series; ++n) {
        trend_record& r = part->records[static_cast<std::size_t>(n)];
        for (int i = 0; i < samples_per_series; i += 65536) {
            chunk.clear();
            for (int k = i; k < std::min(i + 65536, samples_per_series); ++k)
                chunk.push_back({T0 + duration(second.ticks() * k), value_at(n, k)});
            writer.write(r, chunk.data(), static_cast<int>(chunk.size()));
        }
    }
}

class bench_owner : public QWidget, public chart_owner {
public:
    const trend_serie_list& chart_series() const override { return list; }
    void push_history() override {}
    void show_legend_value(std::size_t, const trend_sample*) override {}
    trend_serie_list list;
};

struct figures {
    double whole_ms = 0, zoomed_ms = 0, load_ms = 0;
    long points_whole = 0;
};

void print_row(const char* who, int n, const figures& f, long peak) {
    std::printf("%-12s %2d   %9.1f   %9.1f   %9.1f   %8ld   %9ld\n", who, n, f.whole_ms, f.zoomed_ms, f.load_ms,
                f.points_whole, peak);
    std::fflush(stdout);
}

// Runs the side with an application object and the archive open.
int with_archive(const fs::path& file, const std::function<void(trend_groups&)>& side) {
    int argc = 1;
    char name[] = "bench_chart";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    db().open(file, nullptr);
    side(*db().devices()[0].get_trend_groups());
    db().close();
    return 0;
}

void run_ours(trend_groups& part) {
    for (int n : {1, 4, 8}) {
        bench_owner owner;
        owner.resize(viewport_size + QSize(100, 100));
        auto* chart = new chart_view(&owner, owner);
        owner.show();
        chart->resize(viewport_size + QSize(50, 50));
        QCoreApplication::processEvents();
        chart->resize(viewport_size + (chart->size() - chart->viewport()->size()));
        QCoreApplication::processEvents();
        for (int i = 0; i < n; ++i)
            owner.list.series.emplace_back(&part.records[static_cast<std::size_t>(i)], i, -1, &part.colors);
        owner.list.store_full_range();
        chart->render(false);
        chart->set_time_scale(chart->max_time_scale());
        chart->render(false);
        chart->set_value_scale(chart->fit_value_scale());
        chart->render(false);
        figures f;
        f.whole_ms = median_ms([&] { chart->render(true); });
        for (const auto& d : chart->drawn_points()) f.points_whole += static_cast<long>(d.size());
        chart->set_time_scale(chart->max_time_scale() / 100);
        chart->render(false);
        chart->scroll_to_time(chart->time_begin() + duration(chart->time_span().ticks() / 2));
        f.zoomed_ms = median_ms([&] { chart->render(true); });
        print_row("ours", n, f, peak_mib());
    }
}

// pen_width: the chart's 1.5, or Qt's fast cosmetic 1-pixel pen for comparison.
void run_reference(trend_groups& part, double pen_width) {
    for (int n : {1, 4, 8}) {
        QCustomPlot plot;
        plot.resize(viewport_size);
        plot.show();
        QCoreApplication::processEvents();
        figures f;
        double begin = 0, end = 0;
        f.load_ms = ms_of([&] {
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
                g->setPen(QPen(default_trend_color(static_cast<std::uint32_t>(i)), pen_width, Qt::SolidLine,
                               Qt::SquareCap, Qt::BevelJoin));
            }
        });
        plot.setNotAntialiasedElements(QCP::aeAxes | QCP::aeGrid | QCP::aeSubGrid | QCP::aeLegend);
        plot.yAxis->setRange(0, 100);
        plot.xAxis->setRange(begin, end);
        f.whole_ms = median_ms([&] { plot.replot(QCustomPlot::rpImmediateRefresh); });
        const double mid = (begin + end) / 2, half = (end - begin) / 200;
        plot.xAxis->setRange(mid - half, mid + half);
        f.zoomed_ms = median_ms([&] { plot.replot(QCustomPlot::rpImmediateRefresh); });
        print_row(pen_width == 1.5 ? "QCustomPlot" : "QCP 1px pen", n, f, peak_mib());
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
    const std::string side = argc > 2 ? argv[2] : "";
    std::printf("median of %d renders (one when slower than 2 s) at %dx%d\n", renders, viewport_size.width(),
                viewport_size.height());
    std::printf("%-12s %2s   %9s   %9s   %9s   %8s   %9s\n", "", "n", "whole ms", "1/100 ms", "load ms", "points",
                "peak MiB");
    int status = 0;
    if (side != "reference") status |= in_child([&] { return with_archive(file, run_ours); });
    if (side != "ours") {
        status |= in_child([&] { return with_archive(file, [](trend_groups& p) { run_reference(p, 1.5); }); });
        status |= in_child([&] { return with_archive(file, [](trend_groups& p) { run_reference(p, 1); }); });
    }
    if (argc <= 1) fs::remove_all(folder);
    return status;
}
