// Figures of the event log view. Not a test; prints two tables.
//
// Opening: tamri_qt started on an archive whose device holds 100,000 or
// 3,000,000 events, as the program starts with the archive on its command
// line (its main's steps, fresh settings): the time from the process's
// start (before exec) until the main window is first painted, until the
// project tree is painted with the device, until the device's events are
// painted in its view (they are shown all at once, so the first rows and
// all rows are one time), and the process's peak resident size (VmHWM).
// Beside it a plain program on SQLite's C interface, at SQLite's defaults,
// that reads the same rows (the view's query) and keeps them packed: its
// time from its start to the first row and to the last, and its peak
// resident size. Each case runs in a process of its own, on the archive
// just written: tamri_qt warm (the archive read through just before) and
// cold (its pages dropped from the OS cache, and the whole cache where this
// user may), the plain program cold (one run). Beside them the console's
// open of the same archive, warm and cold (tamri_shell as bench_shell_open
// runs it), and what an open that checks the pages cannot go below: `cat
// file >/dev/null` from the disk, then PRAGMA quick_check of the file the
// cache then holds. Medians of three rounds, each running every side once.
//
// The view: 100,000 stored events shown in the view, next to a bare
// QStandardItemModel + QSortFilterProxyModel in a QTreeView holding the same
// rows (filtering every column, case-insensitive), each side in a process
// of its own. The first selection of the device is that process's first
// read (the OS caches dropped before it where this user may); its warm
// repeats are a row of their own.
//
//   bench_gui_events [folder]              folder: default a new one under /tmp
//   bench_gui_events --archive N file      only makes the archive of N events

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDate>
#include <QEventLoop>
#include <QLineEdit>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cold_cache.h"
#include "common/platform/stop_undo.h"
#include "core/device.h"
#include "crashrpt/crashrpt.h"
#include "database/database.h"
#include "database/event_store.h"
#include "event_archive.h"
#include "gui/application.h"
#include "gui/event_rows.h"
#include "gui/events_model.h"
#include "gui/main_window.h"
#include "gui/views/event_log_editor.h"

namespace fs = std::filesystem;

namespace {

constexpr int view_event_count = 100'000;
const int open_event_counts[] = {100'000, 3'000'000};
constexpr int repeats = 5;
// The opening's rounds, each side a process of its own in each.
constexpr int open_rounds = 3;
// The view's query, as the program reads a device's events.
constexpr const char* events_query =
    "SELECT num, time, str, code FROM event WHERE device_id = ? ORDER BY num DESC, time DESC";

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

double seconds_of(const std::function<void()>& f) {
    const auto t0 = clock_type::now();
    f();
    return seconds_since(t0);
}

// The best of a few runs: the least disturbed by the other work of the machine.
double best_of(const std::function<void()>& f, int n = repeats) {
    double best = 1e9;
    for (int i = 0; i < n; ++i) best = std::min(best, seconds_of(f));
    return best;
}

long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

using bench_events::status_kib;

long vm_hwm_kib() { return status_kib("VmHWM:"); }

long resident_kib() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void make_archive(const fs::path& file, int count) {
    bench_events::make_archive(file, count,
                               {"Пуск насоса", "Останов насоса", "Авария датчика давления",
                                "Срабатывание верхней уставки", "Сбой питания", "Включение контроллера"});
}

// ---- opening ---------------------------------------------------------------

// Notes the moment of the first paint of a widget that passes its check.
class first_paint : public QObject {
public:
    first_paint(QWidget* w, clock_type::time_point t0, std::function<bool()> ready,
                std::function<void()> then = [] {})
        : t0_(t0), ready_(std::move(ready)), then_(std::move(then)) {
        w->installEventFilter(this);
    }
    double seconds = -1;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && seconds < 0 && ready_()) {
            seconds = seconds_since(t0_);
            then_();
        }
        return false;
    }

private:
    clock_type::time_point t0_;
    std::function<bool()> ready_;
    std::function<void()> then_;
};

// Where the parent notes the moment it starts a child: the steady clock is
// the system's monotonic one, the same in every process.
constexpr const char* started_variable = "TAMRI_BENCH_STARTED_NS";

clock_type::time_point process_started() {
    const QByteArray started = qgetenv(started_variable);
    return started.isEmpty() ? clock_type::now()
                             : clock_type::time_point(std::chrono::nanoseconds(started.toLongLong()));
}

// tamri_qt's start on the archive, its main's steps: the stop handler, the
// crash handlers, its own application object, fresh settings, the window as
// the program makes and shows it; timed from before the process's exec.
int run_program(const fs::path& file) {
    const auto t0 = process_started();
    QTemporaryDir config, runtime;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::stop_undo::install();
    crashrpt::install_handlers();
    int argc = 1;
    char name[] = "tamri_qt";
    char* argv[] = {name, nullptr};
    application app(argc, argv);
    const QStringList arguments{QStringLiteral("tamri_qt"), QString::fromStdString(file.string())};

    std::unique_ptr<main_window> window = start_main_window(arguments);
    window->resize(1200, 800);
    main_window* w = window.get();
    first_paint window_painted(w, t0, [] { return true; });
    first_paint tree_painted(w->project_tree()->viewport(), t0, [w] {
        return w->project_tree()->model() && w->project_tree()->model()->rowCount() > 0;
    });
    auto* view = dynamic_cast<event_log_editor*>(w->editor_for(typeid(device)));
    if (!view) return 1;
    first_paint rows_painted(view->events_view()->viewport(), t0, [view] { return view->proxy()->rowCount() > 0; },
                             [] { QTimer::singleShot(0, [] { QCoreApplication::exit(0); }); });
    // Nothing shown in ten minutes is a failure.
    QTimer::singleShot(600'000, [] { QCoreApplication::exit(1); });
    QApplication::exec();
    std::printf("window %.6f\ntree %.6f\nrows %.6f\nhwm %ld\n", window_painted.seconds, tree_painted.seconds,
                rows_painted.seconds, vm_hwm_kib());
    window.reset();
    database::instance().close();
    return 0;
}

// The same rows read through SQLite's C interface, at its defaults, and kept
// packed: numbers, times and codes in arrays, the texts one after another in
// one buffer, each growing as it goes (no counting pass first). Timed from
// its main, and its peak size counted above its size there: a plain
// program's start is a millisecond and a few pages, where this one loads
// the desktop's libraries it never uses.
int run_sqlite(const fs::path& file) {
    const auto t0 = clock_type::now();
    const long at_start = status_kib("VmRSS:");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, events_query, -1, &st, nullptr) != SQLITE_OK) return 1;
    sqlite3_bind_int64(st, 1, 1);
    std::vector<std::int32_t> numbers, codes;
    std::vector<std::int64_t> times;
    std::vector<std::uint32_t> text_ends;
    std::string texts;
    double first = -1;
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (first < 0) first = seconds_since(t0);
        numbers.push_back(sqlite3_column_int(st, 0));
        times.push_back(sqlite3_column_int64(st, 1));
        texts.append(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)),
                     static_cast<std::size_t>(sqlite3_column_bytes(st, 2)));
        text_ends.push_back(static_cast<std::uint32_t>(texts.size()));
        codes.push_back(sqlite3_column_int(st, 3));
    }
    const double last = seconds_since(t0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::printf("window -1\ntree -1\nfirst %.6f\nrows %.6f\ncount %zu\nhwm %ld\n", first, last, numbers.size(),
                vm_hwm_kib() - at_start);
    return 0;
}

// ---- the view --------------------------------------------------------------

// What one side measures, in seconds.
struct figures {
    // The first selection of the process, and the best of its repeats.
    double select_first = 0, select = 0, scroll = 0, keystroke = 0, sort_text = 0;
    int pages = 0;
    long load_kib = 0, peak = 0;
    // What the model keeps per event, in bytes (the view's own side only).
    double per_event = 0;
};

void set_up(QTreeView* view) {
    view->setSortingEnabled(true);
    view->sortByColumn(0, Qt::AscendingOrder);
    view->setUniformRowHeights(true);
    view->setAlternatingRowColors(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void scroll_through(QTreeView* view, figures& f) {
    QScrollBar* bar = view->verticalScrollBar();
    f.pages = 0;
    f.scroll = seconds_of([&] {
        for (int v = 0;; v += bar->pageStep()) {
            bar->setValue(std::min(v, bar->maximum()));
            view->viewport()->grab();
            ++f.pages;
            if (v >= bar->maximum()) break;
        }
    });
    bar->setValue(0);
}

// Until the view holds the device's events: they may be read on.
void wait_for_rows(event_log_editor& view) {
    while (view.proxy()->rowCount() < view_event_count) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The layout without the read's gauge.
    QCoreApplication::processEvents();
}

figures run_ours() {
    figures f;
    const device& d = database::instance().devices()[0];
    event_log_editor view(nullptr);
    view.resize(1000, 700);
    view.show();
    QApplication::processEvents();
    const long before = resident_kib();
    const auto select = [&] {
        view.set_unit(nullptr);
        view.set_unit(&d);
        wait_for_rows(view);
        view.events_view()->viewport()->grab();
    };
    f.select_first = seconds_of(select);
    f.select = best_of(select);
    f.load_kib = resident_kib() - before;
    const event_rows& rows = view.model()->rows();
    f.per_event = static_cast<double>(rows.bytes()) / static_cast<double>(rows.size());
    scroll_through(view.events_view(), f);
    // Until the rows are shown: a large table is filtered on a thread, here
    // without its pause in typing.
    const auto type = [&](const QString& text) {
        view.filter_field()->setText(text);
        view.apply_filter_texts();
        while (view.filtering()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    };
    f.keystroke = best_of([&] {
        type(QStringLiteral("насос 1"));
        type(QStringLiteral("насос 12"));
    }) / 2;
    view.filter_field()->clear();
    f.sort_text = best_of([&] {
        view.events_view()->sortByColumn(0, Qt::AscendingOrder);
        view.events_view()->sortByColumn(3, Qt::AscendingOrder);
    });
    f.sort_text -= best_of([&] { view.events_view()->sortByColumn(0, Qt::AscendingOrder); });
    f.peak = peak_kib();
    return f;
}

figures run_reference() {
    figures f;
    const device& d = database::instance().devices()[0];
    QTreeView view;
    view.resize(1000, 700);
    QSortFilterProxyModel proxy;
    proxy.setFilterKeyColumn(-1);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    view.setModel(&proxy);
    set_up(&view);
    view.show();
    QApplication::processEvents();
    std::unique_ptr<QStandardItemModel> model;
    const long before = resident_kib();
    const auto select = [&] {
        proxy.setSourceModel(nullptr);
        model.reset();
        const event_list events = database::instance().read_events(d, false);
        model = std::make_unique<QStandardItemModel>(static_cast<int>(events.size()), 4);
        model->setHorizontalHeaderLabels({QStringLiteral("Номер"), QStringLiteral("Дата"), QStringLiteral("Время"),
                                          QStringLiteral("Событие")});
        int row = 0;
        for (const event_record& e : events) {
            const timestamp::date dt = e.time.to_date();
            auto* number = new QStandardItem;
            number->setData(e.id, Qt::DisplayRole);
            auto* date = new QStandardItem;
            date->setData(QDate(dt.year, dt.month, dt.day), Qt::DisplayRole);
            model->setItem(row, 0, number);
            model->setItem(row, 1, date);
            model->setItem(row, 2, new QStandardItem(events_model::time_text(e.time, events.subsecond)));
            model->setItem(row, 3, new QStandardItem(QString::fromStdWString(e.text)));
            ++row;
        }
        proxy.setSourceModel(model.get());
        view.viewport()->grab();
    };
    f.select_first = seconds_of(select);
    f.select = best_of(select);
    f.load_kib = resident_kib() - before;
    scroll_through(&view, f);
    f.keystroke = best_of([&] {
        proxy.setFilterRegExp(QRegExp(QStringLiteral("насос 1"), Qt::CaseInsensitive));
        proxy.setFilterRegExp(QRegExp(QStringLiteral("насос 12"), Qt::CaseInsensitive));
    }) / 2;
    proxy.setFilterRegExp(QRegExp());
    f.sort_text = best_of([&] {
        view.sortByColumn(0, Qt::AscendingOrder);
        view.sortByColumn(3, Qt::AscendingOrder);
    });
    f.sort_text -= best_of([&] { view.sortByColumn(0, Qt::AscendingOrder); });
    f.peak = peak_kib();
    return f;
}

// One side of the view's table in this process.
int run_view_side(const std::string& side, const fs::path& file, int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    database::instance().open(file, nullptr);
    const figures f = side == "ours" ? run_ours() : run_reference();
    std::printf("select_first %.6f\n", f.select_first);
    std::printf("select %.6f\nscroll %.6f\npages %d\nkeystroke %.6f\nsort %.6f\nload %ld\npeak %ld\nper_event %.1f\n",
                f.select, f.scroll, f.pages, f.keystroke, f.sort_text, f.load_kib, f.peak, f.per_event);
    database::instance().close();
    return 0;
}

// ---- the runs ----------------------------------------------------------------

// Whether the OS caches were dropped before every side so far.
bool all_cold = true;

// A side run in a child process, the OS caches dropped first where this user
// may (unless warm): its "name value" lines.
std::map<std::string, double> run_child(const std::string& side, const fs::path& file, bool warm = false) {
    const std::string command = "'/proc/" + std::to_string(getpid()) + "/exe' --side " + side + " '" + file.string() + "'";
    std::map<std::string, double> out;
    if (!warm) all_cold = bench::drop_os_caches() && all_cold;
    const auto started = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch());
    ::setenv(started_variable, std::to_string(started.count()).c_str(), 1);
    FILE* p = ::popen(command.c_str(), "r");
    ::unsetenv(started_variable);
    if (p) {
        char name[32];
        double value;
        while (std::fscanf(p, "%31s %lf", name, &value) == 2) out[name] = value;
        ::pclose(p);
    }
    return out;
}

std::string seconds_text(double s) {
    char text[32];
    if (s < 0)
        std::snprintf(text, sizeof text, "%s", "-");
    else
        std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

// The median of the figure NAME over the runs; -1 where a run lacks it.
double median_of(const std::vector<std::map<std::string, double>>& runs, const std::string& name) {
    std::vector<double> v;
    for (const auto& run : runs) {
        const auto found = run.find(name);
        if (found == run.end()) return -1;
        v.push_back(found->second);
    }
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// The console's open of the same archive, as bench_shell_open runs it: the
// export of the trends of a device that has none is the open (the check of
// the pages, the format, the devices), the device's lookup and the close.
// Its time from its fork to its end; empty where it failed.
std::map<std::string, double> run_console(const fs::path& file, const fs::path& dir, bool warm) {
#ifdef TAMRI_SHELL_PATH
    if (!warm) {
        all_cold = bench::drop_os_caches() && all_cold;
        cold_archive::drop_pages(file);
    }
    const bench::child_run run = bench::run_program(
        {TAMRI_SHELL_PATH, "--mode=export", "--data=trends", "--format=csv", "--tdb-file=" + file.string(),
         "--device-name=bench", "--output-dir=" + dir.string()},
        dir / "console.txt");
    if (run.ok) return {{"open", run.seconds}, {"hwm", static_cast<double>(run.peak_kib)}};
#else
    (void)file, (void)dir, (void)warm;
#endif
    return {};
}

bool print_opening(const fs::path& dir) {
    std::printf("Opening an archive with its events (medians of %d interleaved rounds)\n", open_rounds);
    std::printf("%10s  %-16s %10s %10s %12s %12s %10s\n", "events", "side", "window", "tree", "first rows",
                "all rows", "VmHWM");
    for (const int count : open_event_counts) {
        const fs::path file = dir / ("open_" + std::to_string(count) + ".tdb");
        make_archive(file, count);
        // Each round: the reference, which leaves the file in the OS cache
        // for the warm runs, then each program from the disk.
        std::map<std::string, std::vector<std::map<std::string, double>>> runs;
        bool ran = true;
        for (int round = 0; round < open_rounds && ran; ++round) {
            const bench::read_and_check reference = bench::read_and_check_seconds(file);
            runs["reference"].push_back({{"cat", reference.cat}, {"check", reference.check}});
            runs["tamri_qt, warm"].push_back(run_child("program", file, true));
            runs["tamri_shell, warm"].push_back(run_console(file, dir, true));
            cold_archive::drop_pages(file);
            runs["tamri_qt, cold"].push_back(run_child("program", file));
            runs["tamri_shell, cold"].push_back(run_console(file, dir, false));
            for (const auto& [side, side_runs] : runs) ran = ran && !side_runs.back().empty();
            ran = ran && reference.cat >= 0 && reference.check >= 0;
        }
        cold_archive::drop_pages(file);
        const auto plain = run_child("sqlite", file);
        fs::remove(file);
        if (!ran || plain.empty() || plain.at("count") != count) {
            std::fprintf(stderr, "a side did not run\n");
            return false;
        }
        for (const char* side : {"tamri_qt, warm", "tamri_qt, cold"}) {
            const auto& r = runs[side];
            std::printf("%10s  %-16s %10s %10s %12s %12s %6.1f MiB\n",
                        side == std::string("tamri_qt, warm") ? std::to_string(count).c_str() : "", side,
                        seconds_text(median_of(r, "window")).c_str(), seconds_text(median_of(r, "tree")).c_str(),
                        seconds_text(median_of(r, "rows")).c_str(), seconds_text(median_of(r, "rows")).c_str(),
                        median_of(r, "hwm") / 1024);
        }
#ifdef TAMRI_SHELL_PATH
        for (const char* side : {"tamri_shell, warm", "tamri_shell, cold"})
            std::printf("%10s  %-16s %10s %10s %12s %12s %6.1f MiB\n", "", side, "-",
                        seconds_text(median_of(runs[side], "open")).c_str(), "-", "-",
                        median_of(runs[side], "hwm") / 1024);
#endif
        std::printf("%10s  %-16s %10s %10s %12s %12s %6.1f MiB\n", "", "sqlite3, cold", "-", "-",
                    seconds_text(plain.at("first")).c_str(), seconds_text(plain.at("rows")).c_str(),
                    plain.at("hwm") / 1024);
        const double cat = median_of(runs["reference"], "cat"), check = median_of(runs["reference"], "check");
        std::printf("%10s  %-16s cat %.3f s + check %.3f s = %.3f s\n", "", "cat + check", cat, check, cat + check);
#ifdef TAMRI_SHELL_PATH
        const double qt_cold = median_of(runs["tamri_qt, cold"], "tree"),
                     shell_cold = median_of(runs["tamri_shell, cold"], "open");
        std::printf("%10s  %-16s tamri_qt %.2f x cat + check, %.3f s above warm; tamri_shell %.2f x, %.3f s\n",
                    "", "cold", qt_cold / (cat + check), qt_cold - median_of(runs["tamri_qt, warm"], "tree"),
                    shell_cold / (cat + check), shell_cold - median_of(runs["tamri_shell, warm"], "open"));
#endif
        std::fflush(stdout);
    }
    std::printf("cold: the archive's pages dropped from the OS cache, and %s; warm: the archive read through "
                "just before; tamri_qt timed from before its exec, its tree when painted with the device; "
                "tamri_shell (its tree column) from its fork to its end: its open, the device's lookup, its "
                "close; sqlite3 from its main, its VmHWM above its size there, one run; cat + check: `cat file "
                ">/dev/null` from the disk, then PRAGMA quick_check of the cached file\n",
                bench::cache_state(all_cold));
    return true;
}

bool print_view(const fs::path& dir) {
    const fs::path file = dir / "events.tdb";
    make_archive(file, view_event_count);
    const auto ours = run_child("ours", file);
    const auto reference = run_child("reference", file);
    fs::remove(file);
    if (ours.empty() || reference.empty()) {
        std::fprintf(stderr, "a side did not run\n");
        return false;
    }
    std::printf("\nThe view: %d stored events, view 1000 x 700, %g pages\n", view_event_count, ours.at("pages"));
    std::printf("%-44s %12s %12s %8s\n", "", "view", "reference", "ratio");
    const std::pair<const char*, const char*> rows[] = {{"select the device, first (read, sort, paint)", "select_first"},
                                                        {"select it again (warm, best of 5)", "select"},
                                                        {"scroll through every page (with grabs)", "scroll"},
                                                        {"one filter keystroke", "keystroke"},
                                                        {"sort by the text column", "sort"}};
    for (const auto& [label, key] : rows)
        std::printf("%-44s %10.3f s %10.3f s %8.2f\n", label, ours.at(key), reference.at(key),
                    ours.at(key) / reference.at(key));
    std::printf("%-44s %8.1f MiB %8.1f MiB %8.2f\n", "memory taken by the loaded list", ours.at("load") / 1024,
                reference.at("load") / 1024, ours.at("load") / reference.at("load"));
    std::printf("%-44s %8.1f MiB %8.1f MiB %8.2f\n", "peak resident size", ours.at("peak") / 1024,
                reference.at("peak") / 1024, ours.at("peak") / reference.at("peak"));
    std::printf("%-44s %10.1f B %12s\n", "what the model keeps per event", ours.at("per_event"), "-");
    std::printf("each side a fresh process, %s; the other rows best of 5\n", bench::cache_state(all_cold));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--archive") {
        make_archive(argv[3], std::atoi(argv[2]));
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--side") {
        const std::string side = argv[2];
        if (side == "program") return run_program(argv[3]);
        if (side == "sqlite") return run_sqlite(argv[3]);
        return run_view_side(side, argv[3], argc, argv);
    }

    fs::path dir;
    const bool own_folder = argc <= 1;
    if (!own_folder) {
        dir = argv[1];
        fs::create_directories(dir);
    } else {
        std::string pattern = (fs::temp_directory_path() / "bench_gui_events_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return 1;
        dir = pattern;
    }
    const bool ok = print_opening(dir) && print_view(dir);
    if (own_folder) fs::remove_all(dir);
    return ok ? 0 : 1;
}
