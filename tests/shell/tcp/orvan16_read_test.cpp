// orvan16 and orvan16p controllers read end to end into an archive: by the
// console program over TCP (the bus's own port) and by the console run from
// their dump files; the stored channels, events and trends are checked.

#include <gtest/gtest.h>

#include "family_reads.h"
#include "support/orvan16_image.h"

namespace {

using namespace shell_test;

// sql() gives a row as its columns joined by '|', so each entry is the time in ticks, a bar and
// the event's text. The entries stand in the order of the events' num, one second apart.
const rows sample_events = {
    ticks(2024, 5, 6, 7, 8, 9) + "|Включение контроллера",
    ticks(2024, 5, 6, 7, 8, 10) + "|Вход 01 - Цикл: выход за границы верхней предупредительной уставки",
    ticks(2024, 5, 6, 7, 8, 11) + "|Собственный выход 01 - ДЛЯ: срабатывание",
};

// Checks one archive against what the sample image must yield: `inputs` holds the expected numbers
// of the type 0 channels, `trend` the num of the only trend. A mismatch does not stop the later
// checks, and the trace set by for_both_sources tells which source it came from.
void check_sample(const fs::path& db, const orvan16_image& image, const rows& inputs, int trend) {
    const auto& m = image.layout();
    EXPECT_EQ(sql(db, "SELECT hex(mod) FROM device"), rows{hex(image.mod)});
    EXPECT_EQ(sql(db, "SELECT num FROM channel WHERE type = 0 ORDER BY num"), inputs);
    // Six numbers, n_in to n_in + 5, come before the outputs, which therefore run from n_in + 6 to
    // n_in + 5 + n_out. With n_in 32 and n_out 4, say, out0 is 38 and last is 41.
    const std::string out0 = std::to_string(m.n_in + 6), last = std::to_string(m.n_in + 5 + m.n_out);
    EXPECT_EQ(sql(db, "SELECT num, type, subtype, active, name, descr, eu, low, high FROM channel WHERE num IN (0, " +
                          std::to_string(m.n_in) + ", " + out0 + ", " + last + ") ORDER BY num"),
              (rows{"0|0|1|1|Цикл|Вход 01|°С|-5.0|250.0",
                    std::to_string(m.n_in) + "|2|1|1|ЗУБ|Расчетный P01||0.0|100.0",
                    out0 + "|1|0|1|ДЛЯ|Собственный выход 01||0.0|0.0",
                    last + "|1|0|1|Щит|Выход " + std::to_string(m.n_out - 1) + "||0.0|0.0"}));
    EXPECT_EQ(sql(db, "SELECT count(*) FROM channel WHERE type = 1"), rows{std::to_string(m.n_out)});
    EXPECT_EQ(sql(db, "SELECT count(*) FROM channel WHERE type = 2"), rows{std::to_string(m.calculated_count)});
    EXPECT_EQ(sql(db, "SELECT time, str FROM event ORDER BY num"), sample_events);
    // There is no WHERE, so a second trend would add a row and fail the comparison. The length is
    // 86400 periods of 10000000 ticks.
    EXPECT_EQ(sql(db, "SELECT num, name, eu, period, length, low, high, finish FROM trend"),
              rows{std::to_string(trend) + "|Ж1|°С|10000000|864000000000|0.0|4094.5|" + ticks(2024, 3, 1, 12, 30, 1)});
    EXPECT_EQ(sql(db, "SELECT count(*) FROM trend_data"), rows{"2"});
}

// Both ends of a range are included: {{0, 7}, {13, 19}} gives "0" to "7" and "13" to "19", 15
// rows. The ranges must ascend, since the result is compared with rows sorted by num.
rows numbers(std::initializer_list<std::pair<int, int>> ranges) {
    rows r;
    for (auto [from, to] : ranges)
        for (int n = from; n <= to; ++n) r.push_back(std::to_string(n));
    return r;
}

TEST(orvan16_read, submodel_0) {
    const orvan16_image image = orvan16_sample(0);
    for_both_sources(image, [&](const fs::path& db) { check_sample(db, image, numbers({{0, 7}, {13, 19}}), 0); });
}

TEST(orvan16_read, submodel_2_three_groups) {
    const orvan16_image image = orvan16_sample(2);
    for_both_sources(image,
                     [&](const fs::path& db) { check_sample(db, image, numbers({{0, 7}, {13, 19}, {25, 31}}), 0); });
}

TEST(orvan16_read, k_with_sixteen_table_pages) {
    const orvan16_image image = orvan16_sample(8);
    // The trend is expected under num 1 here, under 0 in the two tests above.
    for_both_sources(image, [&](const fs::path& db) { check_sample(db, image, numbers({{0, 7}, {13, 19}}), 1); });
}

TEST(orvan16_read, orvan16p_events) {
    const orvan16p_image image = orvan16p_sample();
    for_both_sources(image, [&](const fs::path& db) {
        EXPECT_EQ(sql(db, "SELECT hex(mod) FROM device"), rows{hex(image.mod)});
        EXPECT_EQ(sql(db, "SELECT time, str FROM event ORDER BY num"),
                  (rows{ticks(2024, 5, 6, 7, 8, 9) + "|Включение контроллера",
                        ticks(2024, 5, 6, 7, 8, 10) + "|Переполнение", ticks(2024, 5, 6, 7, 8, 11) + "|СТАРТ цикла"}));
        EXPECT_EQ(sql(db, "SELECT count(*) FROM channel"), rows{"0"});
        EXPECT_EQ(sql(db, "SELECT count(*) FROM trend"), rows{"0"});
    });
}

// An erased count word: the events step fails and stores nothing.
TEST(orvan16_read, an_erased_event_count_fails_the_events_step) {
    orvan16_image image = orvan16_sample(0);
    image.set_ring(0, 0xFFFF);
    support::temp_dir dir("orvan16_erased");
    const fs::path db = read_dump_files(image, dir.path(), false);
    const auto messages = last_run_messages(dir.path() / "tamri.log");
    // Keeps size() - 2 below from wrapping round when the log is shorter.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "reading events archive ...");
    EXPECT_EQ(
        messages.back(),
        " ****** Error: Ошибка заголовка архива событий: число записей 65535 превышает ёмкость архива 1000 *******");
    EXPECT_EQ(sql(db, "SELECT count(*) FROM event"), rows{"0"});
    // Channels stored before the failed step stay in the archive; only the events are missing.
    EXPECT_EQ(sql(db, "SELECT count(*) FROM channel"), rows{"44"});
}

}  // namespace
