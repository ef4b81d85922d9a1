// The samplers orvan_velt_tesk ('T' with 'G') and orvan_tesk15 ('g'): parts,
// archive places, and the event texts they share and differ in, read from
// images laid out by tests/support/orvan_velt_image.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model.h"
#include "models/orvan_tesk15/orvan_tesk15.h"
#include "models/orvan_velt_tesk/orvan_velt_tesk.h"
#include "support/orvan_velt_image.h"
#include "support/test_family.h"

namespace {

using velt_image::pack_time;
using velt_image::sampler_image;

// The identification comes from `answer` and not from the memory, so a test can let the controller
// report a model other than the one stored in the device.
struct answering_protocol : test_family::memory_protocol {
    using memory_protocol::memory_protocol;
    byte_vector identify() override { return answer; }
    byte_vector answer;
};

// Joins a device and an in-memory controller that both start from the mod bytes of one image;
// tests then change one side to make them disagree. The hook is declared before the protocol
// because the protocol is built with its address.
struct rig {
    explicit rig(sampler_image image) : img(std::move(image)) {
        dev.set_mod(img.mod, true);
        p.answer = img.mod;
    }
    // Works for both samplers as long as their logs derive from sampler_event_log. The cast is to
    // a reference, so a log of another type throws std::bad_cast instead of giving null.
    orvan_velt_tesk::sampler_event_log& log() {
        return dynamic_cast<orvan_velt_tesk::sampler_event_log&>(*dev.get_event_log());
    }
    // The image's memory is copied at the call. The list of reads is not emptied here, so a test
    // that compares addresses needs a fresh rig for its read.
    event_list read_events() {
        p.memory = img.memory;
        return log().read(p);
    }
    std::vector<std::uint32_t> addresses() const {
        std::vector<std::uint32_t> a;
        for (const auto& m : p.memory_reads) a.push_back(m.address);
        return a;
    }

    sampler_image img;
    device dev{1};
    test_family::recording_hook hook;
    answering_protocol p{&hook};
};

sampler_image velt_tesk(std::uint8_t major = 4) { return sampler_image('G', major, 0); }
sampler_image tesk15(std::uint8_t major = 1) { return sampler_image('g', major, 2); }

TEST(orvan_tesk_model, parts_captions_and_limits) {
    struct row {
        sampler_image image;
        const char* caption;
        bool fifteen;
        std::uint8_t last_major;
    };
    // last_major is the highest major that check_supported accepts: 4 for 'G' and 1 for 'g'. The
    // images are built with that same major, so one row serves for both the accepted and the
    // refused version.
    const row rows[] = {{velt_tesk(), "ОРВАН-ВЕЛТ.ТЕСК", false, 4}, {tesk15(), "ОРВАН-ВЕЛТ.ТЕСК15", true, 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.caption);
        device d{1};
        d.set_mod(r.image.mod, true);
        EXPECT_EQ(to_utf8(d.model_name()), r.caption);
        // The raw pointers are used to the end of the iteration, so they rely on the device
        // keeping its parts alive.
        auto* conf = d.get_configuration().get();
        auto* log = d.get_event_log().get();
        if (r.fifteen) {
            EXPECT_NE(dynamic_cast<orvan_tesk15::configuration*>(conf), nullptr);
            EXPECT_NE(dynamic_cast<orvan_tesk15::event_log*>(log), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<orvan_velt_tesk::configuration*>(conf), nullptr);
            EXPECT_NE(dynamic_cast<orvan_velt_tesk::event_log*>(log), nullptr);
        }
        EXPECT_FALSE(d.get_trend_groups());
        EXPECT_FALSE(d.get_statistics());
        EXPECT_FALSE(d.has_event_codes());
        EXPECT_EQ(conf->units_address(), -1);
        EXPECT_EQ(log->type_filter_codes(), (event_log::codes{0, 3, 1, 2}));
        EXPECT_EQ(log->max_records(), 400);
        EXPECT_EQ(log->record_size(), 8);
        // The places depend on what the controller answers at the read, so before it the log has
        // no address to give and returns -1 for all three.
        EXPECT_EQ(log->head_address(), -1);
        EXPECT_EQ(log->count_address(), -1);
        EXPECT_EQ(log->archive_address(), -1);

        // The configuration is empty and reads nothing.
        test_family::memory_protocol p;
        conf->read(p);
        EXPECT_TRUE(conf->channels.empty());
        EXPECT_TRUE(conf->unit_names.empty());
        EXPECT_TRUE(p.memory_reads.empty());

        // The major is byte 2 of the mod. Raising it by one, 4 to 5 for 'G' and 1 to 2 for 'g',
        // must be enough to have the version refused.
        EXPECT_NO_THROW(model_version(d).check_supported());
        byte_vector newer = r.image.mod;
        newer[2] = static_cast<std::uint8_t>(r.last_major + 1);
        device n{2};
        n.set_mod(newer, true);
        EXPECT_THROW(model_version(n).check_supported(), device::unsupported_version);
    }
}

TEST(orvan_tesk_events, archive_places_by_family_and_answer) {
    struct row {
        sampler_image image;
        byte_vector stored;  // empty: the image's own mod
        std::uint32_t count, head, archive;
    };
    // 'G' with major 4 or 5 keeps its ring at 110, with major 3 at 70; 'g' stays at 70 for both
    // majors tried. The head follows the count by 2 bytes and the records by 4. Majors that
    // check_supported refuses, such as 'G' 5, are still read here.
    const row rows[] = {
        {velt_tesk(4), {}, 110, 112, 114},
        {velt_tesk(5), {}, 110, 112, 114},
        {velt_tesk(3), {}, 70, 72, 74},
        // The controller's answer decides, not the stored firmware.
        {velt_tesk(4), {'T', 0, 3, 'G', 0, 0}, 110, 112, 114},
        {velt_tesk(3), {'T', 0, 4, 'G', 0, 0}, 70, 72, 74},
        {tesk15(1), {}, 70, 72, 74},
        {tesk15(4), {}, 70, 72, 74},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(testing::Message() << c.image.mod[3] << int(c.image.mod[2]));
        sampler_image img = c.image;
        // The head names the oldest slot, so the events come out as slots 1, 2, 0. The record in
        // slot 0 has the earliest time and still comes last: the order is that of the ring and not
        // of the times.
        img.set_ring(1, 3);
        img.put_event(0, {0, 4, 0, pack_time(2024, 2, 3, 4, 5, 6)});
        img.put_event(1, {0, 5, 0, pack_time(2024, 2, 3, 4, 5, 7)});
        img.put_event(2, {0, 8, 0, pack_time(2024, 2, 3, 4, 5, 8)});
        rig r(img);
        // Replaces the stored mod alone; the rig has already set the answer from the image, and
        // that is what must pick the addresses.
        if (!c.stored.empty()) r.dev.set_mod(c.stored, true);
        const event_list events = r.read_events();
        // Head before count; three records in one piece.
        EXPECT_EQ(r.addresses(), (std::vector<std::uint32_t>{c.head, c.count, c.archive}));
        // Three records of 8 bytes. Neither they nor the two header words count as progress, which
        // is why no total is announced either.
        EXPECT_EQ(r.p.memory_reads.back().length, 24u);
        for (const auto& m : r.p.memory_reads) EXPECT_FALSE(m.progress);
        EXPECT_EQ(r.hook.stages, std::vector<std::string>{"Events archive reading"});
        EXPECT_TRUE(r.hook.totals.empty());
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(to_utf8(events[0].text), "Переход в автоматический режим работы");
        EXPECT_EQ(to_utf8(events[2].text), "Переход в ручной режим работы");
        EXPECT_EQ(events[0].time, timestamp(2024, 2, 3, 4, 5, 7));
        // The 8-byte record gives whole seconds.
        EXPECT_FALSE(events.subsecond);
    }
}

TEST(orvan_tesk_events, rings_read_in_pieces_and_bad_headers) {
    struct row {
        std::uint16_t head, count;
        std::vector<std::uint32_t> archive_lengths;  // empty with `error`
        bool error;
    };
    // A piece holds at most 20 records, so 47 make 20 + 20 + 7, or 160, 160 and 56 bytes. The ring
    // has 400 slots: a count of 401 or a head of 400 is an error, while head 399 is the last good
    // one. A head of 0xFFFF is no slot number but means that a mark in the records shows the
    // newest.
    const row rows[] = {
        {0, 47, {160, 160, 56}, false}, {0xFFFF, 20, {160}, false}, {0, 0, {}, false},
        {0, 401, {}, true},             {0, 0xFFFF, {}, true},      {400, 2, {}, true},
        {399, 2, {16}, false},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(testing::Message() << c.head << " " << c.count);
        sampler_image img = velt_tesk(3);
        img.set_ring(c.head, c.count);
        // The code repeats the slot number, so a test can tell which slot an event came from.
        // Category 10 has a text, so no record is dropped and the event count can be compared with
        // the ring's count. Slot 5 carries the mark.
        for (int i = 0; i < 47; ++i)
            img.put_event(i, {static_cast<std::uint16_t>(i), 10, 0, pack_time(2024, 1, 1, 0, 0, 0), 0, i == 5});
        rig r(img);
        if (c.error) {
            EXPECT_THROW(r.read_events(), exception);
            // The head and the count were read, and the error came before any record was asked
            // for.
            EXPECT_EQ(r.p.memory_reads.size(), 2u);
            continue;
        }
        const event_list events = r.read_events();
        std::vector<std::uint32_t> lengths;
        // The first two reads are the head and the count, so the pieces start at index 2.
        for (std::size_t i = 2; i < r.p.memory_reads.size(); ++i) lengths.push_back(r.p.memory_reads[i].length);
        EXPECT_EQ(lengths, c.archive_lengths);
        EXPECT_EQ(events.size(), c.count);
        if (c.head == 0xFFFF) {
            EXPECT_EQ(events[0].code, 6);  // after the marked record
        }
    }
}

TEST(orvan_tesk_events, another_model_answering_is_refused) {
    struct row {
        sampler_image image;
        byte_vector answer;
    };
    // 'G' and 'g' refuse each other although they share the log's base class and, for some majors,
    // the addresses. A regulator ('F') and a controller that is no 'T' at all are refused too.
    const row rows[] = {
        {velt_tesk(), {'T', 0, 1, 'g', 2, 0}},
        {velt_tesk(), {'T', 0, 4, 'F', 0, 0}},
        {tesk15(), {'T', 0, 4, 'G', 0, 0}},
        {tesk15(), {'V', 1, 1, 'C', 48, 1, 0}},
    };
    for (const row& c : rows) {
        rig r(c.image);
        r.p.answer = c.answer;
        EXPECT_THROW(r.read_events(), device::different_mod);
        // The answer is checked before the first memory read, so nothing is taken from a
        // controller of the wrong model.
        EXPECT_TRUE(r.p.memory_reads.empty());
    }
}

// The order is category, code, sub, while put_event takes the code first and then the category.
struct text_case {
    std::uint8_t category;
    std::uint16_t code;
    std::uint8_t sub;
    const char* velt_tesk;
    // An empty string is not the same as null: it says that this model gives no text where the
    // other one does.
    const char* tesk15;  // null: as velt_tesk
};

TEST(orvan_tesk_events, every_text) {
    // System errors show the code plus one (120 gives 121), and inputs the code plus two (code 0
    // is input 2). Input 7 has no designation, so its brackets stay empty. Categories 14 and 15
    // are where the two models part. The fallback text pads its numbers to two digits, but
    // category 0 is written as SYSTEM.
    const text_case cases[] = {
        {0, 0, 0, "Включение контроллера", nullptr},
        {0, 1, 0, "Отключение контроллера", nullptr},
        {0, 2, 0, "Изменение конфигурации", nullptr},
        {0, 2, 1, "Переход в режим программирования", nullptr},
        {0, 2, 2, "", nullptr},
        {0, 2, 255, "Выход из режима программирования", nullptr},
        {0, 3, 0, "Ошибка пароля", nullptr},
        {0, 4, 0, "Очистка архива", nullptr},
        {0, 5, 0, "Изменение времени", nullptr},
        {0, 6, 0, "Загрузка конфигурации", nullptr},
        {0, 7, 0, "Сбой питания", nullptr},
        {0, 8, 0, "Ошибка архива, code: SYSTEM info: 08", nullptr},
        {1, 0, 0, "Потеря связи с собственным входным модулем", nullptr},
        {2, 9, 0, "Восстановление связи с собственным входным модулем", nullptr},
        {3, 0, 0, "Системная ошибка, код: 01", nullptr},
        {3, 120, 0, "Системная ошибка, код: 121", nullptr},
        {4, 0, 0, "Переход в ручной режим работы", nullptr},
        {5, 0, 0, "Переход в автоматический режим работы", nullptr},
        {6, 3, 0, "Ошибка архива, code: 06 info: 03", nullptr},
        {7, 0, 0, "Ошибка архива, code: 07 info: 00", nullptr},
        {8, 0, 0, "Запуск программы отбора", nullptr},
        {9, 0, 0, "Завершение программы отбора", nullptr},
        {10, 0, 0, "Единичный отбор пробы", nullptr},
        {11, 0, 0, "Вход 2 (Оконечный выключатель привода редуктора вала): включение", nullptr},
        {11, 1, 0, "Вход 3 (Предупредительный уровень в накопителе проб): включение", nullptr},
        {12, 2, 0, "Вход 4 (Аварийный уровень в накопителе проб): отключение", nullptr},
        {12, 3, 0, "Вход 5 (Максимальное давление в выходной линии): отключение", nullptr},
        {11, 5, 0, "Вход 7 (): включение", nullptr},
        {13, 0, 1, "Включение устройства перемешивания", nullptr},
        {13, 0, 0, "Отключение устройства перемешивания", nullptr},
        {14, 0, 0, "Таймаут оконечного выключателя привода редуктора вала", ""},
        {15, 4, 0, "", "Ошибка архива, code: 15 info: 04"},
        {16, 2, 0, "Ошибка архива, code: 16 info: 02", nullptr},
        {127, 1000, 0, "Ошибка архива, code: 127 info: 1000", nullptr},
    };
    // Texts need no read, so one rig of each model serves all cases. Their configurations are
    // empty, which leaves the built-in input texts in use.
    rig a(velt_tesk()), b(tesk15());
    for (const text_case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.category) << " " << c.code << " " << int(c.sub));
        EXPECT_EQ(a.log().event_text(c.category, c.code, c.sub), c.velt_tesk);
        EXPECT_EQ(b.log().event_text(c.category, c.code, c.sub), c.tesk15 ? c.tesk15 : c.velt_tesk);
    }
}

TEST(orvan_tesk_events, a_named_channel_replaces_the_input_text) {
    rig r(velt_tesk());
    configuration::channel ch;
    // The number is matched with the event's code and not with the input number shown: code 1 is
    // input 3 in the built-in text. Code 2 has no channel here and keeps that text.
    ch.num = 1;
    ch.name = L"Уровень";
    r.dev.get_configuration()->channels.push_back(ch);
    EXPECT_EQ(r.log().event_text(11, 1, 0), "Уровень: включение");
    EXPECT_EQ(r.log().event_text(11, 2, 0), "Вход 4 (Аварийный уровень в накопителе проб): включение");
}

}  // namespace
