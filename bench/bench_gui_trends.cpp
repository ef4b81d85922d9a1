// The trends view of the desktop program as a user meets it, on an archive of
// 8 trends of 1,000,000 samples each (1 s apart): the program's main window
// opens the archive, then, each step timed until its picture is painted:
//
//   click     the device's "Тренды" node chosen in the tree, until the chart shows
//   real size from the same click until the chart's viewport first paints a
//             picture drawn at the size it keeps in the view: the click's own,
//             or one drawn later (its resize timer, half a second after the
//             size last changed, is let run out first)
//   fit 1     the first "fit width" (the whole range)
//   zoom 1/2  "zoom in" along time, twice
//   pan key   the right arrow key on the chart
//   fit 2     "fit width" again
//
// Each round is a process of its own, with fresh settings, started as the
// program starts (the window shown at once, the archive opened once it has
// painted): nothing kept from an earlier round, the OS caches dropped
// before each where this user may. Between steps the events are let run
// for a while, untimed.
// Prints each round and the least and middle time of each step, with the
// round's peak resident size, and how many pictures the chart drew for the
// click (timer included). Beside them, where QCustomPlot is installed, the
// same number of rounds of the reference as its users run it (adaptive
// sampling, Qt's cosmetic 1-pixel pen, its default antialiasing), each a
// fresh process on the archive opened the same way, at the chart's viewport
// size: "click" and "real size" are every sample of the trends read through
// the archive (its users hand it the data) and its first plot of the whole
// range, where the chart reads what its first range shows; "fit 1" and
// "fit 2" a replot of the whole range; it has no counterpart of the zoom
// and pan steps. Not a test.
//
//   bench_gui_trends [folder [rounds]]   folder: where the archive is made (default a new one
//                                        under /tmp); an archive already there is used as it is
//
// The source builds against the desktop program before its chart kept
// anything between renders as well, for a comparison of the two. Under
// valgrind --tool=callgrind each step's counts are dumped on their own,
// named after the step: instruction counts hold on a busy machine.

// First: its page type has a member named like Qt's "slots" keyword.
#include "trend_archive.h"

#include "cold_cache.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/color_scheme.h"
#include "core/device.h"
#include "core/trend.h"
#include "gui/application.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "gui/views/trends_editor.h"

#ifdef BENCH_WITH_QCUSTOMPLOT
#include <qcustomplot.h>
#endif

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

namespace fs = std::filesystem;

namespace {

constexpr int series_count = 8;
constexpr int samples_per_series = 1'000'000;
const QSize window_size(1600, 1000);

const std::array<const char*, 7> step_names{"click", "real size", "fit 1", "zoom 1", "zoom 2", "pan key", "fit 2"};
constexpr std::size_t steps = step_names.size();

// Runs the events already waiting, those they post in turn included (the
// paint of the chart among them).
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Lets the events run for a while: the chart renders again half a second
// after its size changed.
void idle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    settle();
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The paints of a widget: when, from a moment on, and the size of the
// picture the chart last drew before each.
class paints : public QObject {
public:
    paints(QWidget* w, const QSize& drawn) : drawn_(drawn) { w->installEventFilter(this); }
    void start(std::chrono::steady_clock::time_point t0) {
        t0_ = t0;
        seen.clear();
    }
    std::vector<std::pair<double, QSize>> seen;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) seen.emplace_back(ms_since(t0_), drawn_);
        return false;
    }

private:
    const QSize& drawn_;
    std::chrono::steady_clock::time_point t0_;
};

struct round_result {
    std::array<double, steps> ms{};
    int click_frames = 0;
    int shown_series = 0;
    int width = 0, height = 0;
    bool ok = false;
};

// One round, in a process of its own.
round_result run_round(const fs::path& file) {
    round_result r;
    QTemporaryDir config, runtime;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    int argc = 1;
    char name[] = "tamri_qt";
    char* argv[] = {name, nullptr};
    application app(argc, argv);
    const std::unique_ptr<main_window> window =
        start_main_window({QStringLiteral("tamri_qt"), QString::fromStdString(file.string())});
    main_window& w = *window;
    w.resize(window_size);
    // The archive is opened once the window has painted.
    QElapsedTimer opening;
    opening.start();
    while (!w.model() || w.model()->rowCount() == 0) {
        if (opening.elapsed() > 60'000) return r;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    idle(700);
    auto* view = dynamic_cast<trends_editor*>(w.editor_for(typeid(trend_groups)));
    // The device, and its first child: the trends node.
    const QModelIndex trends = w.model()->index(0, 0, w.model()->index(0, 0));
    if (!view || !dynamic_cast<const trend_groups*>(w.model()->unit_of(trends))) return r;
    chart_view* chart = view->chart();
    auto trigger = [&](trends_editor::action_id a) { return [view, a] { view->action(a)->trigger(); }; };
    const std::array<std::function<void()>, steps> actions{
        [&] { w.project_tree()->setCurrentIndex(trends); },
        [&] {
            while (chart->resize_pending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        },
        trigger(trends_editor::fit_width_action),
        trigger(trends_editor::zoom_in_x_action),
        trigger(trends_editor::zoom_in_x_action),
        [&] {
            chart->setFocus();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
            QCoreApplication::sendEvent(chart, &press);
            QCoreApplication::sendEvent(chart, &release);
        },
        trigger(trends_editor::fit_width_action),
    };
    // The pictures drawn from the click on, and the viewport's paints.
    int frames = 0;
    QSize drawn;
    const QMetaObject::Connection counting = QObject::connect(chart, &chart_view::viewport_updated, [&] {
        ++frames;
        drawn = chart->viewport()->size();
    });
    paints painted(chart->viewport(), drawn);
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < steps; ++i) {
        // The real size is timed from the click on.
        if (i != 1) start = std::chrono::steady_clock::now();
        if (i == 0) painted.start(start);
        CALLGRIND_ZERO_STATS;
        actions[i]();
        settle();
        r.ms[i] = ms_since(start);
        CALLGRIND_DUMP_STATS_AT(step_names[i]);
        if (i == 1) {
            QObject::disconnect(counting);
            r.click_frames = frames;
            const auto first = std::find_if(painted.seen.begin(), painted.seen.end(),
                                            [&](const auto& p) { return p.second == chart->viewport()->size(); });
            if (first == painted.seen.end()) return r;
            r.ms[i] = first->first;
        }
        if (i != 0) idle(700);
    }
    for (const auto& points : chart->drawn_points()) r.shown_series += points.empty() ? 0 : 1;
    r.width = chart->viewport()->width();
    r.height = chart->viewport()->height();
    r.ok = true;
    return r;
}

#ifdef BENCH_WITH_QCUSTOMPLOT
// One round of the reference, in a process of its own: the archive opened
// as the program opens it, then the device's trends read and plotted at the
// size of the chart's viewport.
round_result run_reference_round(const fs::path& file, const QSize& size) {
    round_result r;
    int argc = 1;
    char name[] = "reference";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    database::instance().open(file, nullptr);
    trend_groups& part = *database::instance().devices()[0].get_trend_groups();
    QCustomPlot plot;
    plot.resize(size);
    plot.show();
    idle(700);
    double begin = 0, end = 0;
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < part.records.items.size(); ++i) {
        const trend_record& record = part.records[i];
        QVector<QCPGraphData> data;
        for (database::trend_iterator it(record, database::instance(), record.start, record.finish, 1); it.valid();
             ++it)
            data.append({static_cast<double>((it->time - bench_trends::T0).ticks()) / bench_trends::second.ticks(),
                         it->value});
        if (data.isEmpty()) continue;
        begin = data.front().key;
        end = std::max(end, data.back().key);
        QCPGraph* g = plot.addGraph();
        g->data()->set(data, true);
        QPen pen(default_trend_color(static_cast<std::uint32_t>(i)));
        pen.setCosmetic(true);
        g->setPen(pen);
        ++r.shown_series;
    }
    plot.yAxis->setRange(0, 100);
    plot.xAxis->setRange(begin, end);
    plot.replot(QCustomPlot::rpImmediateRefresh);
    settle();
    r.ms[0] = r.ms[1] = ms_since(start);
    r.click_frames = 1;
    for (const std::size_t step : {std::size_t{2}, std::size_t{6}}) {
        idle(700);
        start = std::chrono::steady_clock::now();
        plot.xAxis->setRange(begin, end);
        plot.replot(QCustomPlot::rpImmediateRefresh);
        settle();
        r.ms[step] = ms_since(start);
    }
    for (const std::size_t step : {std::size_t{3}, std::size_t{4}, std::size_t{5}}) r.ms[step] = -1;
    r.width = plot.width();
    r.height = plot.height();
    r.ok = r.shown_series > 0;
    database::instance().close();
    return r;
}
#endif

struct child_result {
    round_result round;
    long peak_kib = 0;
};

child_result in_child(const std::function<round_result()>& run) {
    child_result c;
    int fd[2];
    if (pipe(fd) != 0) return c;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        const round_result r = run();
        const bool written = write(fd[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        _exit(written ? 0 : 1);
    }
    close(fd[1]);
    if (read(fd[0], &c.round, sizeof c.round) != static_cast<ssize_t>(sizeof c.round)) c.round.ok = false;
    close(fd[0]);
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    c.peak_kib = u.ru_maxrss;
    return c;
}

double min_of(std::vector<double> v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double median_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One side's rounds and its table.
struct side_rounds {
    const char* name;
    std::vector<child_result> results;
    std::array<std::vector<double>, steps> times;
    std::vector<double> peaks;
    round_result last;

    void add(const child_result& c) {
        results.push_back(c);
        if (!c.round.ok) return;
        last = c.round;
        for (std::size_t i = 0; i < steps; ++i)
            if (c.round.ms[i] >= 0) times[i].push_back(c.round.ms[i]);
        peaks.push_back(c.peak_kib / 1024.0);
    }

    // True when a round failed.
    bool print() const {
        std::printf("%s: ms per step, each round a freshly started program; peak MiB of the round\n", name);
        std::printf("%-6s", "round");
        for (const char* s : step_names) std::printf(" %9s", s);
        std::printf(" %8s\n", "MiB");
        bool failed = false;
        for (std::size_t k = 0; k < results.size(); ++k) {
            const child_result& c = results[k];
            if (!c.round.ok) {
                std::printf("%-6zu failed\n", k + 1);
                failed = true;
                continue;
            }
            std::printf("%-6zu", k + 1);
            for (std::size_t i = 0; i < steps; ++i) print_ms(c.round.ms[i]);
            std::printf(" %8.1f\n", c.peak_kib / 1024.0);
        }
        for (const auto& [label, f] : {std::pair{"min", &min_of}, std::pair{"median", &median_of}}) {
            std::printf("%-6s", label);
            for (std::size_t i = 0; i < steps; ++i) print_ms(times[i].empty() ? -1 : f(times[i]));
            std::printf(" %8.1f\n", f(peaks));
        }
        std::printf("%d series shown, viewport %dx%d, pictures drawn for the click: %d\n\n", last.shown_series,
                    last.width, last.height, last.click_frames);
        return failed;
    }

    static void print_ms(double ms) {
        if (ms < 0)
            std::printf(" %9s", "-");
        else
            std::printf(" %9.1f", ms);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const fs::path folder =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("bench_gui_trends." + std::to_string(getpid()));
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    fs::create_directories(folder);
    const fs::path file = folder / "trends.tdb";
    if (!fs::exists(file)) {
        std::printf("writing %d trends of %d samples to %s ...\n", series_count, samples_per_series, file.c_str());
        std::fflush(stdout);
        // In a process of its own: the rounds start from a process that never opened an archive.
        const pid_t pid = fork();
        if (pid == 0) {
            bench_trends::make_archive(file, series_count, samples_per_series);
            database::instance().close();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    // The sides' rounds interleaved, so that what else loads the machine weighs on each alike.
    std::vector<side_rounds> sides{{"tamri_qt", {}, {}, {}, {}}};
#ifdef BENCH_WITH_QCUSTOMPLOT
    sides.push_back({"QCustomPlot", {}, {}, {}, {}});
#endif
    std::printf("tamri_qt's window %dx%d; QCustomPlot at the size of the chart's viewport\n\n",
                window_size.width(), window_size.height());
    bool cold = true;
    QSize viewport;
    for (int k = 0; k < rounds; ++k)
        for (side_rounds& side : sides) {
            cold = bench::drop_os_caches() && cold;
            const bool reference = &side != &sides.front();
            if (reference && !viewport.isValid()) {
                side.results.push_back({});
                continue;
            }
#ifdef BENCH_WITH_QCUSTOMPLOT
            const child_result c =
                reference ? in_child([&] { return run_reference_round(file, viewport); }) : in_child([&] { return run_round(file); });
#else
            const child_result c = in_child([&] { return run_round(file); });
#endif
            if (!reference && c.round.ok) viewport = QSize(c.round.width, c.round.height);
            side.add(c);
        }
    int status = 0;
    for (const side_rounds& side : sides) status = side.print() || status ? 1 : 0;
    std::printf("each round a fresh process, %s\n", bench::cache_state(cold));
    if (argc <= 1) fs::remove_all(folder);
    return status;
}
