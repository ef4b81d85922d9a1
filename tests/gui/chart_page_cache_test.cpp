// The chart's kept pages: what they give is what the archive's trend
// iterator gives for the same window and step, their bytes stay within the
// bound over long pans, and pages written or deleted after they were read
// are never shown from memory.
// First: its page type has a member named like Qt's "slots" keyword.
#include "gui/views/chart_page_cache.h"

#include <QTest>

#include <string>

#include "chart_rig.h"
#include "database/sqlitepp.h"
#include "harness/gui_test.h"

namespace {

const duration second(0, 0, 0, 1);
const std::int64_t grid = 128 * 60 * second.ticks();
const timestamp T0(timestamp(2024, 3, 5, 10, 0, 0).ticks() / grid * grid);
constexpr int pages = 200;

// Values that differ from slot to slot, with holes, so that thinning has
// extremes to find and missing samples to skip.
std::vector<trend_sample> wave(int count, float shift = 0) {
    std::vector<trend_sample> s;
    for (int i = 0; i < count; ++i) {
        if (i % 97 == 13) continue;
        const auto v = static_cast<float>((i * 7919) % 1000) / 10 + shift;
        s.push_back({T0 + duration(second.ticks() * i), v});
    }
    return s;
}

std::vector<trend_sample> iterated(const trend_record& r, timestamp first, timestamp last, unsigned step) {
    std::vector<trend_sample> out;
    for (database::trend_iterator it(r, database::instance(), first, last, step); it.valid(); ++it)
        out.push_back(*it);
    return out;
}

bool same(const std::vector<trend_sample>& a, const std::vector<trend_sample>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].time != b[i].time || !(a[i].value == b[i].value)) return false;
    return true;
}

}  // namespace

class chart_page_cache_test : public QObject {
    Q_OBJECT
private slots:
    void pans_give_what_the_iterator_gives_within_the_bound() {
        chart_archive archive;
        trend_record& a = archive.add_trend({L"А"});
        archive.store(a, wave(pages * 128));
        trend_record& b = archive.add_trend({L"Б"});
        archive.store(b, wave(pages * 128, 3));
        database& db = database::instance();
        // Room for 40 pages: less than one trend's 200.
        chart_page_cache cache(40 * sizeof(trend_data_page));
        const duration width(second.ticks() * 2000);
        struct pan {
            const char* name;
            std::int64_t from_s, step_s;
            int count;
            unsigned thinning;
        };
        const pan pans[] = {
            {"forward by a quarter", 0, 500, 50, 10},
            {"backward by a quarter", 24000, -500, 50, 3},
            {"forward, every slot", 100, 300, 80, 1},
            {"jumps", 20000, -7000, 4, 128},
            // Wider than the bound: read as the iterator reads.
            {"whole range", -100, 0, 2, 128},
        };
        for (const pan& p : pans) {
            for (int k = 0; k < p.count; ++k) {
                const timestamp first = T0 + duration(second.ticks() * (p.from_s + p.step_s * k));
                const timestamp last = p.step_s == 0 && p.from_s < 0 ? T0 + duration(second.ticks() * pages * 200)
                                                                      : first + width;
                cache.begin_render(db);
                for (const trend_record* r : {&a, &b}) {
                    std::vector<trend_sample> got;
                    cache.read(db, *r, first, last, p.thinning, got);
                    const std::string what = std::string(p.name) + " " + std::to_string(k);
                    QVERIFY2(same(got, iterated(*r, first, last, p.thinning)), what.c_str());
                    QVERIFY2(cache.bytes() <= cache.bound(), what.c_str());
                }
            }
        }
    }

    // A window wider than the widest held is read as the iterator reads it,
    // holding nothing; a narrower one after it is held.
    void wide_windows_hold_no_pages() {
        chart_archive archive;
        trend_record& r = archive.add_trend({L"А"});
        archive.store(r, wave(40 * 128));
        database& db = database::instance();
        chart_page_cache cache(chart_page_cache::default_bound, 8);
        struct window {
            std::int64_t from_s, width_s;
            unsigned thinning;
            bool held;
        };
        const window windows[] = {
            {0, 30 * 128, 128, false}, {500, 20 * 128, 3, false}, {600, 4 * 128, 1, true}, {0, 30 * 128, 10, true}};
        for (const window& w : windows) {
            const timestamp first = T0 + duration(second.ticks() * w.from_s);
            const timestamp last = first + duration(second.ticks() * w.width_s);
            cache.begin_render(db);
            std::vector<trend_sample> got;
            cache.read(db, r, first, last, w.thinning, got);
            const std::string what = std::to_string(w.from_s) + "+" + std::to_string(w.width_s);
            QVERIFY2(same(got, iterated(r, first, last, w.thinning)), what.c_str());
            // What a narrower window left held stays.
            QVERIFY2((cache.bytes() > 0) == w.held, what.c_str());
        }
    }

    // A read that rewrites pages, another program's commit, another file: the
    // next render reads again.
    void changed_pages_are_read_again() {
        enum change { rewritten_by_a_read, deleted_by_another_connection, file_reopened };
        for (change c : {rewritten_by_a_read, deleted_by_another_connection, file_reopened}) {
            chart_archive archive;
            trend_record& r = archive.add_trend({L"А"});
            archive.store(r, wave(20 * 128));
            database& db = database::instance();
            chart_page_cache cache;
            const timestamp first = T0, last = T0 + duration(second.ticks() * 1000);
            cache.begin_render(db);
            std::vector<trend_sample> before;
            cache.read(db, r, first, last, 1, before);
            QVERIFY(!before.empty());
            const trend_record* now = &r;
            if (c == rewritten_by_a_read) {
                database::trend_page_writer writer(db);
                const std::vector<trend_sample> w = wave(20 * 128, 50);
                writer.write(r, w.data(), static_cast<int>(w.size()));
            } else if (c == deleted_by_another_connection) {
                sqlitepp::session other((archive.folder / "chart.tdb").string());
                other << "DELETE FROM trend_data";
            } else {
                db.close();
                // The same file, changed while no connection of ours had it open.
                {
                    sqlitepp::session other((archive.folder / "chart.tdb").string());
                    other << "DELETE FROM trend_data";
                }
                db.open(archive.folder / "chart.tdb", nullptr);
                now = &db.devices()[0].get_trend_groups()->records[0];
            }
            cache.begin_render(db);
            std::vector<trend_sample> after;
            cache.read(db, *now, first, last, 1, after);
            QVERIFY2(same(after, iterated(*now, first, last, 1)), std::to_string(c).c_str());
            QVERIFY2(!same(after, before), std::to_string(c).c_str());
        }
    }
};

TAMRI_GUI_TEST("chart_page_cache_test", chart_page_cache_test);
#include "chart_page_cache_test.moc"
