// The chart's series list: ranges, the common interval, the common scale, and
// the colour change that spreads over the trend's entries in the scheme.
#include <QTest>

#include "chart_rig.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"

namespace {

// Compares what the series list and a single series compute with values worked out by hand. The
// arithmetic tests build records in memory, wrap them in a list with list_of, and then switch
// series or filter fields between checks, so later checks in a test depend on the state left by
// earlier ones. The colour tests need a real archive, because a change spreads through the scheme
// of its trend groups and is read back after reopening. There a scripted prompt answers the
// question and logs what was asked.
const timestamp T0(2024, 3, 5, 10, 0, 0);
const duration second(0, 0, 0, 1);

// A millisecond is 10,000 ticks, so ms(500) is 5,000,000 ticks.
duration ms(std::int64_t m) { return duration(m * 10'000); }

// A record that is not in any archive: the list's arithmetic needs none.
trend_record record(duration period, float low, float high, std::wstring eu = L"°C", timestamp start = {},
                    timestamp finish = {}) {
    trend_record r;
    r.info.period = period;
    r.info.low = low;
    r.info.high = high;
    r.info.eu = std::move(eu);
    // Left at their defaults, both times are null, which stands for a trend with nothing stored.
    r.start = start;
    r.finish = finish;
    return r;
}

// Each series is given the address of a record in the deque, so the deque must outlive the list; a
// temporary must not be passed. All series go into group 0 with their position as index, and have
// no colour scheme.
trend_serie_list list_of(const std::deque<trend_record>& records) {
    trend_serie_list list;
    for (std::size_t i = 0; i < records.size(); ++i)
        list.series.emplace_back(&records[i], static_cast<int>(i), 0, nullptr);
    return list;
}

}  // namespace

// There are no fields: each slot builds its own records or archive, so the tests do not depend on
// one another's order.
class trend_serie_test : public QObject {
    Q_OBJECT
private slots:
    void common_interval_is_the_gcd_of_the_shown() {
        struct row {
            std::vector<std::int64_t> periods_ms;
            std::vector<bool> shown;
            std::int64_t expected_ms;
        };
        // A hidden series must not narrow the interval: 4000 and 6000 give 2000, while counting
        // the hidden 100 would give 100.
        const std::vector<row> rows{
            {{1000, 1500}, {true, true}, 500},
            {{10000}, {true}, 10000},
            {{4000, 6000, 100}, {true, true, false}, 2000},
            {{1000, 1500}, {false, false}, 0},
        };
        for (const row& r : rows) {
            std::deque<trend_record> records;
            for (std::int64_t p : r.periods_ms) records.push_back(record(ms(p), 0, 100));
            trend_serie_list list = list_of(records);
            for (std::size_t i = 0; i < r.shown.size(); ++i) list.series[i].shown = r.shown[i];
            QCOMPARE(list.min_interval().ticks(), ms(r.expected_ms).ticks());
            // An expected interval of 0 occurs only in the row with every series hidden, so it
            // also tells what any_shown must return.
            QCOMPARE(list.any_shown(), r.expected_ms != 0);
        }
    }

    void same_scale_needs_one_unit_low_and_high() {
        struct row {
            const char* name;
            std::deque<trend_record> records;
            bool expected;
        };
        // Unit, low and high must all agree, and a lone series agrees with itself. Lows of 0 and
        // 0.5 must stay different, which a comparison cut to whole numbers would miss.
        const std::vector<row> rows{
            {"lows 0 and 0.5", {record(second, 0, 10), record(second, 0.5f, 10)}, false},
            {"equal", {record(second, 0, 10), record(second, 0, 10)}, true},
            {"units differ", {record(second, 0, 10, L"°C"), record(second, 0, 10, L"кПа")}, false},
            {"highs differ", {record(second, 0, 10), record(second, 0, 11)}, false},
            {"one series", {record(second, 3, 4)}, true},
            {"within float epsilon", {record(second, 1, 10), record(second, 1 + 1e-8f, 10)}, true},
        };
        for (const row& r : rows) {
            const trend_serie_list list = list_of(r.records);
            QVERIFY2(list.same_scale() == r.expected, r.name);
        }
        // A hidden series does not count.
        std::deque<trend_record> records{record(second, 0, 10), record(second, 0.5f, 10)};
        trend_serie_list list = list_of(records);
        list.series[1].shown = false;
        QVERIFY(list.same_scale());
    }

    void value_range_is_taken_to_whole_numbers() {
        std::deque<trend_record> records{record(second, -0.5f, 10), record(second, 2, 99.2f)};
        trend_serie_list list = list_of(records);
        // The low end goes down and the high end up: -0.5 becomes -1, not 0, and 99.2 becomes 100,
        // so no value falls outside the scale.
        QCOMPARE(list.value_range(), (std::pair<double, double>(-1, 100)));
        list.series[0].shown = list.series[1].shown = false;
        QCOMPARE(list.value_range(), (std::pair<double, double>(0, 0)));
    }

    void time_range_unites_clips_and_widens() {
        // The union runs from 10:00:00.300 to 10:10:00.200. Widened to whole seconds it is
        // 10:00:00 to 10:10:01, hence the 800 ms added to b below.
        const timestamp a = T0 + ms(300), b = T0 + duration(0, 0, 10, 0) + ms(200);
        std::deque<trend_record> records{record(second, 0, 1, L"", a, T0 + duration(0, 0, 5, 0)),
                                         record(second, 0, 1, L"", T0 + second, b),
                                         record(second, 0, 1, L"")};  // nothing stored
        trend_serie_list list = list_of(records);
        QCOMPARE(list.time_range(), (trend_serie_list::range(T0, b + ms(800))));

        // The stored range is the union as it stands.
        list.store_full_range();
        // Unlike time_range, the stored ends keep their fractions of a second.
        QCOMPARE(list.range_begin, a);
        QCOMPARE(list.range_end, b);
        QCOMPARE(list.filter_range(), (trend_serie_list::range(a, b)));

        // A filter whose end lies before the union's begin: the end becomes the begin.
        list.filter_set = true;
        list.range_begin = T0 - duration(1, 0, 0, 0);
        list.range_end = T0 - duration(0, 1, 0, 0);
        // Both ends land on 10:00:00.300, and widening turns that single moment into the second
        // from 10:00:00 to 10:00:01.
        QCOMPARE(list.time_range(), (trend_serie_list::range(T0, T0 + second)));
        // A filter inside the union clips it.
        list.range_begin = T0 + duration(0, 0, 1, 0) + ms(500);
        // The filter from 10:01:00.500 to 10:02:00.500 is widened after clipping, to 10:01:00 and
        // 10:02:01.
        list.range_end = T0 + duration(0, 0, 2, 0) + ms(500);
        QCOMPARE(list.time_range(), (trend_serie_list::range(T0 + duration(0, 0, 1, 0),
                                                             T0 + duration(0, 0, 2, 1))));

        // Hidden series and series without samples leave the range null.
        list.series[0].shown = list.series[1].shown = false;
        // The filter is still set here, yet its ends do not stand in for the missing data.
        QCOMPARE(list.time_range(), (trend_serie_list::range(timestamp(), timestamp())));
        list.filter_set = false;
        list.range_begin = list.range_end = timestamp();
        QCOMPARE(list.filter_range(), (trend_serie_list::range(timestamp(), timestamp())));
    }

    void colour_change_across_three_groups() {
        struct row {
            QMessageBox::StandardButton answer;
            bool everywhere;
        };
        for (const row& r : {row{QMessageBox::Yes, true}, row{QMessageBox::No, false}}) {
            chart_archive archive;
            for (int i = 0; i < 6; ++i) archive.add_trend({L"Т" + std::to_wstring(i)});
            trend_groups& part = archive.trends();
            // Trend 5 sits in three groups, at positions 0, 1 and 2.
            for (int g = 0; g < 3; ++g) {
                part.add_group(g);
                // Group g takes trends 0 to g-1 first, which pushes trend 5 to position g.
                for (int k = 0; k < g; ++k) part.add_to_group(g, k);
                part.add_to_group(g, 5);
            }
            database::instance().write_trend_groups(part);
            const QColor red("#ff0000"), old("#123456");
            // Colours are keyed by group and position, or by -1 and the trend number outside
            // groups. Entry (0, 0) belongs to the series changed below; the other three get a
            // known old colour, so an untouched entry can be told from a changed one.
            part.colors.set_color(1, 1, old, true);
            part.colors.set_color(2, 2, old, true);
            part.colors.set_color(-1, 5, old, true);

            scripted_prompt prompt;
            // The answer must be queued before change_color, which asks during the call.
            prompt.answers.push_back(r.answer);
            trend_serie s(part.find_record(5), 0, 0, &part.colors);
            s.change_color(red, true);

            QCOMPARE(prompt.log.size(), std::size_t(1));
            QCOMPARE(prompt.log[0].title, QString("Изменение цвета отображения тренда"));
            QCOMPARE(prompt.log[0].text, QString("Изменить цвет для этого тренда везде?"));
            // The series' own entry turns red with either answer; the answer decides only the
            // other three.
            const QColor elsewhere = r.everywhere ? red : old;
            // Saved: the file holds the scheme as it is now.
            const auto file = database::instance().file_name();
            database::instance().close();
            database::instance().open(file, nullptr);
            // Fetched anew from the reopened database, since the scheme in memory would not prove
            // that anything was written.
            const color_scheme& stored = database::instance().devices()[0].get_trend_groups()->colors;
            QCOMPARE(stored.color(0, 0), red);
            QCOMPARE(stored.color(1, 1), elsewhere);
            QCOMPARE(stored.color(2, 2), elsewhere);
            QCOMPARE(stored.color(-1, 5), elsewhere);
        }
    }

    void ungrouped_trend_in_no_group_changes_without_question() {
        chart_archive archive;
        archive.add_trend({L"Т1"});
        archive.add_trend({L"Т2"});
        trend_groups& part = archive.trends();
        part.add_group(0);
        part.add_to_group(0, 0);
        scripted_prompt prompt;
        // The index passed, 7, differs from the trend number, 1, so the check below cannot pass by
        // merely keeping the argument.
        trend_serie s(part.find_record(1), 7, -1, &part.colors);
        QCOMPARE(s.index, 1);  // an ungrouped series is placed by its trend number
        s.change_color(QColor("#00ff00"), false);
        // No answer was queued: with no group entry for this trend, there is nothing else to ask
        // about.
        QVERIFY(prompt.log.empty());
        QCOMPARE(part.colors.color(-1, 1), QColor("#00ff00"));
        QCOMPARE(s.color(), QColor("#00ff00"));
        // Unset entries take the default palette.
        trend_serie other(part.find_record(0), 0, 0, &part.colors);
        // Entry (0, 0) was never set, and the change to (-1, 1) must not reach it.
        QCOMPARE(other.color(), default_trend_color(0));
    }
};

TAMRI_GUI_TEST("trend_serie_test", trend_serie_test);
#include "trend_serie_test.moc"
