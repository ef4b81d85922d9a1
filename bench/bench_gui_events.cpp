// Figures of the event log view on 100,000 stored events, next to a bare
// QStandardItemModel + QSortFilterProxyModel in a QTreeView holding the same
// rows (filtering every column, case-insensitive). Each side runs in its own
// process, so that each peak memory figure is its own. Prints a table; not a test.
//
//   bench_gui_events [folder]    folder: default a new one under /tmp

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDate>
#include <QLineEdit>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/event_store.h"
#include "gui/events_model.h"
#include "gui/views/event_log_editor.h"

namespace fs = std::filesystem;

namespace {

constexpr int event_count = 100'000;
constexpr int repeats = 5;

double seconds_of(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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

long resident_kib() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void make_archive(const fs::path& file) {
    database& db = database::instance();
    db.create(file, nullptr);
    device* d = db.add_device(L"bench");
    d->set_mod({'V', 1, 1, 'B', 0, 0, 0}, true);
    db.write_device(*d);
    static const wchar_t* const what[] = {L"Пуск насоса", L"Останов насоса", L"Авария датчика давления",
                                          L"Срабатывание верхней уставки", L"Сбой питания", L"Включение контроллера"};
    event_list events;
    const timestamp t0(2023, 1, 1);
    for (int i = 0; i < event_count; ++i) {
        event_record e;
        e.time = t0 + duration(0, 0, 0, i * 7);
        e.text = std::wstring(what[i % 6]) + L" " + std::to_wstring(i % 97) + L", канал P" + std::to_wstring(i % 16);
        e.category = static_cast<std::uint8_t>(i % 13);
        events.push_back(std::move(e));
    }
    db.write_events(*d, events, false);
    db.close();
}

// What one side measures, in seconds.
struct figures {
    double select = 0, scroll = 0, keystroke = 0, sort_text = 0;
    int pages = 0;
    long load_kib = 0, peak = 0;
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

figures run_ours() {
    figures f;
    const device& d = database::instance().devices()[0];
    event_log_editor view(nullptr);
    view.resize(1000, 700);
    view.show();
    QApplication::processEvents();
    const long before = resident_kib();
    f.select = best_of([&] {
        view.set_unit(nullptr);
        view.set_unit(&d);
        view.events_view()->viewport()->grab();
    });
    f.load_kib = resident_kib() - before;
    scroll_through(view.events_view(), f);
    f.keystroke = best_of([&] {
        view.filter_field()->setText(QStringLiteral("насос 1"));
        view.filter_field()->setText(QStringLiteral("насос 12"));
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
    f.select = best_of([&] {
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
    });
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

// One side in this process: its figures as "name value" lines on stdout.
int run_side(const std::string& side, const fs::path& file, int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    database::instance().open(file, nullptr);
    const figures f = side == "ours" ? run_ours() : run_reference();
    std::printf("select %.6f\nscroll %.6f\npages %d\nkeystroke %.6f\nsort %.6f\nload %ld\npeak %ld\n", f.select,
                f.scroll, f.pages, f.keystroke, f.sort_text, f.load_kib, f.peak);
    database::instance().close();
    return 0;
}

std::map<std::string, double> run_child(const std::string& side, const fs::path& file) {
    const std::string command = "'/proc/" + std::to_string(getpid()) + "/exe' --side " + side + " '" + file.string() + "'";
    std::map<std::string, double> out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char name[32];
        double value;
        while (std::fscanf(p, "%31s %lf", name, &value) == 2) out[name] = value;
        ::pclose(p);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--side") return run_side(argv[2], argv[3], argc, argv);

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
    const fs::path file = dir / "events.tdb";
    make_archive(file);

    const auto ours = run_child("ours", file);
    const auto reference = run_child("reference", file);
    if (ours.empty() || reference.empty()) {
        std::fprintf(stderr, "a side did not run\n");
        return 1;
    }
    std::printf("%d stored events, view 1000 x 700, %g pages\n", event_count, ours.at("pages"));
    std::printf("%-44s %12s %12s %8s\n", "", "view", "reference", "ratio");
    const std::pair<const char*, const char*> rows[] = {{"select the device (read, model, sort, paint)", "select"},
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
    if (own_folder)
        fs::remove_all(dir);
    else
        fs::remove(file);
    return 0;
}
