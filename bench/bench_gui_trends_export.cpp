// Figures of the trends CSV export of the desktop program, on an archive of
// 2 trends of 1,000,000 samples each (1 s apart). Not a test; prints a table.
//
// Export pressed on the device's trends node, CSV, with a range on the
// second's grid: the time from the command until the file is in place, rows
// a second, and the longest time the window's loop did not turn meanwhile.
// Beside it, the same rows written as the desktop wrote them before (a local
// date-time made per row, a progress box on the window's thread) over
// shorter ranges, and the program's export of each, whose file must equal
// the former's byte for byte: from the first sample, and over the last
// Sunday of March 2024 (the clocks of Europe's zones go forward; no
// samples). Each case runs in a process of its own, on the offscreen
// platform, in the zone the bench is run in (TZ).
//
//   bench_gui_trends_export [days [days before [folder]]]
//       days: the program's long range (default 365); days before: the first
//       range of the comparison (default 7); folder: kept afterwards
//       (default a new one under /tmp, removed)

// First: its page type has a member named like Qt's "slots" keyword.
#include "trend_archive.h"

#include <QApplication>
#include <QFile>
#include <QProgressDialog>
#include <QTextStream>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>
#include <utility>

#include "child_run.h"
#include "core/qt_time.h"
#include "gui/application.h"
#include "gui/export_trend_dialog.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "gui/views/trends_editor.h"
#include "quiet_prompt.h"
#include "still_watch.h"

namespace {

namespace fs = std::filesystem;
using bench_trends::second;
using bench_trends::T0;

constexpr int series = 2;
constexpr int samples = 1'000'000;

// The answers of the Export command: the file, and the range asked.
class export_prompt : public bench_gui::quiet_prompt {
public:
    export_prompt(const QString& file, timestamp begin, timestamp end)
        : quiet_prompt(file), begin_(begin), end_(end) {}
    int exec(QDialog& d) override {
        auto* range = dynamic_cast<export_trend_dialog*>(&d);
        if (!range) return QDialog::Rejected;
        range->begin_time = begin_;
        range->end_time = end_;
        return QDialog::Accepted;
    }

private:
    timestamp begin_, end_;
};

std::int64_t grid_time(std::int64_t t, std::int64_t step) {
    std::int64_t q = t / step;
    if (q * step < t) ++q;
    return q * step;
}

// The rows as the desktop wrote them before: every row's time made a local
// date-time, the progress box set at each row, on the window's thread.
void write_before(trends_editor& view, QTextStream& out, timestamp begin, timestamp end) {
    out.setGenerateByteOrderMark(true);
    out << QStringLiteral("Дата,Время");
    std::list<database::trend_iterator> iterators;
    std::vector<const trend_record*> records;
    for (const trend_serie& s : view.series().series) {
        if (!s.shown || !s.record) continue;
        out << ',' << QString::fromStdWString(s.record->caption());
        iterators.emplace_back(*s.record, database::instance(), begin, end, 1u);
        records.push_back(s.record);
    }
    out << "\r\n";
    const std::int64_t step = view.series().min_interval().ticks();
    const std::int64_t t0 = grid_time(begin.ticks(), step);
    const std::int64_t count = end.ticks() < t0 ? 0 : (end.ticks() - t0) / step;
    QProgressDialog progress(QStringLiteral("Экспортировано"), QStringLiteral("Отмена"), 0,
                             static_cast<int>(std::min<std::int64_t>(count, INT32_MAX)), &view);
    progress.setWindowModality(Qt::WindowModal);
    progress.show();
    int row = 0;
    for (std::int64_t t = t0; t <= end.ticks(); t += step) {
        const QDateTime when = timestamp_to_qdatetime(timestamp(t));
        out << when.toString(QStringLiteral("dd.MM.yyyy")) << ',' << when.toString(QStringLiteral("hh:mm:ss.zzz"));
        std::size_t i = 0;
        for (auto& it : iterators) {
            out << ',';
            const trend_record& r = *records[i++];
            while (it.valid() && grid_time(it->time.ticks(), step) < t) ++it;
            if (it.valid() && grid_time(it->time.ticks(), step) == t) {
                out << format_trend_value(it->value, false, r.info.discrete);
                ++it;
            }
        }
        out << "\r\n";
        if (progress.wasCanceled()) break;
        progress.setValue(row);
        ++row;
    }
    out.flush();
}

// One case in this process: the Export command ("export") or the rows
// written as before ("before"), over DAYS from BEGIN.
bool run_case(const fs::path& archive, const fs::path& out, const std::string& side, timestamp begin, int days) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_gui_trends_export";
    char* argv[] = {name, nullptr};
    application app(argc, argv);
    main_window w({QStringLiteral("tamri_qt"), QString::fromStdString(archive.string())});
    w.resize(1000, 700);
    w.show();
    w.project_tree()->setCurrentIndex(w.model()->index(0, 0, w.model()->index(0, 0)));
    auto* view = dynamic_cast<trends_editor*>(w.editor_for(typeid(trend_groups)));
    if (!view) return false;
    QCoreApplication::processEvents();
    const timestamp end = begin + duration(days, 0, 0, 0);
    export_prompt answers(QString::fromStdString(out.string()), begin, end);
    scoped_prompt guard(answers);

    bench_gui::still_watch still;
    const auto t0 = std::chrono::steady_clock::now();
    still.start();
    if (side == "before") {
        QFile file(QString::fromStdString(out.string()));
        if (!file.open(QIODevice::WriteOnly)) return false;
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        write_before(*view, stream, begin, end);
    } else {
        w.on_export();
    }
    const double longest_still = still.stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double rows = double(days) * 86400 + 1;
    std::printf("%-15s %s %4d days %9.2f s %12.0f rows/s %9.3f s  %s\n", side == "before" ? "as before" : "Export",
                qPrintable(timestamp_to_qdatetime(begin).toString(QStringLiteral("dd.MM.yyyy"))), days, seconds, rows / seconds, longest_still, answers.said.left(40).toUtf8().constData());
    std::fflush(stdout);
    return answers.said.isEmpty();
}


}  // namespace

int main(int argc, char** argv) {
    const int days = argc > 1 ? std::max(1, std::atoi(argv[1])) : 365;
    const int days_before = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const bool keep = argc > 3;
    const fs::path folder = bench::bench_folder(keep ? argv[3] : nullptr, "bench_gui_trends_export");
    if (folder.empty()) return 1;
    const fs::path archive = folder / "trends.tdb";
    if (!fs::exists(archive)) {
        bench_trends::make_archive(archive, series, samples);
        database::instance().close();
    }
    const char* tz = std::getenv("TZ");
    std::printf("%d trends of %d samples, zone %s\n%-15s %-20s %11s %19s %s\n", series, samples,
                tz ? tz : "(machine)", "case", "range", "time", "rate", "  window still at most");
    int status = 0;
    const fs::path before = folder / "before.csv", same = folder / "same.csv", all = folder / "all.csv";
    const std::pair<timestamp, int> compared[] = {{T0, days_before}, {timestamp(2024, 3, 30), 2}};
    for (const auto& [begin, length] : compared) {
        const auto b = bench::in_child([&] { return run_case(archive, before, "before", begin, length); });
        const auto s = bench::in_child([&] { return run_case(archive, same, "export", begin, length); });
        const bool equal = b.ok && s.ok && bench_gui::bytes_of(before) == bench_gui::bytes_of(same);
        std::printf("  the two files %s\n", equal ? "equal byte for byte" : "DIFFER");
        if (!equal) status = 1;
    }
    const auto a = bench::in_child([&] { return run_case(archive, all, "export", T0, days); });
    if (!a.ok) status = 1;
    std::error_code ec;
    for (const fs::path& f : {before, same, all}) fs::remove(f, ec);
    if (!keep) fs::remove_all(folder, ec);
    return status;
}
