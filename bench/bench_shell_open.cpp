// The console program's open of a large archive, from the disk and from the
// OS cache. Not a test; prints a table.
//
// `tamri_shell` exports the trends of a device that has none: its run is the
// open (the check of the pages, the format, the devices), the device's
// lookup and the close. Archives of 100,000 and 3,000,000 events, each run a
// process of its own: warm (the file read through just before) and cold (the
// file's pages dropped from the OS cache, and the whole cache where this user
// may). The reference beside them: `cat file >/dev/null` from the disk, then
// the check of the pages of the file the cache now holds (PRAGMA
// quick_check, through the open's small cache). Medians of interleaved runs.
//
//   bench_shell_open [rounds [folder]]   rounds: default 3; folder: kept afterwards
//                                        (default a new one under /tmp, removed)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_run.h"
#include "cold_cache.h"
#include "support/cold_archive.h"

namespace {

namespace fs = std::filesystem;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Whether every cold run had the whole OS cache dropped too.
bool all_dropped = true;

void make_cold(const fs::path& file) {
    all_dropped = bench::drop_os_caches() && all_dropped;
    cold_archive::drop_pages(file);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool keep = argc > 2;
    const fs::path dir = bench::bench_folder(keep ? argv[2] : nullptr, "bench_shell_open");
    if (dir.empty()) return 1;
    const fs::path out = dir / "out";
    fs::create_directories(out);

    int status = 0;
    std::printf("tamri_shell's open of an archive (medians of %d interleaved runs, each a process of its own)\n",
                rounds);
    std::printf("%10s %8s  %-28s %10s\n", "events", "MiB", "run", "time");
    for (const long n : {100'000L, 3'000'000L}) {
        const fs::path file = dir / ("events-" + std::to_string(n) + ".tdb");
        cold_archive::build(file, n);
        const std::vector<std::string> shell = {TAMRI_SHELL_PATH,       "--mode=export", "--data=trends",
                                                "--format=csv",         "--tdb-file=" + file.string(),
                                                "--device-name=K1",     "--output-dir=" + out.string()};
        std::map<std::string, std::vector<double>> times;
        for (int k = 0; k < rounds; ++k) {
            make_cold(file);
            const bench::child_run cold = bench::run_program(shell, dir / "console");
            times["tamri_shell, cold"].push_back(cold.seconds);
            const bench::child_run warm = bench::run_program(shell, dir / "console");
            times["tamri_shell, warm"].push_back(warm.seconds);
            const bench::read_and_check reference = bench::read_and_check_seconds(file);
            times["cat, cold"].push_back(reference.cat);
            times["then check, warm"].push_back(reference.check);
            times["reference: cat + check"].push_back(reference.cat + reference.check);
            if (!cold.ok || !warm.ok || reference.cat < 0 || reference.check < 0) {
                std::fprintf(stderr, "a run of %ld events failed\n", n);
                status = 1;
            }
        }
        std::printf("%10ld %8.1f\n", n, static_cast<double>(fs::file_size(file)) / (1 << 20));
        for (const char* name :
             {"tamri_shell, cold", "tamri_shell, warm", "cat, cold", "then check, warm", "reference: cat + check"})
            std::printf("%10s %8s  %-28s %8.3f s\n", "", "", name, median(times[name]));
        std::fflush(stdout);
        fs::remove(file);
    }
    std::printf("cold: the file's pages dropped, %s\n", bench::cache_state(all_dropped));
    std::error_code ec;
    if (!keep) fs::remove_all(dir, ec);
    return status;
}
