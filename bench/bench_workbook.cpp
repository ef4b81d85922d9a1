// The statistics workbook as the console program makes it: 72 averaging
// channels with a year of hourly values in an archive, exported for the
// year through the program's own path (values read from the archive,
// sheets laid out, the file written), beside a bare libxlsxwriter program
// writing the same cells (read back from our file by an independent
// reader), and beside the same bare program after a bare SQLite program has
// looked up the values a year page needs (the same job without our layers).
// The archive holds those values, as a controller stores them: the months,
// quarters and year of every channel beside its hours; each side says how
// many it found. Both writers have the library keep its temporary parts in
// the same folder. First, what a user meets: the console program run as a
// user runs it (a fresh process: its start, the archive's open and check,
// the export, the file's sync and publishing) on the archive just written,
// beside the bare lookups and the bare writer in a fresh process of their
// own, the OS caches dropped before each where this user may. Then the
// warm repeats in one process: interleaved, the medians and their ratios,
// and the peak memory of each; no allocator tuning on any side. Last, a
// workbook at the size of a large export (72 sheets, 634,032 cells) written
// through the program's workbook and published as the export publishes it,
// and the share of that export the check of the written file takes. Not a
// test.
//
//   bench_workbook [rounds]   (default 5)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <QCoreApplication>

#include "child_run.h"
#include "cold_cache.h"
#include "common/platform/output_file.h"
#include "core/configuration.h"
#include "core/device.h"
#include "database/stat_store.h"
#include "shell/application.h"
#include "shell/export_events.h"
#include "shell/export_stat.h"
#include "shell/stat_workbook.h"
#include "support/test_family.h"

namespace {

namespace fs = std::filesystem;

constexpr int channel_count = 72;
constexpr int year = 2023;

database& db() { return database::instance(); }

// The archive: one device, 72 averaging channels, every hour of the year,
// and the months, quarters and year that a year page shows.
void make_archive(const fs::path& file) {
    test_family::install();
    db().create(file, nullptr);
    device* d = db().add_device(L"bench");
    d->set_mod({'V', 1, 1, 'B', 0, 0, 0}, true);
    configuration& config = *d->get_configuration();
    statistics& stats = *d->get_statistics();
    for (int n = 0; n < channel_count; ++n) {
        configuration::channel c;
        c.num = n;
        c.descr = L"P" + std::to_wstring(100 + n);
        c.name = L"Расход " + std::to_wstring(n);
        config.channels.push_back(c);
        stats.add_channel(0, n, stat_type_average);
    }
    stats.position = stat_calendar(timestamp(year + 1, 1, 10), duration(0, 12, 0, 0), duration(0, 8, 0, 0));
    db().write_device(*d);
    db().write_stat_channels(stats);
    std::vector<stat_value> values;
    values.reserve(channel_count * 8760);
    for (const stat_channel& c : stats)
        for (int h = 0; h < 8760; ++h) {
            stat_value v;
            v.id = c.id;
            v.time = timestamp(year, 1, 1, h);
            v.period = statistics::hour;
            v.val = static_cast<float>((h + c.num) % 24) + 0.125f;
            v.min = 1.5f;
            v.max = 99.25f;
            v.rel = h % 97 == 3 ? 0.0f : 1.0f;
            values.push_back(v);
        }
    for (const stat_channel& c : stats) {
        auto add = [&](timestamp t, statistics::period_t period, float val) {
            values.push_back({.id = c.id, .time = t, .period = period, .val = val, .min = 1.5f, .max = 99.25f,
                              .rel = 1.0f});
        };
        for (int m = 1; m <= 12; ++m) add(timestamp(year, m, 1), statistics::month, 11.625f + (m + c.num) % 5);
        for (int q = 1; q <= 4; ++q) add(timestamp(year, 3 * q - 2, 1), statistics::quarter, 12.125f + q);
        add(timestamp(year, 1, 1), statistics::year, 13.375f);
    }
    db().write_statistics(stats, values);
    db().close();
}

// The program's export path on the open archive, for the year.
bool export_year(const fs::path& archive, const fs::path& out, const stat_export_sources& sources) {
    run_parameters p;
    p.mode = run_mode::export_;
    p.data = run_data::stats;
    p.format = export_format::xlsx;
    p.database_path = QString::fromStdString(archive.string());
    p.output_file = QString::fromStdString(out.string());
    p.date = QStringLiteral("15.06.%1?y").arg(year);
    return export_statistics(&db().devices()[0], p, sources);
}

bool write_ours(const fs::path& archive, const fs::path& out) {
    return export_year(archive, out, program_stat_sources());
}

// The values the program's path found in the archive (a value not stored has no time).
std::size_t values_found_by_ours(const fs::path& archive, const fs::path& out) {
    std::size_t found = 0;
    stat_export_sources s = program_stat_sources();
    s.values = [&found, values = s.values](const stat_channel& c) -> stat_value_reader {
        return [&found, read = values(c)](timestamp t, statistics::period_t p) {
            const stat_value v = read(t, p);
            if (v.time) ++found;
            return v;
        };
    };
    return export_year(archive, out, s) ? found : 0;
}

// The same export with the values the archive gave, kept in memory: the
// sheets' own cost, without the archive's lookups.
struct value_key {
    std::int64_t channel, time;
    int period;
    bool operator<(const value_key& o) const {
        return std::tie(channel, time, period) < std::tie(o.channel, o.time, o.period);
    }
};
std::map<value_key, stat_value> kept_values;

stat_export_sources kept_sources() {
    stat_export_sources s = program_stat_sources();
    s.read_ahead = nullptr;
    s.values = [](const stat_channel& c) -> stat_value_reader {
        return [&c](timestamp t, statistics::period_t p) {
            const value_key k{c.id, t.ticks(), p};
            auto it = kept_values.find(k);
            if (it == kept_values.end())
                it = kept_values.emplace(k, database::instance().read_stat_value(c, t, p, true)).first;
            return it->second;
        };
    };
    return s;
}

bool write_kept(const fs::path& archive, const fs::path& out) { return export_year(archive, out, kept_sources()); }

struct cell {
    std::uint32_t row;
    std::uint16_t column;
    std::string text;
};
struct sheet {
    std::string title;
    std::vector<cell> cells;
};

// The cells of a workbook as openpyxl reads them.
std::vector<sheet> read_back(const fs::path& file) {
    const fs::path script = fs::path(file).concat(".py");
    std::ofstream(script) << "import sys, openpyxl\n"
                             "for ws in openpyxl.load_workbook(sys.argv[1]).worksheets:\n"
                             "    print('S\\t' + ws.title)\n"
                             "    for row in ws.iter_rows():\n"
                             "        for c in row:\n"
                             "            if c.value is not None:\n"
                             "                print('C\\t%d\\t%d\\t%s' % (c.row - 1, c.column - 1, c.value))\n";
    std::vector<sheet> sheets;
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "'";
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, f)) {
            std::string l(line);
            if (!l.empty() && l.back() == '\n') l.pop_back();
            if (l.rfind("S\t", 0) == 0) {
                sheets.push_back({l.substr(2), {}});
            } else if (l.rfind("C\t", 0) == 0 && !sheets.empty()) {
                const std::size_t a = l.find('\t', 2), b = l.find('\t', a + 1);
                sheets.back().cells.push_back({static_cast<std::uint32_t>(std::stoul(l.substr(2, a - 2))),
                                               static_cast<std::uint16_t>(std::stoul(l.substr(a + 1, b - a - 1))),
                                               l.substr(b + 1)});
            }
        }
        ::pclose(f);
    }
    fs::remove(script);
    return sheets;
}

// Where both writers have the library keep its temporary parts: the
// workbooks' own folder, as the program does.
std::string parts_folder;

bool write_bare(const std::vector<sheet>& sheets, const fs::path& out) {
    lxw_workbook_options options{};
    options.tmpdir = parts_folder.data();
    lxw_workbook* book = workbook_new_opt(out.c_str(), &options);
    for (const sheet& s : sheets) {
        lxw_worksheet* ws = workbook_add_worksheet(book, s.title.c_str());
        for (const cell& c : s.cells) worksheet_write_string(ws, c.row, c.column, c.text.c_str(), nullptr);
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

// A bare SQLite program's part of the same job: on its own connection with
// the archive's pragmas, in one read transaction, every value a year page
// shows (months, quarters and the year of every channel) in one query, read
// as ours reads them (each channel's values at the year's months, in the
// order of the index).
class bare_lookups {
public:
    explicit bare_lookups(const fs::path& archive) {
        if (sqlite3_open_v2(archive.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return;
        sqlite3_exec(db_, "PRAGMA mmap_size = 268435456", nullptr, nullptr, nullptr);
        std::string sql = "WITH t(time) AS (VALUES ";
        for (int m = 1; m <= 12; ++m) sql += (m == 1 ? "(" : ", (") + std::to_string(timestamp(year, m, 1).ticks()) + ")";
        sql += ") SELECT d.stat_channel_id, d.time, d.period, d.val, d.min, d.max, d.rel FROM stat_channel AS c "
               "CROSS JOIN t CROSS JOIN stat_data AS d WHERE d.stat_channel_id == c.id AND d.time == t.time "
               "AND d.period IN (" + std::to_string(statistics::month) + ", " + std::to_string(statistics::quarter) +
               ", " + std::to_string(statistics::year) + ")";
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &query_, nullptr);
    }
    ~bare_lookups() {
        sqlite3_finalize(query_);
        sqlite3_close(db_);
    }
    bare_lookups(const bare_lookups&) = delete;
    bare_lookups& operator=(const bare_lookups&) = delete;

    bool run() {
        if (query_ == nullptr || sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        rows.clear();
        int rc;
        while ((rc = sqlite3_step(query_)) == SQLITE_ROW) rows.push_back(sqlite3_column_double(query_, 3));
        sqlite3_reset(query_);
        return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && rc == SQLITE_DONE;
    }

    std::vector<double> rows;

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* query_ = nullptr;
};

double seconds_of(const std::function<bool()>& f, bool& ok) {
    const auto t0 = std::chrono::steady_clock::now();
    ok = f() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

using run = bench::child_run;
using bench::in_child;

// The console program's year export of the archive, as a user runs it.
bool run_console(const fs::path& archive, const fs::path& out) {
    const std::string args[] = {TAMRI_SHELL_PATH,
                                "--mode=export",
                                "--data=stats",
                                "--format=xlsx",
                                "--tdb-file=" + archive.string(),
                                "--device-name=bench",
                                "--date=15.06." + std::to_string(year) + "?y",
                                "--output-file=" + out.string()};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) {
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
    }
    ::execv(argv[0], argv.data());
    return false;
}

// Peak resident memory (KiB) of one write in a child process of its own.
long peak_kib(const std::function<bool()>& f) {
    const run r = in_child(f);
    return r.ok ? r.peak_kib : -1;
}

// A workbook at the size of a large export: 72 sheets of 4,403 rows of two
// text cells (634,032 cells), a time and a value each, as the program lays
// them out; written as the export writes it (its nameless temporary file,
// the parts beside it, the read-back), then synced and published.
constexpr int large_rows = 4403;

// The cells of that workbook, for both writers.
std::vector<sheet> large_cells() {
    std::vector<sheet> sheets;
    char time[32], value[32];
    for (int n = 0; n < channel_count; ++n) {
        sheet& s = sheets.emplace_back(sheet{"P" + std::to_string(100 + n), {}});
        for (int r = 0; r < large_rows; ++r) {
            std::snprintf(time, sizeof time, "%02d.%02d.%d %02d:00:00", r / 24 % 28 + 1, r / 672 % 12 + 1, year,
                          r % 24);
            std::snprintf(value, sizeof value, "%d.%03d", (r * 7 + n) % 1000, (r * 13 + n * 5) % 1000);
            s.cells.push_back({static_cast<std::uint32_t>(r), 0, time});
            s.cells.push_back({static_cast<std::uint32_t>(r), 1, value});
        }
    }
    return sheets;
}

bool write_large(const std::vector<sheet>& sheets, const fs::path& path) {
    text_workbook book;
    for (const sheet& s : sheets) {
        text_workbook::sheet& page = book.add_sheet(s.title);
        for (const cell& c : s.cells) page.set(static_cast<char>('A' + c.column), c.row + 1, c.text);
    }
    output_file out(path.string(), output_file::temp_kind::anonymous);
    if (!book.save(out.temp_path(), parts_folder)) return false;
    publish_export(out);
    return true;
}

// The read-back alone, as the workbook's save does it: the file read whole
// and every member checked.
bool read_back_large(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string zip;
    char buffer[1 << 16];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) zip.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return n == 0 && !zip.empty() && !broken_workbook_part(zip);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
    // The program's locale and translations: the sheets' texts are its own.
    QCoreApplication app(argc, argv);
    setup_application();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string pattern = (fs::temp_directory_path() / "bench_workbook_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern, archive = dir / "stat.tdb", ours = dir / "ours.xlsx", bare = dir / "bare.xlsx";
    // The program builds the parts beside the workbook, where a failed write
    // is seen: the bare writer gets the same folder.
    parts_folder = dir.string();
    make_archive(archive);

    // What a user meets first: the console program's export of the archive
    // just written, in a process of its own.
    bool cold = bench::drop_os_caches();
    const fs::path console = dir / "console.xlsx";
    const run console_run = in_child([&] { return run_console(archive, console); });

    // Opening the archive (which checks the whole file) is timed apart: it
    // is the same for every export of the run, whatever its format.
    bool ok = true;
    const double open_seconds = seconds_of([&] {
        db().open(archive, nullptr);
        return true;
    }, ok);
    // The archive holds hours only, and a finished month the controller did
    // not store is not computed from them: every export looks up the year's
    // months, quarters and the year, and computes the quarters and the year
    // from the months again. The medians are of the exports after the first;
    // the first (the one export of a console run, with the archive's pages
    // not yet in the process) is shown apart, beside the bare program's first.
    const double first_ours = seconds_of([&] { return write_ours(archive, ours); }, ok);
    const std::vector<sheet> cells = read_back(ours);
    std::size_t cell_count = 0;
    for (const sheet& s : cells) cell_count += s.cells.size();
    const double first_bare = seconds_of([&] { return write_bare(cells, bare); }, ok);
    // The bare job the same way: a fresh connection and writer in a process
    // of their own.
    cold = bench::drop_os_caches() && cold;
    const run bare_run = in_child([&] {
        bare_lookups fresh(archive);
        return fresh.run() && write_bare(cells, bare);
    });
    std::size_t console_cells = 0;
    for (const sheet& s : read_back(console)) console_cells += s.cells.size();
    ok = console_run.ok && bare_run.ok && console_cells == cell_count && ok;

    ok = write_kept(archive, dir / "kept.xlsx") && ok;
    const std::size_t ours_found = values_found_by_ours(archive, ours);
    bare_lookups lookups(archive);
    ok = lookups.run() && ok;
    std::vector<double> t_ours, t_kept, t_bare, t_job;
    for (int k = 0; k < rounds; ++k) {
        t_ours.push_back(seconds_of([&] { return write_ours(archive, ours); }, ok));
        t_kept.push_back(seconds_of([&] { return write_kept(archive, dir / "kept.xlsx"); }, ok));
        t_bare.push_back(seconds_of([&] { return write_bare(cells, bare); }, ok));
        t_job.push_back(seconds_of([&] { return lookups.run() && write_bare(cells, bare); }, ok));
    }
    const fs::path large = dir / "large.xlsx", large_bare = dir / "large-bare.xlsx";
    const std::vector<sheet> large_sheets = large_cells();
    std::vector<double> t_large, t_read_back, t_large_bare;
    for (int k = 0; k < rounds; ++k) {
        t_large.push_back(seconds_of([&] { return write_large(large_sheets, large); }, ok));
        t_read_back.push_back(seconds_of([&] { return read_back_large(large); }, ok));
        t_large_bare.push_back(seconds_of([&] { return write_bare(large_sheets, large_bare); }, ok));
    }
    const long ours_kib = peak_kib([&] { return write_ours(archive, ours); });
    const long bare_kib = peak_kib([&] { return write_bare(cells, bare); });
    std::printf("statistics workbook, %d channels x 1 year (%zu sheets, %zu cells)\n", channel_count, cells.size(),
                cell_count);
    std::printf("  first export, %s:\n"
                "    tamri_shell (start, open, export, sync, publish) %.2f ms, %ld KiB peak, %zu cells;\n"
                "    bare job (SQLite lookups + libxlsxwriter) in a fresh process %.2f ms, %ld KiB peak;"
                " tamri_shell / bare %.2f\n",
                bench::cache_state(cold), console_run.seconds * 1e3, console_run.peak_kib, console_cells,
                bare_run.seconds * 1e3, bare_run.peak_kib, console_run.seconds / bare_run.seconds);
    std::printf("  warm repeats in one process, medians of %d interleaved runs:\n", rounds);
    std::printf("  ours (values from the open archive to the file) %.2f ms, bare libxlsxwriter program %.2f ms\n",
                median(t_ours) * 1e3, median(t_bare) * 1e3);
    std::printf("  ours / bare %.2f (goal <= 1.3)\n", median(t_ours) / median(t_bare));
    // On a machine that other work shares, the fastest runs show the least of it.
    std::printf("  fastest runs: ours %.2f ms, bare %.2f ms, ours / bare %.2f; the same job bare %.2f ms, "
                "ours / bare job %.2f\n",
                fastest(t_ours) * 1e3, fastest(t_bare) * 1e3, fastest(t_ours) / fastest(t_bare), fastest(t_job) * 1e3,
                fastest(t_ours) / fastest(t_job));
    std::printf("  the same path with the archive's values kept in memory %.2f ms, / bare %.2f\n",
                median(t_kept) * 1e3, median(t_kept) / median(t_bare));
    std::printf("  the same job bare (a SQLite program looks up what the year pages show, "
                "then the bare writer) %.2f ms:\n"
                "    ours / bare job %.2f; the lookups alone %.2f ms, %.2f of the bare writer\n",
                median(t_job) * 1e3, median(t_ours) / median(t_job),
                (median(t_job) - median(t_bare)) * 1e3, (median(t_job) - median(t_bare)) / median(t_bare));
    std::printf("  the first export in this process (archive opened, OS-warm): ours %.2f ms, the bare program's first "
                "%.2f ms\n",
                first_ours * 1e3, first_bare * 1e3);
    std::printf("  values found in the archive: ours %zu, the bare lookups %zu (%d channels x 17 shown)\n", ours_found,
                lookups.rows.size(), channel_count);
    std::printf("  the library's parts, both sides: %s\n", parts_folder.c_str());
    std::printf("  peak memory: ours %ld KiB, bare %ld KiB\n", ours_kib, bare_kib);
    std::printf("  (opening the %.1f MiB archive, before the export: %.2f ms)\n",
                static_cast<double>(fs::file_size(archive)) / (1 << 20), open_seconds * 1e3);
    std::printf("  at the size of a large export (%d sheets, %d cells, %.1f MiB): the export (written, checked, "
                "synced, published) first %.0f ms, median %.0f ms, of which the read-back %.0f ms (%.0f %%)\n",
                channel_count, channel_count * large_rows * 2, static_cast<double>(fs::file_size(large)) / (1 << 20),
                t_large.front() * 1e3, median(t_large) * 1e3, median(t_read_back) * 1e3,
                100 * median(t_read_back) / median(t_large));
    std::printf("    the bare libxlsxwriter program, the same cells: first %.0f ms, median %.0f ms; ours / bare %.2f\n",
                t_large_bare.front() * 1e3, median(t_large_bare) * 1e3, median(t_large) / median(t_large_bare));
    if (!ok || cells.size() != channel_count) std::fprintf(stderr, "a workbook was not written whole\n");
    db().close();
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
