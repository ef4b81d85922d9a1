// Figures of the archive stores, each next to the sqlite3 command-line tool
// running the equivalent SQL script in one transaction on the same kind of
// file. Prints a table; not a test.
//
//   bench_stores [folder [sections]]   folder: default a new one under /tmp;
//                                      sections: any of "events,trends,stats" (default all)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "support/test_family.h"

namespace fs = std::filesystem;

namespace {

database& db() { return database::instance(); }

double seconds_of(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A new archive with one device of the test family.
void make_archive(const fs::path& file) {
    db().create(file, nullptr);
    device* d = db().add_device(L"bench");
    d->set_mod({'V', 1, 1, 'B', 0, 0, 0}, true);
    db().write_device(*d);
}

// Runs the script through the tool on the file, timing the whole run.
// The tool's largest resident size of all runs (KiB), as /usr/bin/time reports it.
long cli_peak = 0;

double cli_seconds(const fs::path& file, const std::function<void(std::ostream&)>& script) {
    const fs::path script_file = fs::path(file).concat(".sql"), peak_file = fs::path(file).concat(".rss");
    {
        std::ofstream out(script_file, std::ios::binary);
        out.imbue(std::locale::classic());
        out << "PRAGMA foreign_keys = ON;\nPRAGMA synchronous = NORMAL;\n";
        script(out);
    }
    const std::string command = "/usr/bin/time -f %M -o '" + peak_file.string() + "' sqlite3 -batch -bail '" +
                                file.string() + "' < '" + script_file.string() + "' > /dev/null";
    const double t = seconds_of([&] {
        if (std::system(command.c_str()) != 0) std::cerr << "sqlite3 failed on " << script_file << "\n";
    });
    std::ifstream peak(peak_file);
    long kib = 0;
    if (peak >> kib) cli_peak = std::max(cli_peak, kib);
    fs::remove(script_file);
    fs::remove(peak_file);
    return t;
}

double cli_seconds(const fs::path& file, const std::string& script) {
    return cli_seconds(file, [&](std::ostream& out) { out << script; });
}

void report(const std::string& what, double ours, double cli) {
    std::printf("%-52s %10.3f s %10.3f s %8.2f\n", what.c_str(), ours, cli, cli > 0 ? ours / cli : 0.0);
}

std::string sql_text(const std::wstring& w) {
    std::string s = to_utf8(w);
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// ---- events

event_list make_events(int n) {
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

void events_script(std::ostream& s, const event_list& l, bool rewrite) {
    s << "BEGIN;\n";
    if (rewrite) s << "DELETE FROM event WHERE device_id = 1;\n";
    int num = 0;
    for (const auto& e : l)
        s << "INSERT INTO event (device_id, num, time, str, code) VALUES(1, " << ++num << ", " << e.time.ticks() << ", "
          << sql_text(e.text) << ", " << int(e.category) << ");\n";
    s << "COMMIT;\n";
}

void bench_events(const fs::path& dir) {
    const event_list events = make_events(100'000);
    const fs::path ours = dir / "events.tdb", cli = dir / "events-cli.tdb";
    make_archive(cli);
    db().close();
    make_archive(ours);
    const device& d = db().devices()[0];
    const double w1 = seconds_of([&] { db().write_events(d, events, false); });
    const double w2 = seconds_of([&] { db().write_events(d, events, false); });
    double r = 0;
    std::size_t n = 0;
    r = seconds_of([&] { n = db().read_events(d, false).size(); });
    db().close();
    const double c1 = cli_seconds(cli, [&](std::ostream& s) { events_script(s, events, false); });
    const double c2 = cli_seconds(cli, [&](std::ostream& s) { events_script(s, events, true); });
    const double cr = cli_seconds(cli, "SELECT num, time, str, code FROM event WHERE device_id = 1 ORDER BY num DESC;\n");
    report("write 100,000 events", w1, c1);
    report("rewrite 100,000 events (merge path)", w2, c2);
    report("read 100,000 events (" + std::to_string(n) + ")", r, cr);
}

// ---- trends

constexpr int trend_samples = 1'000'000;
constexpr int controller_page = 704;  // samples of one 1056-byte controller page
const duration trend_period(0, 0, 0, 30);

std::vector<trend_sample> make_samples() {
    std::vector<trend_sample> s;
    s.reserve(trend_samples);
    const timestamp t0(2023, 1, 1);
    for (int i = 0; i < trend_samples; ++i)
        s.push_back({t0 + duration(trend_period.ticks() * i), static_cast<float>((i / 17) % 300) * 0.25f});
    return s;
}

trend_record& add_trend() {
    device& d = db().devices()[0];
    auto part = d.get_trend_groups();
    trend_record r(&d, 0);
    r.info.name = L"bench";
    r.info.period = trend_period;
    part->records.items.push_back(r);
    db().write_trend_groups(*part);
    return part->records.items.back();
}

// As the trend readers store: through the archive's page store, one read
// around all pages, one call per controller page.
double store_trend(trend_record& r, const std::vector<trend_sample>& s, bool checkpoint) {
    std::vector<std::vector<trend_sample>> pages;
    for (std::size_t i = 0; i < s.size(); i += controller_page)
        pages.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(i),
                           s.begin() + static_cast<std::ptrdiff_t>(std::min(s.size(), i + controller_page)));
    trend_page_store& store = database_trend_page_store();
    return seconds_of([&] {
        store.begin_read();
        for (const auto& page : pages) {
            store.write_trend_page(r, page);
            if (checkpoint) store.checkpoint();
        }
        store.end_read();
    });
}

std::string hex(const std::pair<const void*, int>& b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "X'";
    const auto* p = static_cast<const std::uint8_t*>(b.first);
    for (int i = 0; i < b.second; ++i) out += digits[p[i] >> 4], out += digits[p[i] & 15];
    return out + "'";
}

// The page rows of our file as the tool's INSERT script.
std::string trend_rows_script() {
    std::ostringstream s;
    s << "BEGIN;\nINSERT INTO trend(id, device_id, num, name, period) VALUES(1, 1, 0, 'bench', "
      << trend_period.ticks() << ");\n";
    sqlitepp::statement st(db().session());
    st << "SELECT time FROM trend_data ORDER BY time";
    std::int64_t t = 0;
    st.add_into(sqlitepp::into(t));
    std::vector<std::int64_t> times;
    while (st.exec()) times.push_back(t);
    sqlitepp::statement rows(db().session());
    rows.append("SELECT gm, cm, data FROM trend_data WHERE time = ?");
    std::int64_t at = 0;
    rows.add_use(sqlitepp::use(at));
    std::vector<unsigned char> gm, cm, data;
    rows.add_into(sqlitepp::into(gm)).add_into(sqlitepp::into(cm)).add_into(sqlitepp::into(data));
    auto blob = [](const std::vector<unsigned char>& v) {
        return hex({v.data(), static_cast<int>(v.size())});
    };
    for (std::int64_t time : times) {
        at = time;
        rows.reset(true);
        if (!rows.exec()) continue;
        rows.reset(false);
        s << "INSERT INTO trend_data VALUES(1, " << time << ", " << blob(gm) << ", " << blob(cm) << ", " << blob(data)
          << ");\n";
    }
    s << "UPDATE trend SET start = " << times.front() << ", finish = " << times.back() << " WHERE id = 1;\nCOMMIT;\n";
    return s.str();
}

void bench_trends(const fs::path& dir) {
    const std::vector<trend_sample> samples = make_samples();
    const fs::path plain = dir / "trend.tdb", checked = dir / "trend-checkpoint.tdb", cli = dir / "trend-cli.tdb";

    make_archive(checked);
    trend_record& rc = add_trend();
    const double with_checkpoint = store_trend(rc, samples, true);
    db().close();

    make_archive(plain);
    trend_record& r = add_trend();
    const double without = store_trend(r, samples, false);
    const std::string script = trend_rows_script();
    const std::size_t rows = static_cast<std::size_t>(std::count(script.begin(), script.end(), '\n')) - 4;

    auto iterate = [&](timestamp first, timestamp last, unsigned step, std::size_t& n) {
        return seconds_of([&] {
            n = 0;
            for (database::trend_iterator it(r, db(), first, last, step); it.valid(); ++it) ++n;
        });
    };
    const timestamp t0 = samples.front().time;
    const timestamp day_end = t0 + duration(1, 0, 0, 0), year_end = t0 + duration(365, 0, 0, 0);
    std::size_t n1 = 0, n2 = 0, n3 = 0, n4 = 0;
    const double day1 = iterate(t0, day_end, 1, n1), day128 = iterate(t0, day_end, 128, n2);
    const double year1 = iterate(t0, year_end, 1, n3), year128 = iterate(t0, year_end, 128, n4);
    db().close();

    make_archive(cli);
    db().close();
    const double c = cli_seconds(cli, script);
    const std::int64_t s = trend_period.ticks() * 128;
    auto range = [&](timestamp last) {
        return "SELECT time, gm, cm, data FROM trend_data WHERE trend_id == 1 AND time >= " +
               std::to_string(t0.ticks() - s) + " AND time <= " + std::to_string(last.ticks() + s) +
               " ORDER BY time ASC;\n";
    };
    const double cday = cli_seconds(cli, range(day_end)), cyear = cli_seconds(cli, range(year_end));
    report("store 1,000,000 samples, " + std::to_string(rows) + " pages", without, c);
    report("  same with a checkpoint after each controller page", with_checkpoint, c);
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
    for (int c = 0; c < 72; ++c) stats->add_channel(0, c, c % 2 ? stat_type_average : stat_type_sum_hour);
    db().write_stat_channels(*stats);
    stats->position = stat_calendar(timestamp(2023, 12, 20, 14, 30), duration(0, 8, 0, 0), duration());
    std::vector<stat_value> values;
    values.reserve(72 * 8760);
    for (const stat_channel& c : *stats)
        for (int h = 0; h < 8760; ++h) {
            stat_value v;
            v.id = c.id;
            v.time = timestamp(2023, 1, 1, h);
            v.period = statistics::hour;
            v.val = static_cast<float>(h % 24) + 0.5f;
            v.min = 0;
            v.max = 24;
            v.rel = 1;
            values.push_back(v);
        }
    const double write = seconds_of([&] { db().write_statistics(*stats, values); });

    const stat_channel& channel = (*stats)[1];
    auto year_page = [&] {
        xml::document doc;
        write_stat_year(doc, channel, false, 2023, [&](timestamp t, statistics::period_t p) {
            return db().read_stat_value(channel, t, p, true);
        });
    };
    const double cold = seconds_of(year_page), warm = seconds_of(year_page);
    db().close();

    auto script = [&](std::ostream& s) {
    s << "BEGIN;\n";
    for (int c = 0; c < 72; ++c)
        s << "INSERT INTO stat_channel(id, device_id, channel_num, type) VALUES(" << c + 1 << ", 1, " << c << ", "
          << (c % 2 ? 1 : 4) << ");\n";
    for (const stat_value& v : values)
        s << "INSERT OR REPLACE INTO stat_data VALUES(" << v.id << ", " << v.time.ticks() << ", 0, " << v.val
          << ", 0.0, 24.0, 1.0);\n";
    s << "COMMIT;\n";
    };
    make_archive(cli);
    db().close();
    const double cw = cli_seconds(cli, script);
    const double cr = cli_seconds(
        cli, "SELECT strftime('%m', time / 10000000 - 11644473600, 'unixepoch') AS m, sum(val * rel * 100) / "
             "sum(rel * 100), min(min), max(max) FROM stat_data WHERE stat_channel_id = 2 GROUP BY m;\n");
    report("write a year of hourly statistics, 72 channels", write, cw);
    report("read a year page, cold", cold, cr);
    report("read a year page, warm", warm, cr);
}

}  // namespace

int main(int argc, char** argv) {
    test_family::install();
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("bench-stores-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::printf("%-52s %12s %12s %8s\n", "", "ours", "sqlite3", "ratio");
    const std::string sections = argc > 2 ? argv[2] : "events,trends,stats";
    try {
        if (sections.find("events") != std::string::npos) bench_events(dir);
        if (sections.find("trends") != std::string::npos) bench_trends(dir);
        if (sections.find("stats") != std::string::npos) bench_statistics(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    std::printf("peak resident memory: ours %ld KiB (test data included), sqlite3 %ld KiB\n", peak_kib(),
                cli_peak);
    if (argc <= 1) fs::remove_all(dir);
    return 0;
}
