// orvan27 ('I') and orvan78 ('G', 'H') controllers read end to end into an
// archive over TCP and from their dump files; the stored events and trends
// are checked.

#include "family_reads.h"
#include "support/orvan27_image.h"

namespace {

using namespace shell_test;

TEST(orvan27_read, version_2c_events_and_trends) {
    const orvan27_image image = orvan27_sample();
    for_both_sources(image, [&](const fs::path& db) {
        EXPECT_EQ(sql(db, "SELECT hex(mod) FROM device"), rows{hex(image.mod)});
        EXPECT_EQ(sql(db, "SELECT time, str FROM event ORDER BY num"),
                  (rows{ticks(2024, 5, 6, 7, 8, 9) + "|Вход 01: выход за границы нижней предупредительной уставки",
                        ticks(2024, 5, 6, 7, 8, 10) + "|Вход 06: срабатывание",
                        ticks(2024, 5, 6, 7, 8, 11) + "|Выход 71: срабатывание блокировки. Первопричина Таймер 03",
                        ticks(2024, 5, 6, 7, 8, 12) + "|Изменение конфигурации контроллера"}));
        // The second trend ends 5000000 ticks, one of its periods, after 9:00:00. ticks() takes
        // whole seconds and returns text, so this value is added up as a number first and then
        // converted.
        EXPECT_EQ(sql(db, "SELECT num, active, param, name, eu, period, length, low, high, finish FROM trend "
                          "ORDER BY num"),
                  (rows{"0|1|3|ГИД|м3|10000000|864000000000|0.0|4094.5|" + ticks(2024, 3, 1, 12, 30, 1),
                        "1|1|65538|Д2|%|5000000|8640000000000|1.0|100.0|" +
                            std::to_string(timestamp(2024, 3, 2, 9, 0, 0).ticks() + 5000000)}));
        // The join drops points whose trend_id matches no trend, and a trend without points gives
        // no row. Two rows of "2" therefore show that both trends have their points under the
        // right id.
        EXPECT_EQ(sql(db, "SELECT t.num, count(*) FROM trend_data d JOIN trend t ON t.id = d.trend_id "
                          "GROUP BY t.num ORDER BY t.num"),
                  (rows{"0|2", "1|2"}));
        EXPECT_EQ(sql(db, "SELECT count(*) FROM channel"), rows{"0"});
    });
}

TEST(orvan78_read, g_and_h) {
    // Both letters share the expected first and last events and the absence of trends; the trace
    // names the letter when a check fails.
    for (const char letter : {'G', 'H'}) {
        SCOPED_TRACE(letter);
        const orvan78_image image = orvan78_sample(letter);
        // Only the second event differs: for 'G' its text also names output 02 as the first cause,
        // for 'H' it ends after the output's own event.
        const std::string middle = letter == 'G' ? "Выход 03: срабатывание блокировки. Первопричина: выход 02"
                                                 : "Выход 03: срабатывание";
        for_both_sources(image, [&](const fs::path& db) {
            EXPECT_EQ(sql(db, "SELECT hex(mod) FROM device"), rows{hex(image.mod)});
            EXPECT_EQ(sql(db, "SELECT time, str FROM event ORDER BY num"),
                      (rows{ticks(2024, 5, 6, 7, 8, 9) + "|Вход 05: выход за границы верхней аварийной уставки",
                            ticks(2024, 5, 6, 7, 8, 10) + "|" + middle,
                            ticks(2024, 5, 6, 7, 8, 11) +
                                "|Вход 02: выход за границы нижней предупредительной уставки (зона 3)"}));
            EXPECT_EQ(sql(db, "SELECT count(*) FROM trend"), rows{"0"});
        });
    }
}

// A dump file that ends inside the event archive: the events step fails
// with the dump file's error and stores nothing.
TEST(orvan27_read, a_dump_file_that_ends_early) {
    orvan27_image image = orvan27_sample();
    // The cut must come before read_dump_files, which writes the files from image.dump(). It
    // leaves 700 bytes of the event archive, so the step can start reading it but cannot finish.
    image.memory.resize(image.event_archive() + 700);
    support::temp_dir dir("orvan27_short");
    const fs::path db = read_dump_files(image, dir.path(), false);
    const auto messages = last_run_messages(dir.path() / "tamri.log");
    ASSERT_GE(messages.size(), 2u);
    // With the error as the last message, this being the one before it shows that the run stopped
    // in the events step and began no other.
    EXPECT_EQ(messages[messages.size() - 2], "reading events archive ...");
    // rfind with position 0 tests for a prefix, so the rest of the error text is left open.
    EXPECT_EQ(messages.back().rfind(" ****** Error: ", 0), 0u) << messages.back();
    EXPECT_EQ(sql(db, "SELECT count(*) FROM event"), rows{"0"});
}

}  // namespace
