// The console's trend list merge, the trend change descriptions it relies
// on, and a run that reads no trends keeping the stored ones.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include "core/qt_time.h"
#include "core/split_string.h"
#include "core/timestamp_text.h"

#include <boost/lexical_cast.hpp>
#include "core/trend_change.h"
#include "database/database.h"
#include "shell/main_core.h"
#include "shell/trend_merge.h"
#include "shell_rig.h"
#include "support/dump_files.h"
#include "support/sim_server.h"
#include "support/test_family.h"

namespace {

using namespace shell_test;

// Drives merge_trend_list with two device objects: one stored in a temporary archive, and a copy
// filled in memory as though a controller had been read. The merge tests then compare the stored
// object with the copy and query the archive file itself, since both have to agree. One test goes
// through main_core and a simulated controller instead, so the fixture's session is closed before
// the run. The remaining tests are tables of inputs and expected results for the change
// descriptions, their Russian texts and small conversion helpers, and need no archive.
const byte_vector family_mod{'V', 1, 1, 'B', 0, 0, 0};

// Two calls with the same arguments give equal settings, so a test changes just the field it is
// about and any reported difference comes from that field.
trend::information info(std::int32_t num, std::int32_t period_seconds = 1, float low = 0, float high = 100) {
    trend::information i;
    i.num = num;
    i.active = true;
    i.period = duration(0, 0, 0, period_seconds);
    i.low = low;
    i.high = high;
    i.name = L"T" + std::to_wstring(num);
    return i;
}

// The starting page number makes tables distinguishable: pages(20) holds 20 and 21, so a test can
// tell from the numbers which read a stored table came from.
trend::FAT pages(std::uint32_t first) {
    trend::FAT f;
    f.entries = {{timestamp(2024, 1, 1), first}, {timestamp(2024, 1, 2), first + 1}};
    f.last_time = timestamp(2024, 1, 2, 12, 0, 0);
    return f;
}

// An archive file with one stored device of the test family.
class merge_archive : public ::testing::Test {
protected:
    // The model is set before the device is written and before any test reaches its trends,
    // because a device without a model has no trend part.
    void SetUp() override {
        test_family::install();
        db.create(dir.path() / "a.tdb", nullptr);
        stored = db.add_device(L"K1");
        stored->set_mod(family_mod, true);
        db.write_device(*stored);
    }
    // The database is a process-wide instance, so an archive left open here would carry over into
    // the next test.
    void TearDown() override { db.close(); }

    // Dereferences without a check, so the device must already have a model with trends.
    trend_groups& trends(device& d) { return *d.get_trend_groups(); }

    // Stored trends with one page of data each.
    void store(std::initializer_list<std::int32_t> numbers) {
        for (auto n : numbers) {
            trend_record r(stored, 0);
            r.info = info(n);
            trends(*stored).records.items.push_back(r);
        }
        // The records are written before the data rows are inserted, because those rows refer to
        // r.id, which belongs to the written trend.
        db.write_trend_groups(trends(*stored));
        for (auto& r : trends(*stored).records)
            exec("INSERT INTO trend_data(trend_id, time) VALUES(" + std::to_string(r.id) + ", 1)");
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on and
    // is still marked as failed.
    void exec(const std::string& statement) {
        ASSERT_EQ(sqlite3_exec(db.session().handle(), statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << statement;
    }
    // The query is given the file's path rather than the open session, so pending changes are
    // first checkpointed into the file.
    std::vector<std::string> query(const std::string& q) {
        db.checkpoint();
        return sql(dir.path() / "a.tdb", q);
    }
    // The left join keeps a trend that has no data, and count(d.time) skips the null it yields, so
    // such a trend shows as "2|0". A deleted trend has no row at all, which keeps the two cases
    // apart.
    std::vector<std::string> data_rows() {
        return query("SELECT t.num, count(d.time) FROM trend t LEFT JOIN trend_data d ON d.trend_id = t.id "
                     "GROUP BY t.num ORDER BY t.num");
    }
    std::vector<std::int32_t> numbers(device& d) {
        std::vector<std::int32_t> n;
        for (auto& r : trends(d).records) n.push_back(r.info.num);
        return n;
    }
    // Changes the copy in memory only; nothing reaches the archive until the merge.
    void read_trend(device& copy, trend::information i, std::uint32_t first_page) {
        trend_record r(&copy, 0);
        r.info = std::move(i);
        r.assign_pages(pages(first_page));
        trends(copy).records.items.push_back(r);
    }

    support::temp_dir dir{"shell_merge"};
    database& db = database::instance();
    device* stored = nullptr;
};

// Trend 1 is unchanged and keeps its data row, 2 has a new period and loses its data but stays, 3
// was not read and is deleted, and 4 is added without data.
TEST_F(merge_archive, changed_new_and_vanished_trends) {
    store({1, 2, 3});
    // The copy brings the model but no trend records, so the read_trend calls that follow make up
    // the whole list that was read.
    device copy(*stored);
    read_trend(copy, info(1), 10);
    read_trend(copy, info(2, 5), 20);  // period changed
    read_trend(copy, info(4), 40);
    trends(copy).add_group(7);
    trends(copy).add_to_group(7, 4);
    trends(copy).add_to_group(7, 1);
    trends(copy).ungrouped.items.push_back(trend_unit(2));
    trends(copy).colors.set_color(7, 0, QColor("#112233"), true);

    ASSERT_TRUE(merge_trend_list(*stored, copy));

    EXPECT_EQ(numbers(*stored), (std::vector<std::int32_t>{1, 2, 4}));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(trends(*stored).records[i].info, trends(copy).records[i].info);
        EXPECT_EQ(trends(*stored).records[i].fat, trends(copy).records[i].fat);
        // A nonzero id shows the record has its row in the archive. The owner must be the stored
        // device, since the copy is a local object and a pointer to it would dangle once it is
        // gone.
        EXPECT_NE(trends(*stored).records[i].id, 0);
        EXPECT_EQ(trends(*stored).records[i].owner, stored);
    }
    EXPECT_EQ(data_rows(), (std::vector<std::string>{"1|1", "2|0", "4|0"}));
    EXPECT_EQ(query("SELECT group_num, trend_num FROM trend_in_group ORDER BY trend_num"),
              (std::vector<std::string>{"7|1", "7|4"}));
    // The column counts 10,000,000 units to the second, so the new period of 5 s is stored as
    // 50000000.
    EXPECT_EQ(query("SELECT period FROM trend WHERE num = 2"), std::vector<std::string>{"50000000"});
    EXPECT_EQ(trends(*stored).colors, trends(copy).colors);
    EXPECT_EQ(query("SELECT count(*) FROM color_scheme WHERE colors LIKE '%#112233%'"), std::vector<std::string>{"1"});
    // The tree below the stored part is linked to it.
    ASSERT_EQ(trends(*stored).groups.size(), 1u);
    // Groups taken over from the copy must not keep pointing into it; the check covers the group's
    // parent and the way from its first unit up to the device.
    EXPECT_EQ(trends(*stored).groups[0].parent, &trends(*stored));
    EXPECT_EQ(device_of(&trends(*stored).groups[0][0]), stored);
}

// A new name is not a change that matters to recorded data, so the data rows survive, while the
// name and the page table are still taken from the read.
TEST_F(merge_archive, identical_lists_keep_their_data) {
    store({1, 2});
    device copy(*stored);
    auto renamed = info(1);
    renamed.name = L"renamed";
    read_trend(copy, renamed, 10);
    read_trend(copy, info(2), 20);
    ASSERT_TRUE(merge_trend_list(*stored, copy));
    EXPECT_EQ(data_rows(), (std::vector<std::string>{"1|1", "2|1"}));
    EXPECT_EQ(trends(*stored).records[0].info.name, L"renamed");
    EXPECT_EQ(trends(*stored).records[1].fat, pages(20));
}

// Also covers trend number 0, which is an ordinary number and not a mark for "none".
TEST_F(merge_archive, first_read_adds_every_trend_and_takes_the_colours) {
    device copy(*stored);
    read_trend(copy, info(0), 1);
    read_trend(copy, info(5), 2);
    trends(copy).colors.set_color(-1, 5, QColor("#00ff00"), true);
    ASSERT_TRUE(merge_trend_list(*stored, copy));
    EXPECT_EQ(numbers(*stored), (std::vector<std::int32_t>{0, 5}));
    EXPECT_EQ(query("SELECT num FROM trend ORDER BY num"), (std::vector<std::string>{"0", "5"}));
    EXPECT_EQ(trends(*stored).colors.color(-1, 5), QColor("#00ff00"));
}

// Red is stored and blue is read for the same key, and red must win. Where the stored device has
// no colours, as in the first test, the read ones are taken even though it already has trends.
TEST_F(merge_archive, stored_colours_stay) {
    // Set before store(), whose write of the trend groups then includes the colour.
    trends(*stored).colors.set_color(-1, 1, QColor("#ff0000"), true);
    store({1});
    device copy(*stored);
    read_trend(copy, info(1), 1);
    trends(copy).colors.set_color(-1, 1, QColor("#0000ff"), true);
    ASSERT_TRUE(merge_trend_list(*stored, copy));
    EXPECT_EQ(trends(*stored).colors.color(-1, 1), QColor("#ff0000"));
}

// An empty list means every trend vanished, unlike a device with no trend part, for which the
// merge returns false and deletes nothing.
TEST_F(merge_archive, an_empty_read_list_deletes_every_stored_trend) {
    store({1, 2, 3});
    device copy(*stored);
    ASSERT_TRUE(merge_trend_list(*stored, copy));
    EXPECT_TRUE(trends(*stored).records.empty());
    EXPECT_EQ(query("SELECT count(*) FROM trend"), std::vector<std::string>{"0"});
    EXPECT_EQ(query("SELECT count(*) FROM trend_data"), std::vector<std::string>{"0"});
}

TEST_F(merge_archive, a_model_without_trends_changes_nothing) {
    store({1});
    device without;  // no model: no parts
    EXPECT_FALSE(merge_trend_list(*stored, without));
    // The missing part is tried on either side, as the merge needs both.
    EXPECT_FALSE(merge_trend_list(without, *stored));
    EXPECT_EQ(data_rows(), std::vector<std::string>{"1|1"});
}

// A read of events only leaves the stored trends, groups and colours alone.
TEST_F(merge_archive, a_run_without_the_trends_step_keeps_the_stored_trends) {
    store({1, 2});
    trends(*stored).add_group(3);
    trends(*stored).add_to_group(3, 2);
    trends(*stored).colors.set_color(3, 0, QColor("#abcdef"), true);
    // A second write is needed because store() wrote the part before the group and its colour
    // existed.
    db.write_trend_groups(trends(*stored));
    // The run opens this archive by its path through main_core, so the fixture lets go of it
    // first.
    db.close();

    support::dump_image image;
    image.ident = family_mod;
    image.memory[0] = support::bytes(0x4000, 0);
    // The simulated controller answers with the stored device's model and at address 5, matching
    // the connection parameters below.
    support::controller_sim sim(image, 5, comm::framing::serial);
    support::sim_server server(sim);
    server.start();

    run_parameters p;
    p.data = run_data::events;
    p.database_path = QString::fromStdString((dir.path() / "a.tdb").string());
    p.device_name = QStringLiteral("K1");
    p.connection.type = protocol::bus;
    p.connection.serial_port = server.pty_path();
    p.connection.address = 5;
    {
        main_core core;
        EXPECT_TRUE(core.run(p));
    }
    server.stop();
    db.close();
    EXPECT_EQ(last_run_messages(dir.path() / "tamri.log").back(), "done.");
    EXPECT_EQ(query("SELECT num FROM trend ORDER BY num"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(query("SELECT group_num, trend_num FROM trend_in_group"), std::vector<std::string>{"3|2"});
    EXPECT_EQ(query("SELECT count(*) FROM color_scheme WHERE colors LIKE '%#abcdef%'"), std::vector<std::string>{"1"});
}

// ---- change descriptions

TEST(trend_change, first_relevant_difference) {
    // Both functions start from equal settings, one altering the stored side and the other the
    // read side; an empty text means no relevant difference.
    struct row {
        const char* name;
        std::function<void(trend::information&)> stored, read;
        const char* text;
    };
    auto nothing = [](trend::information&) {};
    // Only the first difference is told: with both period and low changed, the period alone
    // appears, and a changed zone likewise hides a changed low. Limits are not compared for
    // discrete trends. A low limit of 0.00000001 against 0 counts as equal, while 0.000001 is
    // reported. Numbers show six significant digits, so 1234567 becomes 1.23457e+06.
    const row rows[] = {
        {"texts_only", nothing, [](auto& i) { i.name = L"other"; i.eu = L"bar"; i.param = 9; }, ""},
        {"period", nothing, [](auto& i) { i.period = duration(0, 0, 0, 2); }, "period\n\twas \"1 с\"\n\tbecome \"2 с\""},
        {"period_before_limits", [](auto& i) { i.period = duration(0, 0, 0, 0, 500); },
         [](auto& i) { i.period = duration(0, 0, 2, 0); i.low = 7; },
         "period\n\twas \"500 мс\"\n\tbecome \"2 мин\""},
        {"sample_type", nothing, [](auto& i) { i.s_type = trend::information::average; },
         "data registration\n\twas \"выборка постоянно\"\n\tbecome \"среднее постоянно\""},
        {"sample_zone", nothing, [](auto& i) { i.s_int = trend::information::alarm_zone; i.low = 3; },
         "data registration\n\twas \"выборка постоянно\"\n\tbecome \"выборка в аварийной зоне\""},
        {"kind", nothing, [](auto& i) { i.discrete = true; }, "trend type\n\twas \"analog\"\n\tbecome \"discrete\""},
        {"discrete_limits", [](auto& i) { i.discrete = true; }, [](auto& i) { i.discrete = true; i.low = 5; }, ""},
        {"tiny_low", nothing, [](auto& i) { i.low = 0.00000001f; }, ""},
        {"low", nothing, [](auto& i) { i.low = 0.000001f; }, "lower scale limit\n\twas \"0\"\n\tbecome \"1e-06\""},
        {"high", nothing, [](auto& i) { i.high = 100.5f; }, "higher scale limit\n\twas \"100\"\n\tbecome \"100.5\""},
        {"negative_high", [](auto& i) { i.high = -2.25f; }, [](auto& i) { i.high = 1234567.f; },
         "higher scale limit\n\twas \"-2.25\"\n\tbecome \"1.23457e+06\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        trend::information s = info(1), n = info(1);
        r.stored(s);
        r.read(n);
        EXPECT_EQ(describe_trend_changes(s, n), r.text);
    }
}

TEST(trend_change, texts_of_the_russian_catalogue) {
    // QCoreApplication keeps references to argc and argv, so they must outlive it; static storage
    // ensures that.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTranslator ru;
    ASSERT_TRUE(ru.load(QStringLiteral(TAMRI_BINARY_DIR "/source/shell/tamri_shell_ru.qm")));
    QCoreApplication::installTranslator(&ru);
    trend::information s = info(1), n = info(1);
    n.period = duration(0, 0, 0, 3);
    EXPECT_EQ(describe_trend_changes(s, n), "период\n\tбыл \"1 с\"\n\tстал \"3 с\"");
    // Starts again from equal settings, or the period would still be the first difference and hide
    // the trend type.
    n = info(1);
    n.discrete = true;
    EXPECT_EQ(describe_trend_changes(s, n), "тип тренда\n\tбыло \"аналоговый\"\n\tстало \"дискретный\"");
    // The program's other texts, the statistics workbook's among them.
    const char* const rows[][3] = {
        {"main", "Invalid mode", "Невалидный режим"},
        {"exception", "An error occurred: ", "Ошибка: "},
        {"main_core", "September", "Сентебря"},
        {"main_core", "Quarter", "Квартал"},
        {"main_core", "Statistics", "Хозучетная статистика"},
        {"main_core", "Confidence", "Достоверность"},
        {"main_core", "increasing", "нарастающий"},
    };
    // translate() returns the source text when the catalogue has no entry, so a missing
    // translation shows up as English in the failure.
    for (const auto& [context, english, russian] : rows)
        EXPECT_EQ(QCoreApplication::translate(context, english), QString::fromUtf8(russian)) << english;
    QCoreApplication::removeTranslator(&ru);
}

// ---- small shared helpers

TEST(shared_helpers, split_string) {
    // Empty pieces are dropped: a leading slash or a double one adds nothing, and an empty string
    // gives no pieces at all.
    const std::pair<const char*, std::vector<std::string>> rows[] = {
        {"/groups/3", {"groups", "3"}},
        {"/groups/12/trends", {"groups", "12", "trends"}},
        {"a//b", {"a", "b"}},
        {"plain", {"plain"}},
        {"", {}},
    };
    for (const auto& [text, pieces] : rows) EXPECT_EQ(split_string(text, '/'), pieces) << text;
}

TEST(shared_helpers, qt_date_time_conversions) {
    const timestamp t(2024, 2, 29, 12, 0, 0, 250, 7);
    const QDateTime q = timestamp_to_qdatetime(t);
    EXPECT_EQ(q.date(), QDate(2024, 2, 29));
    EXPECT_EQ(q.time(), QTime(12, 0, 0, 250));
    EXPECT_EQ(q.timeSpec(), Qt::LocalTime);
    // The way back keeps whole seconds only, so the 250 ms still present in the QDateTime are
    // gone.
    EXPECT_EQ(qdatetime_to_timestamp(q), timestamp(2024, 2, 29, 12, 0, 0));
}

TEST(shared_helpers, timestamp_text) {
    // Day and month may have one digit, and the time may be left out. The fraction is read as a
    // decimal, so ".25" is 250 ms, not 25.
    const std::pair<const wchar_t*, timestamp> good[] = {
        {L"05.03.2021", timestamp(2021, 3, 5)},
        {L"5.3.2021 7:08:09", timestamp(2021, 3, 5, 7, 8, 9)},
        {L"29.02.2024 23:59:59.25", timestamp(2024, 2, 29, 23, 59, 59, 250)},
    };
    for (const auto& [text, t] : good) EXPECT_EQ(parse_timestamp(text), t) << to_utf8(text);
    // The whole text must match: trailing or leading characters, other separators, a time without
    // seconds, a dot without digits and dates that do not exist, such as 31 February, all throw.
    for (const wchar_t* bad : {L"", L"05.03.2021x", L"05-03-2021", L"31.02.2021", L"05.03.2021 07:08",
                               L"05.03.2021 07:08:09.", L"05.13.2021", L" 05.03.2021"})
        EXPECT_THROW(parse_timestamp(bad), boost::bad_lexical_cast) << to_utf8(bad);
}

}  // namespace
