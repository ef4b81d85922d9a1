// Figures of the archive stores. The trend read path (dump files through the
// commit points into the archive) runs beside a bare C++ SQLite program and
// the sqlite3 command-line tool storing the same rows; the other figures
// beside the tool running the equivalent SQL script in one transaction on
// the same kind of file. Prints a table; not a test.
//
//   bench_stores [folder [sections]]   folder: default a new one under /tmp;
//                                      sections: any of "events,trends,stats" (default all)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/statistics.h"
#include "core/trend.h"
#include "core/trend_data.h"
#include "database/binding.h"
#include "database/event_store.h"
#include "database/stat_store.h"
#include "database/stat_xml.h"
#include "database/trend_store.h"
#include "core/datfile.h"
#include "support/dump_files.h"
#include "support/test_family.h"

#include <sqlite3.h>

namespace fs = std::filesystem;

namespace {

// Every product-side figure goes through this one shared instance, so a section closes one archive
// before it creates or opens the next.
database& db() { return database::instance(); }

// An exception from f passes straight through, so a failed run yields no time at all; main catches
// it.
double seconds_of(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// On Linux ru_maxrss is in KiB and is a high-water mark of the whole process: it does not fall
// when memory is freed, so the figure covers whatever ran before the call.
long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A new archive with one device of the test family.
void make_archive(const fs::path& file) {
    // The archive stays open on return, so that the caller can add to it, and the caller closes
    // it. The SQL scripts name the device by the literal id 1, which holds because it is the first
    // one added to a new archive.
    db().create(file, nullptr);
    device* d = db().add_device(L"bench");
    d->set_mod({'V', 1, 1, 'B', 0, 0, 0}, true);
    db().write_device(*d);
}

// Runs the script through the tool on the file, timing the whole run.
// The tool's largest resident size of all runs (KiB), as /usr/bin/time reports it.
long cli_peak = 0;

// The script is written to disk before the clock starts, so producing the SQL text costs the tool
// nothing. Its time does include starting the shell and the process, opening the file and parsing
// the statements.
double cli_seconds(const fs::path& file, const std::function<void(std::ostream&)>& script) {
    const fs::path script_file = fs::path(file).concat(".sql"), peak_file = fs::path(file).concat(".rss");
    {
        std::ofstream out(script_file, std::ios::binary);
        // A stream takes the global locale when it is made, and that could put separators into
        // numbers such as 1000000 and break the SQL.
        out.imbue(std::locale::classic());
        // Both settings belong to the connection and are not stored in the file, so each run of
        // the tool has to set them again.
        out << "PRAGMA foreign_keys = ON;\nPRAGMA synchronous = NORMAL;\n";
        script(out);
    }
    // The -bail option ends the run at the first SQL error with a non-zero status, which is what
    // the test below sees. Rows of a SELECT are still formatted as text before they go to
    // /dev/null.
    const std::string command = "/usr/bin/time -f %M -o '" + peak_file.string() + "' sqlite3 -batch -bail '" +
                                file.string() + "' < '" + script_file.string() + "' > /dev/null";
    const double t = seconds_of([&] {
        if (std::system(command.c_str()) != 0) std::cerr << "sqlite3 failed on " << script_file << "\n";
    });
    std::ifstream peak(peak_file);
    // A peak file that is missing or does not begin with a number leaves the maximum as it was.
    long kib = 0;
    if (peak >> kib) cli_peak = std::max(cli_peak, kib);
    fs::remove(script_file);
    fs::remove(peak_file);
    return t;
}

// For a short script held in one string; it goes the same way through a file as a generated one.
double cli_seconds(const fs::path& file, const std::string& script) {
    return cli_seconds(file, [&](std::ostream& out) { out << script; });
}

// A ratio below 1 means the product was faster: 0.5 s against 2.0 s prints 0.25. A tool time of
// zero prints 0.00 instead of dividing by it.
void report(const std::string& what, double ours, double cli) {
    std::printf("%-52s %10.3f s %10.3f s %8.2f\n", what.c_str(), ours, cli, cli > 0 ? ours / cli : 0.0);
}

std::string sql_text(const std::wstring& w) {
    std::string s = to_utf8(w);
    std::string out = "'";
    // Doubling is how SQL escapes a quote: it's becomes 'it''s'. Going byte by byte cannot split a
    // character, since the bytes of a multi-byte UTF-8 sequence are all 0x80 or above and never
    // equal the quote.
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// ---- events

event_list make_events(int n) {
    // The list depends on n alone, so both sides store the same rows. The texts are Cyrillic,
    // which makes the conversion to UTF-8 part of the work, and the categories cycle through 0 to
    // 12.
    event_list l;
    const timestamp t0(2023, 1, 1);
    for (int i = 0; i < n; ++i) {
        event_record e;
        e.time = t0 + duration(0, 0, 0, i * 7);
        e.text = L"Событие " + std::to_wstring(i) + L": датчик давления вне диапазона";
        e.category = static_cast<std::uint8_t>(i % 13);
        l.push_back(e);
    }
    return l;
}

// One transaction holds the whole list, numbered from 1 in list order. With rewrite set, the
// device's old rows are deleted inside that same transaction, so the tool replaces the list in
// full.
void events_script(std::ostream& s, const event_list& l, bool rewrite) {
    s << "BEGIN;\n";
    if (rewrite) s << "DELETE FROM event WHERE device_id = 1;\n";
    int num = 0;
    for (const auto& e : l)
        s << "INSERT INTO event (device_id, num, time, str, code) VALUES(1, " << ++num << ", " << e.time.ticks() << ", "
          << sql_text(e.text) << ", " << int(e.category) << ");\n";
    s << "COMMIT;\n";
}

// The tool's archive is made first and closed, which leaves the product's as the open one. The
// tool runs only after that one is closed too, so the two sides do not overlap.
void bench_events(const fs::path& dir) {
    const event_list events = make_events(100'000);
    const fs::path ours = dir / "events.tdb", cli = dir / "events-cli.tdb";
    make_archive(cli);
    db().close();
    make_archive(ours);
    const device& d = db().devices()[0];
    const double w1 = seconds_of([&] { db().write_events(d, events, false); });
    // The same list again, on an archive that already holds it: this is the rewrite case of the
    // table.
    const double w2 = seconds_of([&] { db().write_events(d, events, false); });
    double r = 0;
    std::size_t n = 0;
    r = seconds_of([&] { n = db().read_events(d, false).size(); });
    db().close();
    const double c1 = cli_seconds(cli, [&](std::ostream& s) { events_script(s, events, false); });
    const double c2 = cli_seconds(cli, [&](std::ostream& s) { events_script(s, events, true); });
    // The tool's figure includes opening the file and printing the rows, while the product read
    // from an archive that was already open.
    const double cr = cli_seconds(cli, "SELECT num, time, str, code FROM event WHERE device_id = 1 ORDER BY num DESC;\n");
    report("write 100,000 events", w1, c1);
    report("rewrite 100,000 events (merge path)", w2, c2);
    report("read 100,000 events (" + std::to_string(n) + ")", r, cr);
}

// ---- trends: the read path from a controller's dump files

constexpr int trend_samples = 1'000'000;
constexpr std::uint32_t flash_page_size = 1056;  // 352 triples
// A triple of bytes carries two 12-bit samples: 1056 / 3 * 2 = 704.
constexpr int samples_per_page = 704;
// Rounded up: 1420 pages hold 999,680 samples, so page 1421 carries the last 320.
constexpr int trend_pages = (trend_samples + samples_per_page - 1) / samples_per_page;
// The dump image and the entries made in read_trend_dump must agree on this: page p of the trend
// lies at flash page 100 + p in both.
constexpr std::uint32_t first_flash_page = 100;
const duration trend_period(0, 0, 0, 30);
const timestamp trend_t0(2023, 1, 1);
// A run takes 20 to 50 ms, much of it waiting for the disk: enough rounds that
// the medians hold still on a busy machine.
constexpr int rounds = 11;

// A value that changes every 17 samples, as a slow process signal does.
unsigned raw_sample(int i) { return static_cast<unsigned>((i / 17) * 13 % 4000); }

// Packs two samples into three bytes: the low byte of a, then the top four bits of both with a's
// in the low half, then the low byte of b. For a = 0xABC and b = 0x123 that gives BC 1A 23.
support::bytes packed_page(int page) {
    support::bytes bytes(flash_page_size, 0xFF);
    for (int k = 0; k < samples_per_page; k += 2) {
        const int i = page * samples_per_page + k;
        // Past the last sample the page is filled with 0xFFF, which packs to FF FF FF like the
        // initial fill. raw_sample stays at 3999 (0xF9F) or below, so the filler cannot be
        // mistaken for a sample.
        const unsigned a = i < trend_samples ? raw_sample(i) : 0xFFF, b = i + 1 < trend_samples ? raw_sample(i + 1) : 0xFFF;
        const std::size_t t = static_cast<std::size_t>(k / 2 * 3);
        bytes[t] = static_cast<std::uint8_t>(a & 0xFF);
        bytes[t + 1] = static_cast<std::uint8_t>((a >> 8) | ((b >> 8) << 4));
        bytes[t + 2] = static_cast<std::uint8_t>(b & 0xFF);
    }
    return bytes;
}

// Needs the archive open with its device in place. It adds one trend with no samples; the rival
// programs address it as trend 1.
void add_trend() {
    device& d = db().devices()[0];
    auto part = d.get_trend_groups();
    trend_record r(&d, 0);
    r.info.name = L"bench";
    r.info.period = trend_period;
    r.info.low = 0;
    r.info.high = 100;
    part->records.items.push_back(r);
    db().write_trend_groups(*part);
}

// The product's path: open the archive, read every page of the dump files
// through the archive's trend store (commit points), close the archive.
double read_trend_dump(const fs::path& file, const fs::path& eepr) {
    return seconds_of([&] {
        db().open(file, nullptr);
        trend_groups& trends = *db().devices()[0].get_trend_groups();
        trend_record& r = trends.records[0];
        // The page table is built in memory. Page p begins p * 704 periods after the start, so
        // page 1 begins with sample 704, matching how packed_page numbers them.
        for (int p = 0; p < trend_pages; ++p)
            r.fat.entries.push_back({trend_t0 + duration(trend_period.ticks() * samples_per_page * p),
                                     first_flash_page + static_cast<std::uint32_t>(p)});
        comm::datfile files(eepr, nullptr, nullptr);
        read_trend_data(trends, files, {trend_selection{}});
        // The close is timed because closing the last connection folds the write-ahead log back
        // into the file; the bare program's time includes its close as well.
        db().close();
    });
}

// The blobs are carried as plain bytes and not interpreted, so the rivals store exactly what the
// product stored.
struct page_row {
    std::int64_t time;
    std::vector<unsigned char> gm, cm, data;
};

struct stored_trend {
    std::vector<page_row> rows;
    std::int64_t start = 0, finish = 0;
};

// Opens and closes the archive itself, so none may be open on entry. Its result is the input of
// both rivals.
stored_trend rows_of(const fs::path& file) {
    stored_trend out;
    db().open(file, nullptr);
    sqlitepp::statement st(db().session());
    // The statement is bound to this one row and refills it at each exec, so push_back has to copy
    // it before the next step.
    page_row row;
    st << "SELECT time, gm, cm, data FROM trend_data ORDER BY time", sqlitepp::into(row.time),
        sqlitepp::into(row.gm), sqlitepp::into(row.cm), sqlitepp::into(row.data);
    while (st.exec()) out.rows.push_back(row);
    // No WHERE is needed, as the archive holds a single trend.
    db().session() << "SELECT start, finish FROM trend", sqlitepp::into(out.start), sqlitepp::into(out.finish);
    db().close();
    return out;
}

// ROW and DONE are the normal results of sqlite3_step, not errors. It has to be called right after
// the call it checks, because sqlite3_errmsg describes the connection's most recent one.
void check(sqlite3* c, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(c));
}

// A bare C++ program on the same kind of file: the connection settings of the
// archive, the same rows in one transaction through one prepared statement.
double bare_insert(const fs::path& file, const stored_trend& t) {
    return seconds_of([&] {
        sqlite3* c = nullptr;
        // Without the CREATE flag a wrong path is an error instead of a new, empty database.
        check(c, sqlite3_open_v2(file.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr));
        for (const char* sql : {"PRAGMA auto_vacuum = FULL", "PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL",
                                "PRAGMA mmap_size = 268435456", "PRAGMA synchronous = NORMAL", "BEGIN"})
            check(c, sqlite3_exec(c, sql, nullptr, nullptr, nullptr));
        sqlite3_stmt* st = nullptr;
        check(c, sqlite3_prepare_v2(c, "INSERT INTO trend_data VALUES(1, ?, ?, ?, ?)", -1, &st, nullptr));
        for (const page_row& r : t.rows) {
            sqlite3_bind_int64(st, 1, r.time);
            // SQLITE_STATIC makes SQLite read the vectors in place without copying them. That
            // holds because t is not changed while the statement runs.
            sqlite3_bind_blob(st, 2, r.gm.data(), static_cast<int>(r.gm.size()), SQLITE_STATIC);
            sqlite3_bind_blob(st, 3, r.cm.data(), static_cast<int>(r.cm.size()), SQLITE_STATIC);
            sqlite3_bind_blob(st, 4, r.data.data(), static_cast<int>(r.data.size()), SQLITE_STATIC);
            check(c, sqlite3_step(st));
            // A stepped statement must be reset before new values can be bound. Old bindings
            // survive the reset, but the next row replaces all four.
            sqlite3_reset(st);
        }
        // Finalized before the close, since sqlite3_close refuses with SQLITE_BUSY while a
        // statement is alive.
        sqlite3_finalize(st);
        const std::string range = "UPDATE trend SET start = " + std::to_string(t.start) +
                                  ", finish = " + std::to_string(t.finish) + " WHERE id = 1";
        check(c, sqlite3_exec(c, range.c_str(), nullptr, nullptr, nullptr));
        check(c, sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr));
        check(c, sqlite3_close(c));
    });
}

// Writes an SQL blob literal, high half of each byte first: the bytes 1F A0 become X'1FA0', and an
// empty vector becomes X''.
std::string hex(const std::vector<unsigned char>& v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "X'";
    for (unsigned char b : v) out += digits[b >> 4], out += digits[b & 15];
    return out + "'";
}

// The same steps as bare_insert in text form; foreign_keys and synchronous are already set by the
// lines cli_seconds puts in front. Blobs double in size as hex, and parsing them counts in the
// tool's time.
void trend_script(std::ostream& s, const stored_trend& t) {
    s << "PRAGMA auto_vacuum = FULL;\nPRAGMA journal_mode = WAL;\nPRAGMA mmap_size = 268435456;\nBEGIN;\n";
    for (const page_row& r : t.rows)
        s << "INSERT INTO trend_data VALUES(1, " << r.time << ", " << hex(r.gm) << ", " << hex(r.cm) << ", "
          << hex(r.data) << ");\n";
    s << "UPDATE trend SET start = " << t.start << ", finish = " << t.finish << " WHERE id = 1;\nCOMMIT;\n";
}

// Takes a copy, so the caller's times keep their order. The vector must not be empty; with 11
// rounds the result is element 5, the exact middle.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void bench_trends(const fs::path& dir) {
    support::dump_image image;
    image.ident = {'V', 1, 1, 'B', 0, 0, 0};
    image.page_size = flash_page_size;
    for (int p = 0; p < trend_pages; ++p) image.flash_pages[first_flash_page + static_cast<std::uint32_t>(p)] = packed_page(p);
    const fs::path eepr = support::write_dump_files(dir / "dump", "0042", image);

    // Made once and copied for each run, so that all three contenders begin with the same schema,
    // device and empty trend.
    const fs::path empty = dir / "trend-empty.tdb";
    make_archive(empty);
    add_trend();
    db().close();

    // The old file has to go first because copy_file fails on an existing target. Its -wal and
    // -shm go with it, so that a leftover log is not taken for the new copy's; removing a missing
    // file is no error.
    auto fresh = [&](const char* name) {
        const fs::path f = dir / name;
        for (const char* side : {"", "-wal", "-shm"}) fs::remove(fs::path(f).concat(side));
        fs::copy_file(empty, f);
        return f;
    };
    // Interleaved, so that what else loads the machine weighs on each alike.
    std::vector<double> ours, bare, cli;
    stored_trend rows;
    for (int k = 0; k < rounds; ++k) {
        const fs::path o = fresh("trend-ours.tdb");
        ours.push_back(read_trend_dump(o, eepr));
        // The rivals need these rows within the first round, so the product runs first. Later
        // rounds store the same samples, and one reading, outside the timed part, is enough.
        if (k == 0) rows = rows_of(o);
        bare.push_back(bare_insert(fresh("trend-bare.tdb"), rows));
        cli.push_back(cli_seconds(fresh("trend-cli.tdb"), [&](std::ostream& s) { trend_script(s, rows); }));
    }
    const double mo = median(ours), mb = median(bare), mc = median(cli);
    std::printf("trend read path, %d samples from dump files (%d controller pages, %zu archive pages),\n"
                "  medians of %d interleaved runs, each from open to close:\n",
                trend_samples, trend_pages, rows.rows.size(), rounds);
    std::printf("  ours %.3f s, bare one-transaction program %.3f s, sqlite3 CLI %.3f s\n", mo, mb, mc);
    std::printf("  fastest: ours %.3f s, bare %.3f s, sqlite3 CLI %.3f s\n", *std::min_element(ours.begin(), ours.end()),
                *std::min_element(bare.begin(), bare.end()), *std::min_element(cli.begin(), cli.end()));
    std::printf("  ours / CLI %.2f (goal <= 1.0), ours / bare %.2f (goal <= 1.5)\n", mo / mc, mo / mb);

    // Reading back through the iterator, for the views.
    db().open(dir / "trend-ours.tdb", nullptr);
    // This is the archive left by the last round.
    const trend_record& r = db().devices()[0].get_trend_groups()->records[0];
    // Making the iterator is inside the timed part. The count goes out through n, so the table
    // shows how many samples each figure covers.
    auto iterate = [&](timestamp first, timestamp last, unsigned step, std::size_t& n) {
        return seconds_of([&] {
            n = 0;
            for (database::trend_iterator it(r, db(), first, last, step); it.valid(); ++it) ++n;
        });
    };
    const timestamp day_end = trend_t0 + duration(1, 0, 0, 0), year_end = trend_t0 + duration(365, 0, 0, 0);
    std::size_t n1 = 0, n2 = 0, n3 = 0, n4 = 0;
    const double day1 = iterate(trend_t0, day_end, 1, n1), day128 = iterate(trend_t0, day_end, 128, n2);
    const double year1 = iterate(trend_t0, year_end, 1, n3), year128 = iterate(trend_t0, year_end, 128, n4);
    db().close();
    // The tool's range is widened by 128 periods at both ends, so it also fetches rows stamped
    // just outside the range asked.
    const std::int64_t span = trend_period.ticks() * 128;
    auto range = [&](timestamp last) {
        return "SELECT time, gm, cm, data FROM trend_data WHERE trend_id == 1 AND time >= " +
               std::to_string(trend_t0.ticks() - span) + " AND time <= " + std::to_string(last.ticks() + span) +
               " ORDER BY time ASC;\n";
    };
    const fs::path c = dir / "trend-cli.tdb";
    // The tool fetches whole stored rows and knows no step, so one query per range serves as the
    // reference for both steps.
    const double cday = cli_seconds(c, range(day_end)), cyear = cli_seconds(c, range(year_end));
    std::printf("%-52s %12s %12s %8s\n", "", "ours", "sqlite3", "ratio");
    report("iterate 1 day, step 1 (" + std::to_string(n1) + " samples)", day1, cday);
    report("iterate 1 day, step 128 (" + std::to_string(n2) + ")", day128, cday);
    report("iterate 1 year, step 1 (" + std::to_string(n3) + ")", year1, cyear);
    report("iterate 1 year, step 128 (" + std::to_string(n4) + ")", year128, cyear);
}

// ---- statistics

void bench_statistics(const fs::path& dir) {
    const fs::path ours = dir / "stat.tdb", cli = dir / "stat-cli.tdb";
    make_archive(ours);
    device& d = db().devices()[0];
    auto stats = d.get_statistics();
    // Odd channels are averages and even ones hourly sums; the script below repeats this pattern
    // with its own type numbers.
    for (int c = 0; c < 72; ++c) stats->add_channel(0, c, c % 2 ? stat_type_average : stat_type_sum_hour);
    db().write_stat_channels(*stats);
    stats->position = stat_calendar(timestamp(2023, 12, 20, 14, 30), duration(0, 8, 0, 0), duration());
    std::vector<stat_value> values;
    // 72 channels by 8760 hours (365 days of 24) make 630,720 rows.
    values.reserve(72 * 8760);
    for (const stat_channel& c : *stats)
        for (int h = 0; h < 8760; ++h) {
            stat_value v;
            // The script reuses these ids for its data rows while numbering its channels c + 1, so
            // the two must agree. The channels are therefore written before the values are built.
            v.id = c.id;
            // h goes up to 8759, so the later rows rely on the constructor carrying hours past 23
            // into the following days.
            v.time = timestamp(2023, 1, 1, h);
            v.period = statistics::hour;
            // Values run from 0.5 to 23.5, within the min and max below. Halves are exact in a
            // float and print in full, so the script's text loses nothing.
            v.val = static_cast<float>(h % 24) + 0.5f;
            v.min = 0;
            v.max = 24;
            v.rel = 1;
            values.push_back(v);
        }
    const double write = seconds_of([&] { db().write_statistics(*stats, values); });

    const stat_channel& channel = (*stats)[1];
    // Builds the page in a new document at each call and fetches its values one by one through the
    // callback, so the time covers both the lookups and the XML.
    auto year_page = [&] {
        xml::document doc;
        write_stat_year(doc, channel, false, 2023, [&](timestamp t, statistics::period_t p) {
            return db().read_stat_value(channel, t, p, true);
        });
    };
    // The order matters: cold is simply the first page after the write, and warm the same page
    // again in the still open archive. Nothing drops the system's cache here.
    const double cold = seconds_of(year_page), warm = seconds_of(year_page);
    db().close();

    auto script = [&](std::ostream& s) {
    s << "BEGIN;\n";
    for (int c = 0; c < 72; ++c)
        s << "INSERT INTO stat_channel(id, device_id, channel_num, type) VALUES(" << c + 1 << ", 1, " << c << ", "
          << (c % 2 ? 1 : 4) << ");\n";
    // The period, min, max and rel are written as literals, so a change to the values built above
    // must be repeated here.
    for (const stat_value& v : values)
        s << "INSERT OR REPLACE INTO stat_data VALUES(" << v.id << ", " << v.time.ticks() << ", 0, " << v.val
          << ", 0.0, 24.0, 1.0);\n";
    s << "COMMIT;\n";
    };
    make_archive(cli);
    db().close();
    const double cw = cli_seconds(cli, script);
    // Divided by 10,000,000 the ticks are seconds since 1601; subtracting 11,644,473,600 moves
    // them to the Unix epoch, which strftime needs. Id 2 is the channel with c = 1, the one the
    // year page shows. The average is weighted by rel, and one figure stands beside both the cold
    // and the warm page.
    const double cr = cli_seconds(
        cli, "SELECT strftime('%m', time / 10000000 - 11644473600, 'unixepoch') AS m, sum(val * rel * 100) / "
             "sum(rel * 100), min(min), max(max) FROM stat_data WHERE stat_channel_id = 2 GROUP BY m;\n");
    report("write a year of hourly statistics, 72 channels", write, cw);
    report("read a year page, cold", cold, cr);
    report("read a year page, warm", warm, cr);
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the sections because each of them makes a device of the test family.
    test_family::install();
    // The process id keeps the folders of simultaneous runs apart.
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("bench-stores-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::printf("%-52s %12s %12s %8s\n", "", "ours", "sqlite3", "ratio");
    const std::string sections = argc > 2 ? argv[2] : "events,trends,stats";
    try {
        // Sections are found as substrings, so the separator does not matter and an unknown name
        // runs nothing.
        if (sections.find("events") != std::string::npos) bench_events(dir);
        if (sections.find("trends") != std::string::npos) bench_trends(dir);
        if (sections.find("stats") != std::string::npos) bench_statistics(dir);
    } catch (const std::exception& e) {
        // A failure skips the remaining sections and leaves the folder with its files in place.
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    std::printf("peak resident memory: ours %ld KiB (test data included), sqlite3 %ld KiB\n", peak_kib(),
                cli_peak);
    // Only a folder the bench chose itself is removed; one named on the command line is kept.
    if (argc <= 1) fs::remove_all(dir);
    return 0;
}
