// orvan16 ('K', 'k') and orvan16p ('L', 'l'): sub-models and their map,
// configuration, event texts and rings, trends; read from images laid out
// by tests/support/orvan16_image.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/datfile.h"
#include "database/database.h"
#include "models/image_rig.h"
#include "models/number_lists.h"
#include "models/orvan16/orvan16.h"
#include "models/orvan16p/orvan16p.h"
#include "support/dump_files.h"
#include "support/orvan16_image.h"
#include "support/orvan18_image.h"
#include "support/test_family.h"

namespace {

using channel = configuration::channel;
using number_lists::join;
using number_lists::range;

// Shared event time, 2024-05-06 07:08:09, for the records whose time is not what sets them apart.
const auto t0 = orvan18_image::pack_time(2024, 5, 6, 7, 8, 9);

// Gives the image's device its orvan16 types. The casts are to references, so a device that built
// another model's objects fails with std::bad_cast at the first use. The objects belong to the
// device: what conf().read() loads is what a later ch() or log() call sees.
struct rig : image_rig {
    using image_rig::image_rig;
    orvan16::configuration& conf() { return dynamic_cast<orvan16::configuration&>(*dev.get_configuration()); }
    orvan16::event_log& log() { return dynamic_cast<orvan16::event_log&>(*dev.get_event_log()); }
    orvan16::trend_groups& trends() { return dynamic_cast<orvan16::trend_groups&>(*dev.get_trend_groups()); }
    std::vector<std::int32_t> numbers() { return number_lists::channel_numbers(conf()); }
    const channel& ch(std::int32_t num) { return number_lists::channel_of(conf(), num); }
};

// type, subtype, active, name, descr, unit, limits (low, high, ll, l, h, hh), flags
std::string summary(const channel& c) {
    // One string per channel makes a failed comparison show every field at once. Flags are printed
    // in decimal, so 0x5A reads as 90.
    return sformat("%d %d %d %s|%s|%s|%g %g %g %g %g %g|%u", c.type, c.subtype, c.active ? 1 : 0, to_utf8(c.name),
                   to_utf8(c.descr), to_utf8(c.eu), c.low, c.high, c.ll, c.l, c.h, c.hh, static_cast<unsigned>(c.flags));
}

// Returns the message of a thrown std::exception. The fixed text for the case without one makes a
// missing error fail the comparison instead of passing unnoticed; anything not derived from
// std::exception goes through to the test framework.
std::string what_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// The warning and alarm limits keep the image's defaults, which show up as 5 10 90 95 in the
// expected summaries.
orvan16_image::channel analog(const std::string& name, float low = 0, float high = 100) {
    orvan16_image::channel c;
    c.name = name;
    c.low = low;
    c.high = high;
    return c;
}

// The ranges are left alone because the reader gives a discrete input 0 to 1 whatever the image
// holds; the flags are the part that must come through unchanged.
orvan16_image::channel discrete(const std::string& name, std::uint8_t flags) {
    orvan16_image::channel c;
    c.name = name;
    c.analog = false;
    c.flags = flags;
    return c;
}

// ---- sub-models

TEST(orvan16_model, submodels_captions_and_maps) {
    // One mod per sub-model. The sub-model follows from the first, third and fourth bytes
    // together: 'K' with 'B' is 1 when the third byte is 3 but 7 when it is 4, and 'b' and 'B' are
    // different letters.
    struct row {
        byte_vector mod;
        unsigned submodel;
        const wchar_t* caption;
        std::uint32_t units;  // 0: the map has no row for it
        std::int32_t n_in, n_out;
        std::uint8_t limit_major, limit_minor;  // the newest supported version
    };
    const row rows[] = {
        {{'K', 0, 3, 'B'}, 1, L"ОРВАН-16.РР", 2583, 24, 19, 8, 'B'},
        {{'K', 0, 4, 'B'}, 7, L"ОРВАН-16.РР", 2583, 24, 19, 8, 'B'},
        {{'k', 0, 0, 'B'}, 3, L"ОРВАН-16.Р", 1533, 24, 19, 2, 'B'},
        {{'k', 0, 5, 'B'}, 8, L"ОРВАН-16.Р", 1533, 24, 19, 2, 'B'},
        {{'K', 0, 1, 'A'}, 0, L"ОРВАН-16", 3109, 24, 23, 1, 'A'},
        {{'K', 0, 1, 'C'}, 2, L"ОРВАН-16.ЗР", 3237, 36, 19, 5, 'C'},
        {{'K', 0, 1, 'c'}, 4, L"ОРВАН-16.ЗРС", 3239, 36, 19, 1, 'c'},
        {{'K', 0, 0, 'b'}, 5, L"ОРВАН-16.УРС", 2733, 24, 19, 2, 'b'},
        {{'K', 0, 1, 'b'}, 6, L"ОРВАН-16.УРС", 2733, 24, 19, 2, 'b'},
        {{'K', 0, 99, 'Z'}, 25, L"ОРВАН-16", 0, 0, 0, 99, 'Z'},
    };
    for (const row& r : rows) {
        // The trace prints the expected sub-model, which is unique in the table, so it identifies
        // the row.
        SCOPED_TRACE(r.submodel);
        device d{1};
        d.set_mod(r.mod, true);
        EXPECT_EQ(orvan16::submodel(d), r.submodel);
        EXPECT_EQ(d.model_name(), r.caption);
        // Sub-model 0 and any index past the table: the device's own version.
        EXPECT_EQ(orvan16::supported_version(d), model_version(d, r.limit_major, r.limit_minor));
        // The three objects are created for an unlisted mod too; it is their address lookups that
        // fail later. Callers therefore cannot take a non-null configuration as a sign that the
        // model is known.
        ASSERT_TRUE(d.get_configuration() && d.get_event_log() && d.get_trend_groups());
        EXPECT_FALSE(d.get_statistics() || d.get_system_event_log());
        // Sub-model 25 is known by caption only. It has no memory map, so the addresses cannot be
        // checked and the row ends here after the error checks.
        if (r.units == 0) {
            // Its caption and unlimited version stay; every map lookup is an invalid mod.
            EXPECT_NO_THROW(model_version(d).check_supported());
            EXPECT_THROW(orvan16::map_of(d), device::invalid_mod);
            EXPECT_THROW(d.get_configuration()->units_address(), device::invalid_mod);
            EXPECT_THROW(d.get_event_log()->head_address(), device::invalid_mod);
            EXPECT_THROW(d.get_trend_groups()->header_address(), device::invalid_mod);
            test_family::memory_protocol p;
            EXPECT_THROW(d.get_configuration()->read(p), device::invalid_mod);
            EXPECT_THROW(d.get_event_log()->read(p), device::invalid_mod);
            // The lookup throws before the first request, so nothing is read from a controller
            // whose layout is unknown.
            EXPECT_TRUE(p.memory_reads.empty());
            continue;
        }
        // The event ring's head and count lie at fixed distances behind the unit names: for
        // sub-model 0 that is 3109, then 3139 and 3141.
        EXPECT_EQ(d.get_configuration()->units_address(), static_cast<std::int32_t>(r.units));
        EXPECT_EQ(d.get_event_log()->head_address(), static_cast<std::int32_t>(r.units + 30));
        EXPECT_EQ(d.get_event_log()->count_address(), static_cast<std::int32_t>(r.units + 32));
        EXPECT_EQ(orvan16::map_of(d).n_in, r.n_in);
        EXPECT_EQ(orvan16::map_of(d).n_out, r.n_out);
    }
}

TEST(orvan16_model, a_mod_too_short_for_the_rules_reads_nothing) {
    // The rules look at the fourth mod byte, which neither of these has. The bounds-checked access
    // raises the error, and its message is compared in full.
    for (const byte_vector& mod : {byte_vector{'K', 0, 1}, byte_vector{'k', 0}}) {
        device d{1};
        d.set_mod(mod, true);
        test_family::memory_protocol p;
        EXPECT_EQ(what_of([&] { d.get_configuration()->read(p); }), "invalid vector<T> subscript");
        EXPECT_EQ(what_of([&] { d.get_event_log()->read(p); }), "invalid vector<T> subscript");
        EXPECT_TRUE(p.memory_reads.empty());
    }
}

TEST(orvan16_model, refined_module_kinds) {
    // base is the group's own kind byte; bytes lists extra mod bytes as index and value, which may
    // refine it to the expected kind.
    struct row {
        const char* name;
        int submodel;
        int group;
        std::uint8_t base;
        std::vector<std::pair<int, std::uint8_t>> bytes;  // further mod bytes
        std::uint8_t kind;
    };
    // Where the refinement byte sits depends on the sub-model: group g uses byte 7 + g in
    // sub-model 1 but 8 + g in sub-models 2 and 4, and sub-model 0 has none. Kinds 17 and 18
    // change even without a match, to 57 and 59, while 6, 7 and 8 stay as they are. Bit 7 of the
    // kind byte is masked off first: 0x87 counts as 7, and with refinement byte 7 becomes 50.
    const row rows[] = {
        {"6 with 15", 1, 0, 6, {{7, 15}}, 49},
        {"7 with 7", 1, 1, 7, {{8, 7}}, 50},
        {"7 with 3", 7, 0, 7, {{7, 3}}, 51},
        {"7 with 1", 2, 2, 7, {{10, 1}}, 52},
        {"7 unrefined", 2, 2, 7, {{10, 2}}, 7},
        {"8 with 7", 4, 0, 8, {{8, 7}}, 53},
        {"8 with 3", 4, 1, 8, {{9, 3}}, 54},
        {"8 with 1", 1, 0, 8, {{7, 1}}, 55},
        {"17 with 4", 2, 0, 17, {{8, 4}}, 56},
        {"17 with 0", 2, 1, 17, {}, 57},
        {"18 with 4", 6, 0, 18, {{7, 4}}, 58},
        {"18 with 0", 6, 0, 18, {}, 59},
        {"no refinement byte: 17 is 57", 0, 0, 17, {{7, 4}, {8, 4}}, 57},
        {"no refinement byte: 6 stays", 0, 1, 6, {{7, 15}, {8, 15}}, 6},
        {"5: group 1 unrefined", 5, 1, 6, {{8, 15}}, 6},
        {"5: group 0 from byte 7", 5, 0, 6, {{7, 15}}, 49},
        {"bit 7 of the kind byte", 1, 0, 0x87, {{7, 7}}, 50},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh image for each row keeps one row's refinement bytes from reaching the next.
        orvan16_image img(r.submodel);
        img.set_module(r.group, r.base);
        for (auto [i, v] : r.bytes) img.set_mod_byte(i, v);
        device d{1};
        d.set_mod(img.mod, true);
        EXPECT_EQ(orvan16::module_kind(d, static_cast<unsigned>(r.group)), r.kind);
    }
    // A mod that ends before the kind byte: no module.
    device d{1};
    // Group kinds start at mod byte 4. This mod has five bytes, so group 0 finds its 7 and group 1
    // would need byte 5, which is not there and counts as kind 0.
    d.set_mod({'K', 0, 1, 'A', 7}, true);
    EXPECT_EQ(orvan16::module_kind(d, 0), 7);
    EXPECT_EQ(orvan16::module_kind(d, 1), 0);
}

TEST(orvan16_model, channel_codes_by_kind) {
    // One code per position in a group: 1 is an analog input, 0 a discrete one and 2 a gap, which
    // yields no channel but still uses up its number. Kind 16 thus gives a gap, three analog and
    // four discrete inputs. Kinds in the last row have no codes at all.
    const std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> rows[] = {
        {{1}, std::vector<std::uint8_t>(16, 0)},
        {{6}, {1, 1, 0, 0, 0, 0, 0, 0}},
        {{49}, {1, 1, 1, 1, 0, 0, 0, 0}},
        {{7, 48, 50, 51, 52}, std::vector<std::uint8_t>(8, 1)},
        {{8, 53, 54, 55}, std::vector<std::uint8_t>(7, 1)},
        {{16}, {2, 1, 1, 1, 0, 0, 0, 0}},
        {{17, 56, 57}, {2, 1, 1, 1, 1, 1, 1, 1}},
        {{18, 58, 59}, {2, 1, 1, 1, 1, 1, 1}},
        {{20}, {1, 1, 1, 1, 1}},
        {{27, 28}, {1, 1, 0, 0, 0, 0, 1, 1}},
        {{30}, {2, 1, 1, 1}},
        {{37, 38}, {2, 1, 0, 0, 0, 0, 1, 1}},
        {{42}, {1}},
        {{44}, {1, 1, 1, 1}},
        {{0, 2, 5, 19, 43, 60, 127}, {}},
    };
    for (const auto& [kinds, codes] : rows)
        for (std::uint8_t k : kinds) {
            // Copied into a vector so that it compares with the expected codes and prints them on
            // failure.
            const auto got = orvan16::channel_codes(k);
            EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), codes) << int(k);
        }
}

TEST(orvan16_model, output_designations) {
    // Collects the designations of outputs from..to, both ends included; the index counts from 0.
    auto names = [](unsigned sub, int from, int to) {
        std::vector<std::string> n;
        for (int i = from; i <= to; ++i) n.push_back(orvan16::output_designation(sub, i));
        return n;
    };
    // The own outputs are numbered from 1, then one output has a name instead of a number, and
    // from there on the number equals the index: index 0 is 01, index 2 is the named one and index
    // 3 is 03.
    EXPECT_EQ(names(0, 0, 4), (std::vector<std::string>{"Собственный выход 01", "Собственный выход 02", "Выход ЗВ",
                                                          "Выход 03", "Выход 04"}));
    EXPECT_EQ(orvan16::output_designation(0, 22), "Выход 22");
    // Sub-model 1 has eight own outputs before the named one, so index 7 is 08 and index 9 is 09.
    EXPECT_EQ(names(1, 7, 10), (std::vector<std::string>{"Собственный выход 08", "Выход ЗВ", "Выход 09", "Выход 10"}));
    EXPECT_EQ(orvan16::output_designation(8, 18), "Выход 18");
    for (unsigned sub : {4u, 5u, 6u})
        EXPECT_EQ(names(sub, 7, 12), (std::vector<std::string>{"Собственный выход 08", "Выход ЗВ",
                                                               "Собственный выход 09", "Собственный выход 10",
                                                               "Лампа Л1", "Лампа Л2"}));
    // In sub-models 4 to 6 the lamps start at index 11, so a lamp's number is the index minus 10:
    // 18 gives 8.
    EXPECT_EQ(orvan16::output_designation(5, 18), "Лампа Л8");
}

// ---- configuration

// Sub-model 0: group 0 of eight analog inputs, group 1 of kind 16 (a gap,
// three analog, four discrete), named outputs and calculated channels.
orvan16_image submodel_0_image() {
    // The names are placed at the edges of each block, first and last position, so that a wrong
    // stride or start address shows up as a missing or foreign name.
    orvan16_image img(0);
    img.set_module(0, 7);
    img.set_module(1, 16);
    img.put_units({"ГЦ", "кг/ч", "", "", ""});
    img.put_input(0, 0, analog("Цикл", -5, 250));
    img.put_input(0, 7, analog("Д7"));
    // Groups are 12 numbers apart: position 1 of group 1 is channel 12 + 1 = 13, position 4 is 16
    // and position 7 is 19. Position 0 is the gap, so there is no channel 12.
    img.put_input(1, 1, analog("Ж13"));
    img.put_input(1, 4, discrete("Б16", 0x5A));
    img.put_input(1, 7, discrete("Б19", 0x01));
    // Outputs are numbered from 30 in this sub-model, after 24 inputs and 6 calculated channels,
    // so outputs 0 and 22 become channels 30 and 52.
    img.put_output(0, "ДЛЯ");
    img.put_output(22, "Щит");
    img.put_calculated(0, analog("ЗУБ", 1, 2));
    img.put_calculated(5, analog("P6"));
    return img;
}

TEST(orvan16_configuration, submodel_0_inputs_outputs_calculated) {
    orvan16_image img = submodel_0_image();
    // Replaces input 0 of the shared image with one that differs in its unit and its outer limits,
    // so these are seen to come from the controller's bytes and not from defaults.
    orvan16_image::channel unit_17 = analog("Цикл", -5, 250);
    // Unit code 17 selects the first of the controller's own unit names.
    unit_17.unit = 17;
    unit_17.ll = -1;
    unit_17.hh = 240;
    img.put_input(0, 0, unit_17);
    rig r(img);
    r.conf().read(r.p);

    // List order is the reading order: inputs, outputs, then calculated channels, although the
    // calculated ones have the lower numbers (24-29 against 30-52). Comparing whole lists also
    // shows that nothing is doubled.
    EXPECT_EQ(r.numbers(), join({range(0, 7), range(13, 19), range(30, 52), range(24, 29)}));
    EXPECT_EQ(summary(r.ch(0)), "0 1 1 Цикл|Вход 01|ГЦ|-5 250 -1 10 90 240|0");
    EXPECT_EQ(summary(r.ch(7)), "0 1 1 Д7|Вход 08||0 100 5 10 90 95|0");
    EXPECT_EQ(summary(r.ch(13)), "0 1 1 Ж13|Вход 14||0 100 5 10 90 95|0");
    // A discrete input gets subtype 0 and the fixed limits 0 and 1; its flag byte 0x5A comes
    // through as 90.
    EXPECT_EQ(summary(r.ch(16)), "0 0 1 Б16|Вход 17||0 1 0 0 1 1|90");
    EXPECT_EQ(summary(r.ch(19)), "0 0 1 Б19|Вход 20||0 1 0 0 1 1|1");
    EXPECT_EQ(summary(r.ch(30)), "1 0 1 ДЛЯ|Собственный выход 01||0 0 0 0 0 0|0");
    EXPECT_EQ(summary(r.ch(32)), "1 0 1 |Выход ЗВ||0 0 0 0 0 0|0");
    EXPECT_EQ(r.ch(33).descr, L"Выход 03");
    EXPECT_EQ(summary(r.ch(52)), "1 0 1 Щит|Выход 22||0 0 0 0 0 0|0");
    // Fetched whole, so the limits are the controller's.
    EXPECT_EQ(summary(r.ch(24)), "2 1 1 ЗУБ|Расчетный P01||1 2 5 10 90 95|0");
    EXPECT_EQ(r.ch(29).descr, L"Расчетный P06");

    EXPECT_EQ(r.hook.stages, std::vector<std::string>{"Configuration reading"});
    EXPECT_EQ(r.hook.statuses, (std::vector<std::string>{"Reading configuration of the input channels",
                                                         "Reading configuration of the output channels",
                                                         "Reading configuration of the calculated channels"}));
    // The progress total is announced once, before the channels are fetched: 640 bytes of inputs,
    // 6 * 36 of calculated channels and 23 * 9 of output names, 1063 in all. The unit names are
    // not counted.
    EXPECT_EQ(r.hook.totals, std::vector<unsigned>{640 + 6 * 36 + 23 * 9});
    // The position has to end exactly on the total; a read left out of either sum would leave the
    // progress short or push it past the end.
    EXPECT_EQ(r.hook.position, 640u + 6 * 36 + 23 * 9);
    // Unit names, the input block, the outputs 86 bytes apart, the calculated channels 71 apart.
    ASSERT_EQ(r.p.memory_reads.size(), 2u + 23 + 6);
    EXPECT_EQ(r.p.memory_reads[0].address, 3109u);
    EXPECT_EQ(r.p.memory_reads[1].address, 1u);
    EXPECT_EQ(r.p.memory_reads[1].length, 640u);
    // Index 2 is the first output, since the unit names and the input block come before it. Output
    // 22 is at 669 + 22 * 86 = 2561.
    EXPECT_EQ(r.p.memory_reads[2 + 22].address, 669u + 22 * 86);
    // The calculated channels follow the 23 outputs in the reads; the sixth is at 3325 + 5 * 71 =
    // 3680.
    EXPECT_EQ(r.p.memory_reads[2 + 23 + 5].address, 3325u + 5 * 71);
    EXPECT_EQ(r.p.memory_reads[2 + 23 + 5].length, 36u);
}

TEST(orvan16_configuration, submodel_2_three_groups) {
    // With a third input group the later numbers shift by 12: the calculated channels begin at 36
    // and the outputs at 42, where a two-group sub-model has 24 and 30.
    orvan16_image img(2);
    img.set_module(0, 7);
    img.set_mod_byte(8, 1);  // kind 52: eight analog
    img.set_module(1, 17);
    img.set_mod_byte(9, 4);  // kind 56: a gap, seven analog
    img.set_module(2, 8);    // eight: seven analog
    // Group 2 starts at number 24, so its position 6 is channel 30, which is an output in the
    // two-group sub-models.
    img.put_input(2, 6, analog("Щ31"));
    img.put_input(1, 7, analog("Ш20"));
    rig r(img);
    r.conf().read(r.p);
    EXPECT_EQ(r.numbers(), join({range(0, 7), range(13, 19), range(24, 30), range(42, 60), range(36, 41)}));
    EXPECT_EQ(r.ch(30).name, L"Щ31");
    EXPECT_EQ(r.ch(30).descr, L"Вход 31");
    EXPECT_EQ(r.ch(19).name, L"Ш20");
    EXPECT_EQ(r.ch(36).descr, L"Расчетный P01");
    EXPECT_EQ(r.ch(60).descr, L"Выход 18");
    // Three groups of 320 bytes, still fetched in one read.
    EXPECT_EQ(r.p.memory_reads[1].length, 960u);
    // The outputs start 320 bytes later than in a two-group sub-model: 669 + 320 = 989.
    EXPECT_EQ(r.p.memory_reads[2].address, 989u);
}

TEST(orvan16_configuration, output_block_of_702_bytes) {
    // These are the two sub-models whose mod begins with 'k'.
    for (int sub : {3, 8}) {
        SCOPED_TRACE(sub);
        orvan16_image img(sub);
        img.put_output(18, "Я19");
        rig r(img);
        r.conf().read(r.p);
        EXPECT_EQ(r.ch(48).name, L"Я19");
        // 702 / 19 = 36 bytes apart; the last name ends inside the block.
        std::vector<std::uint32_t> outputs;
        // Output names are the reads of 9 bytes, which tells them from the input block and the
        // calculated channels without counting positions in the list.
        for (auto& m : r.p.memory_reads)
            if (m.length == 9) outputs.push_back(m.address);
        ASSERT_EQ(outputs.size(), 19u);
        // The last name starts at 669 + 648 = 1317 and ends at 1326, inside the block that ends at
        // 1371.
        EXPECT_EQ(outputs.back(), 669u + 18 * 36);
        // No module was set, so there are no inputs: just 19 outputs and three calculated
        // channels. The outputs still start at 30, which leaves numbers 27 to 29 unused.
        EXPECT_EQ(r.numbers().size(), 19u + 3);
        EXPECT_EQ(r.ch(26).descr, L"Расчетный P03");
    }
}

TEST(orvan16_configuration, kind_1_groups_save_without_duplicates) {
    // Kind 1 lists sixteen codes, but groups are 12 numbers apart. Using all sixteen would give
    // group 0 the numbers 12-15, which group 1 has as well.
    orvan16_image img(0);
    img.set_module(0, 1);
    img.set_module(1, 1);
    // Position 11 is the last that still belongs to group 0.
    img.put_input(0, 11, discrete("Б12", 3));
    rig r(img);
    r.conf().read(r.p);
    // Twelve discrete inputs a group; the sixteen codes never reach the next group's numbers.
    EXPECT_EQ(r.numbers(), join({range(0, 23), range(30, 52), range(24, 29)}));
    EXPECT_EQ(r.ch(11).name, L"Б12");
    EXPECT_EQ(r.ch(11).flags, 3);

    support::temp_dir dir("orvan16_kind1");
    database& db = database::instance();
    db.create(dir.path() / "a.tdb", nullptr);
    device* d = db.add_device(L"K1");
    // The mod goes in before the configuration is asked for, because it decides which model's
    // configuration the device has.
    d->set_mod(img.mod, true);
    d->get_configuration()->assign(r.conf());
    // The device's row is written before the channels that belong to it.
    db.write_device(*d);
    EXPECT_NO_THROW(db.write_configuration(*d->get_configuration()));
    db.close();
    // Closed and opened again so that the count below comes from the file and not from the objects
    // still in memory.
    db.open(dir.path() / "a.tdb", nullptr);
    ASSERT_EQ(db.devices().size(), 1u);
    EXPECT_EQ(db.devices()[0].get_configuration()->channels.size(), 24u + 23 + 6);
    // The database is a process-wide instance: it must be closed before the temporary folder goes
    // and before another test opens its own.
    db.close();
}

TEST(orvan16_configuration, a_group_without_a_known_kind_adds_nothing) {
    orvan16_image img(0);
    // Kind 43 has no channel codes. The group adds no inputs, yet the numbers of the outputs and
    // calculated channels do not move up to fill the space.
    img.set_module(0, 43);
    rig r(img);
    r.conf().read(r.p);
    EXPECT_EQ(r.numbers(), join({range(30, 52), range(24, 29)}));
}

// ---- events

TEST(orvan16_events, texts_by_category) {
    // The configuration is not read in this test, so the texts carry bare designations with no
    // channel names.
    orvan16_image img(0);
    rig r(img);
    const auto& log = r.log();
    struct row {
        std::uint8_t category, code, sub;
        const char* text;
    };
    // For a blocking event, category 3, sub is the cause, counted through one sequence: inputs
    // 0-23, calculated 24-29, outputs 30-52, timers 53-62 and network parameters 63-254, so 254 is
    // parameter 254 - 63 + 1 = 192. For categories 10 and 11 the code picks the module: 7 onward
    // is one type and 15-18 the other, each with addresses from 0, so 18 is address 3. Blanks at
    // the end of the mode texts are part of the expected value.
    const row rows[] = {
        {0, 0, 0, "Вход 01: выход за границы нижней предупредительной уставки"},
        {0, 23, 1, "Вход 24: выход за границы верхней предупредительной уставки"},
        {1, 24, 2, "Расчетный P01: выход за границы верхней аварийной уставки"},
        {1, 5, 0, "Вход 06: выход за границы нижней аварийной уставки"},
        {2, 29, 0, "Расчетный P06: возврат в нормальное состояние"},
        {3, 0, 255, "Собственный выход 01: срабатывание"},
        {3, 2, 0, "Выход ЗВ: срабатывание блокировки. Первопричина Вход 01"},
        {3, 3, 29, "Выход 03: срабатывание блокировки. Первопричина Расчетный P06"},
        {3, 4, 30, "Выход 04: срабатывание блокировки. Первопричина Собственный выход 01"},
        {3, 4, 52, "Выход 04: срабатывание блокировки. Первопричина Выход 22"},
        {3, 4, 53, "Выход 04: срабатывание блокировки. Первопричина Таймер 01"},
        {3, 4, 62, "Выход 04: срабатывание блокировки. Первопричина Таймер 10"},
        {3, 4, 63, "Выход 04: срабатывание блокировки. Первопричина Сетевой параметр 01"},
        {3, 4, 254, "Выход 04: срабатывание блокировки. Первопричина Сетевой параметр 192"},
        {4, 1, 0, "Собственный выход 02: возврат в нормальное состояние"},
        {5, 3, 0, "Ошибка архива, code: 05 info: 03"},
        {6, 0, 0, "Ошибка архива, code: 06 info: 00"},
        {7, 0, 0, "Включение контроллера"},
        {7, 1, 0, "Отключение контроллера"},
        {7, 2, 0, "Изменение конфигурации"},
        {7, 2, 1, "Переход в режим программирования, пароль контроллера"},
        {7, 2, 2, "Переход в режим программирования, пароль эксплуатационный"},
        {7, 2, 3, "Переход в режим программирования, пароль калибровочный"},
        {7, 2, 255, "Выход из режима программирования"},
        {7, 2, 4, ""},
        {7, 3, 0, "Ошибка пароля"},
        {7, 4, 0, "Очистка архива"},
        {7, 5, 0, "Изменение времени"},
        {7, 6, 0, "Загрузка конфигурации"},
        {7, 7, 3, "Ошибка трендов"},
        {7, 8, 0, "Сбой питания"},
        {7, 9, 0, "Очистка хозучетных параметров"},
        {7, 10, 0, "Разрешение блокировок"},
        {7, 11, 0, "Запрет блокировок"},
        {7, 12, 0, "Запуск стадии \"Ожидание\" циклограммы"},
        {7, 12, 7, "Запуск стадии 7 циклограммы"},
        {7, 13, 0, "Ошибка архива, code: SYSTEM info: 13"},
        {8, 6, 0, "Вход 07: обрыв датчика"},
        {9, 6, 0, "Вход 07: восстановление датчика"},
        {10, 0, 0, "Ошибка связи с собственным модулем"},
        {10, 7, 0, "Ошибка связи с ОРВАН-71 (сет. адрес №0)"},
        {11, 8, 0, "Восстановление связи с ОРВАН-71 (сет. адрес №1)"},
        {10, 15, 0, "Ошибка связи с ОРВАН-72 (сет. адрес №0)"},
        {11, 18, 0, "Восстановление связи с ОРВАН-72 (сет. адрес №3)"},
        {10, 19, 0, "Ошибка связи с модулем 19"},
        {10, 6, 0, "Ошибка связи с модулем 6"},
        {12, 0, 0, "Системная ошибка, код: 01"},
        {12, 99, 0, "Системная ошибка, код: 100"},
        {13, 13, 0, "Обрыв контура 1"},
        {13, 0, 2, "Перевод контура 3 в режим РУЧНОЙ  "},
        {13, 5, 0, "Перевод контура 1 в режим АВТОМАТИЧЕСКИЙ с верхнего уровня "},
        {13, 10, 1, "Перевод контура 2 в режим КАСКАД с нижнего уровня "},
        {13, 15, 3, "Перевод контура 4 в режим ПРОГРАММНОЕ ЗАДАНИЕ  "},
        {14, 1, 1, ""},
        {15, 2, 1, "Вход 03 выключен из логики"},
        {15, 2, 0, "Вход 03 включен в логику"},
        {16, 7, 0, "Ошибка архива, code: 16 info: 07"},
        {127, 1, 0, "Ошибка архива, code: 127 info: 01"},
    };
    // Category and code are added to the failure message because many rows share a test line; the
    // sub-code is not, so rows that differ in it are told apart by their texts.
    for (const row& x : rows)
        EXPECT_EQ(log.event_text(x.category, x.code, x.sub), x.text) << int(x.category) << "/" << int(x.code);
}

TEST(orvan16_events, names_from_the_configuration) {
    orvan16_image img = submodel_0_image();
    rig r(img);
    // The names come from the configuration of the same device, so it has to be read before the
    // log is asked for texts.
    r.conf().read(r.p);
    const auto& log = r.log();
    EXPECT_EQ(log.event_text(8, 0, 0), "Вход 01 - Цикл: обрыв датчика");
    // An input the configuration does not hold keeps its designation.
    EXPECT_EQ(log.event_text(8, 12, 0), "Вход 13: обрыв датчика");
    // Both halves are looked up: output 22 is channel 52 and cause 24 is channel 24, each with its
    // designation first and its name after the dash.
    EXPECT_EQ(log.event_text(3, 22, 24), "Выход 22 - Щит: срабатывание блокировки. Первопричина Расчетный P01 - ЗУБ");
    EXPECT_EQ(log.event_text(4, 0, 0), "Собственный выход 01 - ДЛЯ: возврат в нормальное состояние");
    // Output 3 and input 1 are in the configuration but have empty names; the dash is then left
    // out too.
    EXPECT_EQ(log.event_text(3, 3, 1), "Выход 03: срабатывание блокировки. Первопричина Вход 02");

    // The lamps of sub-models 4-6 and the 36 inputs of sub-model 4.
    rig lamps(orvan16_image(4));
    EXPECT_EQ(lamps.log().event_text(4, 11, 0), "Лампа Л1: возврат в нормальное состояние");
    // Sub-model 4 has 36 inputs, so the causes shift by 12: calculated channels are 36-41 and
    // outputs begin at 42.
    EXPECT_EQ(lamps.log().event_text(3, 9, 42),
              "Собственный выход 09: срабатывание блокировки. Первопричина Собственный выход 01");
    EXPECT_EQ(lamps.log().event_text(3, 9, 41),
              "Собственный выход 09: срабатывание блокировки. Первопричина Расчетный P06");
    // Nineteen outputs fill causes 42 to 60, which makes 61 the first timer.
    EXPECT_EQ(lamps.log().event_text(3, 9, 61),
              "Собственный выход 09: срабатывание блокировки. Первопричина Таймер 01");
}

// One ring as the controller stores it, with the texts expected from a read in walk order.
struct ring_case {
    const char* name;
    std::uint16_t head, count;
    std::vector<std::uint8_t> categories;  // 7 = system code of the record index
    int marked;                            // index of the record marked newest, -1 none
    std::vector<std::string> texts;
};
using rows_t = std::vector<std::string>;

TEST(orvan16_events, ring_walks) {
    // The walk 1, 2, 0 over three records, which head 1 gives directly and head 4 gives as 4 mod
    // 3.
    const rows_t cycle = {"Отключение контроллера", "Изменение конфигурации", "Включение контроллера"};
    const ring_case cases[] = {
        {"head inside", 1, 3, {7, 7, 7}, -1, cycle},
        {"head past the count, below the capacity", 4, 3, {7, 7, 7}, -1, cycle},
        {"no stored head: after the marked one", 0xFFFF, 4, {7, 7, 7, 7}, 1,
         {"Изменение конфигурации", "Ошибка пароля", "Включение контроллера", "Отключение контроллера"}},
        {"no stored head and no mark: empty", 0xFFFF, 3, {7, 7, 7}, -1, {}},
        {"dropped records keep the order", 0, 4, {7, 14, 11, 7}, -1,
         {"Включение контроллера", "Восстановление связи с ОРВАН-72 (сет. адрес №0)", "Ошибка пароля"}},
        {"empty ring", 0, 0, {7}, -1, {}},
    };
    for (const ring_case& c : cases) {
        SCOPED_TRACE(c.name);
        orvan16_image img(0);
        // Each record's code is its own index, so the text tells which record it came from.
        // Category 11 is the exception: it takes code 15, because it needs a module number for its
        // text. The row with dropped records has one of category 14, whose text is empty, and it
        // leaves no hole in the list.
        for (std::size_t i = 0; i < c.categories.size(); ++i)
            img.put_event(static_cast<int>(i),
                          {c.categories[i], static_cast<std::uint8_t>(c.categories[i] == 11 ? 15 : i), 0, t0,
                           static_cast<int>(i) == c.marked});
        img.set_ring(c.head, c.count);
        rig r(img);
        const event_list l = r.log().read(r.p);
        EXPECT_EQ(event_texts(l), c.texts);
        EXPECT_FALSE(l.subsecond);
        if (c.count == 0) {
            // The two reads are the head and the count; with no records there is nothing more to
            // ask the controller for.
            EXPECT_EQ(r.p.memory_reads.size(), 2u) << "no archive read";
        }
    }
}

TEST(orvan16_events, record_fields) {
    orvan16_image img(0);
    // The newest mark is bit 7 of the category byte and must not leak into the result: the stored
    // 0x87 is expected back as category 7. The mark plays no part in the order here, because a
    // head is stored.
    img.put_event(0, {7, 2, 0, t0, true});  // byte 0x87
    img.put_event(1, {13, 5, 2, orvan18_image::pack_time(2023, 12, 31, 23, 59, 58)});
    img.set_ring(0, 2);
    rig r(img);
    const event_list l = r.log().read(r.p);
    ASSERT_EQ(l.size(), 2u);
    // Comparing the whole record also covers the id, which is -1 for an event that comes from a
    // controller and not from the database.
    EXPECT_EQ(l[0], (event_record{-1, timestamp(2024, 5, 6, 7, 8, 9), L"Изменение конфигурации", 7, 2, 0}));
    EXPECT_EQ(l[1].time, timestamp(2023, 12, 31, 23, 59, 58));
    EXPECT_EQ(l[1].category, 13);
    EXPECT_EQ(l[1].code, 5);
    EXPECT_EQ(l[1].subcode, 2);
    EXPECT_EQ(r.log().type_filter_codes(), (event_log::codes{7, 12, 10, 11}));
    EXPECT_EQ(r.log().archive_address(), 4100);
    EXPECT_EQ(r.log().max_records(), 1000);
    EXPECT_EQ(r.log().record_size(), 7);
    ASSERT_EQ(r.p.memory_reads.size(), 3u);
    EXPECT_EQ(r.p.memory_reads[2].address, 4100u);
    // Two records of 7 bytes: the read is sized by the stored count and not by the capacity of
    // 1000.
    EXPECT_EQ(r.p.memory_reads[2].length, 14u);
}

TEST(orvan16_events, corrupt_headers_fail) {
    struct row {
        std::uint16_t head, count;
    };
    // The limits are taken from just outside: the count may reach 1000 and the head 999. A head of
    // 0xFFFE is not the 0xFFFF that means no stored head, so it is an ordinary value out of range.
    for (const row x : {row{0, 0xFFFF}, row{0, 1001}, row{1000, 5}, row{0xFFFE, 5}}) {
        orvan16_image img(0);
        img.set_ring(x.head, x.count);
        rig r(img);
        // A count or a head that cannot be true: the header error, before any record.
        EXPECT_THROW(r.log().read(r.p), exception) << x.head << " " << x.count;
        // The buffer holds the full 1000 records, so the error can only come from the header
        // values and not from missing bytes.
        EXPECT_THROW(r.log().decode(std::vector<std::uint8_t>(7 * 1000), x.head, x.count), exception);
    }
    orvan16_image img(0);
    img.set_ring(0, 0xFFFF);
    rig r(img);
    EXPECT_EQ(what_of([&] { r.log().read(r.p); }),
              "Ошибка заголовка архива событий: число записей 65535 превышает ёмкость архива 1000");
    // The buffer is empty as well, yet the message is about the head: the header is checked before
    // the buffer's length.
    EXPECT_EQ(what_of([&] { r.log().decode({}, 1000, 1); }),
              "Ошибка заголовка архива событий: начало кольца 1000 за пределами ёмкости архива 1000");
    // A buffer shorter than the ring is a data error, never a read past it.
    EXPECT_THROW(r.log().decode(std::vector<std::uint8_t>(13), 0, 2), models::data_error);
}

// ---- orvan16p

TEST(orvan16p_events, texts_by_category) {
    device d{1};
    // The 'L' mod selects the other model, which has an event log but no configuration, trends or
    // statistics. Callers have to expect null from those getters.
    d.set_mod({'L', 0, 3, 'A'}, true);
    auto& log = dynamic_cast<orvan16p::event_log&>(*d.get_event_log());
    EXPECT_FALSE(d.get_configuration() || d.get_trend_groups() || d.get_statistics());
    struct row {
        std::uint8_t category;
        std::uint16_t code;
        const char* text;
    };
    // The categories are numbered differently from orvan16: system events are 0 here and 7 there,
    // so texts cannot be shared by category. Codes are 16 bits wide, as 300 and 0x1234 show. The
    // text function does not strip bit 7 of the category: 0x87 is reported as 135.
    const row rows[] = {
        {0, 0, "Включение контроллера"},
        {0, 2, "Изменение конфигурации"},
        {0, 6, "Загрузка конфигурации"},
        {0, 7, "Ошибка трендов"},
        {0, 12, "Запуск стадии \"Ожидание\" циклограммы"},
        {0, 300, "Ошибка архива, code: SYSTEM info: 300"},
        {1, 7, "Ошибка связи с ОРВАН-71 (сет. адрес №0)"},
        {2, 0, "Восстановление связи с собственным модулем"},
        {2, 17, "Восстановление связи с ОРВАН-72 (сет. адрес №2)"},
        {1, 1000, "Ошибка связи с модулем 1000"},
        {3, 4, "Системная ошибка, код: 05"},
        {4, 0, "Переключение в ручной режим"},
        {5, 0, "Переключение в автоматический режим"},
        {6, 1, "Переполнение"},
        {6, 2, "Нет циркуляции"},
        {6, 3, "Сбой клапана"},
        {6, 4, "Ошибка архива, code: ALARM_MODE info: 04"},
        {6, 0, "Ошибка архива, code: ALARM_MODE info: 00"},
        {7, 0, "Снятие аварии"},
        {8, 0, "СТАРТ цикла"},
        {9, 0, "СТОП цикла"},
        {10, 0, "Ручной отбор"},
        {11, 5, ""},
        {12, 5, "Ошибка архива, code: 12 info: 05"},
        {0x87, 0x1234, "Ошибка архива, code: 135 info: 4660"},
    };
    for (const row& x : rows) EXPECT_EQ(log.event_text(x.category, x.code), x.text) << int(x.category) << "/" << x.code;
    EXPECT_EQ(log.type_filter_codes(), (event_log::codes{0, 3, 1, 2}));
    // Head, count and archive follow one another at 209, 211 and 213; the ring holds 350 records
    // of 9 bytes.
    EXPECT_EQ(std::make_tuple(log.head_address(), log.count_address(), log.archive_address(), log.max_records(),
                              log.record_size()),
              std::make_tuple(209, 211, 213, 350, 9));
}

TEST(orvan16p_events, ring_read_from_dump_files) {
    orvan16p_image img;
    const auto t1 = orvan18_image::pack_time(2024, 1, 2, 3, 4, 5);
    // Two different times are used so that the walk order shows in the times as well as in the
    // texts.
    img.put_event(0, {0, 12, 9, t0});
    img.put_event(1, {11, 0, 0, t0});  // dropped
    img.put_event(2, {6, 2, 0, t1});
    img.put_event(3, {0, 2, 3, t1});
    // An erased head is no marker here: the walk starts at 0xFFFF mod 4 = 3.
    img.set_ring(0xFFFF, 4);
    support::temp_dir dir("orvan16p");
    // Goes through real dump files and the file protocol instead of the in-memory one, so
    // identification and reading are covered together.
    comm::datfile file(support::write_dump_files(dir.path(), "0016", img.dump()), nullptr, nullptr);
    device d{1};
    // The mod comes from the dump itself, and the device's event log depends on it, so it is set
    // before the log is asked for.
    d.set_mod(file.identify(), true);
    const event_list l = d.get_event_log()->read(file);
    ASSERT_EQ(l.size(), 3u);
    // The walk visits records 3, 0, 1, 2; record 1 has an empty text and drops out, so record 3
    // comes first and three remain.
    EXPECT_EQ(l[0], (event_record{-1, timestamp(2024, 1, 2, 3, 4, 5), L"Изменение конфигурации", 0, 2, 3}));
    EXPECT_EQ(l[1],
              (event_record{-1, timestamp(2024, 5, 6, 7, 8, 9), L"Запуск стадии \"Ожидание\" циклограммы", 0, 12, 9}));
    EXPECT_EQ(l[2].text, L"Нет циркуляции");
    EXPECT_FALSE(l.subsecond);

    // 351 is the first count over the capacity, and 0xFFFF is what an erased word reads.
    for (std::uint16_t count : {std::uint16_t{351}, std::uint16_t{0xFFFF}}) {
        img.set_ring(0, count);
        test_family::memory_protocol p;
        p.memory = img.memory;
        EXPECT_THROW(d.get_event_log()->read(p), event_log::corrupt_header);
        // Only head and count were requested: the error comes before a read sized by a false
        // count.
        EXPECT_EQ(p.memory_reads.size(), 2u) << "no archive read";
    }
    // A head of 350 is one past the last valid index and is refused, although the larger 0xFFFF
    // was accepted above: that value is let through on its own and not by the range check.
    img.set_ring(350, 4);
    test_family::memory_protocol p;
    p.memory = img.memory;
    EXPECT_EQ(what_of([&] { d.get_event_log()->read(p); }),
              "Ошибка заголовка архива событий: начало кольца 350 за пределами ёмкости архива 350");
}

// ---- trends

TEST(orvan16_trends, header) {
    struct row {
        std::uint8_t header;
        std::uint32_t trends, pages;
    };
    rig r(orvan16_image(0));
    // Only bits 2 and 3 of the header count, as a number from 0 to 3 that selects a pair of trend
    // count and table pages. 0xF3 has both bits clear and equals 0x00; 0xFF has both set and
    // equals 0x0C.
    for (const row x : {row{0x00, 4, 24}, row{0x04, 8, 12}, row{0x08, 12, 9}, row{0x0C, 16, 6}, row{0xF3, 4, 24},
                        row{0xFF, 16, 6}}) {
        // The same object parses each header in turn, so every call has to replace all that the
        // one before it set.
        r.trends().parse_header({x.header});
        EXPECT_EQ(r.trends().trend_count, x.trends) << int(x.header);
        EXPECT_EQ(r.trends().table_pages, x.pages) << int(x.header);
        EXPECT_EQ(r.trends().first_data_page, 96u);
    }
    // An empty header clears the layout; the values of the last row must not stay behind.
    r.trends().parse_header({});
    EXPECT_EQ(r.trends().trend_count + r.trends().table_pages + r.trends().first_data_page, 0u);
    rig k(orvan16_image(8));
    // The 'k' model does not use the header bits: 0x0C would mean 16 trends of 6 pages in a 'K'
    // model, but here it is 6 trends of 16 pages, and 6 * 16 = 96 is where the data begins.
    k.trends().parse_header({0x0C});
    EXPECT_EQ(std::make_tuple(k.trends().trend_count, k.trends().table_pages, k.trends().first_data_page),
              std::make_tuple(6u, 16u, 96u));
    EXPECT_EQ(r.trends().header_address(), 652);
    EXPECT_EQ(r.trends().descriptors_address(), 2677);
    // The third input group moves the header by its 320 bytes: 652 + 320 = 972.
    EXPECT_EQ(rig(orvan16_image(2)).trends().header_address(), 972);
}

TEST(orvan16_trends, descriptors) {
    orvan16_image img(0);
    img.put_units({"ГЦ", "", "", "", ""});
    img.set_trend_header(0x04);  // 8 trends
    // Bit 0 of the first byte makes the trend active, so 0x81 is read and the 0x80 two lines below
    // is skipped. The two codes after it pick the period and the length from tables: 4 is 10
    // seconds and 6 is 30 days. In the word 0x2005 the top four bits are the newest table page, 2,
    // and the rest is the row in it, 5.
    img.put_trend(0, {0x81, 4, 6, 3, -1.5f, 250.f, "Ж1", 17, 0x2005, 3, 10});
    img.put_trend(1, {1, 7, 10, 16, 0, 50, "", 2});
    img.put_trend(2, {0x80, 0, 0, 0, 0, 1, "OFF"});
    img.put_trend(3, {1, 6, 9, 255, 0, 1, "ГИД", 0, 0x0000, 0, 0});
    rig r(img);
    r.trends().read(r.p);
    auto& recs = r.trends().records;
    // Eight trends are declared but three are active. Slots that are inactive or were never filled
    // give no record.
    ASSERT_EQ(recs.size(), 3u);
    const trend::information& a = recs[0].info;
    EXPECT_EQ(a.num, 0);
    EXPECT_TRUE(a.active);
    EXPECT_EQ(a.period, duration(0, 0, 0, 10));
    EXPECT_EQ(a.length, duration(30, 0, 0, 0));
    EXPECT_EQ(a.param, 3);
    EXPECT_EQ(a.low, -1.5f);
    EXPECT_EQ(a.high, 250.f);
    EXPECT_EQ(a.name, L"Ж1");
    EXPECT_EQ(a.eu, L"ГЦ");
    EXPECT_EQ(std::make_tuple(a.last_row, a.last_entry, a.sect_cnt, a.sect_len),
              std::make_tuple(std::uint16_t{2}, std::uint16_t{5}, std::uint16_t{3}, std::uint16_t{10}));
    // Codes past the tables give no time; an empty name gets the default one.
    const trend::information& b = recs[1].info;
    EXPECT_EQ(b.num, 1);
    EXPECT_EQ(b.period, duration());
    EXPECT_EQ(b.length, duration());
    EXPECT_EQ(b.name, L"Тренд 2");
    EXPECT_EQ(b.eu, L"м");
    // A trend without a newest row reports 0xFFFF in both fields, which is distinct from page 0,
    // row 0.
    EXPECT_EQ(std::make_tuple(b.last_row, b.last_entry), std::make_tuple(std::uint16_t{0xFFFF}, std::uint16_t{0xFFFF}));
    const trend::information& c = recs[2].info;
    // The number is the slot in the controller and not the position in the list: slot 2 was
    // skipped, so the third record is trend 3.
    EXPECT_EQ(c.num, 3);
    EXPECT_EQ(c.period, duration(0, 0, 1, 0));
    EXPECT_EQ(c.length, duration(180, 0, 0, 0));
    EXPECT_EQ(c.param, 255);
    // The controller gives no grouping, so every trend that was read ends up in the ungrouped
    // list.
    EXPECT_EQ(r.trends().groups.size(), 0u);
    EXPECT_EQ(r.trends().ungrouped.size(), 3u);
}

// 'k': six trends of 16 table pages; trend 1's table starts at page 16.
orvan16_image k_image() {
    orvan16_image img(8);
    // The newest row, 0x1001, is row 1 of table page 1. With four rows a page, its four filled
    // rows run over the boundary between pages 0 and 1.
    img.put_trend(0, {1, 1, 0, 0, 0, 100, "Д0", 0, 0x1001, 1, 4});
    img.put_trend(1, {1, 0, 0, 1, 0, 4094.5f, "Д1", 0, 0x0000, 0, 0});
    // 0xF002 is row 2 of table page 15, the last of the sixteen, so reading this trend needs its
    // whole table.
    img.put_trend(4, {1, 2, 0, 2, 0, 100, "Д4", 0, 0xF002, 15, 3});
    const auto t = [](int s) { return orvan18_image::pack_time(2024, 3, 1, 12, 0, s); };
    // The last argument is a data page counted from the start of the data area, so 0 stands for
    // flash page 96.
    img.put_table_row(0, 16, 0, 2, t(0), 0);
    img.put_table_row(0, 16, 0, 3, t(10), 1);
    img.put_table_row(0, 16, 1, 0, t(20), 2);
    img.put_table_row(0, 16, 1, 1, t(30), 3);
    // Sixteen pages of three rows, with seconds 0 to 47 in order. They all point at data page 0,
    // which trend 0 uses too; that is the conflict the test expects.
    for (std::uint32_t r = 0; r < 16; ++r)
        for (std::uint32_t row = 0; row < 3; ++row)
            img.put_table_row(4, 16, r, row, t(static_cast<int>(r * 3 + row)), 0);
    // Written after the loop because it replaces the loop's last row: the newest row gets a later
    // time and a data page of its own.
    img.put_table_row(4, 16, 15, 2, t(59), 10);
    img.put_data_page(0, {1, 2, 3});
    img.put_data_page(1, {4});
    img.put_data_page(2, {5});
    // The middle value 0xFFF still takes up its sample period, so the page spans three periods and
    // not two.
    img.put_data_page(3, {6, 0xFFF, 7});
    img.put_data_page(10, {8});
    return img;
}

TEST(orvan16_trends, k_tables_of_16_pages) {
    rig r(k_image());
    // Trends that claim the same data page do not make the read fail: it returns the conflicts and
    // still fills the records.
    const auto conflicts = r.trends().read(r.p);
    auto& recs = r.trends().records;
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(r.trends().table_pages, 16u);
    // Trend 0: rows 2-3 of page 0, then rows 0-1 of page 1.
    const trend::FAT& f = recs[0].fat;
    ASSERT_EQ(f.entries.size(), 4u);
    // Entries hold absolute flash pages, in time order: data pages 0 to 3 become 96 to 99.
    EXPECT_EQ(f.entries[0].page, 96u);
    EXPECT_EQ(f.entries[3].page, 99u);
    // The newest page starts at second 30 and has three samples a second apart, so the last one is
    // at 32. Its time is the end of the data, not the time stored in the table row.
    EXPECT_EQ(f.last_time, timestamp(2024, 3, 1, 12, 0, 32));
    EXPECT_TRUE(recs[1].fat.empty());
    // Trend 4: sixteen table pages from 64, the newest row on page 79.
    EXPECT_EQ(recs[2].info.num, 4);
    const auto& p = r.p.page_reads;
    EXPECT_NE(std::find(p.begin(), p.end(), 64u), p.end());
    // The table of trend 4 starts at page 4 * 16 = 64, and 64 + 15 = 79 is its last page.
    EXPECT_NE(std::find(p.begin(), p.end(), 79u), p.end());
    // The newest row points at data page 10, hence flash page 96 + 10 = 106.
    EXPECT_EQ(recs[2].fat.entries.back().page, 106u);
    EXPECT_FALSE(conflicts.empty()) << "trend 4 shares data page 96 with trend 0";
}

}  // namespace
