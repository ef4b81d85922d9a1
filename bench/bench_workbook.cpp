// The statistics workbook of 72 channels for one year (documents made from
// the values, laid out and written), beside a bare libxlsxwriter program
// writing the same cells. Prints the time ratio and the peak memory of each.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <xlsxwriter.h>

#include "core/configuration.h"
#include "core/device.h"
#include "shell/export_stat.h"
#include "support/test_family.h"

namespace {

namespace fs = std::filesystem;

constexpr int channel_count = 72;
constexpr int year = 2024;

const fs::path& work_dir() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "bench_workbook_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        return fs::path(pattern);
    }();
    return dir;
}

// A device of 72 averaging channels with a value for every month and quarter.
device& bench_device() {
    static const std::unique_ptr<device> d = [] {
        test_family::install();
        std::unique_ptr<device> dev = test_family::make_device();
        configuration& config = *dev->get_configuration();
        statistics& stats = *dev->get_statistics();
        for (int n = 0; n < channel_count; ++n) {
            configuration::channel c;
            c.num = n;
            c.descr = L"P" + std::to_wstring(100 + n);
            c.name = L"Расход " + std::to_wstring(n);
            config.channels.push_back(c);
            stats.add_channel(n + 1, n, stat_type_average);
        }
        stats.position = stat_calendar(timestamp(year, 12, 31), duration(0, 12, 0, 0), duration(0, 8, 0, 0));
        return dev;
    }();
    return *d;
}

stat_export_sources sources() {
    stat_export_sources s;
    s.values = [](const stat_channel& c) -> stat_value_reader {
        return [&c](timestamp t, statistics::period_t p) {
            const auto date = t.to_date();
            stat_value v;
            v.id = c.id;
            v.time = t;
            v.period = p;
            v.val = static_cast<float>(c.num * 1000 + date.month * 10 + p) + 0.125f;
            v.min = 1.5f;
            v.max = 99.25f;
            v.rel = date.month == 7 ? 0.5f : 1.0f;
            return v;
        };
    };
    s.date = [](const QString&) { return stat_date{statistics::year, timestamp(year, 6, 15)}; };
    return s;
}

bool write_ours(const std::string& path) {
    const stat_export_sources src = sources();
    stat_exporter exporter(export_format::xlsx, src);
    for (const stat_channel& c : bench_device().get_statistics()->items) {
        const stat_date d = src.date(QString());
        exporter.add_channel(c, d.time, d.period);
    }
    return exporter.save(QString::fromStdString(path));
}

// The cells our workbook holds, for the bare program.
const text_workbook& reference_book() {
    static const text_workbook book = [] {
        const stat_export_sources src = sources();
        stat_exporter exporter(export_format::xlsx, src);
        for (const stat_channel& c : bench_device().get_statistics()->items)
            exporter.add_channel(c, timestamp(year, 6, 15), statistics::year);
        return *exporter.workbook();
    }();
    return book;
}

bool write_bare(const std::string& path) {
    lxw_workbook* book = workbook_new(path.c_str());
    for (const text_workbook::sheet& s : reference_book().sheets()) {
        lxw_worksheet* ws = workbook_add_worksheet(book, s.title.c_str());
        for (const text_workbook::cell& c : s.cells) worksheet_write_string(ws, c.row, c.column, c.text.c_str(), nullptr);
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

void run(benchmark::State& state, bool (*write)(const std::string&)) {
    reference_book();
    const std::string path = (work_dir() / "stat.xlsx").string();
    for (auto _ : state)
        if (!write(path)) {
            state.SkipWithError("the workbook was not written");
            break;
        }
    state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}

void ours(benchmark::State& state) { run(state, &write_ours); }
void bare(benchmark::State& state) { run(state, &write_bare); }

BENCHMARK(ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bare)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the real time per iteration of every run it shows.
class recording_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

// Peak resident memory (KiB) of one write in a child process of its own.
long peak_kib(bool (*write)(const std::string&)) {
    const pid_t pid = ::fork();
    if (pid == 0) _exit(write((work_dir() / "peak.xlsx").string()) ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    // The zip writer allocates and frees a compressor per sheet; with glibc's
    // default trim threshold each free may shrink the heap and the next sheet
    // grow it again, which swamps both programs' times with noise that
    // depends only on what the process did before. Both run without it.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Built before forking, so both children start from the same memory.
    reference_book();
    const long ours_kib = peak_kib(&write_ours);
    const long bare_kib = peak_kib(&write_bare);
    if (reporter.seconds.count("ours") && reporter.seconds.count("bare"))
        std::printf("time ratio ours / bare: %.2f (goal <= 1.3)\n", reporter.seconds["ours"] / reporter.seconds["bare"]);
    std::printf("peak memory: ours %ld KiB, bare %ld KiB\n", ours_kib, bare_kib);
    fs::remove_all(work_dir());
    return 0;
}
