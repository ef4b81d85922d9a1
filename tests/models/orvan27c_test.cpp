// orvan27c: variants and their tables, configuration, events, statistics and
// trends, read from images laid out by tests/support/orvan27c_image.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/datfile.h"
#include "core/orvbus.h"
#include "core/tcp_link.h"
#include "models/number_lists.h"
#include "models/orvan27c/orvan27c.h"
#include "support/dump_files.h"
#include "support/orvan18_image.h"
#include "support/orvan27c_image.h"
#include "support/sim_server.h"
#include "support/simulator.h"
#include "support/stat_page_image.h"
#include "support/test_family.h"

namespace {

using channel = configuration::channel;

// Short mod for tests that need a version but no image. The letter is byte 0, the major byte 2 and
// the minor byte 3; set_mod accepts the seven bytes as they are.
byte_vector mod_of(char letter, std::uint8_t major, char minor) {
    return {static_cast<std::uint8_t>(letter), 0, major, static_cast<std::uint8_t>(minor), 2, 2, 2};
}

// Ties an image to a device and an in-memory protocol. The constructor sets the version first and
// then copies the image into the protocol; tests go on through read_configuration when names,
// units or channel kinds matter.
struct rig {
    // The page size is taken from the member img, not from the parameter, which has already been
    // moved from.
    explicit rig(orvan27c_image image) : img(std::move(image)), p(&hook, img.page_size) {
        dev.set_mod(img.mod, true);
        reload();
    }
    // The protocol works on copies, so a change made to img after construction is seen by the
    // device after the next reload and not before.
    void reload() {
        p.memory = img.memory;
        p.pages = img.pages;
    }
    orvan27c::configuration& conf() { return dynamic_cast<orvan27c::configuration&>(*dev.get_configuration()); }
    orvan27c::event_log& log() { return dynamic_cast<orvan27c::event_log&>(*dev.get_event_log()); }
    orvan27c::statistics& stats() { return dynamic_cast<orvan27c::statistics&>(*dev.get_statistics()); }
    orvan27c::trend_groups& trends() { return dynamic_cast<orvan27c::trend_groups&>(*dev.get_trend_groups()); }
    // Reloads first, so the read sees the current image even if a test altered it after building
    // the rig.
    void read_configuration() {
        reload();
        conf().read(p);
    }
    // Keeps the order in which the channels were added. The tests compare that order too, so the
    // list must not be sorted.
    std::vector<std::int32_t> numbers() {
        std::vector<std::int32_t> n;
        for (auto& c : conf().channels) n.push_back(c.num);
        return n;
    }
    // A missing channel becomes an exception that names its number; without it the checks that
    // follow would dereference null.
    const channel& ch(std::int32_t num) {
        const channel* c = conf().channel_by_num(num);
        if (!c) throw std::runtime_error("no channel " + std::to_string(num));
        return *c;
    }

    // Member order matters: p is built from img.page_size and the address of hook, so both must be
    // declared, and thus constructed, before it.
    orvan27c_image img;
    device dev{1};
    test_family::recording_hook hook;
    test_family::memory_protocol p;
};

using number_lists::join;
using number_lists::range;

// ---- variants

TEST(orvan27c_model, variant_of_letter_and_version) {
    struct row {
        char letter;
        std::uint8_t major;
        char minor;
        int variant;  // -1: invalid mod
    };
    const row rows[] = {
        {'M', 0, 'A', 0},  {'M', 1, 'A', 1},  {'M', 3, 'B', 20}, {'M', 3, 'C', 27}, {'M', 3, 'D', 27},
        {'M', 3, 'E', 29}, {'M', 4, 'A', 29}, {'M', 2, 'A', -1}, {'N', 0, 'B', 2},  {'N', 0, 'C', 3},
        {'N', 1, 'A', 4},  {'N', 2, 'A', -1}, {'N', 3, 'C', 15}, {'N', 3, 'D', 28}, {'N', 4, 'A', 28},
        {'O', 1, 'A', 10}, {'O', 3, 'A', 19}, {'O', 4, 'B', 19}, {'O', 0, 'A', -1}, {'P', 1, 'A', 9},
        {'P', 3, 'A', 18}, {'P', 3, 'B', 23}, {'P', 3, 'D', 25}, {'P', 3, 'G', 31}, {'P', 4, 'A', 31},
        {'P', 2, 'A', -1}, {'m', 0, 'A', 5},  {'m', 7, 'B', 14}, {'m', 2, 'C', 17}, {'m', 2, 'E', 20},
        {'m', 2, 'F', 27}, {'m', 2, 'H', 29}, {'m', 2, 'I', -1}, {'n', 2, 'A', 6},  {'n', 2, 'D', 11},
        {'n', 2, 'G', 15}, {'n', 2, 'H', 28}, {'n', 2, 'I', -1}, {'o', 2, 'A', 7},  {'o', 2, 'C', 12},
        {'o', 2, 'D', 16}, {'o', 2, 'F', 19}, {'o', 2, 'G', 21}, {'o', 2, 'K', 24}, {'o', 2, 'L', 30},
        {'o', 2, 'M', -1}, {'p', 2, 'A', 8},  {'p', 2, 'C', 13}, {'p', 2, 'D', 18}, {'p', 2, 'E', 22},
        {'p', 2, 'H', 26}, {'p', 2, 'I', 31}, {'p', 2, 'J', -1},
    };
    // Marks the variants that were reached, so a table entry that no version leads to does not go
    // unnoticed.
    std::vector<bool> seen(orvan27c::variant_count);
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.letter << int(r.major) << r.minor);
        device d{1};
        d.set_mod(mod_of(r.letter, r.major, r.minor), true);
        if (r.variant < 0) {
            // An unknown version is accepted by set_mod and fails on first use, both in the free
            // function and in a part that needs the variant table.
            EXPECT_THROW(orvan27c::submodel(d), device::invalid_mod);
            EXPECT_THROW(d.get_event_log()->head_address(), device::invalid_mod);
        } else {
            EXPECT_EQ(orvan27c::submodel(d), static_cast<unsigned>(r.variant));
            seen[static_cast<std::size_t>(r.variant)] = true;
        }
    }
    // Duplicate rows for one variant count once, so the sum reaches 32 only if each index has a
    // row.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 32);
}

// Extended layout and third series are independent: O 3 has both, N 1 only the first, N 3 only the
// second and M 4 neither. The letter P, in either case, has no statistics.
TEST(orvan27c_model, predicates_and_parts) {
    struct row {
        char letter;
        std::uint8_t major;
        char minor;
        bool extended, third, stats;
    };
    for (const row r : {row{'M', 0, 'A', false, false, true}, row{'N', 1, 'A', true, false, true},
                        row{'N', 3, 'A', false, true, true}, row{'O', 1, 'A', true, false, true},
                        row{'O', 3, 'A', true, true, true}, row{'P', 1, 'A', false, false, false},
                        row{'M', 4, 'A', false, false, true}, row{'m', 2, 'A', false, true, true},
                        row{'p', 2, 'A', false, true, false}}) {
        SCOPED_TRACE(testing::Message() << r.letter << int(r.major));
        device d{1};
        d.set_mod(mod_of(r.letter, r.major, r.minor), true);
        EXPECT_EQ(orvan27c::extended_layout(d), r.extended);
        EXPECT_EQ(orvan27c::third_series(d), r.third);
        EXPECT_NE(dynamic_cast<orvan27c::configuration*>(d.get_configuration().get()), nullptr);
        EXPECT_NE(dynamic_cast<orvan27c::event_log*>(d.get_event_log().get()), nullptr);
        EXPECT_NE(dynamic_cast<orvan27c::trend_groups*>(d.get_trend_groups().get()), nullptr);
        // A pointer cast gives null for a missing part as well as for one of another class, so one
        // comparison covers both outcomes.
        EXPECT_EQ(dynamic_cast<orvan27c::statistics*>(d.get_statistics().get()) != nullptr, r.stats);
    }
}

// Record sizes as the memory map lists them; the table keeps whole blocks.
TEST(orvan27c_model, record_sizes_derived_for_every_variant) {
    struct row {
        unsigned v, a_rec, b_rec, output_stride, calc_rec, ext_rec, stage_rec;
    };
    const row rows[] = {
    {0, 43, 19, 196, 211, 0, 0},
    {1, 45, 19, 136, 208, 21, 0},
    {2, 43, 19, 564, 211, 13, 520},
    {3, 45, 19, 564, 211, 13, 520},
    {4, 52, 22, 564, 280, 14, 520},
    {5, 45, 19, 136, 208, 21, 0},
    {6, 45, 19, 564, 211, 21, 520},
    {7, 45, 19, 564, 271, 21, 520},
    {8, 45, 19, 168, 271, 0, 544},
    {9, 45, 19, 168, 271, 0, 544},
    {10, 52, 22, 564, 280, 14, 0},
    {11, 45, 19, 564, 211, 21, 520},
    {12, 45, 19, 564, 271, 21, 544},
    {13, 45, 19, 168, 271, 0, 544},
    {14, 45, 19, 136, 208, 21, 0},
    {15, 45, 19, 564, 211, 21, 520},
    {16, 45, 19, 564, 271, 21, 544},
    {17, 45, 19, 136, 208, 21, 0},
    {18, 45, 19, 168, 271, 0, 544},
    {19, 45, 19, 564, 271, 21, 544},
    {20, 45, 19, 136, 208, 21, 0},
    {21, 45, 19, 564, 271, 21, 544},
    {22, 45, 19, 168, 271, 0, 544},
    {23, 45, 19, 168, 271, 0, 544},
    {24, 45, 19, 564, 271, 21, 544},
    {25, 45, 19, 168, 271, 0, 544},
    {26, 45, 19, 168, 271, 0, 544},
    {27, 45, 19, 140, 208, 21, 0},
    {28, 45, 19, 564, 211, 21, 520},
    {29, 45, 19, 140, 208, 21, 0},
    {30, 45, 19, 564, 271, 21, 544},
    {31, 45, 19, 168, 271, 0, 544},
    };
    // Rows are looked up by their own number, so a new variant without a row must stop the test
    // here.
    ASSERT_EQ(std::size(rows), orvan27c::variant_count);
    for (const row& r : rows) {
        SCOPED_TRACE(r.v);
        const orvan27c::variant& v = orvan27c::variant_at(r.v);
        const orvan27c::layout l(v);
        EXPECT_EQ(l.a_record(), r.a_rec);
        EXPECT_EQ(l.b_record(), r.b_rec);
        EXPECT_EQ(l.output_stride(), r.output_stride);
        EXPECT_EQ(l.calc_record(), r.calc_rec);
        EXPECT_EQ(l.ext_record(), r.ext_rec);
        EXPECT_EQ(l.stage_record(), r.stage_rec);
        // Whole records: nothing left over in a block.
        EXPECT_EQ(l.a_record() * v.analog_positions, v.a_size);
        // Block B holds 8 base inputs plus the extension inputs past the first 60. With the 132
        // extension inputs of variant 2 that makes 8 + 72 = 80 records of 19 bytes, 1520 in all;
        // variant 0 has just the 8, or 152 bytes.
        EXPECT_EQ(l.b_record() * (8 + (v.ext_inputs > 60 ? v.ext_inputs - 60 : 0)), v.b_size);
        EXPECT_EQ(l.output_stride() * (v.outputs + v.extra_outputs), v.output_block);
        EXPECT_EQ(l.calc_record() * 24, v.calc_size);
        // Where a variant has no such block, both the record and the block size are 0 and the
        // equation still holds. The same goes for the stages below.
        EXPECT_EQ(l.ext_record() * v.ext_count, v.ext_size);
        EXPECT_EQ(l.stage_record() * 13, v.stage_size);
    }
}

// Compares an extended-layout device with a plain one. The configuration part must give the same
// units address as the free function, since both lead to the same table.
TEST(orvan27c_model, single_addresses) {
    device o{1}, m{2};
    o.set_mod(mod_of('O', 1, 'A'), true);
    m.set_mod(mod_of('M', 0, 'A'), true);
    EXPECT_EQ(orvan27c::units_address(o), 5107u);
    EXPECT_EQ(o.get_configuration()->units_address(), 5107);
    EXPECT_EQ(orvan27c::units_address(m), 1202u);
    EXPECT_EQ(orvan27c::shift_offset_address(m), 1232u);
    // Written as a base plus an offset: 5088 + 49 = 5137. The trend header below lies at 5090, two
    // bytes past the same base.
    EXPECT_EQ(orvan27c::shift_offset_address(o), 5088u + 49);
    auto& t = *o.get_trend_groups();
    EXPECT_EQ(t.header_address(), 5090);
    // The extended layout adds two bytes to a trend descriptor, 32 against 30, so a fixed stride
    // would misread the second trend onwards.
    EXPECT_EQ(t.descriptor_size(), 32);
    EXPECT_EQ(m.get_trend_groups()->descriptor_size(), 30);
    auto& e = *m.get_event_log();
    EXPECT_EQ(e.count_address(), 15848);
    EXPECT_EQ(e.head_address(), 15850);
    EXPECT_EQ(e.archive_address(), 15854);
    EXPECT_EQ(e.max_records(), 1000);
    EXPECT_EQ(e.record_size(), 8);
    EXPECT_EQ(e.type_filter_codes(), (event_log::codes{7, 12, 10, 11}));
}

// Captions are computed from the number and the version alone; no configuration is read here.
TEST(orvan27c_model, designations) {
    // Base slots span 16 numbers, so 17 is 02.02. Extension slots start at 56 and span 12: 115 is
    // 59 past the start, slot 4 and remainder 11, hence 15.12. Numbering of modules jumps from 15
    // to 21 at 116 and from 23 to 31 at 152.
    const std::pair<int, const char*> inputs[] = {{0, "01.01"}, {17, "02.02"}, {48, "04.01"}, {55, "04.08"},
                                                  {56, "11.01"}, {115, "15.12"}, {116, "21.01"}, {152, "31.01"}};
    for (auto [n, text] : inputs) EXPECT_EQ(orvan27c::input_caption(n), text) << n;

    device n{1};
    n.set_mod(mod_of('N', 0, 'B'), true);
    // The first module has 5 outputs, the next three 10 each and those from 35 on 20 each. So 34
    // is W4.10, 35 is W5.01 and 55 is W6.01.
    const std::pair<int, const char*> outputs[] = {{0, "W1.01"}, {4, "W1.05"},  {5, "W2.01"},
                                                   {34, "W4.10"}, {35, "W5.01"}, {55, "W6.01"}};
    for (auto [i, text] : outputs) EXPECT_EQ(orvan27c::output_caption(n, i), text) << i;
    device m{2}, m2{3}, p{4};
    m.set_mod(mod_of('M', 0, 'A'), true);   // five outputs a module
    m2.set_mod(mod_of('m', 2, 'F'), true);  // ten
    p.set_mod(mod_of('P', 1, 'A'), true);   // four on the base unit
    EXPECT_EQ(orvan27c::output_caption(m, 10), "W3.01");
    // The first module still has five outputs, so number 10 is the sixth of the second: 10 - 5 =
    // 5, counted from one.
    EXPECT_EQ(orvan27c::output_caption(m2, 10), "W2.06");
    EXPECT_EQ(orvan27c::output_caption(p, 4), "W2.01");
    EXPECT_EQ(orvan27c::output_caption(p, 3), "W1.04");
}

// ---- configuration

orvan27c_image::channel analog(const std::string& name, std::uint8_t stat_kind = 0, std::uint8_t unit = 1) {
    orvan27c_image::channel c;
    c.name = name;
    c.unit = unit;
    c.stat_kind = stat_kind;
    return c;
}

// Builds a discrete input. The flag byte is stored as given and later selects event texts, so a
// test chooses its bits deliberately.
orvan27c_image::channel discrete(const std::string& name, std::uint8_t flags = 0, bool active = true) {
    orvan27c_image::channel c;
    c.name = name;
    c.analog = false;
    c.flags = flags;
    c.active = active;
    return c;
}

// Walks the plain layout from module kinds to channels, and then checks what the read leaves
// behind in the statistics and in the progress hook.
TEST(orvan27c_configuration, variant_0_slots_and_records) {
    orvan27c_image img(0);
    // Slot 1 becomes channels 16-31 in place of 16-23, and the empty slot 2 leaves out 32-47. Slot
    // 0 keeps its default of eight analog channels.
    img.set_base_module(1, 1);  // 16 discrete channels
    img.set_base_module(2, 0);  // none
    orvan27c_image::channel a3 = analog("AI3", 2);
    a3.low = -5;
    a3.hh = 120;
    img.put_input(3, a3);
    img.put_input(17, discrete("DI17", 0x1C));
    img.put_input(25, discrete("DI25", 0x01, false));
    img.put_input(50, discrete("B50"));
    img.put_calculated(2, analog("SUM", 5, 7));
    img.put_output(1, "MOTOR");
    rig r(std::move(img));
    r.read_configuration();

    // Channels come in reading order: inputs, outputs, calculated. By number the calculated ones,
    // 56-79, come before the outputs, 80-94, so list position and number must not be mixed up.
    EXPECT_EQ(r.numbers(), join({range(0, 7), range(16, 31), range(48, 55), range(80, 94), range(56, 79)}));
    const channel& c3 = r.ch(3);
    EXPECT_EQ(c3.descr, L"01.04");
    EXPECT_EQ(c3.name, L"AI3");
    EXPECT_EQ(c3.eu, L"°С");
    EXPECT_EQ(c3.subtype, channel::subtype_1);
    EXPECT_TRUE(c3.active);
    // The changed low and hh limits sit among defaults, so a shift by one field would show in this
    // tuple.
    EXPECT_EQ(std::make_tuple(c3.low, c3.high, c3.ll, c3.l, c3.h, c3.hh),
              std::make_tuple(-5.f, 100.f, 5.f, 10.f, 90.f, 120.f));
    const channel& d17 = r.ch(17);
    EXPECT_EQ(d17.descr, L"02.02");
    EXPECT_EQ(d17.subtype, channel::subtype_0);
    EXPECT_EQ(d17.flags, 0x1C);
    // A discrete channel gets a fixed scale of 0 to 1 with its upper limits at 1, whatever the
    // record holds in the place of analog limits.
    EXPECT_EQ(std::make_tuple(d17.low, d17.high, d17.h, d17.hh), std::make_tuple(0.f, 1.f, 1.f, 1.f));
    // Channels 8-15 of a 16-channel slot lie a B record into the records of 0-7.
    EXPECT_EQ(r.ch(25).name, L"DI25");
    EXPECT_FALSE(r.ch(25).active);
    EXPECT_EQ(r.ch(25).flags, 0x01);
    EXPECT_EQ(r.ch(50).name, L"B50");
    EXPECT_EQ(r.ch(50).descr, L"04.03");
    const channel& p = r.ch(58);
    EXPECT_EQ(p.type, channel::calculated);
    EXPECT_EQ(p.descr, L"P03");
    EXPECT_EQ(p.name, L"SUM");
    EXPECT_EQ(p.eu, L"т");
    const channel& w = r.ch(81);
    EXPECT_EQ(w.type, channel::output);
    EXPECT_EQ(w.descr, L"W1.02");
    EXPECT_EQ(w.name, L"MOTOR");
    EXPECT_FALSE(w.active);
    EXPECT_TRUE(r.conf().stage_names.empty());

    // Analog channels with a statistic kind are registered.
    const auto& s = *r.dev.get_statistics();
    // Reading the configuration fills the statistics part. Kind 2 gives a sum over seconds and
    // kind 5 a running total; the discrete inputs and the outputs add nothing.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(std::make_pair(s[0].num, s[0].type), std::make_pair(3, stat_type_sum_second));
    EXPECT_EQ(std::make_pair(s[1].num, s[1].type), std::make_pair(58, stat_type_running));

    EXPECT_EQ(r.hook.stages, std::vector<std::string>{"Configuration reading"});
    // Block A is 24 records of 43 bytes, 1032, and block B 8 of 19, 152. Each of the 15 outputs
    // takes 9 bytes and the calculated channels 264, or 11 each, though whole records would need
    // 24 * 211 = 5064. The total of 1583 must match what is really read, or the progress bar would
    // end early or late.
    EXPECT_EQ(r.hook.totals, std::vector<unsigned>{1032 + 152 + 0 + 9 * 15 + 264});
    EXPECT_EQ(r.hook.statuses,
              (std::vector<std::string>{"Reading configuration of the input channels",
                                        "Reading configuration of the output channels",
                                        "Reading configuration of the calculated channels"}));
}

// Module kind 0 in slot 1 is not the last word: mod byte 9 can still turn it into eight analog
// channels, 16-23. Number 24 stays absent in both cases, which tells this from a 16-channel
// module.
TEST(orvan27c_configuration, slot_1_refinement) {
    for (auto [refinement, analog_channels] : {std::pair{0x85, true}, std::pair{0x04, false}}) {
        orvan27c_image img(0);
        img.set_base_module(1, 0);
        // Patched before the rig is built, because the rig's constructor passes the mod to the
        // device.
        img.mod[9] = static_cast<std::uint8_t>(refinement);
        rig r(std::move(img));
        r.read_configuration();
        EXPECT_EQ(r.conf().channel_by_num(16) != nullptr, analog_channels);
        EXPECT_EQ(r.conf().channel_by_num(23) != nullptr, analog_channels);
        EXPECT_EQ(r.conf().channel_by_num(24), nullptr);
        if (analog_channels) {
            EXPECT_EQ(r.ch(16).subtype, channel::subtype_1);
        }
    }
}

// Covers the variant with the most parts: extension slots in both blocks, externals, outputs on
// large modules and stage names.
TEST(orvan27c_configuration, extension_slots_externals_and_stages) {
    orvan27c_image img(2);
    // Slot k starts at channel 56 + 12 * k. Kind 1 gives 12 channels, 4 gives 5, 44 gives 4, 3
    // gives 7 and 2 gives 8; kind 0 gives none. Kind 99 in the sixth slot still yields all 12,
    // 116-127.
    const std::uint8_t kinds[] = {1, 4, 0, 44, 3, 99, 2, 0, 0, 0, 0};
    for (int k = 0; k < 11; ++k) img.set_extension_module(k, kinds[k]);
    img.put_input(56, discrete("X56", 0x04));
    img.put_input(67, discrete("X67"));
    img.put_input(70, analog("X70"));
    img.put_input(116, discrete("X116"));
    // Last channel of a 12-channel slot. Together with the first one, 116, it checks the record
    // stride across the slot.
    img.put_input(127, discrete("X127"));
    img.put_input(135, analog("X135", 0, 15));
    img.put_external(0, "EXT0", 0, true);
    img.put_external(1, "EXT1", 1, false);
    img.put_external(2, "EXT2", 2, true);
    img.put_external(127, "EXT127", 3, true);
    img.put_output(134, "LAST");
    for (int k = 0; k < 13; ++k) img.put_stage(k, "STAGE" + std::to_string(k));
    rig r(std::move(img));
    r.read_configuration();

    // The first five extension slots belong to block A and are listed before the base channels
    // 48-55 of block B; the other six follow those. Externals, outputs and calculated channels
    // come after, so the order is not numeric.
    EXPECT_EQ(r.numbers(), join({range(0, 7), range(16, 23), range(32, 39), range(56, 67), range(68, 72),
                                 range(92, 95), range(104, 110), range(48, 55), range(116, 127), range(128, 135),
                                 range(212, 339), range(340, 474), range(188, 211)}));
    EXPECT_EQ(r.ch(56).name, L"X56");
    EXPECT_EQ(r.ch(56).subtype, channel::subtype_0);
    EXPECT_EQ(r.ch(56).descr, L"11.01");
    EXPECT_EQ(r.ch(67).name, L"X67");
    EXPECT_EQ(r.ch(70).name, L"X70");
    EXPECT_EQ(r.ch(70).subtype, channel::subtype_1);
    EXPECT_EQ(r.ch(116).name, L"X116");
    EXPECT_EQ(r.ch(116).descr, L"21.01");
    EXPECT_EQ(r.ch(127).name, L"X127");
    EXPECT_EQ(r.ch(135).name, L"X135");
    EXPECT_EQ(r.ch(135).eu, L"м3/ч");
    EXPECT_EQ(r.ch(135).high, 100.f);

    // The stored kinds 0, 1 and 2 do not equal the subtypes: they become 1, 0 and 2. Kind 3, used
    // for the last external, gives subtype 0.
    const int subtypes[] = {1, 0, 2};
    for (int j = 0; j < 3; ++j) {
        const channel& e = r.ch(212 + j);
        EXPECT_EQ(e.type, channel::external);
        EXPECT_EQ(e.descr, from_utf8(sformat("B%03d", j + 1)));
        EXPECT_EQ(static_cast<int>(e.subtype), subtypes[j]);
        EXPECT_EQ(e.active, j != 1);
    }
    EXPECT_EQ(r.ch(339).name, L"EXT127");
    EXPECT_EQ(r.ch(339).subtype, channel::subtype_0);
    // Outputs start at 340, after 128 externals from 212, so the last one is 340 + 134 = 474. Its
    // caption: 134 - 35 = 99, module 4 past W5, twentieth output.
    EXPECT_EQ(r.ch(474).name, L"LAST");
    EXPECT_EQ(r.ch(474).descr, L"W9.20");
    ASSERT_EQ(r.conf().stage_names.size(), 13u);
    EXPECT_EQ(r.conf().stage_names[12], "STAGE12");
    // Stage names are read after the channels, hence the last status.
    EXPECT_EQ(r.hook.statuses.back(), "Reading headers of the cyclograms stages");
}

// The flag counts only in some variants: 28 and 20 follow it, 29 ignores it and keeps to the
// module kinds.
TEST(orvan27c_configuration, uniform_module_flag) {
    struct row {
        int variant;
        bool flag, uniform;
    };
    for (const row x : {row{28, true, true}, row{28, false, false}, row{20, true, true}, row{29, true, false}}) {
        SCOPED_TRACE(x.variant);
        orvan27c_image img(x.variant);
        img.set_extension_module(0, 1);  // 12 discrete by the mod bytes
        img.set_uniform_flag(x.flag);
        rig r(std::move(img));
        r.read_configuration();
        // Uniform: every slot of block A has 8 analog channels, of block B 12 discrete ones.
        EXPECT_EQ(r.ch(56).subtype, x.uniform ? channel::subtype_1 : channel::subtype_0);
        // 66 is the eleventh channel of its slot, so it exists with 12 discrete channels and not
        // with 8 analog ones. 104 opens a slot given no module above, so it appears only under the
        // uniform rule.
        EXPECT_EQ(r.conf().channel_by_num(66) != nullptr, !x.uniform);
        EXPECT_EQ(r.conf().channel_by_num(104) != nullptr, x.uniform);
        // Block B of the extension is checked for variant 28 alone.
        if (x.variant == 28) {
            EXPECT_EQ(r.conf().channel_by_num(116) != nullptr, x.uniform);
            if (x.uniform) {
                EXPECT_EQ(r.ch(127).subtype, channel::subtype_0);
            }
        }
    }
}

// The extended layout has longer records, 52 and 22 bytes in this variant, with fields at other
// offsets. Distinct limits and flags show that the reader moves along with them.
TEST(orvan27c_configuration, extended_layout_moves_the_fields) {
    orvan27c_image img(4);
    orvan27c_image::channel a = analog("EXT", 3);
    a.low = 7;
    a.hh = 77;
    img.put_input(3, a);
    img.put_input(50, discrete("D50", 0x2C));
    // Last calculated channel, 188 + 23 = 211. An error in the 280-byte stride is largest here.
    img.put_calculated(23, analog("LASTCALC", 1));
    rig r(std::move(img));
    r.read_configuration();
    EXPECT_EQ(r.ch(3).low, 7.f);
    EXPECT_EQ(r.ch(3).hh, 77.f);
    EXPECT_EQ(r.ch(50).flags, 0x2C);
    EXPECT_EQ(r.ch(211).name, L"LASTCALC");
    EXPECT_EQ(r.conf().units_address(), 5107);
    const auto& s = *r.dev.get_statistics();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].type, stat_type_sum_minute);
    EXPECT_EQ(s[1].num, 211);
}

// Shows both sides of that edge: an early record, where the byte lies within the block, and the
// very last one.
TEST(orvan27c_configuration, a_flag_byte_past_block_b_is_an_error) {
    // Variant 19 takes the extended layout with 19-byte discrete records: the
    // flag byte lies at 21, which for the last record of block B is past it.
    {
        orvan27c_image img(19);
        img.set_extension_module(5, 1);
        // First record of block B. Offset 21 falls into the following record, still inside the
        // block, so the read succeeds and returns the stored flags.
        img.put_input(48, discrete("B48", 0x1C));
        rig r(std::move(img));
        r.read_configuration();
        EXPECT_EQ(r.ch(48).flags, 0x1C);
    }
    orvan27c_image img(19);
    img.set_extension_module(10, 1);
    // Input 187 is the last of 80 records. It starts at 79 * 19 = 1501, so its flag byte would be
    // at 1522 in a block of 1520 bytes. The read must end in a data error rather than go past the
    // buffer.
    img.put_input(56 + 12 * 10 + 11, discrete("LAST", 0x05));
    rig r(std::move(img));
    EXPECT_THROW(r.read_configuration(), models::data_error);
}

// Three ways a read can meet bad surroundings: a mod given in short form, memory that ends too
// soon, and a version with no variant.
TEST(orvan27c_configuration, short_mod_and_protocol_errors) {
    device d{1};
    d.set_mod(mod_of('N', 0, 'B'), true);  // normalised to 27 bytes
    test_family::memory_protocol p;
    // Zeros throughout, and more than enough of them, so what is tested is that the short mod
    // alone does not upset the reader.
    p.memory.assign(200000, 0);
    EXPECT_NO_THROW(d.get_configuration()->read(p));
    test_family::memory_protocol small;  // 16 KiB: the outputs lie beyond it
    EXPECT_ANY_THROW(d.get_configuration()->read(small));
    device bad{2};
    bad.set_mod(mod_of('N', 2, 'A'), true);
    // The same large memory is used, which leaves the unknown version as the reason for the throw.
    EXPECT_THROW(bad.get_configuration()->read(p), device::invalid_mod);
}

// ---- events

TEST(orvan27c_events, texts_without_a_configuration) {
    struct row {
        std::uint8_t category;
        std::uint16_t code;
        std::uint8_t sub;
        const char* text;  // empty: the event is dropped
    };
    // Variant 2 ('N'): g = 132 + 128 + 80 = 340 objects before the 135 outputs, 10 timers.
    const row rows[] = {
        {0, 5, 1, "Канал 01.06: выход за границы верхней  предупредительной уставки"},
        {1, 5, 0, "Канал 01.06: выход за границы нижней  аварийной уставки"},
        {2, 48, 0, "Канал 04.01: возврат в нормальное состояние"},
        {3, 0xFFFF, 2, "Канал W1.03: срабатывание"},
        {3, 0xFF00, 0, "Канал W1.01: срабатывание блокировки. Первопричина циклограмма"},
        {3, 5, 0, "Канал W1.01: срабатывание блокировки. Первопричина Канал 01.06"},
        {3, 342, 0, "Канал W1.01: срабатывание блокировки. Первопричина Канал W1.03"},
        {3, 475, 0, "Канал W1.01: срабатывание блокировки. Первопричина Таймер 1"},
        {3, 485, 0, "Канал W1.01: срабатывание блокировки. Первопричина Алгоблок 01"},
        {3, 583, 0, "Канал W1.01: срабатывание блокировки. Первопричина Алгоблок 99"},
        {3, 584, 0, "Канал W1.01: срабатывание блокировки. Первопричина Алгоблок РЕЗ"},
        {4, 0, 35, "Канал W5.01: отключение"},
        {5, 1, 1, ""},
        {6, 1, 1, ""},
        {8, 56, 0, "Канал 11.01: обрыв датчика"},
        {9, 116, 0, "Канал 21.01: восстановление датчика"},
        {10, 5, 0, "Ошибка связи с модулем 5"},
        {10, 18, 0, "Ошибка связи с модулем 23"},
        {10, 25, 0, "Ошибка связи с модулем 35"},
        {11, 35, 0, "Восстановление связи с модулем W9"},
        {10, 45, 0, "Ошибка связи с контроллером 5"},
        {11, 50, 0, "Восстановление связи с контроллером 24"},
        {12, 4, 0, "Системная ошибка, код: 05"},
        {13, 13, 0, "Обрыв контура 1"},
        {13, 6, 2, "Перевод контура 3 в режим КАСКАД с верхнего уровня"},
        {13, 9, 0, "Перевод контура 1 в режим АВТОМАТИЧЕСКИЙ с нижнего уровня"},
        {13, 3, 1, "Перевод контура 2 в режим ПРОГРАММНЫЙ "},
        {13, 0, 0, "Перевод контура 1 в режим РУЧНОЙ "},
        {14, 0, 4, "Проверка табло 05"},
        {14, 3, 7, "Ошибка архива, code: TECHNOLOGY info: 03, data: 07"},
        {15, 9, 0, "Ошибка архива, code: 15 info: 09"},
        {16, 3, 0x81, "Канал 01.04 выключен из логики с верхнего уровня"},
        {16, 3, 0x00, "Канал 01.04 включен в логику "},
        {16, 340, 0x01, "Канал W1.01 отключена формула "},
        {16, 341, 0x80, "Канал W1.02 включена формула с верхнего уровня"},
        {17, 0x1234, 0x05, "Номер постановления 332340"},
        {21, 5, 0, "Ошибка архива, code: 21 info: 05"},
        {7, 0, 0, "Включение контроллера"},
        {7, 1, 0, "Отключение контроллера"},
        {7, 2, 0, "Изменение конфигурации"},
        {7, 2, 1, "Переход в режим программирования, пароль контроллера"},
        {7, 2, 2, "Переход в режим программирования, пароль эксплуатационный"},
        {7, 2, 3, "Переход в режим программирования, пароль калибровочный"},
        {7, 2, 255, "Выход из режима программирования"},
        {7, 2, 7, ""},
        {7, 3, 0, "Ошибка пароля"},
        {7, 4, 0, "Очистка архива"},
        {7, 5, 0, "Изменение времени"},
        {7, 6, 0, "Загрузка конфигурации"},
        {7, 7, 4, "Ошибка тренда 05"},
        {7, 8, 0, "Сбой питания"},
        {7, 9, 0, "Очистка хозучетных параметров"},
        {7, 10, 0, "Разрешение блокировок"},
        {7, 11, 0, "Запрет блокировок"},
        {7, 12, 3, "Запуск стадии 3  циклограммы"},
        {7, 12, 0, "Запуск стадии \"Ожидание\"  циклограммы"},
        {7, 13, 1, "Ошибка USB: Превышение тока"},
        {7, 13, 2, "Ошибка USB: Ошибка диска"},
        {7, 13, 3, "Ошибка USB: Ошибка FAT"},
        {7, 13, 4, "Ошибка USB: Ошибка чтения/записи"},
        {7, 13, 9, "Ошибка USB"},
        {7, 14, 0, "Включение звуковой сигнализации"},
        {7, 15, 0, "Отключение звуковой сигнализации"},
        {7, 99, 0, "Ошибка архива, code: SYSTEM info: 99"},
    };
    // The configuration is deliberately not read, so the texts carry designations without names.
    rig r(orvan27c_image(2));
    for (const row& x : rows)
        EXPECT_EQ(r.log().event_text(x.category, x.code, x.sub), x.text)
            << int(x.category) << " " << x.code << " " << int(x.sub);
}

// Causes and link numbers are offsets from counts that differ by variant, so the same code can
// mean different things on two devices.
TEST(orvan27c_events, texts_by_letter_and_variant) {
    rig m0(orvan27c_image(0));
    // Variant 0 marks "no cause" with 0x00FF; 'M' major 0 has 10 timers and links above 20 are controllers.
    EXPECT_EQ(m0.log().event_text(3, 0x00FF, 0), "Канал W1.01: срабатывание");
    EXPECT_EQ(m0.log().event_text(3, 80 + 15, 0), "Канал W1.01: срабатывание блокировки. Первопричина Таймер 1");
    // Here 25 is controller 25 - 20 = 5, while variant 2 reads the same code as module 35.
    EXPECT_EQ(m0.log().event_text(10, 25, 0), "Ошибка связи с контроллером 5");
    orvan27c_image m1(20);
    rig m(std::move(m1));
    // This variant has no timers in its numbering: 179, the first code after the outputs, is
    // already an algorithm block.
    EXPECT_EQ(m.log().event_text(3, 60 + 24 + 80 + 15, 0), "Канал W1.01: срабатывание блокировки. Первопричина Алгоблок 01");

    device big_p{1}, small_p{2}, v1{3};
    big_p.set_mod(mod_of('P', 1, 'A'), true);
    small_p.set_mod(mod_of('p', 2, 'A'), true);
    v1.set_mod(mod_of('M', 1, 'A'), true);
    // On this device the subcode is the loop number itself, while the lower-case letter below
    // counts loops from zero, so 2 gives loop 2 here and loop 3 there.
    EXPECT_EQ(orvan27c::loop_text(big_p, 6, 2), "Перевод контура 2 в режим КАСКАД с верхнего уровня");
    EXPECT_EQ(orvan27c::loop_text(small_p, 6, 2), "Перевод контура 3 в режим КАСКАД с верхнего уровня");
    // Variant 1 numbers partner controllers from 10.
    EXPECT_EQ(dynamic_cast<orvan27c::event_log&>(*v1.get_event_log()).link_text(25), "контроллером 28");
}

// With the configuration read, names are added to the designations and the channel's kind and
// flags change the wording.
TEST(orvan27c_events, texts_from_the_configuration) {
    orvan27c_image img(2);
    img.set_base_module(1, 1);
    img.put_input(3, analog("PRESS"));
    // The shift binds before the OR, so the flag byte is 0x14. Bit 2 selects the panel wording and
    // the field above it holds 2, shown as panel 3.
    img.put_input(16, discrete("BOARD", 0x04 | 2 << 3));
    img.put_input(17, discrete("PLAIN"));
    img.put_output(2, "PUMP");
    img.put_stage(3, "FILL");
    img.put_stage(0, "IDLE");
    rig r(std::move(img));
    // Must come before the texts are asked for, since event_text takes names and flags from the
    // device's configuration.
    r.read_configuration();
    auto& log = r.log();
    EXPECT_EQ(log.event_text(0, 3, 1), "Канал 01.04 - PRESS: выход за границы верхней  предупредительной уставки");
    EXPECT_EQ(log.event_text(1, 16, 0), "Канал 02.01 - BOARD: квитирование внешнего табло 3");
    // The same category on an analog channel speaks of a limit; a discrete channel without the
    // flag gets the plain trip text.
    EXPECT_EQ(log.event_text(0, 17, 0), "Канал 02.02 - PLAIN: срабатывание");
    EXPECT_EQ(log.event_text(3, 0xFFFF, 2), "Канал W1.03 - PUMP: срабатывание");
    EXPECT_EQ(log.event_text(7, 12, 3), "Запуск стадии 3 FILL циклограммы");
    EXPECT_EQ(log.event_text(7, 12, 0), "Запуск стадии \"Ожидание\" IDLE циклограммы");
    // Thirteen names are stored, 0-12, so 13 has none. The text keeps its place empty, hence the
    // two spaces, and the list is not read past its end.
    EXPECT_EQ(log.event_text(7, 12, 13), "Запуск стадии 13  циклограммы");
}

// Takes the log through dump files on disk, with a ring whose head is unusable and has to be found
// from the records.
TEST(orvan27c_events, ring_read_from_dump_files) {
    orvan27c_image img(2);
    const auto t = orvan18_image::pack_time(2024, 5, 6, 7, 8, 9);
    // The initialiser gives the code first and the category second, the reverse of event_text's
    // order.
    img.put_event(0, {0, 7, 0, t});
    img.put_event(1, {2, 7, 7, t});  // dropped
    // The last field marks this record as the newest, which stands in for the head.
    img.put_event(2, {0x1234, 17, 5, t, true});
    img.put_event(3, {13, 13, 0, t});
    // A head of 0xFFFF names no slot; the count of 4 covers the records above. From the mark in
    // slot 2 the order becomes 3, 0, 1, 2, and slot 1 drops out for having no text.
    img.set_ring(0xFFFF, 4);
    // Declared before the reader, so the files outlive it.
    support::temp_dir dir("orvan27c");
    comm::datfile file(support::write_dump_files(dir.path(), "0027", img.dump()), nullptr, nullptr);
    device d{1};
    d.set_mod(file.identify(), true);
    const event_list events = d.get_event_log()->read(file);
    // The record after the marked one is the oldest; the dropped one leaves no gap.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(to_utf8(events[0].text), "Обрыв контура 1");
    EXPECT_EQ(to_utf8(events[1].text), "Включение контроллера");
    EXPECT_EQ(to_utf8(events[2].text), "Номер постановления 332340");
    EXPECT_EQ(events[1].time, timestamp(2024, 5, 6, 7, 8, 9));
    EXPECT_FALSE(events.subsecond);
}

// ---- statistics

TEST(orvan27c_statistics, positions_and_pages) {
    rig v0(orvan27c_image(0));
    struct row {
        std::int32_t num, position;
    };
    // Only the first eight channels of a base slot have positions: 0-7, then 16-23 as 8-15, so 33
    // is 16 + 1 = 17. Calculated channels follow from 24. Channel 8 and the output 80 have none.
    for (const row x : {row{33, 17}, row{0, 0}, row{7, 7}, row{8, -1}, row{16, 8}, row{56, 24}, row{79, 47}, row{80, -1}})
        EXPECT_EQ(v0.stats().position_of(x.num), x.position) << x.num;
    configuration::channel c;
    c.num = 33;
    // Two pages per position from page 504: 504 + 2 * 17 = 538.
    EXPECT_EQ(v0.stats().first_page(c), 538u);
    c.num = 8;
    // A channel without a position gives an empty result, not page 0, which a caller could mistake
    // for a real page.
    EXPECT_FALSE(v0.stats().first_page(c));

    rig v2(orvan27c_image(2));
    // Extension slots of block A take positions too, eight of each twelve numbers: 63 is 31, 64
    // has none and 68 goes on at 32. Block B has none, so the calculated channels start right
    // after 63.
    for (const row x : {row{56, 24}, row{63, 31}, row{64, -1}, row{68, 32}, row{111, 63}, row{116, -1},
                        row{188, 64}, row{211, 87}})
        EXPECT_EQ(v2.stats().position_of(x.num), x.position) << x.num;
    const std::pair<const char*, int> codes[] = {{"frac", -1},    {"bounds", 6}, {"hour", 6},   {"shift", 8},
                                                 {"stat_day", 8}, {"day", 7},    {"decade", 8}, {"stat_month", 8},
                                                 {"month", 8},    {"quart", 8},  {"stat_year", 9}, {"none", 6}};
    for (auto [name, code] : codes) EXPECT_EQ(v2.stats().code_by_name(name), code) << name;
}

// Common image for the direct and the bus test: two channels with statistic pages and one in block
// B that can have none.
orvan27c_image stats_image(int variant) {
    orvan27c_image img(variant);
    img.put_input(3, analog("FLOW", 1));
    img.put_calculated(0, analog("TOTAL", 5));
    img.put_input(50, discrete("B50"));
    // Variant 4 uses the extended layout, whose position block is wider; the block must be built
    // to match or the dates would be read from the wrong bytes.
    const bool wide = variant == 4;
    img.set_stat_position(support::stat_position_block(2, 15, 2, 3, 1, 2024, 10, 30, 8 * 3600, wide), 78);
    support::stat_channel_pages pages;
    // Each byte is 0x32, or 50, which the test below expects to see as the share 0.5.
    pages.fill(0x32);
    img.put_stat_pages(3, pages);
    // Calculated channel 0 has position 64, after 64 input positions.
    img.put_stat_pages(64, pages);
    return img;
}

// Runs the same checks on the plain and the extended position block, which must give equal
// results.
TEST(orvan27c_statistics, reads_the_pages_of_each_position) {
    for (int variant : {2, 4}) {
        SCOPED_TRACE(variant);
        rig r(stats_image(variant));
        r.read_configuration();
        auto& s = r.stats();
        ASSERT_EQ(s.size(), 2u);
        // The reader has to pass over this channel without fetching a page, yet still report it by
        // name.
        s.add_channel(0, 50, stat_type_average);  // a channel of block B: no position
        // Clears what the configuration read recorded. The object is assigned in place, so the
        // pointer held by the protocol stays valid.
        r.hook = {};
        const auto values = s.read(r.p);
        // Positions 3 and 64 give 504 + 6 = 510 and 504 + 128 = 632, each with the page after it.
        EXPECT_EQ(r.p.page_reads, (std::vector<std::uint32_t>{510, 511, 632, 633}));
        ASSERT_EQ(values.size(), 2u * (82 + 44 + 44 + 15));
        EXPECT_EQ(values.front().rel, 0.5f);
        EXPECT_EQ(values.front().time, timestamp(2024, 3, 12));
        // Progress counts two pages for each of the three channels, though four are read. The
        // position must still end at 6, so the skipped channel advances it as well.
        EXPECT_EQ(r.hook.totals, std::vector<unsigned>{6});
        EXPECT_EQ(r.hook.position, 6u);
        EXPECT_EQ(r.hook.statuses, (std::vector<std::string>{"Statistics reading", "Канал FLOW (01.04)",
                                                             "Канал TOTAL (P01)", "Канал B50 (04.03)"}));
        // The 16-byte block of the extended layout: year 6-7, hour 8, minute 9, length 12-15.
        EXPECT_EQ(s.position.time, timestamp(2024, 3, 15, 10, 30));
        EXPECT_EQ(s.position.shift_length, duration(0, 8, 0, 0));
        EXPECT_EQ(s.position.shift_offset, duration(0, 1, 0, 0));
    }
}

// Reads the same image once from memory and once through the bus from a simulated controller over
// TCP, and expects equal values and an equal position.
TEST(orvan27c_statistics, through_the_bus) {
    const orvan27c_image img = stats_image(2);
    rig expected(img);
    expected.read_configuration();
    const auto want = expected.stats().read(expected.p);
    support::controller_sim controller(img.dump(), 9, comm::framing::tcp);
    support::sim_server server(controller);
    server.start();
    comm::orvbus bus(std::make_unique<comm::tcp_link>("127.0.0.1", server.port(), nullptr, nullptr), 9, nullptr,
                     nullptr);
    device d{3};
    d.set_mod(bus.identify(), true);
    // Comes before the statistics because it registers the channels to be read; without it the
    // list would be empty.
    d.get_configuration()->read(bus);
    const auto got = d.get_statistics()->read(bus);
    // Stopped before the comparisons, when the bus has nothing more to read.
    server.stop();
    EXPECT_EQ(got, want);
    EXPECT_EQ(d.get_statistics()->position, expected.stats().position);
}

// ---- trends

TEST(orvan27c_trends, header) {
    struct row {
        std::uint8_t header;
        std::uint32_t trends, pages;
    };
    rig r(orvan27c_image(2));
    auto& t = r.trends();
    for (const row x : {row{0x00, 24, 21}, row{0x04, 48, 10}, row{0x08, 72, 7}, row{0x0C, 96, 0}, row{0xF3, 120, 0}}) {
        t.parse_header({x.header});
        EXPECT_EQ(t.trend_count, x.trends) << int(x.header);
        EXPECT_EQ(t.table_pages, x.pages) << int(x.header);
        // Data begins after the statistics: 552 + 128 = 680, which is 504 plus two pages for each
        // of 88 positions. Variant 0 has 48 positions and so starts at 600.
        EXPECT_EQ(t.first_data_page, 552u + 2 * 64);
    }
    // An empty header must also clear what the last row left in the same object.
    t.parse_header({});
    EXPECT_EQ(std::make_tuple(t.trend_count, t.table_pages, t.first_data_page), std::make_tuple(0u, 0u, 0u));
    rig v0(orvan27c_image(0));
    v0.trends().parse_header({0x04});
    EXPECT_EQ(v0.trends().first_data_page, 600u);
}

// Common image for the trend tests: four active trends and one inactive, numbered 0-4, so that a
// gap at 3 separates list positions from trend numbers.
orvan27c_image trends_image(int variant) {
    orvan27c_image img(variant);
    img.set_base_module(1, 1);  // channels 16-31 discrete
    img.put_input(3, analog("FLOW"));
    img.set_trend_header(0x00);
    img.put_trend(0, {true, 2, 1, false, 5, 10, 3, -1.f, 250.f, "TR1", 15, 0x2005, 3, 10});
    // Records channel 16, made discrete above, without a name or a position, to exercise the
    // defaults.
    img.put_trend(1, {true, 0, 0, false, 0, 0, 16, 0, 50, "", 0});
    // Codes 12 and 14 are outside the known ones and 500 is no channel, so being discrete can come
    // only from the trend's own flag.
    img.put_trend(2, {true, 1, 3, true, 12, 14, 500, 0, 1, "CODES", 0});
    img.put_trend(3, {false, 0, 0, false, 0, 0, 0, 0, 1, "OFF", 0});
    img.put_trend(4, {true, 0, 0, false, 7, 3, 0, 0, 1, "TR5", 0});
    return img;
}

// Checks the same descriptors in the plain and the extended layout.
TEST(orvan27c_trends, descriptors) {
    for (int variant : {2, 4}) {
        SCOPED_TRACE(variant);
        rig r(trends_image(variant));
        // Needed before the trends: the unit text and whether a trend is discrete are looked up
        // through the configuration.
        r.read_configuration();
        auto& t = r.trends();
        t.read(r.p);
        ASSERT_EQ(t.records.size(), 4u);
        const auto& a = t.records[0].info;
        EXPECT_EQ(a.s_int, trend::information::alarm_zone);
        EXPECT_EQ(a.s_type, trend::information::minimum);
        EXPECT_EQ(a.period, duration(0, 0, 0, 30));
        EXPECT_EQ(a.length, duration(365, 0, 0, 0));
        EXPECT_EQ(a.param, 3);
        EXPECT_EQ(std::make_pair(a.low, a.high), std::make_pair(-1.f, 250.f));
        EXPECT_EQ(a.name, L"TR1");
        EXPECT_EQ(a.eu, L"м3/ч");
        EXPECT_FALSE(a.discrete);
        EXPECT_EQ(std::make_tuple(a.last_row, a.last_entry, a.sect_cnt, a.sect_len),
                  std::make_tuple(std::uint16_t{2}, std::uint16_t{5}, std::uint16_t{3}, std::uint16_t{10}));
        const auto& b = t.records[1].info;
        EXPECT_EQ(b.name, L"Тренд 2");
        EXPECT_TRUE(b.discrete);  // channel 16 is discrete
        EXPECT_EQ(b.period, duration(0, 0, 0, 0, 500));
        EXPECT_EQ(b.length, duration(1, 0, 0, 0));
        // With no position stored both halves are 0xFFFF, unlike 0x2005 above, which splits into
        // row 2 and entry 5.
        EXPECT_EQ(std::make_pair(b.last_row, b.last_entry), std::make_pair(std::uint16_t{0xFFFF}, std::uint16_t{0xFFFF}));
        const auto& c = t.records[2].info;
        EXPECT_EQ(c.period, duration());
        EXPECT_EQ(c.length, duration());
        EXPECT_TRUE(c.discrete);
        // The inactive trend 3 is skipped, so the fourth record is trend 4.
        EXPECT_EQ(t.records[3].info.num, 4);
        EXPECT_EQ(t.records[3].info.period, duration(0, 0, 5, 0));
        EXPECT_EQ(t.records[3].info.length, duration(4, 0, 0, 0));
    }
}

// Reduces a group to its trend numbers, counted from zero, in slot order.
std::vector<std::int32_t> members(const trend_group& g) {
    std::vector<std::int32_t> n;
    for (const auto& u : g) n.push_back(u.number);
    return n;
}

// Slots hold trend numbers counted from one, with 0 for an empty slot. Empty slots and trends that
// are not recorded are left out, and the remaining members close up.
TEST(orvan27c_trends, groups_of_eight_slots) {
    orvan27c_image img = trends_image(2);
    img.set_group_count(2);
    img.put_group(0, "PUMPS", {1, 2, 0, 4, 0, 0, 0, 5}, false);  // trend 3 is not recorded
    img.put_group(1, "", {5, 1}, true);  // the 12-slot bit means nothing before the third series
    rig r(std::move(img));
    r.read_configuration();
    auto& t = r.trends();
    t.read(r.p);
    ASSERT_EQ(t.groups.size(), 2u);
    EXPECT_EQ(t.groups[0].group_name, L"PUMPS");
    EXPECT_EQ(t.groups[1].group_name, L"Группа трендов 2");
    // Slots 1, 2, 4 and 8 were filled, but trend 3 is inactive, which leaves three members.
    EXPECT_EQ(members(t.groups[0]), (std::vector<std::int32_t>{0, 1, 4}));
    EXPECT_EQ(members(t.groups[1]), (std::vector<std::int32_t>{4, 0}));
    std::vector<std::int32_t> ungrouped;
    for (const auto& u : t.ungrouped) ungrouped.push_back(u.number);
    EXPECT_EQ(ungrouped, std::vector<std::int32_t>{2});
    // Colours by slot index; a trend's own colour from its first slot.
    EXPECT_EQ(t.colors.color(0, 2), default_trend_color(7));
    EXPECT_EQ(t.colors.color(1, 0), default_trend_color(0));
    // Group -1 asks for a trend's own colour. Trend 4 is met first in slot 7 of group 0, and its
    // later place in slot 0 of group 1 does not override that. Trend 2 is in no group and falls
    // back to its own number.
    EXPECT_EQ(t.colors.color(-1, 4), default_trend_color(7));
    EXPECT_EQ(t.colors.color(-1, 1), default_trend_color(1));
    EXPECT_EQ(t.colors.color(-1, 2), default_trend_color(2));
    EXPECT_EQ(r.hook.statuses.back(), "Trends groups reading");
}

// From the third series on, a group has 12 slots if its bit is set and 8 if not. Both groups store
// the same trend in the twelfth slot, so the bit alone makes the difference.
TEST(orvan27c_trends, third_series_groups_honour_the_slot_bit) {
    orvan27c_image img = trends_image(28);
    img.set_group_count(2);
    img.put_group(0, "EIGHT", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, false);
    img.put_group(1, "TWELVE", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, true);
    rig r(std::move(img));
    r.read_configuration();
    auto& t = r.trends();
    t.read(r.p);
    ASSERT_EQ(t.groups.size(), 2u);
    // The group stays in the list without members; being empty does not remove it.
    EXPECT_TRUE(members(t.groups[0]).empty());
    EXPECT_EQ(members(t.groups[1]), std::vector<std::int32_t>{2});
    // The colour follows slot 11, although the trend is the group's first member.
    EXPECT_EQ(t.colors.color(1, 0), default_trend_color(11));
}

// With a count of zero the trends must still be reachable: the four active ones are listed as
// ungrouped, and trend 4 takes the colour of its own number.
TEST(orvan27c_trends, no_groups) {
    orvan27c_image img = trends_image(9);  // 'P', major 1: count at base + 6
    img.set_group_count(0);
    rig r(std::move(img));
    r.read_configuration();
    r.trends().read(r.p);
    EXPECT_TRUE(r.trends().groups.empty());
    EXPECT_EQ(r.trends().ungrouped.size(), 4u);
    EXPECT_EQ(r.trends().colors.color(-1, 4), default_trend_color(4));
}

}  // namespace
