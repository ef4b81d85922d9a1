// orvan18 ('V'): memory map of both firmware generations, configuration and
// event log, read from memory images laid out by tests/support/orvan18_image.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/datfile.h"
#include "core/device.h"
#include "core/orvbus.h"
#include "core/tcp_link.h"
#include "core/statistics.h"
#include "models/number_lists.h"
#include "models/orvan18_rig.h"
#include "models/orvan18/orvan18.h"
#include "support/dump_files.h"
#include "support/orvan18_image.h"
#include "support/sim_server.h"
#include "support/simulator.h"
#include "support/test_family.h"

namespace {

using gen = orvan18_image::generation;

using rig = orvan18_rig<orvan18_image, orvan18::configuration, orvan18::event_log, orvan18::statistics,
                        orvan18::trend_groups>;

using number_lists::join;
using number_lists::range;

// ---- model and memory map

TEST(orvan18_model, factory_gives_configuration_and_event_log) {
    rig r(orvan18_image(0, gen::newer));
    // The casts check that the factory builds the classes of this model and not just their bases;
    // the tests below rely on such casts too, when they reach for command_names or head_address().
    EXPECT_NE(dynamic_cast<orvan18::configuration*>(r.dev.get_configuration().get()), nullptr);
    EXPECT_NE(dynamic_cast<orvan18::event_log*>(r.dev.get_event_log().get()), nullptr);
    // These numbers match event categories that all_texts lists further down: 7 for controller
    // events, 12 for system errors, 10 for lost and 11 for restored links. The comparison covers
    // their order as well as their values.
    EXPECT_EQ(r.log().type_filter_codes(), (event_log::codes{7, 12, 10, 11}));
    EXPECT_EQ(r.conf().units_address(), 0);
}

TEST(orvan18_model, memory_map_of_each_variant_and_generation) {
    for (int variant = 0; variant < 3; ++variant)
        for (gen g : {gen::older, gen::newer}) {
            SCOPED_TRACE(testing::Message() << "variant " << variant << (g == gen::newer ? " newer" : " older"));
            // The arguments after the generation are the kind of the first input group, the
            // presence of block C and the kind of the second group. All three are set here, so
            // what a variant leaves out shows up as a difference between the variants and not as
            // an effect of the modules fitted.
            rig r(orvan18_image(variant, g, 48, 1, 48));
            const auto& m = r.img.map();
            // The generation has to be recognised from the device alone. It decides whether event
            // codes exist, where the event words and the archive lie and how long a record is, so
            // a wrong answer here would upset the checks that follow.
            EXPECT_EQ(orvan18::newer_generation(r.dev), g == gen::newer);
            EXPECT_EQ(r.dev.has_event_codes(), g == gen::newer);
            EXPECT_EQ(r.log().count_address(), static_cast<std::int32_t>(m.event_count));
            EXPECT_EQ(r.log().head_address(), static_cast<std::int32_t>(m.event_head));
            EXPECT_EQ(r.log().archive_address(), static_cast<std::int32_t>(m.event_archive));
            EXPECT_EQ(r.log().max_records(), 1000);
            EXPECT_EQ(r.log().record_size(), static_cast<std::int32_t>(r.img.event_record_size()));

            r.read_configuration();
            // The last address is the start of the last output record. Records are 316 bytes
            // apart, so with the 8 outputs of variant 0 it lies 316 * 7 = 2212 bytes past the
            // first. Reaching it shows that the whole output table is walked, not just its
            // beginning.
            for (std::uint32_t a : {m.block_a, m.block_b, m.block_c, m.calculated, m.external, m.outputs,
                                    m.outputs + 316 * static_cast<std::uint32_t>(r.img.output_count() - 1)})
                EXPECT_TRUE(r.was_read(a)) << a;
            EXPECT_EQ(r.was_read(m.commands), variant != 0);
            EXPECT_EQ(r.was_read(m.stages), variant != 0);
            // units_address() is 0 for this model, and the units come out of the channel records
            // themselves. A read at address 0 would mean that such a zero had been taken for a
            // real table address.
            EXPECT_FALSE(r.was_read(0));

            const std::int32_t calc = r.img.calculated_count(), ext = r.img.external_count(),
                               outs = r.img.output_count();
            // Variant 0 is given kind 48 for its second group too, yet inputs 18-25 are expected
            // from variants 1 and 2 alone.
            const auto a2 = variant == 0 ? std::vector<std::int32_t>{} : range(18, 25);
            // range() includes both of its ends, and the numbers must come in exactly this order.
            // Calculated channels start at 30 whatever inputs exist, and external channels and
            // outputs follow without a gap. Variant 0 with 4 calculated, 4 external and 8 outputs
            // gives 30-33, 34-37 and 38-45; variant 1 with 16, 8 and 64 gives 30-45, 46-53 and
            // 54-117.
            EXPECT_EQ(r.numbers(), join({range(0, 17), a2, range(30, 29 + calc), range(30 + calc, 29 + calc + ext),
                                         range(30 + calc + ext, 29 + calc + ext + outs)}));
            EXPECT_EQ(r.conf().command_names.size(), variant == 0 ? 0u : 200u);
            EXPECT_EQ(r.conf().stage_names.size(), variant == 0 ? 0u : 20u);
        }
}

// The configuration and the event log are still created for such a mod; the exception comes when
// something that depends on the variant is asked for. Callers therefore have to expect invalid_mod
// from the reads and address getters, not from get_configuration() or get_event_log().
TEST(orvan18_model, unknown_variant_is_an_invalid_mod_everywhere) {
    device d{1};
    d.set_mod({'V', 4, 1, 'C', 0, 48, 1, 0, 0}, true);
    EXPECT_THROW(d.model_name(), device::invalid_mod);
    auto conf = std::dynamic_pointer_cast<orvan18::configuration>(d.get_configuration());
    auto log = std::dynamic_pointer_cast<orvan18::event_log>(d.get_event_log());
    ASSERT_TRUE(conf && log);
    test_family::memory_protocol p;
    // The memory is large and filled with zeros so that the reads would get an answer. The
    // exception then has to come from the mod and not from an address beyond the end.
    p.memory.assign(140000, 0);
    EXPECT_THROW(conf->read(p), device::invalid_mod);
    EXPECT_THROW(log->head_address(), device::invalid_mod);
    EXPECT_THROW(log->read(p), device::invalid_mod);
}

// ---- configuration

TEST(orvan18_configuration, channel_records) {
    // Each put call takes an index within its own block, while the checks use channel numbers. For
    // variant 0, block A starts at 0, B at 8, C at 10, calculated at 30, external at 34 and
    // outputs at 38. So put_input_b(1) becomes channel 9, put_input_c(7) channel 17,
    // put_calculated(3) channel 33 and put_output(1) channel 39.
    orvan18_image img(0, gen::newer, 62, 1);
    // After the active flag come the scale (low, high) and then the limits in the order ll, l, h,
    // hh. All six values differ, so two fields swapped by the reader cannot go unnoticed.
    orvan18_image::channel pump{"Насос", "м3/ч", true, -1.5f, 250.f, 2.f, 3.f, 240.f, 245.f, 0, 0};
    img.put_input_a(0, pump);
    orvan18_image::channel valve{"Клапан", "", true};
    valve.flags = 0x1C;
    img.put_input_a(4, valve);
    img.put_input_b(1, {"Ф2", "", false});
    img.put_input_c(7, {"Д8", "", true});
    img.put_calculated(3, {"Сумма", "т", true, 0, 1000, 1, 2, 900, 950, 0, 0});
    // The third argument is the kind code as stored, and the four records go through codes 0 to 3.
    // Only index 1 is inactive, which the loop below checks with i != 1.
    img.put_external(0, "Внешний", 0, true);
    img.put_external(1, "X1", 1, false);
    img.put_external(2, "X2", 2, true);
    img.put_external(3, "X3", 3, true);
    img.put_output(1, "Мотор");
    rig r(std::move(img));
    r.read_configuration();
    const auto& c = r.conf();

    const auto* in0 = c.channel_by_num(0);
    ASSERT_NE(in0, nullptr);
    EXPECT_EQ(in0->type, configuration::channel::input);
    EXPECT_EQ(in0->subtype, 1);
    EXPECT_EQ(in0->descr, L"Вход i01");
    EXPECT_EQ(in0->name, L"Насос");
    EXPECT_EQ(in0->eu, L"м3/ч");
    EXPECT_TRUE(in0->active);
    EXPECT_EQ(in0->low, -1.5f);
    EXPECT_EQ(in0->high, 250.f);
    EXPECT_EQ(in0->ll, 2.f);
    EXPECT_EQ(in0->l, 3.f);
    EXPECT_EQ(in0->h, 240.f);
    EXPECT_EQ(in0->hh, 245.f);
    EXPECT_EQ(in0->flags, 0);

    const auto* in4 = c.channel_by_num(4);  // kind 62: inputs 4-7 discrete
    ASSERT_NE(in4, nullptr);
    EXPECT_EQ(in4->subtype, 0);
    EXPECT_EQ(in4->name, L"Клапан");
    EXPECT_EQ(in4->flags, 0x1C);
    EXPECT_EQ(in4->digits(), 4);
    // The valve sets neither scale nor limits, yet a discrete input is expected to have a scale of
    // 0 to 1 with the lower limits at 0 and the upper ones at 1.
    EXPECT_EQ(std::make_tuple(in4->low, in4->high, in4->ll, in4->l, in4->h, in4->hh),
              std::make_tuple(0.f, 1.f, 0.f, 0.f, 1.f, 1.f));

    const auto* in9 = c.channel_by_num(9);
    ASSERT_NE(in9, nullptr);
    EXPECT_EQ(in9->descr, L"Вход ф02");
    EXPECT_EQ(in9->name, L"Ф2");
    EXPECT_FALSE(in9->active);
    EXPECT_EQ(c.channel_by_num(17)->descr, L"Вход д08");
    EXPECT_EQ(c.channel_by_num(17)->name, L"Д8");

    const auto* calc = c.channel_by_num(33);
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(calc->type, configuration::channel::calculated);
    EXPECT_EQ(calc->subtype, 1);
    EXPECT_EQ(calc->descr, L"P04");
    EXPECT_EQ(calc->caption(true), L"P04 - Сумма, т");
    EXPECT_EQ(calc->hh, 950.f);

    // The stored code is translated, not copied: 0 becomes subtype 1, 1 becomes 0, 2 stays 2, and
    // 3 becomes 0 like code 1.
    const int subtypes[] = {1, 0, 2, 0};
    for (int i = 0; i < 4; ++i) {
        const auto* e = c.channel_by_num(34 + i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->type, configuration::channel::external);
        EXPECT_EQ(e->descr, from_utf8(sformat("B%02d", i + 1)));
        EXPECT_EQ(static_cast<int>(e->subtype), subtypes[i]);
        EXPECT_EQ(e->active, i != 1);
    }
    EXPECT_EQ(c.channel_by_num(34)->name, L"Внешний");

    const auto* out1 = c.channel_by_num(39);
    ASSERT_NE(out1, nullptr);
    EXPECT_EQ(out1->type, configuration::channel::output);
    EXPECT_EQ(out1->descr, L"Выход W02");
    EXPECT_EQ(out1->name, L"Мотор");
    // Only a name was put for this output, and the channel is expected to be inactive with a zero
    // scale.
    EXPECT_FALSE(out1->active);
    EXPECT_EQ(out1->high, 0.f);
    EXPECT_EQ(c.channel_by_num(45)->descr, L"Выход W08");
    EXPECT_EQ(c.channel_by_num(46), nullptr);
}

struct input_case {
    const char* name;
    int variant;
    // Module kind of the first input group, presence of block C (inputs 10-17) and module kind of
    // the second input group. They go to the image constructor in this same order.
    std::uint8_t a1, c, a2;
    std::vector<std::int32_t> inputs;         // numbers below 30
    std::vector<std::int32_t> analog_inputs;  // of those, subtype 1
};

TEST(orvan18_configuration, input_groups_by_module_kind) {
    // Inputs 8 and 9 belong to block B and appear in every case, whatever the kinds are, and never
    // as analog. A kind therefore decides only about 0-7 for the first group and 18-25 for the
    // second. Only the low seven bits count: 0x80 | 44 gives the same four analog inputs as 44
    // gives in the second group, there numbered from 18.
    const std::vector<input_case> cases = {
        {"kind 48: eight analog", 0, 48, 1, 0, range(0, 17), range(0, 7)},
        {"kind 0: no group A inputs", 0, 0, 1, 0, range(8, 17), {}},
        {"block C absent", 0, 48, 0, 0, range(0, 9), range(0, 7)},
        {"kind 42: one analog", 0, 42, 0, 0, {0, 8, 9}, {0}},
        {"kind 60: four analog", 0, 60, 0, 0, {0, 1, 2, 3, 8, 9}, {0, 1, 2, 3}},
        {"kind 63: code 2 makes no channel", 0, 63, 0, 0, {1, 2, 3, 8, 9}, {1, 2, 3}},
        {"kind 64", 0, 64, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3}},
        {"kind 1: the eight group inputs only, once each", 0, 1, 1, 0, range(0, 17), {}},
        {"bit 7 of the kind is ignored", 0, 0x80 | 44, 0, 0, {0, 1, 2, 3, 8, 9}, {0, 1, 2, 3}},
        {"unknown kind", 0, 50, 0, 0, {8, 9}, {}},
        {"variant 0 has no second group", 0, 48, 0, 48, range(0, 9), range(0, 7)},
        {"second group kind 0x63 adds nothing", 1, 48, 0, 0x63, range(0, 9), range(0, 7)},
        {"second group kind 44", 1, 0, 0, 44, {8, 9, 18, 19, 20, 21}, {18, 19, 20, 21}},
        {"second group kind 1: 18-25, never 26-29", 2, 0, 0, 1, join({{8, 9}, range(18, 25)}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig r(orvan18_image(c.variant, gen::newer, c.a1, c.c, c.a2));
        r.read_configuration();
        std::vector<std::int32_t> inputs, analog;
        std::set<std::int32_t> unique;
        for (auto& ch : r.conf().channels) {
            // The check for duplicates comes before the skip of numbers from 30 up, so it covers
            // calculated, external and output channels too. insert() reports false in second when
            // the number was already in the set.
            EXPECT_TRUE(unique.insert(ch.num).second) << "duplicate " << ch.num;
            if (ch.num >= 30) continue;
            EXPECT_EQ(ch.type, configuration::channel::input);
            inputs.push_back(ch.num);
            if (ch.subtype == 1) analog.push_back(ch.num);
        }
        EXPECT_EQ(inputs, c.inputs);
        EXPECT_EQ(analog, c.analog_inputs);
    }
}

TEST(orvan18_configuration, second_group_uses_the_second_half_of_block_a) {
    orvan18_image img(1, gen::older, 0, 0, 44);
    // Block A holds sixteen records: index 0-7 for the first group and 8-15 for the second, so
    // index 8 is channel 18. The first group has kind 0 here but its record is filled all the
    // same; a reader that started the second group at the beginning of the block would return that
    // other name.
    img.put_input_a(8, {"Второй", "", true});
    img.put_input_a(0, {"Первый", "", true});
    rig r(std::move(img));
    r.read_configuration();
    const auto* in18 = r.conf().channel_by_num(18);
    ASSERT_NE(in18, nullptr);
    EXPECT_EQ(in18->name, L"Второй");
    EXPECT_EQ(in18->descr, L"Вход ш01");
    // Inputs above 18 have no designation.
    EXPECT_EQ(r.conf().channel_by_num(19)->descr, L"");
}

TEST(orvan18_configuration, names_end_at_their_first_nul) {
    orvan18_image img(0, gen::newer, 48, 0);
    // The length is passed explicitly because the text contains a NUL. The 16 bytes fill the whole
    // name field, and the unit begins right after it. What follows the NUL includes control bytes
    // and trailing spaces, so trimming the end alone would not produce "AB".
    img.put(img.map().block_a, "AB\0garbage\x01\x02    ", 16);
    img.put(img.map().block_a + 16, "\xEA\xE3\0\0\xFF\xFF", 6);  // unit "кг", then garbage
    // Channel 38 is the first output of variant 0 (30 + 4 calculated + 4 external). With a name of
    // NULs only, the caption must be the bare designation, without the " - " that joins the two
    // otherwise.
    img.put(img.map().outputs, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    rig r(std::move(img));
    r.read_configuration();
    EXPECT_EQ(r.conf().channel_by_num(0)->name, L"AB");
    EXPECT_EQ(r.conf().channel_by_num(0)->eu, L"кг");
    EXPECT_EQ(r.conf().channel_by_num(38)->name, L"");
    EXPECT_EQ(r.conf().channel_by_num(38)->caption(false), L"Выход W01");
}

TEST(orvan18_configuration, command_and_stage_names) {
    orvan18_image img(1, gen::newer, 0, 0, 0);
    // Indexes 0 and 199 are the ends of the table of 200 commands, and stages 0 and 19 those of
    // the table of 20. An error in the record length would show at the far end even if the first
    // name were right.
    img.put_command(0, "Пуск");
    img.put_command(199, "Последняя");
    // Command records are 44 bytes apart, so this is command 3 at offset 132. The spaces before
    // the NUL have to go as well: the name is cut at the NUL first and then trimmed at its end to
    // "AB".
    img.put(img.map().commands + 44 * 3, "AB  \0zz", 7);
    img.put_stage(0, "Нагрев");
    img.put_stage(19, "Стоп");
    rig r(std::move(img));
    r.read_configuration();
    const auto& c = r.conf();
    ASSERT_EQ(c.command_names.size(), 200u);
    EXPECT_EQ(c.command_names[0], "Пуск");
    EXPECT_EQ(c.command_names[3], "AB");
    EXPECT_EQ(c.command_names[199], "Последняя");
    EXPECT_EQ(c.command_names[1], "");
    ASSERT_EQ(c.stage_names.size(), 20u);
    EXPECT_EQ(c.stage_names[0], "Нагрев");
    EXPECT_EQ(c.stage_names[19], "Стоп");
    // The stage headers are the last thing read, after the channels and the commands, so their
    // status text must be the last one.
    EXPECT_EQ(r.hook.statuses.back(), "Reading headers of the cyclograms stages");

    // A copy takes the channels; the names come only with a read.
    orvan18::configuration copy(&r.dev);
    copy.assign(c);
    EXPECT_TRUE(copy.command_names.empty());
    EXPECT_TRUE(copy.stage_names.empty());
    EXPECT_EQ(copy.channels, c.channels);
}

TEST(orvan18_configuration, progress_and_texts) {
    rig r(orvan18_image(0, gen::older, 48, 1));
    r.read_configuration();
    EXPECT_EQ(r.hook.stages, (std::vector<std::string>{"Configuration reading"}));
    EXPECT_EQ(r.hook.statuses,
              (std::vector<std::string>{"Reading configuration of the input channels",
                                        "Reading configuration of the calculated channels",
                                        "Reading configuration of the external channels",
                                        "Reading configuration of the output channels"}));
    ASSERT_EQ(r.hook.totals.size(), 1u);
    // The progress ends exactly at its total: every block read is counted.
    EXPECT_EQ(r.hook.position, r.hook.totals[0]);
    // The terms add up to 4684 bytes. The first, 1408, is the sixteen records of block A at 88
    // bytes each, counted whole although variant 0 has no second group. The last is 16 bytes, the
    // length of a name, for each of the 8 outputs, although their records are 316 bytes apart. A
    // new or longer read changes this sum and has to change the announced total with it.
    EXPECT_EQ(r.hook.totals[0], 1408u + 92 + 368 + 2304 + 384 + 8 * 16);
}

TEST(orvan18_configuration, protocol_errors_pass_through) {
    rig r(orvan18_image(0, gen::newer));
    r.p.memory.assign(2000, 0);  // the controller answers nothing beyond address 2000
    EXPECT_THROW(r.conf().read(r.p), protocol::receive_error);
    // The full memory is put back before cancelling. Otherwise the read could fail on the short
    // memory again, and the second check would not show that a cancelled read ends with
    // terminated.
    r.p.memory = r.img.memory;
    r.hook.cancel = true;
    EXPECT_THROW(r.conf().read(r.p), protocol::terminated);
}

// Statistics channels are registered while the configuration is read, when
// the device keeps statistics.
parts_creator real_orvan18_parts = nullptr;
// The real creator runs first and fills in the usual parts; the statistics are set after it, so
// they stand whatever it left there. The real creator is kept in a variable at namespace level
// because this plain function cannot capture it.
void parts_with_statistics(device& d, device_parts& parts) {
    real_orvan18_parts(d, parts);
    parts.stats = std::make_shared<test_family::statistics>(&d);
}

TEST(orvan18_configuration, registers_statistics_channels) {
    // The real creator has to be fetched before the replacement is registered. Fetched afterwards,
    // it would be parts_with_statistics itself, which would then call itself without end.
    real_orvan18_parts = family_parts_creator(model_family::orvan18);
    ASSERT_NE(real_orvan18_parts, nullptr);
    register_family_parts(model_family::orvan18, parts_with_statistics);
    // The registration is global and would reach later tests. A destructor puts the real creator
    // back even when an ASSERT leaves the test early. The object is declared before the rig, so
    // the rig is destroyed first.
    struct restore {
        ~restore() { register_family_parts(model_family::orvan18, real_orvan18_parts); }
    } restore_creator;

    orvan18_image img(0, gen::newer, 62, 0);
    orvan18_image::channel analog{"A", "", true};
    // 0x0B is 1011 in binary; its low three bits give 3, expected below as stat_type_sum_minute.
    // Bit 3 is set on purpose, to show that it does not disturb the kind.
    analog.stat_kind = 0x0B;  // kind 3 in bits 0-2
    img.put_input_a(2, analog);
    orvan18_image::channel discrete{"D", "", true};
    discrete.stat_kind = 0x01;  // discrete inputs keep no statistics
    img.put_input_a(5, discrete);
    orvan18_image::channel calc{"C", "", true};
    calc.stat_kind = 0x05;
    img.put_calculated(1, calc);
    rig r(std::move(img));
    ASSERT_NE(r.dev.get_statistics(), nullptr);
    r.read_configuration();
    const auto& stats = *r.dev.get_statistics();
    // Three channels carry a statistics kind, but discrete input 5 is left out. Input 2 and
    // calculated channel 31 (30 + index 1) remain, in the order in which the channels are read.
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].num, 2);
    EXPECT_EQ(stats[0].type, stat_type_sum_minute);
    EXPECT_EQ(stats[1].num, 31);
    EXPECT_EQ(stats[1].type, stat_type_running);
    // A second read registers nothing twice.
    r.read_configuration();
    EXPECT_EQ(stats.size(), 2u);
}

// ---- event log

struct text_case {
    std::uint8_t category;
    std::uint16_t code;
    std::uint8_t sub;
    const char* text;  // empty: the record is dropped
};

// Variant 1 (64 outputs, 16 calculated and 8 external channels), block C absent.
orvan18_image texts_image() {
    // Kind 62 makes inputs 0-3 analog and 4-7 discrete, and kind 48 makes 18-25 analog. Without
    // block C there are no channels 10-17, yet the table below expects a designation for code 12,
    // so event texts must not depend on the channel being configured.
    orvan18_image img(1, gen::newer, 62, 0, 48);
    img.put_input_a(0, {"Насос", "", true});
    orvan18_image::channel board{"", "", true};
    board.flags = 0x10;  // external board 2
    img.put_input_a(4, board);
    orvan18_image::channel plain{"", "", true};
    plain.flags = 0x04;
    img.put_input_a(5, plain);
    img.put_input_a(8 + 5, {"Датчик", "", true});  // input 23 (no designation)
    img.put_calculated(0, {"Расход", "", true});
    img.put_output(1, "Мотор");
    img.put_command(0, "Пуск");
    img.put(img.map().commands + 44 * 3, "AB\0zz", 5);
    img.put_stage(0, "Нагрев");
    return img;
}

// In category 3 the sub code is the output and the code is the first cause. 0xFFFF means no cause
// and 0xFF00 the cyclogram. Other values in this variant are a channel number up to 43, an output
// from 44 to 107, an algorithm block from 108 to 206, and the reserve text at 207. Thus 43 is P14
// (43 - 30 = 13, counted from 0), 45 is W02 (45 - 44 = 1) and 206 is block 99. These output
// numbers are not the channel numbers, which start at 54 here.
const std::vector<text_case> all_texts = {
    {0, 0, 0, "Канал Вход i01 - Насос: срабатывание нижней аварийной уставки"},
    {0, 0, 1, "Канал Вход i01 - Насос: срабатывание нижней предупредительной уставки"},
    {0, 0, 2, "Канал Вход i01 - Насос: срабатывание нижней технологической уставки"},
    {0, 0, 3, "Канал Вход i01 - Насос: срабатывание верхней технологической уставки"},
    {0, 0, 4, "Канал Вход i01 - Насос: срабатывание верхней предупредительной уставки"},
    {0, 0, 5, "Канал Вход i01 - Насос: срабатывание верхней аварийной уставки"},
    {0, 0, 6, "Канал Вход i01 - Насос: срабатывание уставки по скорости убывания уставки"},
    {0, 0, 7, "Канал Вход i01 - Насос: срабатывание уставки по скорости возрастания"},
    {0, 0, 8, "Канал Вход i01 - Насос: срабатывание"},
    {0, 4, 0, "Канал Вход i05: квитирование внешнего табло 2"},
    {0, 5, 0, "Канал Вход i06: срабатывание нижней аварийной уставки"},
    {1, 7, 3, "Ошибка архива, code: 01 info: 07"},
    {2, 1, 5, "Канал Вход i02: отключение верхней аварийной уставки"},
    {2, 12, 0, "Канал Вход д03: отключение нижней аварийной уставки"},
    {2, 4, 1, "Канал Вход i05: квитирование внешнего табло 2"},
    {2, 1, 9, "Канал Вход i02: отключение"},
    {3, 0xFFFF, 0, "Канал Выход W01: срабатывание"},
    {3, 0xFF00, 1, "Канал Выход W02 - Мотор: срабатывание блокировки. Первопричина циклограмма"},
    {3, 0, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Канал Вход i01 - Насос"},
    {3, 43, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Канал P14"},
    {3, 44, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Канал Выход W01"},
    {3, 45, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Канал Выход W02 - Мотор"},
    {3, 107, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Канал Выход W64"},
    {3, 108, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Алгоблок 01"},
    {3, 206, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Алгоблок 99"},
    {3, 207, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Алгоблок РЕЗ"},
    {4, 0, 1, "Канал Выход W02 - Мотор: отключение"},
    {5, 1, 1, ""},
    {6, 1, 1, ""},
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
    {7, 6, 1, "Ошибка загрузки конфигурации"},
    {7, 7, 2, "Ошибка тренда 03"},
    {7, 8, 0, "Сбой питания"},
    {7, 9, 0, "Очистка хозучетных параметров"},
    {7, 10, 0, "Разрешение блокировок"},
    {7, 11, 0, "Запрет блокировок"},
    {7, 12, 0, "Запуск стадии 1 Нагрев циклограммы"},
    {7, 13, 0, "Останов стадии 1 Нагрев циклограммы"},
    {7, 14, 0, "Пауза в работе стадии 1 Нагрев циклограммы"},
    {7, 15, 1, "Возобновление работы стадии 2  циклограммы"},
    {7, 12, 25, "Запуск стадии 26  циклограммы"},
    {7, 16, 0, "Ошибка USB"},
    {7, 16, 1, "Ошибка USB: Превышение тока"},
    {7, 16, 2, "Ошибка USB: Ошибка диска"},
    {7, 16, 3, "Ошибка USB: Ошибка FAT"},
    {7, 16, 4, "Ошибка USB: Ошибка чтения/записи"},
    {7, 16, 9, "Ошибка USB"},
    {7, 17, 0, "Включение звуковой сигнализации"},
    {7, 18, 0, "Отключение звуковой сигнализации"},
    {7, 19, 0, "Переполнение архива"},
    {7, 20, 0, "Очистка трендов"},
    {7, 21, 0, "Ошибка архива, code: SYSTEM info: 21"},
    {7, 1000, 0, "Ошибка архива, code: SYSTEM info: 1000"},
    {8, 0, 1, "Канал Вход i01 - Насос: Выход за шкалу вниз"},
    {8, 0, 3, "Канал Вход i01 - Насос: Выход за шкалу вверх"},
    {8, 0, 0, "Канал Вход i01 - Насос: Недостоверное значение"},
    {8, 8, 1, "Канал Вход ф01: недостоверное значение"},
    {8, 9, 3, "Канал Вход ф02: недостоверное значение"},
    {8, 23, 2, "Канал  - Датчик: КЗ"},
    {8, 23, 1, "Канал  - Датчик: Недостоверное значение"},
    {8, 23, 3, "Канал  - Датчик: Недостоверное значение"},
    {8, 23, 0, "Канал  - Датчик: Обрыв"},
    {8, 30, 1, "Канал P01 - Расход: недостоверное значение"},
    {8, 60, 0, "Канал Выход W07: недостоверное значение"},
    {9, 1, 0, "Канал Вход i02: восстановление"},
    {10, 1, 0, "Ошибка связи с аналоговым входным модулем"},
    {10, 11, 0, "Ошибка связи с дискретным входным модулем"},
    {10, 21, 0, "Ошибка связи с дискретным выходным модулем"},
    {10, 31, 0, "Ошибка связи с устройством на шине"},
    {10, 41, 0, "Ошибка связи с устройством 1"},
    {10, 40, 0, "Ошибка связи с модулем 40"},
    {10, 5, 0, "Ошибка связи с модулем 5"},
    {11, 11, 0, "Восстановление связи с дискретным входным модулем"},
    {12, 4, 0, "Системная ошибка, код: 05"},
    {13, 13, 0, "Обрыв контура"},
    {13, 0, 0, "Перевод контура 1 в режим РУЧНОЙ "},
    {13, 5, 2, "Перевод контура 3 в режим АВТОМАТИЧЕСКИЙ с верхнего уровня"},
    {13, 10, 0, "Перевод контура 1 в режим КАСКАД с нижнего уровня"},
    {13, 15, 0, "Перевод контура 1 в режим ПРОГРАММНЫЙ "},
    {14, 0, 4, "Проверка табло 05"},
    {14, 3, 7, "Ошибка архива, code: TECHNOLOGY info: 03, data: 07"},
    {15, 0, 0, "Канал Вход i01 - Насос выключен из логики"},
    {15, 0, 1, "Канал Вход i01 - Насос включен в логику"},
    {15, 0, 2, "Канал Вход i01 - Насос отключен опрос"},
    {15, 0, 3, "Канал Вход i01 - Насос включен опрос"},
    {15, 0, 4, "Канал Вход i01 - Насос отключена формула"},
    {15, 0, 5, "Канал Вход i01 - Насос включена  формула"},
    {15, 0, 6, "Канал Вход i01 - Насос "},
    {16, 0, 0, "Запуск команды 1 Пуск"},
    {16, 0, 3, "Запуск команды 4 AB"},
    {16, 0, 5, "Запуск команды 6 "},
    {16, 0, 250, "Запуск команды 251 "},
    {17, 5, 0, "Ошибка архива, code: 17 info: 05"},
    {20, 9, 0, "Ошибка архива, code: 20 info: 09"},
    {127, 300, 0, "Ошибка архива, code: 127 info: 300"},
};

// Every category and system code, each from its own record of one ring.
TEST(orvan18_events, every_text) {
    orvan18_image img = texts_image();
    for (std::size_t i = 0; i < all_texts.size(); ++i) {
        const auto& t = all_texts[i];
        // An event takes the code first and the category second, the other way round from
        // text_case. The hundredths stay between 0 and 99 through the remainder.
        img.put_event(static_cast<int>(i), {t.code, t.category, t.sub, orvan18_image::pack_time(2024, 3, 15, 10, 30, 5),
                                            static_cast<std::uint8_t>(i % 100)});
    }
    // The first argument is the index of the oldest record and the second the number of records.
    // Starting at 0 makes the events come back in the order of the table, which the walk below
    // relies on.
    img.set_ring(0, static_cast<std::uint16_t>(all_texts.size()));
    rig r(std::move(img));
    r.read_configuration();
    const event_list events = r.read_events();

    // The events have their own index because entries with an empty text yield no event. It moves
    // only after an expected event, so a record wrongly kept or dropped shifts the rest and shows
    // up as a mismatch of category or code.
    std::size_t e = 0;
    for (const auto& t : all_texts) {
        SCOPED_TRACE(testing::Message() << "category " << int(t.category) << " code " << t.code << " sub "
                                        << int(t.sub));
        if (*t.text == 0) continue;
        ASSERT_LT(e, events.size());
        EXPECT_EQ(events[e].category, t.category);
        EXPECT_EQ(events[e].code, t.code);
        EXPECT_EQ(events[e].subcode, t.sub);
        EXPECT_EQ(to_utf8(events[e].text), t.text);
        ++e;
    }
    // Catches surplus events at the end, which the loop over the table would not reach.
    EXPECT_EQ(e, events.size());
}

TEST(orvan18_events, first_cause_limits_of_variant_0) {
    // 4 external + 4 calculated + 8: objects 0-15 are channels, 16-23 outputs.
    orvan18_image img(0, gen::older, 48, 1);
    // The limits move with the variant: object 15 is still channel 15, д06 (15 - 10 = 5, counted
    // from 0), while 16 is already output W01 and 24 the first algorithm block. The last two cases
    // show that without command and stage tables the number stays and the name is left empty,
    // which leaves two spaces in the stage text.
    const text_case cases[] = {
        {3, 15, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Канал Вход д06"},
        {3, 10, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Канал Вход д01"},
        {3, 16, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Канал Выход W01"},
        {3, 23, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Канал Выход W08"},
        {3, 24, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Алгоблок 01"},
        {7, 12, 0, "Запуск стадии 1  циклограммы"},
        {16, 0, 0, "Запуск команды 1 "},
    };
    int i = 0;
    // The times are left empty; a record without a date still has to produce its event, or the
    // count below would not match.
    for (const auto& t : cases) img.put_event(i++, {t.code, t.category, t.sub, {}, 0});
    img.set_ring(0, static_cast<std::uint16_t>(std::size(cases)));
    rig r(std::move(img));
    r.read_configuration();
    const event_list events = r.read_events();
    ASSERT_EQ(events.size(), std::size(cases));
    for (std::size_t k = 0; k < events.size(); ++k) EXPECT_EQ(to_utf8(events[k].text), cases[k].text);
}

TEST(orvan18_events, without_configuration_channels_are_named_by_designation) {
    rig r(orvan18_image(0, gen::newer));
    // The arguments are category, code and sub code. The configuration has not been read, so the
    // text can hold no channel name, only the designation worked out from the number: input 9 is
    // the second of block B. For category 4 the output comes from the sub code, so 7 is W08.
    EXPECT_EQ(r.log().event_text(0, 9, 0), "Канал Вход ф02: срабатывание нижней аварийной уставки");
    EXPECT_EQ(r.log().event_text(4, 0, 7), "Канал Выход W08: отключение");
    EXPECT_EQ(r.log().event_text(9, 18, 0), "Канал Вход ш01: восстановление");
    // Input 19 has no designation, and without a configuration it has no name either, so nothing
    // stands between the word for channel and the colon.
    EXPECT_EQ(r.log().event_text(9, 19, 0), "Канал : восстановление");
}

TEST(orvan18_events, older_firmware_ring_of_8_byte_records) {
    orvan18_image img(2, gen::older);
    const auto t1 = orvan18_image::pack_time(2023, 12, 31, 23, 59, 58);
    const auto t2 = orvan18_image::pack_time(2024, 1, 1, 0, 0, 1);
    // The last field marks the newest record. With a head of 0xFFFF the order comes from this
    // mark: the oldest record is the one after it, so the three records are expected as 1, 2, 0.
    img.put_event(0, {1, 7, 0, t2, 0, true});  // newest
    img.put_event(1, {0, 7, 0, {}, 0});        // never written: no date
    img.put_event(2, {0, 7, 0, t1, 0});
    img.set_ring(0xFFFF, 3);
    rig r(std::move(img));
    const event_list events = r.read_events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_FALSE(events.subsecond);
    EXPECT_TRUE(events[0].time.is_null());
    EXPECT_EQ(events[1].time, timestamp(2023, 12, 31, 23, 59, 58));
    EXPECT_EQ(to_utf8(events[2].text), "Отключение контроллера");
    EXPECT_EQ(events[2].time, timestamp(2024, 1, 1, 0, 0, 1));
    // The count word precedes the head index; 8 bytes a record.
    ASSERT_GE(r.p.memory_reads.size(), 3u);
    // The head index is fetched first and the count second; the archive follows in one read of 3 *
    // 8 = 24 bytes, just the records in use and not all 1000.
    EXPECT_EQ(r.p.memory_reads[0].address, r.img.map().event_head);
    EXPECT_EQ(r.p.memory_reads[1].address, r.img.map().event_count);
    EXPECT_EQ(r.p.memory_reads[2].address, r.img.map().event_archive);
    EXPECT_EQ(r.p.memory_reads[2].length, 24u);
    EXPECT_EQ(r.hook.stages.back(), "Events archive reading");
}

TEST(orvan18_events, newer_firmware_ring_with_hundredths) {
    orvan18_image img(1, gen::newer);
    const auto t = orvan18_image::pack_time(2024, 2, 29, 12, 0, 0);
    img.put_event(0, {0, 7, 0, t, 25});
    // With the top bit set the hundredths do not count: the expected time ends in 0 milliseconds,
    // not 990. The 25 in record 0 is taken as 250 milliseconds.
    img.put_event(1, {8, 7, 0, t, 0x80 | 99});
    // The head is a valid index here, so no mark is needed. The oldest record is 1, and the ring
    // wraps to 0 for the second event, which is why the later index comes first below.
    img.set_ring(1, 2);
    rig r(std::move(img));
    const event_list events = r.read_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events.subsecond);
    EXPECT_EQ(to_utf8(events[0].text), "Сбой питания");
    EXPECT_EQ(events[0].time, timestamp(2024, 2, 29, 12, 0, 0, 0));
    EXPECT_EQ(events[1].time, timestamp(2024, 2, 29, 12, 0, 0, 250));
    // Two records of 12 bytes, against 8 bytes in the older generation. The total equals that of
    // the older test only by the choice of record counts.
    EXPECT_EQ(r.p.memory_reads.back().length, 24u);
}

TEST(orvan18_events, erased_or_empty_ring_header) {
    {
        orvan18_image img(0, gen::newer);
        // The count is what makes this header corrupt; a head of 0xFFFF on its own is accepted in
        // other tests. The archive must not be touched, since a count of 65535 would ask for far
        // more than the ring holds.
        img.set_ring(0xFFFF, 0xFFFF);  // erased memory
        rig r(std::move(img));
        EXPECT_THROW(r.read_events(), event_log::corrupt_header);
        EXPECT_FALSE(r.was_read(r.img.map().event_archive));
    }
    {
        orvan18_image img(0, gen::newer);
        // One more than the 1000 records that max_records() allows, so this tests the limit
        // exactly.
        img.set_ring(0, 1001);
        rig r(std::move(img));
        EXPECT_THROW(r.read_events(), event_log::corrupt_header);
    }
    {
        orvan18_image img(0, gen::newer);
        // An empty log is no error, even with a head that points at some record. The result is an
        // empty list, and the archive is not read.
        img.set_ring(5, 0);
        rig r(std::move(img));
        EXPECT_TRUE(r.read_events().empty());
        EXPECT_FALSE(r.was_read(r.img.map().event_archive));
    }
}

// ---- through dump files

TEST(orvan18_dump_files, configuration_and_events) {
    orvan18_image img = texts_image();
    img.put_event(0, {0, 0, 2, orvan18_image::pack_time(2024, 5, 6, 7, 8, 9), 50});
    // The mark makes record 1 the newest, and with a count of 2 the next index wraps to 0. The
    // channel event in record 0 therefore comes first.
    img.put_event(1, {0, 16, 0, orvan18_image::pack_time(2024, 5, 6, 7, 8, 10), 0, true});
    img.set_ring(0xFFFF, 2);

    support::temp_dir dir("orvan18");
    // The temporary directory is declared before the datfile, so it outlives the object that reads
    // from it.
    const auto eepr = support::write_dump_files(dir.path(), "01234", img.dump());
    test_family::recording_hook hook;
    comm::datfile file(eepr, &hook, nullptr);
    device d{7};
    // The mod must be set before the configuration and the log are asked for, because it selects
    // the model and its memory map.
    d.set_mod(file.identify(), true);
    EXPECT_EQ(d.model_name(), L"ОРВАН-18.Р");
    // The configuration goes first: the event texts below contain the channel name and the command
    // name, which the log can show only once they have been read.
    d.get_configuration()->read(file);
    const event_list events = d.get_event_log()->read(file);

    // A second rig reads the same image straight from memory as the reference. The events put into
    // the first image do not matter here, since only the channels are compared.
    rig r(texts_image());
    r.read_configuration();
    EXPECT_EQ(d.get_configuration()->channels, r.conf().channels);
    ASSERT_EQ(events.size(), 2u);
    // The record after the marked one (wrapping to record 0) is the oldest.
    EXPECT_EQ(to_utf8(events[0].text), "Канал Вход i01 - Насос: срабатывание нижней технологической уставки");
    EXPECT_EQ(events[0].time, timestamp(2024, 5, 6, 7, 8, 9, 500));
    EXPECT_EQ(to_utf8(events[1].text), "Запуск команды 1 Пуск");
    EXPECT_TRUE(events.subsecond);
}

// ---- over the bus

TEST(orvan18_bus, configuration_and_events_over_tcp) {
    orvan18_image img = texts_image();
    // The single record is marked as the newest and, in a ring of one, is also the oldest.
    img.put_event(0, {0, 0, 2, orvan18_image::pack_time(2024, 5, 6, 7, 8, 9), 50, true});
    img.set_ring(0xFFFF, 1);
    // The controller answers as number 5 with TCP framing, so the bus below has to be given the
    // same number and a TCP link.
    support::controller_sim controller(img.dump(), 5, comm::framing::tcp);
    // Answers broken once are asked again.
    controller.inject({support::fault_kind::bad_crc});
    support::sim_server server(controller);
    // The server is started before the link is created, since the link takes its port from
    // server.port() and needs something listening there.
    server.start();

    test_family::recording_hook hook;
    comm::orvbus bus(std::make_unique<comm::tcp_link>("127.0.0.1", server.port(), &hook, nullptr), 5, &hook, nullptr);
    device d{3};
    d.set_mod(bus.identify(), true);
    d.get_configuration()->read(bus);
    const event_list events = d.get_event_log()->read(bus);
    // The server is stopped as soon as the last read is done, ahead of the ASSERT below that could
    // leave the test early.
    server.stop();

    rig r(texts_image());
    r.read_configuration();
    EXPECT_EQ(d.get_configuration()->channels, r.conf().channels);
    // The command names are not part of the channels and need a comparison of their own. They show
    // that the tables beyond the channel blocks also arrive whole over the bus.
    EXPECT_EQ(dynamic_cast<orvan18::configuration&>(*d.get_configuration()).command_names, r.conf().command_names);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(to_utf8(events[0].text), "Канал Вход i01 - Насос: срабатывание нижней технологической уставки");
    EXPECT_EQ(events[0].time, timestamp(2024, 5, 6, 7, 8, 9, 500));
}

}  // namespace
