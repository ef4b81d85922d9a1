// tamri_shell reading orvan_kumr ('v') controllers end to end over a serial
// line: configuration, events, statistics and trends, as the archive keeps them.

#include <gtest/gtest.h>

#include "common/timestamp.h"
#include "shell_rig.h"
#include "support/dump_files.h"
#include "support/orvan_kumr_image.h"
#include "support/sim_server.h"

namespace {

using namespace shell_test;

// `variant` picks the expected channel numbering, channel count and event list. `minor` picks the
// expected time of the first event. `model` only labels the test instance and is never checked.
struct kumr_case {
    int variant;
    char minor;
    const char* model;
};

class kumr_read : public testing::TestWithParam<kumr_case> {};

TEST_P(kumr_read, every_kind_of_data_reaches_the_archive) {
    const kumr_case& k = GetParam();
    const orvan_kumr_image image = orvan_kumr_image::sample(k.variant, k.minor);
    // The 5 has to match `--addr=5` in the run below and in the expected log text.
    support::controller_sim sim(image.dump(), 5, comm::framing::serial);
    support::sim_server server(sim);
    server.start();
    support::temp_dir dir("shell_kumr");
    const fs::path db = dir.path() / "a.tdb";
    const auto r = run_shell({"--serial=" + server.pty_path(), "--addr=5", "--tdb-file=" + db.string(),
                              "--device-name=K"});
    // Stopping comes before the checks because `ASSERT_FALSE` below can leave the test body early.
    server.stop();
    EXPECT_EQ(r.status, 0) << r.err;
    const auto messages = last_run_messages(dir.path() / "tamri.log");
    // Fatal on purpose: `messages.begin() + 1` below would run past the end of an empty vector.
    ASSERT_FALSE(messages.empty());
    // The first message is skipped; the rest must match the expected steps in number, text and
    // order.
    EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end()),
              read_steps("Protocol communication params:\n\t--type=ORVBUS\n\t--port=" + server.pty_path() +
                         "\n\t--addr=5"));

    EXPECT_EQ(sql(db, "SELECT hex(mod) FROM device"), std::vector<std::string>{hex(image.mod)});
    // Number of channel W01. P01 is 30 in both layouts, so W01 lies 8 numbers after it in variant
    // 0 and 24 in variant 1.
    const int outputs_from = k.variant == 0 ? 38 : 54;
    // Channel numbers have gaps: variant 0 stores 30 rows although its numbers reach 38.
    EXPECT_EQ(sql(db, "SELECT count(*) FROM channel"),
              std::vector<std::string>{k.variant == 0 ? "30" : "102"});
    EXPECT_EQ(sql(db, "SELECT num, descr, name FROM channel WHERE name <> '' ORDER BY num"),
              (std::vector<std::string>{"0|Вход i01|Насос", "1|Вход i02|Давление", "8|Вход ф01|Клапан",
                                        "30|P01|Сумма", std::to_string(outputs_from) + "|Выход W01|Мотор"}));

    std::vector<std::string> events = {"Включение контроллера", "Утечка выходной линии"};
    // The list is compared in time order, so the command event must be added before the channel
    // event.
    if (k.variant == 1) events.push_back("Запуск команды 1 Пуск");
    // The text joins the `descr` and `name` of channel 8 checked above.
    events.push_back("Канал Вход ф01 - Клапан: недостоверное значение");
    EXPECT_EQ(sql(db, "SELECT str FROM event ORDER BY time"), events);
    EXPECT_EQ(sql(db, "SELECT time FROM event ORDER BY time LIMIT 1"),
              std::vector<std::string>{std::to_string(timestamp(2025, 3, 5, 10, 0, 0, k.minor == 'A' ? 0 : 100).ticks())});

    EXPECT_EQ(sql(db, "SELECT channel_num, type FROM stat_channel ORDER BY channel_num"),
              (std::vector<std::string>{"0|1", "30|5"}));
    // Per channel: 82 hours, 38 shifts, 33 days, 15 months.
    EXPECT_EQ(sql(db, "SELECT period, count(*) FROM stat_data GROUP BY period ORDER BY period"),
              (std::vector<std::string>{"0|164", "1|76", "2|66", "3|30"}));

    EXPECT_EQ(sql(db, "SELECT num, name, eu FROM trend ORDER BY num"),
              (std::vector<std::string>{"0|Давление|МПа", "1|Расход|м3/ч"}));
    // `EXISTS` lists a trend once however many points it has, so this proves both trends have data
    // without fixing the amount.
    EXPECT_EQ(sql(db, "SELECT t.num FROM trend t WHERE EXISTS (SELECT 1 FROM trend_data d WHERE d.trend_id = t.id) "
                      "ORDER BY t.num"),
              (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(sql(db, "SELECT num, name FROM trend_group"), std::vector<std::string>{"0|Насосная"});
    EXPECT_EQ(sql(db, "SELECT group_num, trend_num FROM trend_in_group ORDER BY trend_num"),
              (std::vector<std::string>{"0|0", "0|1"}));
}

// Test names must be unique; the two variant 0 cases differ only by model, giving `variant_0_1A`
// and `variant_0_1B`.
INSTANTIATE_TEST_SUITE_P(versions, kumr_read,
                         testing::Values(kumr_case{0, 'A', "1A"}, kumr_case{0, 'B', "1B"}, kumr_case{1, 'D', "1D"}),
                         [](const auto& info) { return std::string("variant_") + std::to_string(info.param.variant) +
                                                       "_" + info.param.model; });

}  // namespace
