// orvan_kumr ('v'): memory map by variant and firmware letter, configuration
// and event log, read from memory images laid out by
// tests/support/orvan_kumr_image.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/statistics.h"
#include "models/number_lists.h"
#include "models/orvan18_rig.h"
#include "models/orvan_kumr/orvan_kumr.h"
#include "support/orvan_kumr_image.h"
#include "support/test_family.h"

namespace {

using number_lists::join;
using number_lists::range;

using rig = orvan18_rig<orvan_kumr_image, orvan_kumr::configuration, orvan_kumr::event_log, orvan_kumr::statistics,
                        orvan_kumr::trend_groups>;

// Runs the Kumr device classes against a synthetic memory image and compares what they return with
// what was planted in it. A test builds an image, fills records through its put functions and
// hands it to a rig, which owns both the image and the device. Reading the configuration or the
// events then goes through a protocol that records the addresses requested, so both the decoded
// values and the reads can be checked. Texts that use channel, command or stage names need the
// configuration read first; without it channels fall back to bare designations.
struct version {
    int variant;
    char minor;
};
// The variant and letter pairs that have a memory map. The sets differ by variant: letter C is
// valid on variant 1 but is rejected on variant 0, so this can't be replaced by a plain loop over
// variants and letters.
const version all_versions[] = {{0, 'A'}, {0, 'B'}, {1, 'A'}, {1, 'B'}, {1, 'C'}, {1, 'D'}};

// ---- model and memory map

TEST(orvan_kumr_model, factory_gives_the_family_parts) {
    rig r(orvan_kumr_image(1, 'D'));
    EXPECT_EQ(r.dev.model_name(), L"ОРВАН-КУМР.Р");
    // A cast to the concrete class gives null if the factory returned another kind of object, so
    // these two lines check the type and not merely that something was created.
    EXPECT_NE(dynamic_cast<orvan_kumr::statistics*>(r.dev.get_statistics().get()), nullptr);
    EXPECT_NE(dynamic_cast<orvan_kumr::trend_groups*>(r.dev.get_trend_groups().get()), nullptr);
    EXPECT_EQ(r.log().type_filter_codes(), (event_log::codes{7, 12, 10, 11}));
    EXPECT_EQ(r.log().max_records(), 1000);
    EXPECT_EQ(r.conf().units_address(), 0);
}

// Compares the device's map with the image's own map, then reads the configuration to see that the
// addresses are really used. A wrong address can thus show up either as a difference between the
// maps or as a block that was not read.
TEST(orvan_kumr_model, memory_map_of_each_variant_and_letter) {
    for (const version v : all_versions) {
        SCOPED_TRACE(testing::Message() << "variant " << v.variant << " 1" << v.minor);
        rig r(orvan_kumr_image(v.variant, v.minor, 65, 1));
        const auto& m = r.img.map();
        const orvan18::memory_map& k = orvan_kumr::map_of(r.dev);
        // The two lists are compared by position, so a field added to one must be added at the
        // same place in the other.
        EXPECT_EQ(std::vector<std::uint32_t>({k.base, k.block_a, k.block_b, k.block_c, k.outputs, k.trend_descriptors,
                                              k.calculated, k.trend_groups, k.external, k.commands, k.stages,
                                              k.trend_positions, k.stat_position, k.event_count, k.event_head,
                                              k.event_archive}),
                  std::vector<std::uint32_t>({m.base, m.block_a, m.block_b, m.block_c, m.outputs, m.trend_descriptors,
                                              m.calculated, m.trend_groups, m.external, m.commands, m.stages,
                                              m.trend_positions, m.stat_position, m.event_count, m.event_head,
                                              m.event_archive}));
        // Letter A is the odd one out in both variants: it has no event codes and its records take
        // 8 bytes, against 12 for the later letters.
        EXPECT_EQ(r.dev.has_event_codes(), v.minor != 'A');
        EXPECT_EQ(r.log().count_address(), static_cast<std::int32_t>(m.event_count));
        EXPECT_EQ(r.log().head_address(), static_cast<std::int32_t>(m.event_head));
        EXPECT_EQ(r.log().archive_address(), static_cast<std::int32_t>(m.event_archive));
        EXPECT_EQ(r.log().record_size(), v.minor == 'A' ? 8 : 12);

        r.read_configuration();
        // The last address is the record of the final output. Outputs lie 316 bytes apart, so with
        // 8 outputs it is 316 * 7 = 2212 bytes past the first, and a loop that stops one short
        // fails here.
        for (std::uint32_t a : {m.block_a, m.block_b, m.block_c, m.calculated, m.external, m.outputs,
                                m.outputs + 316 * static_cast<std::uint32_t>(r.img.output_count() - 1)})
            EXPECT_TRUE(r.was_read(a)) << a;
        EXPECT_EQ(r.was_read(m.commands), v.variant == 1);
        EXPECT_EQ(r.was_read(m.stages), v.variant == 1);
        // The factory test expects a units address of 0. This makes sure that such a 0 is not
        // turned into a read.
        EXPECT_FALSE(r.was_read(0));
        const std::int32_t calc = r.img.calculated_count(), ext = r.img.external_count(), outs = r.img.output_count();
        // Channel numbers run on without gaps from 30: calculated, external, then outputs. With 4
        // calculated, 4 external and 8 outputs that gives 30-33, 34-37 and 38-45. Kind 65 supplies
        // just inputs 1 and 2 from block A, hence the gap before 8.
        EXPECT_EQ(r.numbers(), join({{1, 2}, range(8, 17), range(30, 29 + calc), range(30 + calc, 29 + calc + ext),
                                     range(30 + calc + ext, 29 + calc + ext + outs)}));
        EXPECT_EQ(r.conf().command_names.size(), v.variant == 1 ? 200u : 0u);
        EXPECT_EQ(r.conf().stage_names.size(), v.variant == 1 ? 20u : 0u);
    }
}

// Fixed numbers guard against the device's map and the image's map being wrong in the same way,
// which the field-by-field comparison could not notice. On variant 0 the shift between letters is
// 16 bytes: 76 to 92 for block A and 47332 to 47348 for the archive.
TEST(orvan_kumr_model, worked_addresses) {
    // Variant 0: block A and the events move with firmware 1B.
    EXPECT_EQ(orvan_kumr::map_of(rig(orvan_kumr_image(0, 'A')).dev).block_a, 76u);
    EXPECT_EQ(orvan_kumr::map_of(rig(orvan_kumr_image(0, 'A')).dev).event_archive, 47332u);
    EXPECT_EQ(orvan_kumr::map_of(rig(orvan_kumr_image(0, 'B')).dev).block_a, 92u);
    EXPECT_EQ(orvan_kumr::map_of(rig(orvan_kumr_image(0, 'B')).dev).event_archive, 47348u);
    // Variant 1: 1C and 1D share a map; 1B differs from the trend positions on.
    const rig b(orvan_kumr_image(1, 'B')), c(orvan_kumr_image(1, 'C')), d(orvan_kumr_image(1, 'D'));
    const auto& mb = orvan_kumr::map_of(b.dev);
    const auto& mc = orvan_kumr::map_of(c.dev);
    // Compares addresses, not contents: both letters must return the very same map object.
    EXPECT_EQ(&mc, &orvan_kumr::map_of(d.dev));
    EXPECT_EQ(std::make_tuple(mb.block_a, mb.outputs, mb.external, mb.commands, mb.stages),
              std::make_tuple(mc.block_a, mc.outputs, mc.external, mc.commands, mc.stages));
    // The shift of 4 begins at the trend positions and carries through to the archive, so 1B has
    // its archive at 125474. The fields compared just above must stay equal.
    EXPECT_EQ(mc.trend_positions - mb.trend_positions, 4u);
    EXPECT_EQ(mc.event_archive - mb.event_archive, 4u);
    EXPECT_EQ(mc.event_archive, 125478u);
}

// An unsupported mod does not stop the configuration and log objects from being created; the error
// comes when they are read. Each row breaks one thing: the variant byte, which holds the variant
// plus one, or the letter just outside the accepted range.
TEST(orvan_kumr_model, variants_and_letters_without_a_map_are_invalid_mods) {
    struct row {
        const char* name;
        byte_vector mod;
    };
    const row rows[] = {
        {"variant 2", {'v', 3, 1, 'A', 0, 65, 1, 0, 0}},
        {"letter C on variant 0", {'v', 1, 1, 'C', 0, 65, 1}},
        {"letter E on variant 1", {'v', 2, 1, 'E', 0, 65, 1, 0, 0}},
        {"letter below A", {'v', 2, 1, '@', 0, 65, 1, 0, 0}},
    };
    for (const row& x : rows) {
        SCOPED_TRACE(x.name);
        device d{1};
        d.set_mod(x.mod, true);
        auto conf = std::dynamic_pointer_cast<orvan_kumr::configuration>(d.get_configuration());
        auto log = std::dynamic_pointer_cast<orvan_kumr::event_log>(d.get_event_log());
        ASSERT_TRUE(conf && log);
        test_family::memory_protocol p;
        // Large enough for the furthest archive: 125478 + 1000 * 12 = 137478. A read at a wrong
        // address would therefore succeed, and the exceptions expected below can't come from
        // running out of memory.
        p.memory.assign(140000, 0);
        EXPECT_THROW(conf->read(p), device::invalid_mod);
        EXPECT_THROW(log->read(p), device::invalid_mod);
        EXPECT_THROW(d.get_trend_groups()->read(p), device::invalid_mod);
        // The mod must be rejected before the first request goes out, not after part of the memory
        // has been read.
        EXPECT_TRUE(p.memory_reads.empty());
    }
    // The model name does not depend on a map, so a variant whose memory can't be read still has
    // one.
    device d{1};
    d.set_mod({'v', 3, 1, 'A', 0, 65, 1, 0, 0}, true);
    EXPECT_EQ(d.model_name(), L"ОРВАН-КУМР.ЗР");
}

// ---- configuration

TEST(orvan_kumr_configuration, channel_records) {
    // Variant 0 with kind 65 and inputs 10-17 present. Calculated channel 0 is therefore number
    // 30, external channel 0 is 34 and output 0 is 38, which gives the numbers looked up below.
    orvan_kumr_image img(0, 'B', 65, 1);
    img.put_input_a(1, {"Насос", "м3/ч", true, -1.5f, 250.f, 2.f, 3.f, 240.f, 245.f, 0, 0});
    img.put_input_a(0, {"Нет канала", "", true});  // code 2: no channel
    orvan18_image::channel board{"Клапан", "", true};
    board.flags = 0x1C;
    img.put_input_b(0, board);
    img.put_input_b(1, {"Ф2", "", false});
    img.put_input_c(7, {"Д8", "", true});
    img.put_calculated(3, {"Сумма", "т", true, 0, 1000, 1, 2, 900, 950, 0, 0});
    img.put_external(0, "Внешний", 0, true);
    img.put_external(1, "X1", 1, false);
    img.put_external(2, "X2", 2, true);
    img.put_external(3, "X3", 3, true);
    img.put_output(1, "Мотор");
    // Written raw to the third output's record so that the 16-byte name field holds trailing
    // spaces followed by zeros. Both must be stripped, leaving AB on channel 40.
    img.put(img.map().outputs + 316 * 2, "AB  \0\0\0\0\0\0\0\0\0\0\0\0", 16);
    rig r(std::move(img));
    r.read_configuration();
    const auto& c = r.conf();

    // The module's code decides whether the input exists. The record in memory has a name and is
    // marked active, yet no channel is made from it.
    EXPECT_EQ(c.channel_by_num(0), nullptr);
    const auto* in1 = c.channel_by_num(1);
    ASSERT_NE(in1, nullptr);
    EXPECT_EQ(in1->type, configuration::channel::input);
    EXPECT_EQ(in1->subtype, 1);
    EXPECT_EQ(in1->descr, L"Вход i02");
    EXPECT_EQ(in1->name, L"Насос");
    EXPECT_EQ(in1->eu, L"м3/ч");
    EXPECT_EQ(std::make_tuple(in1->low, in1->high, in1->ll, in1->l, in1->h, in1->hh),
              std::make_tuple(-1.5f, 250.f, 2.f, 3.f, 240.f, 245.f));

    const auto* in8 = c.channel_by_num(8);
    ASSERT_NE(in8, nullptr);
    EXPECT_EQ(in8->subtype, 0);
    EXPECT_EQ(in8->descr, L"Вход ф01");
    EXPECT_EQ(in8->flags, 0x1C);
    // An inactive input stays in the list with its flag cleared, unlike an input the module does
    // not have, which is missing altogether.
    EXPECT_FALSE(c.channel_by_num(9)->active);
    EXPECT_EQ(c.channel_by_num(10)->descr, L"Вход д01");
    EXPECT_EQ(c.channel_by_num(17)->descr, L"Вход д08");
    EXPECT_EQ(c.channel_by_num(17)->name, L"Д8");

    const auto* calc = c.channel_by_num(33);
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(calc->type, configuration::channel::calculated);
    EXPECT_EQ(calc->caption(true), L"P04 - Сумма, т");

    // Expected subtypes for the raw kinds 0, 1, 2 and 3 written above. The mapping is not the
    // identity: raw 0 becomes 1, raw 1 becomes 0, raw 2 stays 2 and raw 3 becomes 0.
    const int subtypes[] = {1, 0, 2, 0};
    for (int i = 0; i < 4; ++i) {
        const auto* e = c.channel_by_num(34 + i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->type, configuration::channel::external);
        EXPECT_EQ(e->descr, from_utf8(sformat("B%02d", i + 1)));
        EXPECT_EQ(static_cast<int>(e->subtype), subtypes[i]);
        EXPECT_EQ(e->active, i != 1);
    }

    const auto* out1 = c.channel_by_num(39);
    ASSERT_NE(out1, nullptr);
    EXPECT_EQ(out1->type, configuration::channel::output);
    EXPECT_EQ(out1->descr, L"Выход W02");
    EXPECT_EQ(out1->name, L"Мотор");
    EXPECT_FALSE(out1->active);
    EXPECT_EQ(c.channel_by_num(40)->name, L"AB");
    EXPECT_EQ(c.channel_by_num(45)->descr, L"Выход W08");
    // With 8 outputs starting at 38 the last one is 45, so 46 must find nothing.
    EXPECT_EQ(c.channel_by_num(46), nullptr);
}

// The module kind sets which of inputs 0-7 exist and which are analog, while inputs 8 and 9 come
// from block B whatever the kind. Mod byte 6 decides on inputs 10-17.
TEST(orvan_kumr_configuration, block_a_by_module_kind) {
    struct row {
        const char* name;
        int variant;
        std::uint8_t kind, c;
        std::vector<std::int32_t> inputs, analog;
    };
    const row rows[] = {
        {"kind 65: inputs 1 and 2, analog", 0, 65, 1, join({{1, 2}, range(8, 17)}), {1, 2}},
        {"kind 66: inputs 0-3, analog", 1, 66, 1, join({range(0, 3), range(8, 17)}), range(0, 3)},
        {"kind 0: no block A inputs", 0, 0, 1, range(8, 17), {}},
        {"kind 1: inputs 0-7 once each, blocks B and C keep 8-17", 1, 1, 1, range(0, 17), {}},
        {"an orvan18 kind is none of kumr's", 0, 48, 0, {8, 9}, {}},
        {"bit 7 of the kind is ignored", 0, 0x80 | 66, 0, join({range(0, 3), {8, 9}}), range(0, 3)},
        {"mod byte 6 = 0: no inputs 10-17", 1, 65, 0, {1, 2, 8, 9}, {1, 2}},
    };
    for (const row& x : rows) {
        SCOPED_TRACE(x.name);
        rig r(orvan_kumr_image(x.variant, 'B', x.kind, x.c));
        r.read_configuration();
        std::vector<std::int32_t> inputs, analog;
        std::set<std::int32_t> unique;
        for (auto& ch : r.conf().channels) {
            // Matters for kind 1, whose module has twelve codes: taken as inputs 0-11 they would
            // overlap 8-11, which blocks B and C already provide. Each number must appear once.
            EXPECT_TRUE(unique.insert(ch.num).second) << "duplicate " << ch.num;
            // Numbers from 30 up are calculated, external and output channels, which do not depend
            // on the module kind.
            if (ch.num >= 30) continue;
            EXPECT_EQ(ch.type, configuration::channel::input);
            inputs.push_back(ch.num);
            if (ch.subtype == 1) analog.push_back(ch.num);
        }
        EXPECT_EQ(inputs, x.inputs);
        EXPECT_EQ(analog, x.analog);
        // Without inputs 10-17 block C must not even be requested, rather than be read and thrown
        // away.
        EXPECT_EQ(r.was_read(r.img.map().block_c), x.c != 0);
    }
    // One code per input, starting at input 0: 2 means no channel, 1 analog and 0 discrete. Kind
    // 65 gives 2, 1, 1, so input 0 is absent and inputs 1 and 2 are analog. A kind without a
    // module gives an empty list.
    EXPECT_EQ(orvan_kumr::module_codes(65), (std::vector<std::uint8_t>{2, 1, 1}));
    EXPECT_EQ(orvan_kumr::module_codes(1), std::vector<std::uint8_t>(12, 0));
    EXPECT_TRUE(orvan_kumr::module_codes(0).empty());
}

// The designation follows from the number alone, as the device here has no mod set. Counting
// restarts at 1 in each group: 0-7, 8-9, 10-17 and 18. Numbers outside 0-18 give an empty string.
TEST(orvan_kumr_configuration, input_designations) {
    const device d{1};
    const std::pair<std::int32_t, const char*> rows[] = {{0, "Вход i01"}, {7, "Вход i08"}, {8, "Вход ф01"},
                                                         {10, "Вход д01"}, {17, "Вход д08"}, {18, "Вход ш01"},
                                                         {19, ""},         {-1, ""}};
    for (auto [n, text] : rows) EXPECT_EQ(input_channel_name(d, n), text) << n;
}

TEST(orvan_kumr_configuration, command_and_stage_names_of_variant_1) {
    orvan_kumr_image img(1, 'D', 0, 0);
    img.put_command(0, "Пуск");
    img.put_command(199, "Последняя");
    // Command records are 44 bytes apart. The bytes after the zero must not leak into the name,
    // and the spaces before it are trimmed, so the result is AB.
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
    ASSERT_EQ(c.stage_names.size(), 20u);
    EXPECT_EQ(c.stage_names[19], "Стоп");
    EXPECT_EQ(orvan_kumr::command_name(r.dev, 0), "Пуск");
    EXPECT_EQ(orvan_kumr::command_name(r.dev, 199), "Последняя");
    // An index one past the end gives an empty name and not an error. Event texts rely on this,
    // since a record can carry a command number above 199.
    EXPECT_EQ(orvan_kumr::command_name(r.dev, 200), "");
    EXPECT_EQ(orvan_kumr::stage_name(r.dev, 0), "Нагрев");
    EXPECT_EQ(orvan_kumr::stage_name(r.dev, 20), "");
}

TEST(orvan_kumr_configuration, variant_0_reads_no_command_or_stage_headers) {
    rig r(orvan_kumr_image(0, 'A'));
    r.read_configuration();
    EXPECT_TRUE(r.conf().command_names.empty());
    EXPECT_TRUE(r.conf().stage_names.empty());
    EXPECT_EQ(orvan_kumr::command_name(r.dev, 0), "");
    // The progress status must be absent too: the step is skipped, not run with zero records.
    EXPECT_EQ(std::find(r.hook.statuses.begin(), r.hook.statuses.end(), "Commands headers reading"),
              r.hook.statuses.end());
}

// The total is announced once and must equal the final position, so a block added to the reading
// has to be added to the total as well. Leaving out block C saves 368 bytes, 46 for each of its 8
// inputs. Variant 1 comes to 12876 + 8800 + 4480 = 26156.
TEST(orvan_kumr_configuration, progress_ends_at_the_bytes_read) {
    // Blocks A, B (and C), calculated, external, 16 bytes an output; then the
    // command (200 x 44) and stage (20 x 224) headers of variant 1.
    for (const auto& [variant, c, total] : {std::make_tuple(0, 1, 4684u), std::make_tuple(0, 0, 4684u - 368u),
                                            std::make_tuple(1, 1, 12876u + 8800u + 4480u)}) {
        SCOPED_TRACE(testing::Message() << variant << " " << c);
        rig r(orvan_kumr_image(variant, 'B', 65, static_cast<std::uint8_t>(c)));
        r.read_configuration();
        EXPECT_EQ(r.hook.stages, std::vector<std::string>{"Configuration reading"});
        EXPECT_EQ(r.hook.totals, std::vector<unsigned>{total});
        EXPECT_EQ(r.hook.position, total);
    }
}

TEST(orvan_kumr_configuration, registers_statistics_channels) {
    orvan_kumr_image img(1, 'D', 66, 1);
    orvan18_image::channel analog{"A", "", true};
    // The upper bits must be masked off: 0x0B & 7 = 3, which is the sum per minute type expected
    // below.
    analog.stat_kind = 0x0B;  // kind 3 in bits 0-2
    img.put_input_a(2, analog);
    orvan18_image::channel discrete{"D", "", true};
    discrete.stat_kind = 0x01;  // block B inputs are discrete: no statistics
    img.put_input_b(0, discrete);
    orvan18_image::channel calc{"C", "", true};
    calc.stat_kind = 0x05;
    img.put_calculated(1, calc);
    rig r(std::move(img));
    r.read_configuration();
    const auto& stats = *r.dev.get_statistics();
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].num, 2);
    EXPECT_EQ(stats[0].type, stat_type_sum_minute);
    EXPECT_EQ(stats[1].num, 31);
    EXPECT_EQ(stats[1].type, stat_type_running);
    // The reference still points at the device's own list, so a second read shows whether the
    // channels are registered afresh or appended, which would give 4.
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

// Variant 1 (64 outputs, 16 calculated and 8 external channels), kind 66.
orvan_kumr_image texts_image() {
    // Kind 66 gives inputs 0-3 and the zero after it leaves out inputs 10-17. Names are set on a
    // few objects only, so the table can check both the named and the unnamed form of a text.
    orvan_kumr_image img(1, 'D', 66, 0);
    img.put_input_a(0, {"Насос", "", true});
    orvan18_image::channel board{"", "", true};
    board.flags = 0x10;  // external board 2 on discrete input 8
    img.put_input_b(0, board);
    img.put_calculated(0, {"Расход", "", true});
    img.put_output(1, "Мотор");
    img.put_command(0, "Пуск");
    img.put_stage(0, "Нагрев");
    return img;
}

// What code and sub mean depends on the category. In 0, 8 and 9 code is the channel number; in 3
// sub is the output and code the first cause; in 16 sub is the command index. Causes on this image
// are 0-31 for channels, 32-95 for the 64 outputs and algoblocks from 96, so 33 is W02 and 194 is
// 194 - 95 = 99. Channel 60 is an output as well: they start at 30 + 16 + 8 = 54, so it is W07.
// Unknown combinations give a generic archive error with the raw numbers, a bare channel name or
// an empty text.
const std::vector<text_case> all_texts = {
    {0, 0, 0, "Канал Вход i01 - Насос: срабатывание нижней аварийной уставки"},
    {0, 0, 5, "Канал Вход i01 - Насос: срабатывание верхней аварийной уставки"},
    {0, 8, 0, "Канал Вход ф01: квитирование внешнего табло 2"},
    {1, 7, 3, "Ошибка архива, code: 01 info: 07"},
    {2, 1, 5, "Канал Вход i02: отключение верхней аварийной уставки"},
    {3, 0xFFFF, 0, "Канал Выход W01: срабатывание"},
    {3, 0xFF00, 1, "Канал Выход W02 - Мотор: срабатывание блокировки. Первопричина циклограмма"},
    {3, 0, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Канал Вход i01 - Насос"},
    {3, 31, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Канал P02"},
    {3, 32, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Канал Выход W01"},
    {3, 33, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Канал Выход W02 - Мотор"},
    {3, 95, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Канал Выход W64"},
    {3, 96, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Алгоблок 01"},
    {3, 194, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Алгоблок 99"},
    {3, 195, 0, "Канал Выход W01: срабатывание блокировки. Первопричина Алгоблок РЕЗ"},
    {4, 0, 1, "Канал Выход W02 - Мотор: отключение"},
    {5, 1, 1, ""},
    {6, 1, 1, ""},
    {7, 0, 0, "Включение контроллера"},
    {7, 2, 4, ""},
    {7, 2, 255, "Выход из режима программирования"},
    {7, 6, 1, "Ошибка загрузки конфигурации"},
    {7, 7, 2, "Ошибка тренда 03"},
    {7, 12, 0, "Запуск стадии 1 Нагрев циклограммы"},
    {7, 15, 1, "Возобновление работы стадии 2  циклограммы"},
    {7, 16, 2, "Ошибка USB: Ошибка диска"},
    {7, 20, 0, "Очистка трендов"},
    {7, 21, 0, "Устранение утечки выходной линии"},
    {7, 21, 1, "Утечка выходной линии"},
    {7, 21, 255, "Утечка выходной линии"},
    {7, 22, 0, "Ошибка архива, code: SYSTEM info: 22"},
    {8, 0, 1, "Канал Вход i01 - Насос: Выход за шкалу вниз"},
    {8, 0, 3, "Канал Вход i01 - Насос: Выход за шкалу вверх"},
    {8, 0, 0, "Канал Вход i01 - Насос: Недостоверное значение"},
    {8, 9, 1, "Канал Вход ф02: недостоверное значение"},
    {8, 25, 2, "Канал : КЗ"},
    {8, 25, 1, "Канал : Недостоверное значение"},
    {8, 25, 0, "Канал : Обрыв"},
    {8, 30, 1, "Канал P01 - Расход: недостоверное значение"},
    {8, 60, 0, "Канал Выход W07: недостоверное значение"},
    {9, 1, 0, "Канал Вход i02: восстановление"},
    {10, 1, 0, "Ошибка связи с аналоговым входным модулем"},
    {10, 31, 0, "Ошибка связи с устройством на шине"},
    {10, 40, 0, "Ошибка связи с модулем 40"},
    {10, 41, 0, "Ошибка связи с устройством 1"},
    {11, 11, 0, "Восстановление связи с дискретным входным модулем"},
    {12, 4, 0, "Системная ошибка, код: 05"},
    {13, 13, 0, "Обрыв контура"},
    {13, 5, 2, "Перевод контура 3 в режим АВТОМАТИЧЕСКИЙ с верхнего уровня"},
    {14, 0, 4, "Проверка табло 05"},
    {14, 3, 7, "Ошибка архива, code: TECHNOLOGY info: 03, data: 07"},
    {15, 0, 5, "Канал Вход i01 - Насос включена  формула"},
    {15, 0, 6, "Канал Вход i01 - Насос "},
    {16, 0, 0, "Запуск команды 1 Пуск"},
    {16, 0, 250, "Запуск команды 251 "},
    {17, 5, 0, "Ошибка архива, code: 17 info: 05"},
    {18, 24, 2, "Ошибка архива, code: 18 info: 24"},
    {127, 300, 0, "Ошибка архива, code: 127 info: 300"},
};

// The text of each record kind; the ring reading itself is tested below.
TEST(orvan_kumr_events, every_text) {
    rig r(texts_image());
    r.read_configuration();
    for (const auto& t : all_texts)
        EXPECT_EQ(r.log().event_text(t.category, t.code, t.sub), t.text)
            << "category " << int(t.category) << " code " << t.code << " sub " << int(t.sub);
}

// The same number names another object here than on variant 1, because the limits follow from the
// channel counts: cause 24 is the first algoblock here but a channel there. Cause 0xFFFF means no
// cause and gives an empty text.
TEST(orvan_kumr_events, named_texts_of_variant_0) {
    // 4 external + 4 calculated + 8: objects 0-15 are channels, 16-23 outputs.
    rig r(orvan_kumr_image(0, 'B', 65, 1));
    r.read_configuration();
    auto& log = r.log();
    EXPECT_EQ(log.first_cause_text(15), "Канал Вход д06");
    EXPECT_EQ(log.first_cause_text(16), "Канал Выход W01");
    EXPECT_EQ(log.first_cause_text(23), "Канал Выход W08");
    EXPECT_EQ(log.first_cause_text(24), "Алгоблок 01");
    EXPECT_EQ(log.first_cause_text(0xFFFF), "");
    EXPECT_EQ(log.channel_text(9), "Канал Вход ф02");
    EXPECT_EQ(log.output_text(7), "Канал Выход W08");
    EXPECT_EQ(log.system_event_text(21, 0), "Устранение утечки выходной линии");
    // Numbers up to 40 are printed as they are, while from 41 on 40 is subtracted, so 41 is device
    // 1.
    EXPECT_EQ(orvan_kumr::link_partner_text(40), "модулем 40");
    EXPECT_EQ(orvan_kumr::link_partner_text(41), "устройством 1");
    // No command or stage names exist on variant 0. The number is still printed, and the blank
    // left by the missing name is part of the expected text.
    EXPECT_EQ(log.event_text(16, 0, 0), "Запуск команды 1 ");
    EXPECT_EQ(log.event_text(7, 12, 0), "Запуск стадии 1  циклограммы");

    // Pairs of channel number and class, chosen at the edges of each range. Class 3 covers the
    // calculated channels, so its end moves with their count: 33 with 4 of them, 45 with the 16 of
    // variant 1. Numbers beyond that fall into class 4.
    const std::pair<std::int32_t, std::int32_t> classes[] = {{0, 0}, {7, 0}, {8, 2}, {9, 2},  {21, 0}, {22, 1},
                                                            {25, 1}, {29, 1}, {30, 3}, {33, 3}, {34, 4}, {99, 4}};
    for (auto [n, c] : classes) EXPECT_EQ(orvan_kumr::channel_class(r.dev, n), c) << n;
    rig v1(orvan_kumr_image(1, 'D'));
    EXPECT_EQ(orvan_kumr::channel_class(v1.dev, 45), 3);
    EXPECT_EQ(orvan_kumr::channel_class(v1.dev, 46), 4);
}

// The configuration is deliberately not read here. Inputs and outputs are still told apart by
// number, and a number without a designation, such as 19, leaves the name empty instead of
// failing.
TEST(orvan_kumr_events, without_configuration_channels_are_named_by_designation) {
    rig r(orvan_kumr_image(1, 'C'));
    EXPECT_EQ(r.log().event_text(0, 9, 0), "Канал Вход ф02: срабатывание нижней аварийной уставки");
    EXPECT_EQ(r.log().event_text(4, 0, 63), "Канал Выход W64: отключение");
    EXPECT_EQ(r.log().event_text(9, 18, 0), "Канал Вход ш01: восстановление");
    EXPECT_EQ(r.log().event_text(9, 19, 0), "Канал : восстановление");
}

TEST(orvan_kumr_events, firmware_1a_ring_of_8_byte_records) {
    orvan_kumr_image img(0, 'A');
    const auto t1 = orvan18_image::pack_time(2024, 12, 31, 23, 59, 58);
    const auto t2 = orvan18_image::pack_time(2025, 1, 1, 0, 0, 1);
    img.put_event(998, {0, 7, 0, t1, 0});
    img.put_event(999, {1, 7, 0, t2, 0, true});  // newest
    img.put_event(0, {21, 7, 1, t1, 0});
    // On this firmware a head of 0xFFFF with a full count is accepted, and the reading still has
    // to end at record 999.
    img.set_ring(0xFFFF, 1000);
    rig r(std::move(img));
    const event_list events = r.read_events();
    // A lower bound, because the test fills just three of the 1000 slots and makes no claim about
    // the rest.
    ASSERT_GE(events.size(), 3u);
    EXPECT_FALSE(events.subsecond);
    // The newest is the last; the walk starts after it, at record 0.
    EXPECT_EQ(to_utf8(events.front().text), "Утечка выходной линии");
    EXPECT_EQ(to_utf8(events.back().text), "Отключение контроллера");
    EXPECT_EQ(events.back().time, timestamp(2025, 1, 1, 0, 0, 1));
    // Two reads for the ring header, which lies directly before the archive, then the whole
    // archive in one request: 1000 records * 8 bytes = 8000.
    ASSERT_EQ(r.p.memory_reads.size(), 3u);
    EXPECT_EQ(r.p.memory_reads[0].address, 47330u);
    EXPECT_EQ(r.p.memory_reads[1].address, 47328u);
    EXPECT_EQ(r.p.memory_reads[2].address, 47332u);
    EXPECT_EQ(r.p.memory_reads[2].length, 8000u);
}

TEST(orvan_kumr_events, firmware_1b_ring_with_hundredths) {
    orvan_kumr_image img(0, 'B');
    const auto t = orvan18_image::pack_time(2024, 2, 29, 12, 0, 0);
    // 0x80 | 99 is 227, not a valid number of hundredths, and must give 0 ms instead of shifting
    // the time. The 45 in the next record gives 450 ms.
    img.put_event(0, {8, 7, 0, t, 0x80 | 99});
    img.put_event(1, {0, 7, 0, t, 45});
    // Head 1 with count 2: the walk starts at slot 1 and wraps to slot 0 after the stored records,
    // not after the full capacity. Slot 1 therefore comes out first, although slot 0 is lower in
    // memory.
    img.set_ring(1, 2);
    rig r(std::move(img));
    const event_list events = r.read_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events.subsecond);
    EXPECT_EQ(to_utf8(events[0].text), "Включение контроллера");
    EXPECT_EQ(events[0].time, timestamp(2024, 2, 29, 12, 0, 0, 450));
    EXPECT_EQ(events[1].time, timestamp(2024, 2, 29, 12, 0, 0, 0));
    EXPECT_EQ(r.p.memory_reads.back().address, 47348u);
    // Only the stored records are requested: 2 * 12 = 24 bytes.
    EXPECT_EQ(r.p.memory_reads.back().length, 24u);
}

// Valid heads are 0-999 and valid counts 0-1000, and the rows sit on both sides of these limits. A
// bad header must throw rather than return a partial list, while an empty ring is a normal result
// with no events.
TEST(orvan_kumr_events, corrupt_ring_headers) {
    struct row {
        const char* name;
        std::uint16_t head, count;
        bool error;
        std::size_t events;
    };
    const row rows[] = {
        {"erased count", 0xFFFF, 0xFFFF, true, 0},
        {"count above the capacity", 0, 1001, true, 0},
        {"head at the capacity", 1000, 5, true, 0},
        {"head far beyond", 0xFFFE, 5, true, 0},
        {"last head of the ring", 999, 1000, false, 1000},
        {"empty ring", 7, 0, false, 0},
    };
    for (const row& x : rows) {
        SCOPED_TRACE(x.name);
        orvan_kumr_image img(1, 'D');
        // A single real record is enough: in the full ring the unfilled slots are returned as
        // events too, which is why 1000 are expected.
        img.put_event(0, {0, 7, 0, orvan18_image::pack_time(2025, 1, 2, 3, 4, 5), 0});
        img.set_ring(x.head, x.count);
        rig r(std::move(img));
        if (x.error) {
            EXPECT_THROW(r.read_events(), exception);
        } else {
            EXPECT_EQ(r.read_events().size(), x.events);
        }
    }
}

}  // namespace
