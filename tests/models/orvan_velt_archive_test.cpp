// The 'T' controllers read end to end into an archive file, as the programs
// read them: identification, configuration, events and the trend with its
// data, from dump files and from the simulator over TCP, whose answer to the
// identification decides where the archives lie.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "core/datfile.h"
#include "core/orvbus.h"
#include "core/tcp_link.h"
#include "core/trend_data.h"
#include "database/database.h"
#include "database/trend_store.h"
#include "support/dump_files.h"
#include "support/orvan_velt_image.h"
#include "support/sim_server.h"
#include "support/simulator.h"
#include "support/test_family.h"

namespace {

using velt_image::orvan_velt_image;
using velt_image::pack_time;
using velt_image::sampler_image;

// One controller image with what the archive must hold after it has been read and the file opened
// again.
struct controller {
    const char* label;
    support::controller_image image;
    const char* caption;
    std::vector<std::string> channels;  // "num type designation low..high"
    // Can be shorter than the list of records in the image, since a record without a text is not
    // expected back.
    std::vector<std::string> events;    // texts, oldest first
    std::size_t trend_samples;          // trend samples stored; 0: no trend
};

// gtest prints a parameter through this operator, so a failure shows the label and not the bytes
// of the image.
std::ostream& operator<<(std::ostream& o, const controller& c) { return o << c.label; }

controller velt_old() {
    // Major 3 is the old generation with five inputs. Inputs 0, 3 and 4 take their limits from
    // memory; 1 and 2 are expected as 0..1 and the outputs as 0..0 without any being laid out.
    orvan_velt_image img(3, 'F', 0x01);
    img.put_limits(0, {-50, 150, -40, -30, 120, 140});
    img.put_limits(3, {0, 50, 1, 2, 48, 49});
    img.put_limits(4, {0, 60, 1, 2, 58, 59});
    // The oldest record is in slot 1, then come slots 2 and 0, which is also the order of their
    // times. Events are given as code, category, sub: {2, 3, 0} is category 3 with code 2, the
    // output W3.
    img.set_ring(1, 3);
    img.put_event(0, {2, 3, 0, pack_time(2023, 11, 2, 8, 0, 2)});
    img.put_event(1, {0, 7, 0, pack_time(2023, 11, 2, 8, 0, 0)});
    img.put_event(2, {3, 8, 0, pack_time(2023, 11, 2, 8, 0, 1)});
    return {"velt_old",
            img,
            "ОРВАН-ВЕЛТ.РИМ",
            {"0 0 Универсальный вход -50..150", "1 0 Токовый вход 0..1", "2 0 Потенциометрический вход 0..1",
             "3 0 Холодный спай 0..50", "4 0 Холодный спай 0..60", "5 1 Выход W1 0..0", "6 1 Выход W2 0..0",
             "7 1 Выход W3 0..0"},
            {"Включение контроллера", "Обрыв канала термокомпенсации Х.С.", "Выход W3: срабатывание"},
            0};
}

// A trend of three data pages (the last one with three samples, one empty).
controller velt_new_with_trend() {
    // Bit 0x80 of the options adds the trend and the -P in the caption. Major 4 has one cold
    // junction, so the outputs begin at number 4.
    orvan_velt_image img(4, 'F', 0x81);
    img.put_limits(0, {0, 400, 10, 20, 380, 390});
    img.put_limits(3, {0, 70, 1, 2, 68, 69});
    // With head 0xFFFF the marked record, slot 1, is the newest, so slot 0 is the oldest.
    img.set_ring(0xFFFF, 2);
    img.put_event(0, {0, 13, 0, pack_time(2025, 3, 4, 9, 0, 0), 50});
    img.put_event(1, {1, 0, 1, pack_time(2025, 3, 4, 9, 0, 1), 0, true});
    // Row 680 is the last of table page 0, so the trend runs over into page 1. The rows are 22 min
    // 45 s apart, which is 2730 samples of half a second.
    img.put_table_row(0, 680, pack_time(2025, 3, 4, 10, 0, 0), 0);
    img.put_table_row(1, 0, pack_time(2025, 3, 4, 10, 22, 45), 1);
    img.put_table_row(1, 1, pack_time(2025, 3, 4, 10, 45, 30), 2);
    img.put_data_page(0, {0, 2047, 4094});
    img.put_data_page(1, {100});
    // 0xFFF stands for no sample. The pages therefore give 3 + 1 + 2 = 6 stored samples, and the
    // gap keeps its half second.
    img.put_data_page(2, {4094, 0xFFF, 10});
    img.set_trend_position(0x1001);
    return {"velt_new_with_trend",
            img,
            "ОРВАН-ВЕЛТ.РИМ-P",
            {"0 0 Универсальный вход 0..400", "1 0 Токовый вход 0..1", "2 0 Потенциометрический вход 0..1",
             "3 0 Холодный спай 0..70", "4 1 Выход W1 0..0", "5 1 Выход W2 0..0", "6 1 Выход W3 0..0"},
            {"Перевод контура в режим РУЧНОЙ  ",
             "Универсальный вход: выход за границы верхней предупредительной уставки"},
            6};
}

controller velt_tesk() {
    // A sampler has no channels, so the input's text comes from the model: category 11 with code 1
    // is input 3.
    sampler_image img('G', 4, 0);
    img.set_ring(0, 2);
    img.put_event(0, {1, 11, 0, pack_time(2024, 8, 9, 10, 11, 12)});
    img.put_event(1, {0, 14, 0, pack_time(2024, 8, 9, 10, 11, 13)});
    return {"velt_tesk",
            img,
            "ОРВАН-ВЕЛТ.ТЕСК",
            {},
            {"Вход 3 (Предупредительный уровень в накопителе проб): включение",
             "Таймаут оконечного выключателя привода редуктора вала"},
            0};
}

controller tesk15() {
    sampler_image img('g', 1, 2);
    // Slot 1 is the oldest but holds category 14, for which this model has no text. Three records
    // thus give two texts, from slots 2 and 0.
    img.set_ring(1, 3);
    img.put_event(0, {0, 10, 0, pack_time(2024, 8, 9, 10, 11, 14)});
    img.put_event(1, {0, 14, 0, pack_time(2024, 8, 9, 10, 11, 12)});
    img.put_event(2, {4, 15, 0, pack_time(2024, 8, 9, 10, 11, 13)});
    return {"tesk15",
            img,
            "ОРВАН-ВЕЛТ.ТЕСК15",
            {},
            {"Ошибка архива, code: 15 info: 04", "Единичный отбор пробы"},
            0};
}

enum class transport { dump_files, tcp };

// The controller behind one of the two kinds of connection.
struct connection {
    // The simulator is built for both transports, but its server is started for TCP alone, before
    // the link is made for its port. The address 5 given to the simulator and to the bus must be
    // the same. For dump files the image is written to the directory first and then opened.
    connection(const support::controller_image& image, transport kind, const std::filesystem::path& dir)
        : sim(image.dump(), 5, comm::framing::tcp), server(sim) {
        if (kind == transport::dump_files) {
            p = std::make_unique<comm::datfile>(support::write_dump_files(dir, "0042", image.dump()), &hook, nullptr);
        } else {
            server.start();
            p = std::make_unique<comm::orvbus>(std::make_unique<comm::tcp_link>("127.0.0.1", server.port(), &hook, nullptr),
                                              5, &hook, nullptr);
        }
    }
    // Runs before the members are destroyed, so the server stops while the simulator it serves
    // still exists. It is also called when the server was never started.
    ~connection() { server.stop(); }

    // Members are destroyed from the last to the first: the protocol goes before the hook it
    // points to, and the server before the simulator.
    test_family::recording_hook hook;
    support::controller_sim sim;
    support::sim_server server;
    std::unique_ptr<protocol> p;
};

// What a read run does: the stored device takes the controller's mod bytes,
// a copy of it reads the configuration and the events, the stored one the
// trends and their data pages.
void read_into(database& db, device& stored, protocol& p) {
    // The mod comes first because the device's parts depend on it; the copy made next then has the
    // parts of the controller that answered.
    stored.set_mod(p.identify(), false);
    device copy(stored);
    copy.get_configuration()->read(p);
    db.write_device(stored);
    db.write_configuration(*copy.get_configuration());
    // The log belongs to the copy whose configuration has just been read, so names and channels
    // are in place when the event texts are made.
    db.write_events(copy, copy.get_event_log()->read(p), false);
    // Null for models without a trend. The selections, one default one for each trend, can be
    // counted only after the read has filled the records.
    if (const auto trends = stored.get_trend_groups()) {
        trends->read(p);
        db.write_trend_groups(*trends);
        read_trend_data(*trends, p, std::vector<trend_selection>(trends->records.size()));
    }
}

std::vector<std::string> describe(const configuration& c) {
    std::vector<std::string> out;
    for (const configuration::channel& ch : c.channels)
        out.push_back(sformat("%d %d %s %g..%g", ch.num, static_cast<int>(ch.type), to_utf8(ch.descr).c_str(),
                              static_cast<double>(ch.low), static_cast<double>(ch.high)));
    return out;
}

class orvan_velt_archive : public testing::TestWithParam<std::tuple<controller, transport>> {};

TEST_P(orvan_velt_archive, stored_after_a_read) {
    const controller& c = std::get<0>(GetParam());
    // Declared before the connection, so the directory outlives the dump files' reader.
    support::temp_dir dir("orvan_velt_archive");
    const auto file = dir.path() / "a.tdb";
    database& db = database::instance();
    {
        // The inner block ends the connection and closes the database, so the checks below can
        // draw on nothing but the file.
        connection conn(c.image, std::get<1>(GetParam()), dir.path());
        db.create(file, nullptr);
        device* d = db.add_device(L"T1");
        ASSERT_NE(d, nullptr);
        read_into(db, *d, *conn.p);
        db.close();
    }

    db.open(file, nullptr);
    ASSERT_EQ(db.devices().size(), 1u);
    device& d = db.devices()[0];
    EXPECT_EQ(d.mod(), c.image.mod);
    EXPECT_EQ(to_utf8(d.model_name()), c.caption);
    EXPECT_EQ(describe(*d.get_configuration()), c.channels);

    std::vector<std::string> texts;
    const event_list events = db.read_events(d, false);
    // The database gives the newest event first, unlike the log's own read; walking backwards
    // gives the oldest first, as the expected texts are listed.
    for (auto it = events.rbegin(); it != events.rend(); ++it) texts.push_back(to_utf8(it->text));
    EXPECT_EQ(texts, c.events);

    const auto trends = d.get_trend_groups();
    EXPECT_EQ(trends != nullptr, c.trend_samples != 0);
    if (trends) {
        ASSERT_EQ(trends->records.size(), 1u);
        const trend_record& r = trends->records[0];
        // The last page starts at 10:45:30, and its third sample is two half seconds later.
        EXPECT_EQ(r.finish, timestamp(2025, 3, 4, 10, 45, 31));
        std::vector<trend_sample> samples;
        for (database::trend_iterator it(r, db, r.start, r.finish, 1); it.valid(); ++it) samples.push_back(*it);
        ASSERT_EQ(samples.size(), c.trend_samples);
        EXPECT_EQ(samples[0].time, timestamp(2025, 3, 4, 10, 0, 0));
        EXPECT_EQ(samples[2].time, timestamp(2025, 3, 4, 10, 0, 1));
        // Raw values are scaled to 0..100 with the divisor 4094.5, so 4094 gives about 99.99 and
        // not quite 100.
        EXPECT_FLOAT_EQ(samples[2].value, 100.f * 4094.f / 4094.5f);
        // The fourth sample is the first of the second page and takes its time from that page's
        // table row, not from the sample before it.
        EXPECT_EQ(samples[3].time, timestamp(2025, 3, 4, 10, 22, 45));
    }
    db.close();
}

// Four controllers by two transports give eight tests, with names such as velt_old_tcp. gtest
// needs the names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(kinds, orvan_velt_archive,
                         testing::Combine(testing::Values(velt_old(), velt_new_with_trend(), velt_tesk(), tesk15()),
                                          testing::Values(transport::dump_files, transport::tcp)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) == transport::tcp ? "_tcp" : "_dump_files");
                         });

// The names the user gave in the archive stay with their channels when the
// controller is read again.
TEST(orvan_velt_archive_names, survive_a_second_read) {
    support::temp_dir dir("orvan_velt_names");
    const auto file = dir.path() / "a.tdb";
    const controller c = velt_old();
    database& db = database::instance();
    connection conn(c.image, transport::dump_files, dir.path());
    db.create(file, nullptr);
    read_into(db, *db.add_device(L"T1"), *conn.p);
    db.close();

    db.open(file, nullptr);
    {
        device& d = db.devices()[0];
        d.get_configuration()->channel_by_num(0)->name = L"Печь";
        d.get_configuration()->channel_by_num(3)->name = L"Спай";
        // The names are written to the archive before the second read. That read copies the stored
        // device, names included, and the configuration keeps them while it takes the limits from
        // the controller again.
        db.write_configuration(*d.get_configuration());
        read_into(db, d, *conn.p);
    }
    db.close();

    db.open(file, nullptr);
    const configuration& conf = *db.devices()[0].get_configuration();
    EXPECT_EQ(conf.channel_by_num(0)->name, L"Печь");
    EXPECT_EQ(conf.channel_by_num(3)->name, L"Спай");
    EXPECT_EQ(conf.channel_by_num(3)->descr, L"Холодный спай");
    // The limit still comes from the image, so keeping the name does not stop the rest of the
    // channel from being read.
    EXPECT_EQ(conf.channel_by_num(3)->high, 50.f);
    // The same three records were written twice and are stored once.
    EXPECT_EQ(db.read_events(db.devices()[0], false).size(), 3u);
    db.close();
}

}  // namespace
