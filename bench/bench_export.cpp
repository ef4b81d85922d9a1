// Events export of 100,000 events to CSV, XML and HTML files, beside the
// sqlite3 command-line shell writing the same rows with -csv and -html from
// a table in a temporary file (times formatted by strftime).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QFile>

#include "database/events_export.h"

namespace {

namespace fs = std::filesystem;

constexpr int event_count = 100'000;
const timestamp first_time(2024, 1, 1);
constexpr std::int64_t step_ticks = 37 * duration::ticks_per_second;  // 37 s between events
constexpr std::int64_t tenth_ticks = duration::ticks_per_second / 10;

const event_list& events() {
    static const event_list list = [] {
        event_list l;
        l.subsecond = true;
        for (int n = 1; n <= event_count; ++n) {
            event_record e;
            e.id = n;
            e.time = first_time + duration(n * step_ticks + (n % 10) * tenth_ticks);
            e.text = L"Авария насоса " + std::to_wstring(n) + L" канал " + std::to_wstring(n % 16);
            l.push_back(std::move(e));
        }
        return l;
    }();
    return list;
}

const fs::path& work_dir() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "bench_export_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        return fs::path(pattern);
    }();
    return dir;
}

void set_rate(benchmark::State& state) {
    state.counters["events/s"] = benchmark::Counter(event_count, benchmark::Counter::kIsIterationInvariantRate);
}

void export_file(benchmark::State& state, events_format format) {
    const event_list& list = events();
    const QString path = QString::fromStdString((work_dir() / "events.out").string());
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            state.SkipWithError("cannot open the output file");
            break;
        }
        write_events_file(list, file, format);
        file.close();
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(work_dir() / "events.out"));
    set_rate(state);
}

// The same rows in an SQLite table, written by the sqlite3 shell.
bool make_database() {
    static const bool made = [] {
        const std::string sql =
            "CREATE TABLE event(num INTEGER PRIMARY KEY, time INTEGER, str TEXT);"
            "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
            std::to_string(event_count) + ") INSERT INTO event SELECT n, " + std::to_string(first_time.ticks()) +
            " + n * " + std::to_string(step_ticks) + " + (n % 10) * " + std::to_string(tenth_ticks) +
            ", 'Авария насоса ' || n || ' канал ' || (n % 16) FROM c;";
        const std::string cmd = "sqlite3 '" + (work_dir() / "events.db").string() + "' \"" + sql + "\"";
        return std::system(cmd.c_str()) == 0;
    }();
    return made;
}

void sqlite_shell(benchmark::State& state, const char* mode) {
    if (!make_database()) {
        state.SkipWithError("the sqlite3 shell is not available");
        return;
    }
    // Ticks are 100 ns from 1601 on the local clock; -11644473600 s moves
    // them to the Unix epoch without a time-zone shift.
    const std::string seconds = "time / 10000000 - 11644473600";
    const std::string query =
        "SELECT num AS 'Номер', strftime('%d.%m.%Y', " + seconds + ", 'unixepoch') AS 'Дата', "
        "strftime('%H:%M:%S', " + seconds + ", 'unixepoch') || '.' || (time / 1000000 % 10) AS 'Время', "
        "str AS 'Событие' FROM event ORDER BY num";
    const std::string cmd = std::string("sqlite3 ") + mode + " -header '" + (work_dir() / "events.db").string() +
                            "' \"" + query + "\" > '" + (work_dir() / "events.sql.out").string() + "'";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("sqlite3 failed");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(work_dir() / "events.sql.out"));
    set_rate(state);
}

BENCHMARK_CAPTURE(export_file, csv, events_format::csv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(export_file, xml, events_format::xml)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(export_file, html, events_format::html)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(sqlite_shell, csv, "-csv")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(sqlite_shell, html, "-html")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(work_dir(), ec);
    return 0;
}
