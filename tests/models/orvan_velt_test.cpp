// orvan_velt ('T' regulators): captions, the configuration with the names the
// user gave, the trend and the event archive, read from images laid out by
// tests/support/orvan_velt_image.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/model.h"
#include "core/trend_data.h"
#include "models/orvan_velt/orvan_velt.h"
#include "support/orvan_velt_image.h"
#include "support/test_family.h"

namespace {

using velt_image::orvan_velt_image;
using velt_image::pack_time;
using channel = configuration::channel;

// Controller memory that also answers its identification.
struct answering_protocol : test_family::memory_protocol {
    using memory_protocol::memory_protocol;
    // Counts the calls, so a test can prove that an event read asks for the identification just
    // once.
    byte_vector identify() override {
        ++identified;
        return answer;
    }
    // Empty until a test sets it; an event read refuses an empty answer as another model.
    byte_vector answer;
    int identified = 0;
};

// One memory read as address and length, which lets a test compare the whole sequence with a
// literal list.
struct read {
    std::uint32_t address, length;
    bool operator==(const read&) const = default;
};

std::ostream& operator<<(std::ostream& o, const read& r) { return o << r.address << "+" << r.length; }

// A device of the image's model; the in-memory controller answers the image.
struct rig {
    // The stored mod and the answer start out equal. Tests that need a controller with other
    // firmware overwrite one of them afterwards.
    explicit rig(orvan_velt_image image) : img(std::move(image)) {
        dev.set_mod(img.mod, true);
        p.answer = img.mod;
    }

    // Puts the image as it is now into the protocol and empties both lists of reads, so the
    // addresses seen later belong to the latest read. What the hook has recorded and the count of
    // identifications are not reset.
    void load() {
        p.memory = img.memory;
        p.pages = img.pages;
        p.page_bytes = img.page_size;
        p.memory_reads.clear();
        p.page_reads.clear();
    }
    configuration& conf() { return *dev.get_configuration(); }
    orvan_velt::event_log& log() { return dynamic_cast<orvan_velt::event_log&>(*dev.get_event_log()); }
    // Needs an image with option 0x80: without it the device has no trend groups and there is
    // nothing to dereference.
    orvan_velt::trend_groups& trends() { return dynamic_cast<orvan_velt::trend_groups&>(*dev.get_trend_groups()); }
    void read_configuration() {
        load();
        conf().read(p);
    }
    event_list read_events() {
        load();
        return log().read(p);
    }
    std::vector<read> reads() const {
        std::vector<read> r;
        for (const auto& m : p.memory_reads) r.push_back({m.address, m.length});
        return r;
    }
    // Makes the text from the current configuration without reading anything from the controller.
    std::string text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) {
        return log().event_text(category, code, sub);
    }

    orvan_velt_image img;
    device dev{1};
    // Declared before the protocol, which is built with its address.
    test_family::recording_hook hook;
    answering_protocol p{&hook};
};

// Old firmware (major 3, 'F', sub-model 1) and new firmware (major 4).
orvan_velt_image old_image(std::uint8_t options = 0x01) { return orvan_velt_image(3, 'F', options); }
// Major 4 has one cold junction instead of two, 12-byte event records and a ring of 1000 slots
// instead of 400.
orvan_velt_image new_image(std::uint8_t options = 0x01) { return orvan_velt_image(4, 'F', options); }
// Major 2 'F' without the trend option keeps its ring lower.
orvan_velt_image second_image() { return orvan_velt_image(2, 'F', 0x01); }

// ---- model

TEST(orvan_velt_model, submodels_captions_and_limits) {
    struct row {
        char minor;
        std::uint8_t options;
        unsigned submodel;
        const char* caption;
        std::uint8_t last_major;
    };
    // For 'A', 'B' and 'F' the submodel equals the low three option bits; 'k', 'f' and 'h' give 5,
    // 4 and 3 although those bits are 0. Bit 0x80 adds -P. Bit 0x10 adds -Ex, but not for 'k', and
    // it displaces -В: 0x28 shows -В, and 0x38, the same with 0x10, shows -Ex.
    const row rows[] = {
        {'B', 0x02, 2, "ОРВАН-ВЕЛТ.ШИМ", 4},
        {'A', 0x90, 0, "ОРВАН-ВЕЛТ.ТОК-P-Ex", 4},
        {'F', 0x01, 1, "ОРВАН-ВЕЛТ.РИМ", 4},
        {'k', 0x10, 5, "ОРВАН-ВЕЛТ.ИТ", 1},
        {'k', 0x90, 5, "ОРВАН-ВЕЛТ.ИТ-P", 1},
        {'f', 0x60, 4, "ОРВАН-ВЕЛТ.П-Ц", 4},
        {'f', 0xE0, 4, "ОРВАН-ВЕЛТ.П-P-Ц", 4},
        {'f', 0x28, 4, "ОРВАН-ВЕЛТ.П-В", 4},
        {'f', 0x38, 4, "ОРВАН-ВЕЛТ.П-Ex", 4},
        {'h', 0x48, 3, "ОРВАН-ВЕЛТ.И-Ц", 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.minor << " " << int(r.options));
        device d{1};
        // The major is byte 2, the letter byte 3 and the options byte 5 of the mod.
        d.set_mod({'T', 0, r.last_major, static_cast<std::uint8_t>(r.minor), 0, r.options}, true);
        EXPECT_EQ(orvan_velt::submodel(d), r.submodel);
        EXPECT_EQ(to_utf8(d.model_name()), r.caption);
        EXPECT_NO_THROW(model_version(d).check_supported());
        // One major above the last supported one must be refused: 2 for 'k', 5 for the others.
        device newer{2};
        newer.set_mod({'T', 0, static_cast<std::uint8_t>(r.last_major + 1), static_cast<std::uint8_t>(r.minor), 0,
                       r.options},
                      true);
        EXPECT_THROW(model_version(newer).check_supported(), device::unsupported_version);
    }
}

TEST(orvan_velt_model, parts_and_the_trend_option) {
    for (std::uint8_t options : {0x01, 0x81}) {
        device d{1};
        d.set_mod({'T', 0, 3, 'F', 0, options}, true);
        EXPECT_NE(dynamic_cast<orvan_velt::configuration*>(d.get_configuration().get()), nullptr);
        EXPECT_NE(dynamic_cast<orvan_velt::event_log*>(d.get_event_log().get()), nullptr);
        // The two option values differ in bit 0x80 alone, so this bit decides whether there is a
        // trend.
        EXPECT_EQ(dynamic_cast<orvan_velt::trend_groups*>(d.get_trend_groups().get()) != nullptr, options == 0x81);
        EXPECT_FALSE(d.get_statistics());
        EXPECT_FALSE(d.get_system_event_log());
        // The categories for the controller's own events, system errors, and links lost and
        // restored; the samplers have the same four kinds under 0, 3, 1 and 2.
        EXPECT_EQ(d.get_event_log()->type_filter_codes(), (event_log::codes{7, 12, 10, 11}));
        EXPECT_EQ(d.get_configuration()->units_address(), 0);
    }
}

// ---- configuration

std::vector<std::string> describe(const configuration& c) {
    // Gives number, type (0 input, 1 output), designation and name. A channel without a name
    // therefore ends in a space, which the expected strings keep.
    std::vector<std::string> out;
    for (const channel& ch : c.channels)
        out.push_back(std::to_string(ch.num) + " " + std::to_string(ch.type) + " " + to_utf8(ch.descr) + " " +
                      to_utf8(ch.name));
    return out;
}

TEST(orvan_velt_configuration, built_with_the_channels_of_the_generation) {
    // Nothing is read here: the channels exist as soon as the device has its mod. The old
    // generation has a second cold junction, so its outputs begin at 5 and not at 4.
    rig old(old_image()), fresh(new_image());
    EXPECT_EQ(describe(old.conf()), (std::vector<std::string>{
                                        "0 0 Универсальный вход ", "1 0 Токовый вход ",
                                        "2 0 Потенциометрический вход ", "3 0 Холодный спай ", "4 0 Холодный спай ",
                                        "5 1 Выход W1 ", "6 1 Выход W2 ", "7 1 Выход W3 "}));
    EXPECT_EQ(describe(fresh.conf()), (std::vector<std::string>{
                                          "0 0 Универсальный вход ", "1 0 Токовый вход ",
                                          "2 0 Потенциометрический вход ", "3 0 Холодный спай ", "4 1 Выход W1 ",
                                          "5 1 Выход W2 ", "6 1 Выход W3 "}));
    // A copy of the device keeps what the user named.
    old.conf().channels[0].name = L"Печь";
    device copy(old.dev);
    EXPECT_EQ(copy.get_configuration()->channels, old.conf().channels);
}

TEST(orvan_velt_configuration, reads_the_limit_blocks_of_each_generation) {
    struct row {
        orvan_velt_image image;
        std::vector<read> reads;
        unsigned total;
        std::vector<std::int32_t> scaled;  // inputs with limits
    };
    // The blocks follow each other from 20 on, 36 bytes apart, and the last one is cut to 16. The
    // total announced is 36 for each input, 5 * 36 = 180 or 4 * 36 = 144, and not the sum of the
    // bytes read.
    row rows[] = {
        {old_image(), {{20, 36}, {56, 36}, {92, 36}, {128, 16}}, 180, {0, 3, 4}},
        {new_image(), {{20, 36}, {56, 36}, {92, 16}}, 144, {0, 3}},
    };
    for (row& r : rows) {
        SCOPED_TRACE(int(r.image.mod[2]));
        // Each input gets limits of its own, so a block taken for the wrong channel shows: input 0
        // has -10..200, input 3 with k = 4 has -40..800. The rig copies the image, so the limits
        // must be laid out before it is made.
        for (std::int32_t n : r.scaled) {
            const float k = static_cast<float>(n + 1);
            r.image.put_limits(n, {-10 * k, 200 * k, 1 * k, 2 * k, 3 * k, 4.5f * k});
        }
        rig t(r.image);
        t.read_configuration();
        EXPECT_EQ(t.reads(), r.reads);
        // Configuration reads count as progress, unlike the reads of the event archive, and so a
        // total is announced for them.
        EXPECT_TRUE(std::all_of(t.p.memory_reads.begin(), t.p.memory_reads.end(), [](auto& m) { return m.progress; }));
        EXPECT_EQ(t.hook.stages, std::vector<std::string>{"Configuration reading"});
        EXPECT_EQ(t.hook.statuses, std::vector<std::string>{"Reading configuration of the input channels"});
        EXPECT_EQ(t.hook.totals, std::vector<unsigned>{r.total});

        const std::int32_t inputs = r.image.old_generation() ? 5 : 4;
        ASSERT_EQ(t.conf().channels.size(), static_cast<std::size_t>(inputs + 3));
        for (std::int32_t n = 0; n < inputs + 3; ++n) {
            SCOPED_TRACE(n);
            const channel& ch = t.conf().channels[static_cast<std::size_t>(n)];
            EXPECT_EQ(ch.num, n);
            EXPECT_TRUE(ch.active);
            EXPECT_EQ(ch.flags, 0);
            EXPECT_EQ(ch.name, L"");
            // Outputs have no limits in memory; all six values stay 0.
            if (n >= inputs) {
                EXPECT_EQ(ch.type, channel::output);
                EXPECT_EQ(to_utf8(ch.descr), "Выход W" + std::to_string(n - inputs + 1));
                EXPECT_EQ(std::vector<float>({ch.low, ch.high, ch.ll, ch.l, ch.h, ch.hh}), std::vector<float>(6, 0));
            } else if (n == 1 || n == 2) {
                // The current and potentiometric inputs have a fixed range of 0..1 with the
                // matching warning and alarm limits, and subtype_0 tells them from the inputs
                // whose limits are read.
                EXPECT_EQ(ch.type, channel::input);
                EXPECT_EQ(ch.subtype, channel::subtype_0);
                EXPECT_EQ(std::vector<float>({ch.low, ch.high, ch.ll, ch.l, ch.h, ch.hh}),
                          std::vector<float>({0, 1, 0, 0, 1, 1}));
            } else {
                const float k = static_cast<float>(n + 1);
                EXPECT_EQ(ch.type, channel::input);
                EXPECT_EQ(ch.subtype, channel::subtype_1);
                EXPECT_EQ(std::vector<float>({ch.low, ch.high, ch.ll, ch.l, ch.h, ch.hh}),
                          std::vector<float>({-10 * k, 200 * k, 1 * k, 2 * k, 3 * k, 4.5f * k}));
            }
        }
        EXPECT_EQ(to_utf8(t.conf().channels[3].descr), "Холодный спай");
    }
}

TEST(orvan_velt_configuration, names_and_designations_survive_a_read) {
    rig r(old_image());
    r.conf().channel_by_num(0)->name = L"Печь";
    r.conf().channel_by_num(3)->name = L"Спай котла";
    // A designation the user has changed is kept in the same way as a name, although the model has
    // a text of its own for this input.
    r.conf().channel_by_num(2)->descr = L"Задатчик";
    r.conf().channel_by_num(6)->name = L"Насос";
    r.read_configuration();
    EXPECT_EQ(describe(r.conf()), (std::vector<std::string>{
                                      "0 0 Универсальный вход Печь", "1 0 Токовый вход ", "2 0 Задатчик ",
                                      "3 0 Холодный спай Спай котла", "4 0 Холодный спай ", "5 1 Выход W1 ",
                                      "6 1 Выход W2 Насос", "7 1 Выход W3 "}));
    // Read again: still there.
    r.read_configuration();
    // The second read starts from the channels the first one left, so a name lost in rebuilding
    // them would show here.
    EXPECT_EQ(to_utf8(r.conf().channel_by_num(3)->name), "Спай котла");
    EXPECT_TRUE(r.conf().channel_by_num(3)->active);
}

TEST(orvan_velt_configuration, a_name_stays_with_a_channel_of_its_kind) {
    // Names given under old firmware, read after the controller moved to major 4:
    // number 4 is an output now and does not take the cold junction's name.
    rig r(new_image());
    rig old(old_image());
    old.conf().channel_by_num(0)->name = L"Печь";
    old.conf().channel_by_num(4)->name = L"Спай 2";
    // Hands the eight channels of the old generation to a device that has seven. Number and type
    // must both agree for a name to carry over: 0 is an input in both, 4 changes from input to
    // output.
    r.conf().channels = old.conf().channels;
    r.read_configuration();
    EXPECT_EQ(describe(r.conf()), (std::vector<std::string>{
                                      "0 0 Универсальный вход Печь", "1 0 Токовый вход ",
                                      "2 0 Потенциометрический вход ", "3 0 Холодный спай ", "4 1 Выход W1 ",
                                      "5 1 Выход W1 ", "6 1 Выход W2 "}));
}

TEST(orvan_velt_configuration, a_failed_read_keeps_the_channels) {
    rig r(old_image());
    r.conf().channel_by_num(0)->name = L"Печь";
    const auto before = r.conf().channels;
    // With 100 bytes the blocks at 20 and 56 still fit, so the read fails part-way. The channels
    // may be replaced only once all blocks have arrived, or a broken link would lose the user's
    // names.
    r.img.memory.resize(100);  // the block at 128 is not there
    EXPECT_THROW(r.read_configuration(), protocol::error);
    EXPECT_EQ(r.conf().channels, before);
}

TEST(orvan_velt_configuration, a_mod_too_short_for_the_submodel_reads_nothing) {
    device d{1};
    // Five bytes end before the options byte, so the submodel cannot be found. The answer is made
    // equal to the mod, so that the error is the missing byte and not a different model.
    d.set_mod({'T', 0, 3, 'F', 0}, true);
    answering_protocol p;
    p.answer = d.mod();
    EXPECT_THROW(d.get_configuration()->read(p), std::out_of_range);
    EXPECT_THROW(d.get_event_log()->read(p), std::out_of_range);
    EXPECT_TRUE(p.memory_reads.empty());
}

// ---- trend

struct trend_store : trend_page_store {
    // Collects the samples in the order in which the pages are delivered, without a database.
    void write_trend_page(trend_record&, const std::vector<trend_sample>& s) override {
        samples.insert(samples.end(), s.begin(), s.end());
    }
    void commit_point() override {}
    std::filesystem::path dump_folder() const override { return {}; }
    std::vector<trend_sample> samples;
};

// Three data pages: the last row of table page 0, then rows 0 and 1 of table
// page 1, the newest (position word 0x1001).
orvan_velt_image trend_image() {
    // The upper four bits of the position word are the table page and the lower twelve the row, so
    // 0x1001 is page 1, row 1. Data page 2, named by that row, is the newest.
    orvan_velt_image img(4, 'F', 0x81);
    img.put_table_row(0, 680, pack_time(2025, 3, 4, 10, 0, 0), 0);
    img.put_table_row(1, 0, pack_time(2025, 3, 4, 10, 22, 45), 1);
    img.put_table_row(1, 1, pack_time(2025, 3, 4, 10, 45, 30), 2);
    img.put_data_page(0, {0, 2047});
    img.put_data_page(1, {100});
    // 0xFFF is an empty place between two samples; it is left out but still takes up its half
    // second.
    img.put_data_page(2, {4094, 0xFFF, 10});
    img.set_trend_position(0x1001);
    return img;
}

TEST(orvan_velt_trends, one_fixed_trend_and_its_page_table) {
    rig r(trend_image());
    r.load();
    EXPECT_TRUE(r.trends().read(r.p).empty());
    // The position word at 12 comes first, then one byte at 0, the address that the configuration
    // gives for its units.
    EXPECT_EQ(r.reads(), (std::vector<read>{{12, 2}, {0, 1}}));
    EXPECT_FALSE(r.p.memory_reads[0].progress);
    EXPECT_EQ(r.trends().trend_count, 1u);
    EXPECT_EQ(r.trends().table_pages, 682u);
    // The page table takes pages 0 to 6, so data page n is found at 7 + n.
    EXPECT_EQ(r.trends().first_data_page, 7u);
    ASSERT_EQ(r.trends().records.size(), 1u);
    const trend_record& t = r.trends().records[0];
    EXPECT_EQ(t.info.name, L"Тренд 1");
    EXPECT_TRUE(t.info.active);
    EXPECT_FALSE(t.info.discrete);
    EXPECT_EQ(t.info.s_type, trend::information::sample);
    EXPECT_EQ(t.info.param, 0);
    EXPECT_EQ(t.info.period, duration(0, 0, 0, 0, 500));
    EXPECT_EQ(t.info.length, duration(60, 0, 0, 0));
    EXPECT_EQ(t.info.low, 0.f);
    EXPECT_EQ(t.info.high, 100.f);
    // Both halves of the position word 0x1001 are 1.
    EXPECT_EQ(t.info.last_row, 1);
    EXPECT_EQ(t.info.last_entry, 1);
    EXPECT_EQ(t.info.sect_cnt, 6);
    EXPECT_EQ(t.info.sect_len, 681);
    // Oldest table page first; then the newest data page for the end time.
    EXPECT_EQ(r.p.page_reads, (std::vector<std::uint32_t>{2, 3, 4, 5, 6, 0, 1, 9}));
    // The empty table rows leave no entries. The three that remain run from the oldest data page,
    // 0 at page 7, to the newest, 2 at page 9.
    ASSERT_EQ(t.fat.entries.size(), 3u);
    EXPECT_EQ(t.fat.entries[0].page, 7u);
    EXPECT_EQ(t.fat.entries[2].page, 9u);
    EXPECT_EQ(t.fat.entries[1].time, timestamp(2025, 3, 4, 10, 22, 45));
    // The table holds only the start of the page, 10:45:30. The last sample in the page itself is
    // the third, which adds two periods of 500 ms.
    EXPECT_EQ(t.fat.last_time, timestamp(2025, 3, 4, 10, 45, 31));
    EXPECT_EQ(r.trends().ungrouped.size(), 1u);

    trend_store store;
    read_trend_data(r.trends(), r.p, {trend_selection{}}, store);
    // Two, one and two samples; the empty place in the last page is not counted.
    ASSERT_EQ(store.samples.size(), 5u);
    EXPECT_EQ(store.samples[1].time, timestamp(2025, 3, 4, 10, 0, 0, 500));
    EXPECT_FLOAT_EQ(store.samples[0].value, 0.f);
    // The fifth sample stands third in its page. Its time comes from its place, so the empty one
    // before it does not pull it back to 10:45:30.5.
    EXPECT_EQ(store.samples[4].time, timestamp(2025, 3, 4, 10, 45, 31));
}

TEST(orvan_velt_trends, position_words_the_table_cannot_hold) {
    struct row {
        std::uint16_t position;
        std::uint32_t page_size;
        bool size_error;
    };
    // Pages beyond 6, as in 0xFFFF, 0x7000 and 0xF005, mean that there is no trend yet, whatever
    // the row. On a good page the row must be at most 680: 0x0FFF and 0x12A9 (row 681) are errors,
    // as is a page size other than 4096.
    for (const row& c : {row{0xFFFF, 4096, false}, row{0x7000, 4096, false}, row{0xF005, 4096, false},
                         row{0x0FFF, 4096, true}, row{0x12A9, 4096, true}, row{0x1001, 2048, true}}) {
        SCOPED_TRACE(c.position);
        orvan_velt_image img = trend_image();
        img.page_size = c.page_size;
        img.set_trend_position(c.position);
        rig r(img);
        r.load();
        if (c.size_error) {
            EXPECT_THROW(r.trends().read(r.p), trend::FAT::size_error);
        } else {
            r.trends().read(r.p);
            ASSERT_EQ(r.trends().records.size(), 1u);
            // The trend is still listed, with an empty table, and no page is read for it.
            EXPECT_TRUE(r.trends().records[0].fat.empty());
            EXPECT_TRUE(r.p.page_reads.empty());
        }
    }
}

// ---- event archive

TEST(orvan_velt_events, the_identification_answer_places_the_archive) {
    struct row {
        std::uint8_t major;
        char minor;
        std::uint8_t options;
        std::uint32_t count, head, archive, record_size;  // count 0: no archive
    };
    // The head follows the count by 2 bytes and the records by 10: 438, 440, 448. The letter, the
    // major and the options choose the place together: 'F' with major 2 moves from 378 to 238 when
    // option 0x80 is set, and 'B' with major 2 has an archive only with it.
    const row rows[] = {
        {4, 'F', 0x00, 438, 440, 448, 12},  {4, 'f', 0x20, 438, 440, 448, 12}, {2, 'F', 0x01, 378, 380, 388, 8},
        {1, 'F', 0x00, 378, 380, 388, 8},   {3, 'F', 0x01, 470, 472, 480, 8},  {2, 'B', 0x81, 470, 472, 480, 8},
        {2, 'F', 0x83, 238, 240, 248, 8},   {2, 'f', 0x20, 238, 240, 248, 8},  {3, 'h', 0x00, 238, 240, 248, 8},
        {1, 'A', 0x00, 214, 216, 224, 8},   {2, 'A', 0x00, 0, 0, 0, 0},        {2, 'B', 0x01, 0, 0, 0, 0},
        {1, 'k', 0x10, 0, 0, 0, 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(testing::Message() << int(c.major) << c.minor << " " << int(c.options));
        orvan_velt_image img(c.major, c.minor, c.options);
        // Without a known place there is no ring to lay out, and the image is left as built.
        if (c.count) {
            img.set_ring(0, 1);
            img.put_event(0, {0, 7, 0, pack_time(2024, 5, 6, 7, 8, 9), 25});
        }
        // The stored device is older firmware than the controller reports now.
        rig r(img);
        r.dev.set_mod({'T', 0, 1, static_cast<std::uint8_t>(c.minor), 0, c.options}, true);
        const event_list events = r.read_events();
        // The answer is asked for once and then used for both the check of the model and the
        // choice of the place.
        EXPECT_EQ(r.p.identified, 1);
        EXPECT_EQ(r.hook.stages, std::vector<std::string>{"Events archive reading"});
        EXPECT_TRUE(r.hook.totals.empty());
        // A model without a known archive gives an empty list and no error, and its memory is not
        // touched.
        if (!c.count) {
            EXPECT_TRUE(events.empty());
            EXPECT_TRUE(r.p.memory_reads.empty());
            continue;
        }
        // The record length follows the answer too: major 4 is read with 12 bytes although the
        // stored device has major 1.
        EXPECT_EQ(r.reads(), (std::vector<read>{{c.head, 2}, {c.count, 2}, {c.archive, c.record_size}}));
        EXPECT_TRUE(std::none_of(r.p.memory_reads.begin(), r.p.memory_reads.end(), [](auto& m) { return m.progress; }));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(to_utf8(events[0].text), "Включение контроллера");
        EXPECT_EQ(events.subsecond, c.record_size == 12);
        // The extra field counts hundredths, so 25 gives 250 ms. In the 8-byte record there is no
        // room for it and the time has whole seconds.
        EXPECT_EQ(events[0].time, timestamp(2024, 5, 6, 7, 8, 9, c.record_size == 12 ? 250 : 0));
    }
}

TEST(orvan_velt_events, slots_follow_the_stored_firmware) {
    rig old(old_image()), fresh(new_image());
    // These sizes come from the stored mod, while the read takes its own from the answer. The
    // addresses stay -1 because they are not known before that answer.
    EXPECT_EQ(old.log().record_size(), 8);
    EXPECT_EQ(old.log().max_records(), 400);
    EXPECT_EQ(fresh.log().record_size(), 12);
    EXPECT_EQ(fresh.log().max_records(), 1000);
    for (auto* r : {&old, &fresh}) {
        EXPECT_EQ(r->log().head_address(), -1);
        EXPECT_EQ(r->log().count_address(), -1);
        EXPECT_EQ(r->log().archive_address(), -1);
    }
}

TEST(orvan_velt_events, records_are_read_twenty_at_a_time) {
    struct row {
        orvan_velt_image image;
        std::uint16_t count;
        std::vector<read> archive_reads;
    };
    // 47 records make pieces of 20, 20 and 7: 160, 160 and 56 bytes at 8 a record, 240, 240 and 84
    // at 12. Each piece starts where the last one ended. With 40 records there is no empty third
    // piece, and with none there is no archive read at all.
    row rows[] = {
        {second_image(), 47, {{388, 160}, {548, 160}, {708, 56}}},
        {new_image(), 47, {{448, 240}, {688, 240}, {928, 84}}},
        {second_image(), 40, {{388, 160}, {548, 160}}},
        {old_image(), 7, {{480, 56}}},
        {old_image(), 0, {}},
    };
    for (row& c : rows) {
        SCOPED_TRACE(testing::Message() << int(c.image.mod[2]) << " " << c.count);
        c.image.set_ring(3, c.count);
        // The code is the slot number. With head 3 the oldest event is slot 3, shown as error 04
        // because the text adds one, and the newest is slot 2. The seconds start again after 59,
        // so the order cannot come from the times.
        for (int i = 0; i < c.count; ++i)
            c.image.put_event(i, {static_cast<std::uint16_t>(i), 12, 0, pack_time(2024, 1, 1, 0, 0, i % 60)});
        rig r(c.image);
        const event_list events = r.read_events();
        std::vector<read> reads = r.reads();
        ASSERT_GE(reads.size(), 2u);
        EXPECT_EQ(std::vector<read>(reads.begin() + 2, reads.end()), c.archive_reads);
        ASSERT_EQ(events.size(), c.count);
        // Oldest first: from the head round the ring.
        if (c.count) {
            EXPECT_EQ(to_utf8(events[0].text), "Системная ошибка, код: 04");
            EXPECT_EQ(events.back().code, 2);
        }
    }
}

TEST(orvan_velt_events, a_header_that_cannot_be_true_reads_no_records) {
    struct row {
        orvan_velt_image image;
        std::uint16_t head, count;
        bool error;
    };
    // The count may equal the number of slots, 400 or 1000, but the head must be below it. 0xFFFF
    // is the one larger head allowed, and it sends the read to look for the mark.
    row rows[] = {
        {old_image(), 0, 401, true},  {old_image(), 0, 0xFFFF, true}, {new_image(), 0, 1001, true},
        {new_image(), 0, 1000, false}, {old_image(), 400, 3, true},   {new_image(), 1000, 3, true},
        {new_image(), 999, 3, false},  {old_image(), 0xFFFF, 3, false},
    };
    for (row& c : rows) {
        SCOPED_TRACE(testing::Message() << c.head << " " << c.count);
        c.image.set_ring(c.head, c.count);
        // Gives the row with head 0xFFFF a marked record within its count of three.
        c.image.put_event(1, {0, 7, 0, pack_time(2024, 1, 1, 0, 0, 0), 0, true});
        // Makes room for 1000 records of 12 bytes after the ring's header, so that an accepted
        // header cannot fail for want of memory.
        c.image.memory.resize(c.image.ring_address() + 10 + 1000 * 12, 0);
        rig r(c.image);
        if (c.error) {
            EXPECT_THROW(r.read_events(), exception);
            // The error is raised after the head and the count, before the first record.
            EXPECT_EQ(r.p.memory_reads.size(), 2u);
        } else {
            EXPECT_NO_THROW(r.read_events());
        }
    }
}

TEST(orvan_velt_events, another_model_answering_is_refused) {
    // Two samplers that are also 'T', a controller of another family and an empty answer: all must
    // be refused before memory is read.
    for (const byte_vector& answer : {byte_vector{'T', 0, 4, 'G', 0, 0}, byte_vector{'T', 0, 1, 'g', 2, 0},
                                      byte_vector{'V', 1, 1, 'C', 48, 1, 0}, byte_vector{}}) {
        rig r(new_image());
        r.p.answer = answer;
        EXPECT_THROW(r.read_events(), device::different_mod);
        EXPECT_TRUE(r.p.memory_reads.empty());
    }
}

TEST(orvan_velt_events, ring_with_a_marked_newest_record) {
    orvan_velt_image img = new_image();
    // The mark is in slot 1, so the ring starts at slot 2 and goes on with slots 0 and 1.
    img.set_ring(0xFFFF, 3);
    img.put_event(0, {3, 8, 0, pack_time(2024, 5, 6, 7, 8, 9), 99});
    img.put_event(1, {0, 14, 0, pack_time(2024, 5, 6, 7, 8, 10), 0, true});
    img.put_event(2, {1, 3, 0, pack_time(2024, 5, 6, 7, 8, 8), 0xC5});
    rig r(img);
    const event_list events = r.read_events();
    ASSERT_EQ(events.size(), 2u);  // category 14 says nothing
    EXPECT_EQ(to_utf8(events[0].text), "Выход W2: срабатывание");
    // The low seven bits of 0xC5 are 0x45, or 69 hundredths, and the top bit does not count. The
    // event in slot 0 has the value 99 and is expected on the whole second.
    EXPECT_EQ(events[0].time, timestamp(2024, 5, 6, 7, 8, 8, 690));
    EXPECT_EQ(events[0].category, 3);
    EXPECT_EQ(events[0].code, 1);
    EXPECT_EQ(to_utf8(events[1].text), "Обрыв канала термокомпенсации Х.С.");
    EXPECT_EQ(events[1].time, timestamp(2024, 5, 6, 7, 8, 9));
    EXPECT_TRUE(events.subsecond);
}

// Category comes before code here, the reverse of put_event.
struct text_case {
    std::uint8_t category;
    std::uint16_t code;
    std::uint8_t sub;
    const char* text;
};

TEST(orvan_velt_events, every_text) {
    // Categories 0 to 2 speak of the universal input whatever the code; a sub other than 0 means
    // the upper limit. Outputs and system errors show the code plus one. In category 13 the low
    // two bits are the mode and the next two the source: 5 is mode 1 from above, 10 is mode 2 from
    // below. 13 is taken out of this scheme for the broken loop, and 0x1D reads the same since its
    // low four bits are 13.
    const text_case cases[] = {
        {0, 0, 0, "Универсальный вход: выход за границы нижней предупредительной уставки"},
        {0, 5, 1, "Универсальный вход: выход за границы верхней предупредительной уставки"},
        {1, 0, 0, "Универсальный вход: выход за границы нижней аварийной уставки"},
        {1, 0, 2, "Универсальный вход: выход за границы верхней аварийной уставки"},
        {2, 3, 0, "Универсальный вход: возврат в нормальное состояние"},
        {3, 1, 0, "Выход W2: срабатывание"},
        {3, 3, 0, "Выход W4: срабатывание"},
        {4, 0, 0, "Выход W1: возврат в нормальное состояние"},
        {5, 7, 0, "Ошибка архива, code: 05 info: 07"},
        {6, 1, 3, "Ошибка архива, code: 06 info: 01"},
        {7, 0, 0, "Включение контроллера"},
        {7, 1, 0, "Отключение контроллера"},
        {7, 2, 0, "Изменение конфигурации"},
        {7, 2, 1, "Переход в режим программирования"},
        {7, 2, 3, "Переход в режим программирования"},
        {7, 2, 4, ""},
        {7, 2, 255, "Выход из режима программирования"},
        {7, 3, 0, "Ошибка пароля"},
        {7, 4, 0, "Очистка архива"},
        {7, 5, 0, "Изменение времени"},
        {7, 6, 0, "Загрузка конфигурации"},
        {7, 7, 4, "Ошибка трендов"},
        {7, 8, 0, "Сбой питания"},
        {7, 9, 0, "Очистка хозучетных параметров"},
        {7, 10, 0, "Разрешение блокировок"},
        {7, 11, 0, "Запрет блокировок"},
        {7, 12, 0, "Запуск стадии \"Ожидание\" циклограммы"},
        {7, 12, 7, "Запуск стадии 7 циклограммы"},
        {7, 13, 0, "Ошибка архива, code: SYSTEM info: 13"},
        {7, 15, 0, "Ошибка архива, code: SYSTEM info: 15"},
        {7, 16, 0, "Очистка тренда"},
        {7, 300, 0, "Ошибка архива, code: SYSTEM info: 300"},
        {8, 3, 0, "Обрыв канала термокомпенсации Х.С."},
        {8, 1, 0, "Токовый вход: обрыв датчика"},
        {8, 4, 0, "Холодный спай: обрыв датчика"},
        {9, 3, 0, "Восстановление канала термокомпенсации Х.С."},
        {9, 0, 0, "Универсальный вход: восстановление датчика"},
        {9, 2, 0, "Потенциометрический вход: восстановление датчика"},
        {10, 0, 0, "Потеря связи с универсальным каналом"},
        {10, 2, 0, "Потеря связи с дополнительными каналами"},
        {11, 0, 0, "Восстановление связи с универсальным каналом"},
        {11, 1, 0, "Восстановление связи с дополнительными каналами"},
        {12, 4, 0, "Системная ошибка, код: 05"},
        {12, 99, 0, "Системная ошибка, код: 100"},
        {13, 13, 0, "Обрыв контура"},
        {13, 0x1D, 0, "Обрыв контура"},
        {13, 0, 0, "Перевод контура в режим РУЧНОЙ  "},
        {13, 5, 0, "Перевод контура в режим АВТОМАТИЧЕСКИЙ с верхнего уровня "},
        {13, 10, 0, "Перевод контура в режим КАСКАД с нижнего уровня "},
        {13, 3, 0, "Перевод контура в режим ПРОГРАММНОЕ ЗАДАНИЕ  "},
        {13, 15, 0, "Перевод контура в режим ПРОГРАММНОЕ ЗАДАНИЕ  "},
        {14, 1, 1, ""},
        {15, 2, 0, "Ошибка архива, code: 15 info: 02"},
        {127, 300, 0, "Ошибка архива, code: 127 info: 300"},
    };
    // The old generation is needed for category 8 with code 4: there number 4 is a second cold
    // junction, in the new one it is an output.
    rig r(old_image());
    for (const text_case& c : cases)
        EXPECT_EQ(r.text(c.category, c.code, c.sub), c.text)
            << int(c.category) << " " << c.code << " " << int(c.sub);
}

TEST(orvan_velt_events, names_from_the_configuration) {
    struct row {
        orvan_velt_image image;
        text_case c;
    };
    // An output event's code is counted from the first output. Code 2 is thus channel 5 + 2 = 7 in
    // the old generation, which has no name here, and 4 + 2 = 6 in the new one, which is named.
    row rows[] = {
        // Inputs by the name alone, outputs by designation and name.
        {old_image(), {0, 0, 1, "Печь: выход за границы верхней предупредительной уставки"}},
        {old_image(), {8, 1, 0, "Токовый вход: обрыв датчика"}},
        {old_image(), {3, 0, 0, "Выход W1 - Насос: срабатывание"}},
        {old_image(), {4, 2, 0, "Выход W3: возврат в нормальное состояние"}},
        {new_image(), {3, 0, 0, "Выход W1 - Насос: срабатывание"}},
        {new_image(), {4, 2, 0, "Выход W3 - Клапан: возврат в нормальное состояние"}},
    };
    for (row& c : rows) {
        rig r(c.image);
        const std::int32_t first = c.image.old_generation() ? 5 : 4;
        r.conf().channel_by_num(0)->name = L"Печь";
        r.conf().channel_by_num(first)->name = L"Насос";
        // Number 6 is W2 in the old generation and W3 in the new one, so the same name must show
        // up in the W3 text for the new image alone.
        r.conf().channel_by_num(6)->name = L"Клапан";
        EXPECT_EQ(r.text(c.c.category, c.c.code, c.c.sub), c.c.text) << int(c.image.mod[2]);
    }
}

}  // namespace
