// The console's events export as a user runs it: `tamri_shell --mode=export`
// on an archive of 100,000 and of 1,600,000 events, in CSV, HTML and XML,
// beside the sqlite3 command-line shell writing the same rows of the same
// file with -csv and -html (times formatted by strftime). Every run is a
// process of its own; the figures are medians of interleaved runs, with the
// peak resident memory of each. Prints a table and the ratios; not a test.
//
//   bench_export [rounds [folder]]   rounds: default 5; folder: kept afterwards
//                                    (default a new one under /tmp, removed)

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/device.h"
#include "child_run.h"
#include "database/database.h"
#include "database/binding.h"

namespace {

namespace fs = std::filesystem;

const timestamp first_time(2024, 1, 1);
constexpr std::int64_t step_ticks = 37 * duration::ticks_per_second;  // 37 s between events
constexpr std::int64_t tenth_ticks = duration::ticks_per_second / 10;

using run = bench::child_run;

using bench::run_program;

// An archive with one orvan18 device holding n events.
fs::path make_archive(const fs::path& dir, int n) {
    const fs::path file = dir / ("events-" + std::to_string(n) + ".tdb");
    database& db = database::instance();
    db.create(file, nullptr);
    device* d = db.add_device(L"bench");
    d->set_mod({'V', 1, 1, 'B', 0, 0, 0}, true);
    db.write_device(*d);
    db.session() << "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " + std::to_string(n) +
                        ") INSERT INTO event SELECT " + std::to_string(d->id) + ", n, " +
                        std::to_string(first_time.ticks()) + " + n * " + std::to_string(step_ticks) + " + (n % 10) * " +
                        std::to_string(tenth_ticks) + ", 'Авария насоса ' || n || ' канал ' || (n % 16), n % 13 FROM c";
    db.close();
    return file;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bool keep = argc > 2;
    const fs::path dir = bench::bench_folder(keep ? argv[2] : nullptr, "bench_export");
    if (dir.empty()) return 1;

    // Ticks are 100 ns from 1601 on the local clock; -11644473600 s moves
    // them to the Unix epoch without a time-zone shift.
    const std::string seconds = "time / 10000000 - 11644473600";
    const std::string query =
        "SELECT num AS 'Номер', strftime('%d.%m.%Y', " + seconds + ", 'unixepoch') AS 'Дата', "
        "strftime('%H:%M:%S', " + seconds + ", 'unixepoch') || '.' || (time / 1000000 % 10) AS 'Время', "
        "str AS 'Событие' FROM event WHERE device_id = 1 ORDER BY num DESC, time DESC";

    int status = 0;
    for (int n : {100'000, 1'600'000}) {
        const fs::path file = make_archive(dir, n);
        const fs::path out = dir / "out", console = dir / "console";
        auto ours = [&](const char* format) {
            return std::vector<std::string>{TAMRI_SHELL_PATH, "--mode=export", "--data=events",
                                            std::string("--format=") + format, "--tdb-file=" + file.string(),
                                            "--device-name=bench", "--output-file=" + out.string() + "." + format};
        };
        auto cli = [&](const char* mode) {
            return std::vector<std::string>{"sqlite3", mode, "-header", file.string(), query};
        };
        struct variant {
            std::string name;
            std::vector<std::string> args;
            fs::path written;  // the file the run writes
        };
        const std::vector<variant> variants = {{"ours csv", ours("csv"), fs::path(out).concat(".csv")},
                                               {"ours html", ours("html"), fs::path(out).concat(".html")},
                                               {"ours xml", ours("xml"), fs::path(out).concat(".xml")},
                                               {"sqlite3 -csv", cli("-csv"), out},
                                               {"sqlite3 -html", cli("-html"), out}};
        std::map<std::string, std::vector<double>> times;
        std::map<std::string, long> peaks;
        std::map<std::string, std::uintmax_t> bytes;
        // Interleaved, so that what else loads the machine weighs on each alike.
        for (int k = 0; k < rounds; ++k)
            for (const auto& [name, args, written] : variants) {
                const run r = run_program(args, written == out ? out : console);
                if (!r.ok) {
                    std::fprintf(stderr, "%s failed\n", name.c_str());
                    status = 1;
                }
                times[name].push_back(r.seconds);
                peaks[name] = std::max(peaks[name], r.peak_kib);
                std::error_code ec;
                bytes[name] = fs::file_size(written, ec);
                fs::remove(written, ec);
            }
        std::printf("\n%d events (medians of %d interleaved runs, each a process of its own)\n", n, rounds);
        std::printf("  %-14s %10s %12s %12s\n", "", "time", "peak memory", "file");
        for (const auto& [name, args, written] : variants)
            std::printf("  %-14s %8.3f s %8ld KiB %9.1f MiB\n", name.c_str(), median(times[name]), peaks[name],
                        static_cast<double>(bytes[name]) / (1 << 20));
        const double csv = median(times["ours csv"]), html = median(times["ours html"]),
                     xml = median(times["ours xml"]);
        const double cli_csv = median(times["sqlite3 -csv"]), cli_html = median(times["sqlite3 -html"]);
        const long cli_peak = std::max(peaks["sqlite3 -csv"], peaks["sqlite3 -html"]);
        const long our_peak = std::max({peaks["ours csv"], peaks["ours html"], peaks["ours xml"]});
        std::printf("  CSV / sqlite3 -csv %.2f (goal <= 1.0), HTML / sqlite3 -html %.2f (goal <= 1.0), "
                    "XML / our CSV %.2f (goal <= 1.3)\n",
                    csv / cli_csv, html / cli_html, xml / csv);
        std::printf("  peak memory ours / sqlite3 %.2f (goal <= 2.0)\n",
                    static_cast<double>(our_peak) / static_cast<double>(cli_peak));
    }
    std::error_code ec;
    if (!keep) fs::remove_all(dir, ec);
    return status;
}
