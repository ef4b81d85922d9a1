// CREATE INDEX over a large table through the connections' file layer and
// through the system's own, in interleaved rounds on one file, both keeping
// their temporary files in the file's folder. The layer also takes SQLite's
// sorter files (they open as temporary journals, named by the layer): an index
// built through it should take the system layer's time, with the sorter's
// files read as SQLite reads them by default and with their memory mapping
// switched on (SQLite 3.37 and later map them only when asked). Each side's
// first build, in the first round, starts with the OS caches dropped where
// this user may (the table read from the disk, as after another program
// wrote it); it is shown apart, before the medians of the rounds. Prints a
// table; not a test.
//
//   bench_create_index [folder [rounds [rows]]]
//       folder: default a new one under /tmp; rounds: 9; rows: 1,500,000
//   bench_create_index folder 1 rows ours|system [mapped]
//       one build on one side, for a profiler:
//       valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*create_index*' ...

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "cold_cache.h"
#include "database/journal_files.h"

namespace fs = std::filesystem;

namespace {

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw std::runtime_error(sql + ": " + text);
    }
}

sqlite3* open(const fs::path& file, const char* vfs) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs) != SQLITE_OK) {
        const std::string text = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error(file.string() + ": " + text);
    }
    return db;
}

// An event table of the archive's shape, its times in no order. Kept between
// runs in the same folder.
void build(const fs::path& file, long rows) {
    sqlite3* db = open(file, nullptr);
    sqlite3_stmt* st = nullptr;
    long have = -1;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM event", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        have = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    if (have != rows) {
        exec(db, "DROP TABLE IF EXISTS event");
        exec(db, "CREATE TABLE event(id INTEGER PRIMARY KEY, device_id INTEGER, num INTEGER, time INTEGER, str TEXT)");
        exec(db, "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(rows) +
                     ") INSERT INTO event(device_id, num, time, str) SELECT i % 4, i, "
                     "133000000000000000 + (i * 7919 % 1000003) * 600000000, "
                     "'Событие ' || i || ': датчик давления вне диапазона' FROM k");
    }
    exec(db, "DROP INDEX IF EXISTS event_time");
    sqlite3_close(db);
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The time of one build: on the clock, and on the processor (less of what
// other work on the machine adds).
struct timing {
    double wall = 0;
    double cpu = 0;
};

// Out of line: a profiler collects this function alone.
[[gnu::noinline]] timing create_index(sqlite3* db) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    exec(db, "CREATE INDEX event_time ON event(device_id, time)");
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpu_seconds() - c0};
}

timing one_build(const fs::path& file, const char* vfs, bool mapped) {
    sqlite3* db = open(file, vfs);
    timing seconds;
    try {
        // The sort, not the disk's flushes.
        exec(db, "PRAGMA synchronous = OFF");
        if (mapped) sqlite3_test_control(SQLITE_TESTCTRL_SORTER_MMAP, db, 0x7FFFFFFF);
        seconds = create_index(db);
        exec(db, "DROP INDEX event_time");
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    return seconds;
}

struct side {
    const char* name;
    const char* vfs;
    bool mapped;
    std::vector<double> wall, cpu;
    // The first build, cold where the caches could be dropped.
    timing first;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    try {
        fs::path folder;
        if (argc > 1) {
            folder = argv[1];
            fs::create_directories(folder);
        } else {
            std::string pattern = "/tmp/tamri-bench-index-XXXXXX";
            if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
            folder = pattern;
        }
        const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
        const long rows = argc > 3 ? std::atol(argv[3]) : 1'500'000;
        const fs::path file = folder / "index.db";
        // The layer of the file's folder, as a connection of the program has
        // it; the system's layer given the same folder for its temporary
        // files, so that both sides write to the same disk.
        const char* const ours = sqlitepp::journal_files::name_for(folder);
        if (!ours) throw std::runtime_error("the journal-file layer is not registered");
        sqlite3_temp_directory = sqlite3_mprintf("%s", folder.c_str());
        build(file, rows);

        if (argc > 4) {
            const bool mapped = argc > 5 && std::string(argv[5]) == "mapped";
            const timing t = one_build(file, std::string(argv[4]) == "ours" ? ours : nullptr, mapped);
            std::printf("%s%s: %.3f s, processor %.3f s\n", argv[4], mapped ? ", sorter mapped" : "", t.wall, t.cpu);
            return 0;
        }

        std::vector<side> sides = {{"journal-file layer", ours, false, {}, {}, {}},
                                   {"system's layer", nullptr, false, {}, {}, {}},
                                   {"journal-file layer, sorter mapped", ours, true, {}, {}, {}},
                                   {"system's layer, sorter mapped", nullptr, true, {}, {}, {}}};
        std::printf("CREATE INDEX over %ld rows, SQLite %s, %d interleaved rounds, file %s\n", rows,
                    sqlite3_libversion(), rounds, file.c_str());
        // Each round takes the sides in turn, starting one further each time.
        bool cold = true;
        for (int r = 0; r < rounds; ++r)
            for (std::size_t i = 0; i < sides.size(); ++i) {
                side& s = sides[(r + i) % sides.size()];
                if (r == 0) cold = bench::drop_os_caches() && cold;
                const timing t = one_build(file, s.vfs, s.mapped);
                if (r == 0) s.first = t;
                s.wall.push_back(t.wall);
                s.cpu.push_back(t.cpu);
            }
        std::printf("first build of each side, %s\n", bench::cache_state(cold));
        std::printf("%-36s %13s %13s %12s\n", "", "clock s", "processor s", "ours/system");
        for (std::size_t i = 0; i < sides.size(); ++i) {
            const side& s = sides[i];
            std::printf("%-36s %13.3f %13.3f", s.name, s.first.wall, s.first.cpu);
            if (i % 2 == 0)
                std::printf(" %5.3f %5.3f", s.first.wall / sides[i + 1].first.wall,
                            s.first.cpu / sides[i + 1].first.cpu);
            std::printf("\n");
        }
        std::printf("every round (the first included)\n");
        std::printf("%-36s %22s %22s %12s\n", "", "clock s: median (min)", "processor s: median (min)",
                    "ours/system");
        for (std::size_t i = 0; i < sides.size(); ++i) {
            const side& s = sides[i];
            std::printf("%-36s %13.3f (%6.3f) %13.3f (%6.3f)", s.name, median(s.wall),
                        *std::min_element(s.wall.begin(), s.wall.end()), median(s.cpu),
                        *std::min_element(s.cpu.begin(), s.cpu.end()));
            if (i % 2 == 0)
                std::printf(" %5.3f %5.3f", median(s.wall) / median(sides[i + 1].wall),
                            median(s.cpu) / median(sides[i + 1].cpu));
            std::printf("\n");
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_create_index: %s\n", e.what());
        return 1;
    }
}
