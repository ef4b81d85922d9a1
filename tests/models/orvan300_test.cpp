// orvan300 ('q'): module identification, the memory map of every firmware,
// the channel numbering and the configurations of the processors and panels,
// read from images laid out by tests/support/orvan300_image.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/model.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "database/database.h"
#include "models/orvan300/orvan300.h"
#include "support/dump_files.h"
#include "support/orvan300_image.h"
#include "support/test_family.h"

namespace {

using orvan300::block;
using orvan300::setting;

// The code is split around the versions: its high byte comes second and its low byte last, so
// 0x0611, 1, 'K' gives {'q', 6, 1, 'K', 0, 0x11}.
byte_vector mod_of(std::uint16_t code, std::uint8_t major, std::uint8_t minor) {
    return {'q', static_cast<std::uint8_t>(code >> 8), major, minor, 0, static_cast<std::uint8_t>(code & 0xFF)};
}

// Serves only codes that name a module, since set_mod throws for the others.
std::unique_ptr<device> module(std::uint16_t code, std::uint8_t major, std::uint8_t minor) {
    auto d = std::make_unique<device>(1);
    d->set_mod(mod_of(code, major, minor), true);
    return d;
}

// The panels get test statistics and trend parts beside their real
// configuration, so that what the configuration read registers is seen.
parts_creator real_panel = nullptr, real_panel_big = nullptr;
// One function serves both families, so the code decides which real creator runs. That one goes
// first: it supplies the configuration, and the two assignments after it replace whatever
// statistics and trends it made. The real creators are set by with_statistics and must be in place
// before this is called.
void panel_with_parts(device& d, device_parts& parts) {
    (orvan300::model_code(d.mod()) == 0x0641 ? real_panel_big : real_panel)(d, parts);
    parts.stats = std::make_shared<test_family::statistics>(&d);
    parts.trends = std::make_shared<test_family::trend_groups>(&d);
}

// Swaps the creators for its own lifetime. Only one may exist at a time: a second one would save
// panel_with_parts itself as the real creator, and that function would then call itself without
// end.
class with_statistics {
public:
    with_statistics() {
        real_panel = family_parts_creator(model_family::orvan300_panel);
        real_panel_big = family_parts_creator(model_family::orvan300_panel_big);
        register_family_parts(model_family::orvan300_panel, panel_with_parts);
        register_family_parts(model_family::orvan300_panel_big, panel_with_parts);
    }
    // Puts the real creators back, so that tests without this guard, such as the factory test, get
    // the real parts.
    ~with_statistics() {
        register_family_parts(model_family::orvan300_panel, real_panel);
        register_family_parts(model_family::orvan300_panel_big, real_panel_big);
    }
};

// ---- memory map

struct address_case {
    std::uint16_t code;
    std::uint8_t major, minor;
    block b;
    std::uint32_t address;
};

// The rows of one block can be checked against each other. From 'F' to 'E' the blocks listed from
// the statistics setup on drop by 1600, and from 'E' to 'C' by another 5520. In 'C' each of the
// 320 analog records is 8 bytes shorter, so the discrete outputs lie 2560 lower than in 'F' and
// the trend descriptors, past both analog blocks, 5120 lower.
TEST(orvan300_map, block_addresses_of_every_firmware) {
    const address_case cases[] = {
        // panel, minor 'F'
        {0x0611, 1, 'F', block::settings, 1408},
        {0x0611, 1, 'F', block::discrete_inputs, 1508},
        {0x0611, 1, 'F', block::analog_inputs, 23268},
        {0x0611, 1, 'F', block::discrete_outputs, 45028},
        {0x0611, 1, 'F', block::analog_outputs, 54228},
        {0x0611, 1, 'F', block::trend_descriptors, 75988},
        {0x0611, 1, 'F', block::stat_setup, 122116},
        {0x0611, 1, 'F', block::user_table, 126888},
        {0x0611, 1, 'F', block::stat_position, 127800},
        {0x0611, 1, 'F', block::trend_positions, 127512},
        {0x0611, 1, 'F', block::event_count, 128968},
        // minor 'E'
        {0x0611, 1, 'E', block::stat_setup, 120516},
        {0x0611, 1, 'E', block::user_table, 125288},
        {0x0611, 1, 'E', block::stat_position, 126200},
        {0x0611, 1, 'E', block::trend_positions, 125912},
        {0x0611, 1, 'E', block::event_count, 127368},
        // minor 'C': the blocks above the analog inputs move down too
        {0x0631, 1, 'C', block::discrete_inputs, 1508},
        {0x0631, 1, 'C', block::analog_inputs, 23268},
        {0x0631, 1, 'C', block::discrete_outputs, 42468},
        {0x0631, 1, 'C', block::analog_outputs, 51668},
        {0x0631, 1, 'C', block::trend_descriptors, 70868},
        {0x0611, 1, 'C', block::stat_setup, 114996},
        {0x0611, 1, 'C', block::user_table, 119768},
        {0x0611, 1, 'C', block::stat_position, 120680},
        {0x0611, 1, 'C', block::trend_positions, 120392},
        {0x0611, 1, 'C', block::event_count, 121848},
        // 'G' to 'J', and the newest layout
        {0x0611, 1, 'J', block::event_count, 262660},
        {0x0611, 1, 'J', block::event_head, 262662},
        {0x0611, 1, 'J', block::event_records, 262664},
        {0x0611, 1, 'J', block::stat_position, 261492},
        {0x0611, 1, 'G', block::trend_positions, 260916},
        {0x0611, 1, 'G', block::user_table, 260260},
        {0x0611, 1, 'K', block::event_count, 262708},
        {0x0611, 1, 'K', block::event_records, 262712},
        {0x0611, 1, 'L', block::stat_position, 261540},
        {0x0611, 1, 'L', block::trend_positions, 260964},
        {0x0611, 1, 'K', block::trend_groups, 80472},
        // large panel, major 2: the newest large-panel layout
        {0x0641, 2, 'A', block::event_count, 468160},
        {0x0641, 2, 'A', block::event_head, 468162},
        {0x0641, 2, 'A', block::event_records, 468164},
        {0x0641, 2, 'A', block::discrete_inputs, 2204},
        {0x0641, 2, 'A', block::analog_outputs, 54924},
        {0x0641, 2, 'A', block::trend_descriptors, 76684},
        {0x0641, 2, 'A', block::trend_groups, 80508},
        {0x0641, 2, 'A', block::stat_setup, 459132},
        {0x0641, 2, 'A', block::user_table, 464552},
        {0x0641, 2, 'A', block::stat_position, 466992},
        {0x0641, 2, 'A', block::trend_positions, 466128},
        {0x0641, 1, 'H', block::event_count, 468160},
        // large panel, major 1, older firmware
        {0x0641, 1, 'E', block::event_count, 271996},
        {0x0641, 1, 'D', block::event_count, 271948},
        {0x0641, 1, 'C', block::event_count, 269548},
        {0x0641, 1, 'E', block::user_table, 269060},
        {0x0641, 1, 'D', block::user_table, 269060},
        {0x0641, 1, 'C', block::user_table, 266660},
        {0x0641, 1, 'F', block::discrete_inputs, 2204},
        {0x0641, 1, 'E', block::discrete_inputs, 2168},
        {0x0641, 1, 'G', block::stat_setup, 263676},
        {0x0641, 1, 'G', block::event_count, 272104},
        // processors
        {0x0311, 1, 'S', block::event_count, 220368},
        {0x0311, 1, 'S', block::event_head, 220370},
        {0x0311, 1, 'S', block::event_records, 220372},
        {0x0311, 1, 'S', block::user_table, 260260},
        {0x0321, 1, 'B', block::event_count, 0x80000},
        {0x0321, 1, 'B', block::event_head, 0x80002},
        {0x0321, 1, 'B', block::event_records, 0x80004},
        {0x0321, 1, 'B', block::system_count, 644292},
        {0x0321, 1, 'B', block::system_head, 644294},
        {0x0321, 1, 'B', block::system_records, 644296},
        {0x0321, 1, 'B', block::user_table, 119768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " " << int(c.major) << c.minor
                                        << " block " << int(c.b));
        EXPECT_EQ(orvan300::address_of(c.b, *module(c.code, c.major, c.minor)), c.address);
    }
}

// With minor 'F' the shift offset lies at 1419, which is 640 below the large panel's 2059; the
// layout functions tested next move 1089 to 449 by the same amount.
TEST(orvan300_map, settings_bytes) {
    EXPECT_EQ(orvan300::address_of(setting::trend_header, *module(0x0611, 1, 'K')), 2051u);
    EXPECT_EQ(orvan300::address_of(setting::shift_offset, *module(0x0611, 1, 'F')), 1419u);
    // The large panel keeps them at fixed addresses in every version.
    for (std::uint8_t major : {1, 2}) {
        // Major 2 is supported only up to minor 'A', so the later letter 'C' is paired with major
        // 1 alone.
        const auto d = module(0x0641, major, major == 1 ? 'C' : 'A');
        EXPECT_EQ(orvan300::address_of(setting::trend_header, *d), 2051u);
        EXPECT_EQ(orvan300::address_of(setting::trend_group_count, *d), 2055u);
        EXPECT_EQ(orvan300::address_of(setting::shift_offset, *d), 2059u);
    }
}

// The limits are strict: an address at a limit is spared that move and the next one takes it, as
// with 23268 and 23269, or 252040 and 252041. For minor 'C' the drop of a panel address grows with
// the address: 0 at 23268, 2560 just above, 5120 at 112916, 6720 at 113000 and 7120 at 114600. The
// order of the steps matters, because a later step compares the address already lowered.
TEST(orvan300_map, layout_functions_as_the_firmware_moved_its_blocks) {
    using orvan300::panel_big_layout_address;
    using orvan300::panel_big_layout_base;
    using orvan300::panel_layout_address;
    using orvan300::panel_layout_base;
    EXPECT_EQ(panel_layout_base(122116, 'F'), 122116u);
    EXPECT_EQ(panel_layout_base(122116, 'D'), 120516u);
    EXPECT_EQ(panel_layout_base(114600, 'C'), 107480u);
    EXPECT_EQ(panel_layout_base(113000, 'C'), 106280u);  // at or below 112916 after the first move: continues
    EXPECT_EQ(panel_layout_base(112916, 'C'), 107796u);
    EXPECT_EQ(panel_layout_base(23269, 'C'), 20709u);
    EXPECT_EQ(panel_layout_base(23268, 'C'), 23268u);
    EXPECT_EQ(panel_layout_address(260916, 'F'), 127512u);
    // Order is not kept across a limit: 260916 drops by 133404 and 260917 by 133692, so the higher
    // address ends up 287 bytes below the lower one.
    EXPECT_EQ(panel_layout_address(260917, 'F'), 127225u);
    EXPECT_EQ(panel_layout_address(260229, 'F'), 126857u);
    EXPECT_EQ(panel_layout_address(255129, 'F'), 122409u);
    EXPECT_EQ(panel_layout_address(80473, 'F'), 78949u);
    EXPECT_EQ(panel_layout_address(1089, 'F'), 449u);
    EXPECT_EQ(panel_layout_address(1088, 'F'), 1088u);
    EXPECT_EQ(panel_layout_address(123, 'G'), 123u);
    // The table above shows both steps on the event count: 271996 in 'E', 48 less in 'D' and 2400
    // less again in 'C'. The user table at 269060 lies just at the first limit and so is the same
    // in 'E' and 'D'.
    EXPECT_EQ(panel_big_layout_base(269061, 'D'), 269013u);
    EXPECT_EQ(panel_big_layout_base(252041, 'C'), 249641u);
    EXPECT_EQ(panel_big_layout_base(252040, 'C'), 252040u);
    EXPECT_EQ(panel_big_layout_base(300000, 'E'), 300000u);
    EXPECT_EQ(panel_big_layout_address(269097, 'E'), 268989u);
    EXPECT_EQ(panel_big_layout_address(2049, 'E'), 2013u);
    EXPECT_EQ(panel_big_layout_address(2048, 'C'), 2048u);
    EXPECT_EQ(panel_big_layout_address(300000, 'F'), 300000u);
    // device_address leaves what it does not know where it is on a large panel.
    EXPECT_EQ(orvan300::device_address(262708, {0x0641, 1, 'C'}), 262708u);
    // The address given is that of the newest layout. The table above has the stages for the event
    // count: 262708 in 'K', 262660 in 'J', 128968 in 'F' and 121848 in 'C'.
    EXPECT_EQ(orvan300::device_address(262708, {0x0611, 1, 'C'}), 121848u);
}

TEST(orvan300_map, version_limits) {
    struct limit_case {
        std::uint16_t code;
        std::uint8_t major, minor;
        bool supported;
    };
    // The cases pair the last supported minor version with the one after it. The limit depends on
    // the code, and for 0x0641 on the major version as well.
    const limit_case cases[] = {
        {0x0641, 2, 'A', true},  {0x0641, 2, 'B', false}, {0x0641, 1, 'H', true}, {0x0641, 1, 'I', false},
        {0x0611, 1, 'L', true},  {0x0631, 1, 'M', false}, {0x0311, 1, 'S', true}, {0x0311, 1, 'T', false},
        {0x0321, 1, 'B', true},  {0x0321, 1, 'C', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " " << int(c.major) << c.minor);
        // Building the device must succeed for both kinds, since set_mod does not test the version
        // range; check_supported does.
        const auto d = module(c.code, c.major, c.minor);
        if (c.supported)
            EXPECT_NO_THROW(model_version(*d).check_supported());
        else
            EXPECT_THROW(model_version(*d).check_supported(), device::unsupported_version);
    }
}

// The error comes at different moments: a device that never got a mod fails only when asked for
// its module or an address, while a mod one byte short or with an unknown code already fails in
// set_mod.
TEST(orvan300_map, a_mod_that_names_no_module_has_no_addresses) {
    device none{1};
    EXPECT_THROW(orvan300::module_of(none), device::invalid_mod);
    EXPECT_THROW(orvan300::address_of(block::event_count, none), device::invalid_mod);
    device short_mod{1};
    EXPECT_THROW(short_mod.set_mod({'q', 6, 1, 'K', 0}, true), device::invalid_mod);
    device unknown{1};
    EXPECT_THROW(unknown.set_mod(mod_of(0x0651, 1, 'A'), true), device::invalid_mod);
    // A block the module does not have.
    EXPECT_THROW(orvan300::address_of(block::system_count, *module(0x0611, 1, 'K')), device::invalid_mod);
    EXPECT_THROW(orvan300::address_of(block::stat_setup, *module(0x0311, 1, 'S')), device::invalid_mod);
}

// ---- channel numbering

TEST(orvan300_channels, numbering_both_ways) {
    struct location_case {
        std::int32_t num, group, index;
    };
    // Groups hold 16 channels up to number 639, 8 up to 959, 10 up to 1359 and 8 up to 1679; then
    // come one group of 100 and one of 255. So 969 is 969 - 960 = 9 in group 80, and 970 opens
    // group 81. From 2035 on group 162 is skipped, 163 takes 80 numbers and 164 the rest, 5000
    // included.
    const location_case to_location[] = {
        {0, 0, 0},        {16, 1, 0},       {639, 39, 15},    {640, 40, 0},     {647, 40, 7},
        {959, 79, 7},     {960, 80, 0},     {969, 80, 9},     {970, 81, 0},     {1359, 119, 9},
        {1360, 120, 0},   {1679, 159, 7},   {1680, 160, 0},   {1779, 160, 99},  {1780, 161, 0},
        {2034, 161, 254}, {2035, 163, 0},   {2114, 163, 79},  {2115, 164, 0},   {5000, 164, 2885},
        {-1, -1, 0},
    };
    for (const auto& c : to_location) {
        const auto l = orvan300::channel_address(c.num);
        EXPECT_EQ(l.group, c.group) << c.num;
        EXPECT_EQ(l.index, c.index) << c.num;
    }
    // This direction does give group 162 a range: it starts at 2035 and takes 255 numbers, so
    // group 163 starts at 2290 and group 164 at 2370. Group 165 and a negative group give -1.
    const location_case to_number[] = {
        {5, 0, 5},      {641, 40, 1},   {969, 80, 9},  {1360, 120, 0}, {1679, 159, 7}, {1683, 160, 3},
        {1780, 161, 0}, {2035, 162, 0}, {2290, 163, 0}, {2371, 164, 1}, {-1, 165, 0},  {-1, -1, 0},
    };
    for (const auto& c : to_number) EXPECT_EQ(orvan300::channel_number(c.group, c.index), c.num) << c.group;
    // From 2035 on the two are not each other's inverse.
    const auto l = orvan300::channel_address(2035);
    EXPECT_EQ(orvan300::channel_number(l.group, l.index), 2290);
}

TEST(orvan300_channels, default_captions) {
    struct caption_case {
        std::int32_t group, index;
        const wchar_t* text;
    };
    // Group and index become one-based numbers within their section: group 41 is the second analog
    // input group and index 2 its third channel, hence ai02.03. These texts are lower case, unlike
    // the descr the configurations give. Group 162 and groups outside the range have no text.
    const caption_case cases[] = {
        {0, 0, L"di01.01"},    {39, 15, L"di40.16"},  {41, 2, L"ai02.03"},   {80, 9, L"do01.10"},
        {159, 7, L"ao40.08"},  {160, 4, L"К.05"},     {161, 0, L"Таблица 1"}, {162, 0, L""},
        {163, 1, L"Стадия 2"}, {164, 2, L"Алгоблок 3"}, {165, 0, L""},       {-1, 0, L""},
    };
    for (const auto& c : cases) EXPECT_EQ(orvan300::channel_designation(c.group, c.index), c.text) << c.group;
}

// A name of up to 10 characters comes back as it is, padding included. A longer one gets a blank
// after the tenth character; then runs of blanks shrink to one, leading blanks go if text follows,
// and a single trailing blank stays. So "  abc      def" is cut into "  abc     " and " def" and
// ends as "abc def", while twenty blanks end as one.
TEST(orvan300_channels, split_name) {
    struct split_case {
        const wchar_t* name;
        const wchar_t* split;
    };
    const split_case cases[] = {
        {L"", L""},
        {L"0123456789", L"0123456789"},
        {L"  padded  ", L"  padded  "},
        {L"Насос подачи", L"Насос пода чи"},
        {L"ABCDEFGHIJKLMNO", L"ABCDEFGHIJ KLMNO"},
        {L"ABCDE     KLMNO", L"ABCDE KLMNO"},
        {L"  abc      def", L"abc def"},
        {L"Давление            ", L"Давление "},
        {L"                    ", L" "},
    };
    for (const auto& c : cases) EXPECT_EQ(orvan300::split_name(c.name), c.split) << to_utf8(c.name);
}

// ---- processors

struct fixed_channel_case {
    std::int32_t num;
    configuration::channel::ch_type type;
    int subtype;
    const wchar_t* descr;
};

// Holds the first and last channel of each section and some steps between groups. Both the
// processor and the panel tests use the list, so a change to the numbering has to hold for both.
const fixed_channel_case fixed_channels[] = {
    {0, configuration::channel::input, 0, L"DI01.01"},      {15, configuration::channel::input, 0, L"DI01.16"},
    {16, configuration::channel::input, 0, L"DI02.01"},     {639, configuration::channel::input, 0, L"DI40.16"},
    {640, configuration::channel::input, 1, L"AI01.01"},    {647, configuration::channel::input, 1, L"AI01.08"},
    {959, configuration::channel::input, 1, L"AI40.08"},    {960, configuration::channel::output, 0, L"DO01.01"},
    {969, configuration::channel::output, 0, L"DO01.10"},   {970, configuration::channel::output, 0, L"DO02.01"},
    {1359, configuration::channel::output, 0, L"DO40.10"},  {1360, configuration::channel::output, 1, L"AO01.01"},
    {1679, configuration::channel::output, 1, L"AO40.08"},
};

TEST(orvan300_processor, fixed_channel_set) {
    for (std::uint16_t code : {0x0311, 0x0321}) {
        SCOPED_TRACE(code);
        const auto d = module(code, 1, 'B');
        auto* conf = dynamic_cast<orvan300::processor::configuration*>(d->get_configuration().get());
        ASSERT_NE(conf, nullptr);
        // Each section has 40 groups: 40 * (16 + 8 + 10 + 8) = 1680.
        ASSERT_EQ(conf->channels.size(), 1680u);
        for (std::size_t i = 0; i < conf->channels.size(); ++i) {
            const auto& c = conf->channels[i];
            ASSERT_EQ(c.num, static_cast<std::int32_t>(i));
            EXPECT_TRUE(c.name.empty());
            EXPECT_TRUE(c.eu.empty());
        }
        for (const auto& f : fixed_channels) {
            const auto* c = conf->channel_by_num(f.num);
            EXPECT_EQ(c->type, f.type) << f.num;
            EXPECT_EQ(static_cast<int>(c->subtype), f.subtype) << f.num;
            EXPECT_EQ(c->descr, f.descr);
        }
        EXPECT_EQ(conf->units_address(), 0);

        // A read asks the controller nothing and changes nothing.
        const auto before = conf->channels;
        // Unit names are the exception to a read that changes nothing: the leftover name is there
        // to show that they are emptied.
        conf->unit_names = {L"x"};
        test_family::recording_hook hook;
        test_family::memory_protocol p(&hook);
        conf->read(p);
        EXPECT_TRUE(p.memory_reads.empty());
        EXPECT_EQ(conf->channels, before);
        EXPECT_TRUE(conf->unit_names.empty());

        // A copy of the device keeps the set.
        const device copy(*d);
        EXPECT_EQ(copy.get_configuration()->channels, before);
    }
}

// ---- panels

struct rig {
    explicit rig(orvan300_image image) : img(std::move(image)) { dev.set_mod(img.mod, true); }

    // Serves the large panel as well: its configuration has to derive from the panel's for this
    // cast to succeed.
    orvan300::panel::configuration& conf() {
        return dynamic_cast<orvan300::panel::configuration&>(*dev.get_configuration());
    }
    // Loads the whole image each time, so a test that shortens p.memory has to call conf().read(p)
    // itself.
    void read_configuration() {
        p.memory = img.memory;
        conf().read(p);
    }
    std::vector<std::uint32_t> addresses() const {
        std::vector<std::uint32_t> a;
        for (const auto& r : p.memory_reads) a.push_back(r.address);
        return a;
    }

    // Held as a member so that the replacement creators are registered when the constructor body
    // calls set_mod; declared before dev, it is also destroyed after it.
    with_statistics parts;
    orvan300_image img;
    device dev{1};
    test_family::recording_hook hook;
    test_family::memory_protocol p{&hook};
};

// Runs without with_statistics and so checks the creators the library itself registers.
TEST(orvan300_panel, factory_gives_the_configurations) {
    EXPECT_NE(dynamic_cast<orvan300::panel::configuration*>(module(0x0611, 1, 'K')->get_configuration().get()),
              nullptr);
    EXPECT_NE(dynamic_cast<orvan300::panel::configuration*>(module(0x0631, 1, 'C')->get_configuration().get()),
              nullptr);
    EXPECT_NE(dynamic_cast<orvan300::panel_big::configuration*>(module(0x0641, 2, 'A')->get_configuration().get()),
              nullptr);
    // The name ends in the last three hex digits of the code.
    EXPECT_EQ(module(0x0611, 1, 'K')->model_name(), L"О300.611");
}

// The indexes count from the start of a section, so analog input 7 becomes channel 640 + 7 = 647
// and discrete output 10 becomes 970. Places at the ends of the sections show a wrong base or
// record size, and the two inactive records show that name and unit are read regardless of the
// flag.
orvan300_image named_panel(std::uint16_t code, std::uint8_t major, std::uint8_t minor) {
    orvan300_image img(code, major, minor);
    img.put_discrete_input(0, {"Щит 1", "", true});
    img.put_discrete_input(16, {"Шлюз", "", false});
    img.put_discrete_input(639, {"Финиш", "ч", true});
    img.put_analog_input(7, {"ЗимнийЩит12345", "м3/ч", true});
    img.put_analog_input(319, {"Шлюз", "кг/ч", false});
    img.put_discrete_output(9, {"Щит Ш", "", true});
    img.put_discrete_output(10, {"Шлюз", "", true});
    img.put_analog_output(0, {"Шлюз 2", "мм", true});
    img.put_analog_output(319, {"Финиш", "Щ", true});
    return img;
}

struct panel_case {
    const char* name;
    std::uint16_t code;
    std::uint8_t major, minor;
    // total is the byte count of all five blocks, analog_record the size of one analog input or
    // output record.
    std::uint32_t total, analog_record;
    std::vector<std::uint32_t> blocks;  // DI, AI, DO, AO, statistics setup
};

// The total for minor 'K' is 640 * 34 + 320 * 68 + 400 * 23 + 320 * 68 + 72 * 4 = 74768. With
// analog records of 60 bytes it is 2 * 320 * 8 = 5120 less, 69648. The first four blocks adjoin,
// so an address plus its block's size gives the next: 2168 + 21760 = 23928.
const panel_case panel_cases[] = {
    {"panel K", 0x0611, 1, 'K', 74768, 68, {2168, 23928, 45688, 54888, 254840}},
    {"panel C", 0x0631, 1, 'C', 69648, 60, {1508, 23268, 42468, 51668, 114996}},
    {"large panel, major 2", 0x0641, 2, 'A', 74768, 68, {2204, 23964, 45724, 54924, 459132}},
};

TEST(orvan300_panel, channel_records_of_each_layout) {
    for (const auto& pc : panel_cases) {
        SCOPED_TRACE(pc.name);
        rig r(named_panel(pc.code, pc.major, pc.minor));
        r.read_configuration();
        const auto& c = r.conf();
        EXPECT_EQ(r.addresses(), pc.blocks);
        EXPECT_EQ(r.p.memory_reads[1].length, 320 * pc.analog_record);
        EXPECT_EQ(r.p.memory_reads[3].length, 320 * pc.analog_record);
        EXPECT_EQ(orvan300::configuration_size(r.dev), pc.total);
        // The total announced to the hook must be the size computed from the layout, and the
        // position must end on it, or the progress shown would stop short or overrun.
        ASSERT_EQ(r.hook.totals, std::vector<unsigned>{pc.total});
        EXPECT_EQ(r.hook.position, pc.total);
        EXPECT_EQ(r.hook.stages, std::vector<std::string>{"Configuration reading"});
        EXPECT_EQ(r.hook.statuses, (std::vector<std::string>{"Reading configuration of the discrete inputs",
                                                             "Reading configuration of the analog inputs",
                                                             "Reading configuration of the discrete outputs",
                                                             "Reading configuration of the analog outputs",
                                                             "Statistics data reading"}));

        ASSERT_EQ(c.channels.size(), 1680u);
        for (std::size_t i = 0; i < c.channels.size(); ++i) ASSERT_EQ(c.channels[i].num, static_cast<std::int32_t>(i));
        for (const auto& f : fixed_channels) {
            const auto* ch = c.channel_by_num(f.num);
            EXPECT_EQ(ch->type, f.type) << f.num;
            EXPECT_EQ(static_cast<int>(ch->subtype), f.subtype) << f.num;
            EXPECT_EQ(ch->descr, f.descr);
        }
        struct expected {
            std::int32_t num;
            const wchar_t* name;
            const wchar_t* eu;
            bool active;
        };
        const expected channels[] = {
            {0, L"Щит 1", L"", true},
            {16, L"Шлюз", L"", false},
            {639, L"Финиш", L"ч", true},
            {647, L"ЗимнийЩит1 2345", L"м3/ч", true},  // split after 10 characters
            {959, L"Шлюз", L"кг/ч", false},
            {969, L"Щит Ш", L"", true},
            {970, L"Шлюз", L"", true},
            {1360, L"Шлюз 2", L"мм", true},
            {1679, L"Финиш", L"Щ", true},
            {1, L"", L"", false},
        };
        for (const auto& e : channels) {
            const auto* ch = c.channel_by_num(e.num);
            EXPECT_EQ(ch->name, e.name) << e.num;
            EXPECT_EQ(ch->eu, e.eu) << e.num;
            EXPECT_EQ(ch->active, e.active) << e.num;
        }
    }
}

TEST(orvan300_panel, names_longer_than_ten_characters_are_split) {
    orvan300_image img(0x0611, 1, 'K');
    img.put_discrete_input(0, {"ШлюзЗимнийЩит12", "", true});       // 15 characters
    img.put_discrete_input(1, {"Щит       12345", "", true});       // blanks inside
    img.put_discrete_input(2, {"ШлюзЗимний", "", true});            // 10: unchanged
    // Raw bytes go into the name of record 3, at 34 bytes a record. The length is given because
    // the text has a NUL inside; what follows the NUL must not reach the name.
    img.put(img.map().discrete_inputs + 3 * 34, "AB\0garbage\x01zzzzzzzz", 20);  // ends at its NUL
    rig r(std::move(img));
    r.read_configuration();
    EXPECT_EQ(r.conf().channel_by_num(0)->name, L"ШлюзЗимний Щит12");
    EXPECT_EQ(r.conf().channel_by_num(1)->name, L"Щит 12345");
    EXPECT_EQ(r.conf().channel_by_num(2)->name, L"ШлюзЗимний");
    EXPECT_EQ(r.conf().channel_by_num(3)->name, L"AB");
}

TEST(orvan300_panel, large_panel_texts_are_ansi_and_keep_their_blanks) {
    orvan300_image img(0x0641, 2, 'A');
    // The padded name is 20 characters long, so it goes through the split and keeps one blank; the
    // unit is not split and keeps its four.
    img.put_analog_input(0, {"Давление            ", "кПа    ", true});
    img.put_analog_input(1, {"                    ", "", true});
    img.put_analog_input(2, {"Уровень", "м", true});
    img.put_analog_input(3, {"Температура воды", "°С", true});
    img.put(img.map().analog_inputs + 4 * 68, "AB\0garbage       xyz", 20);
    rig r(std::move(img));
    r.read_configuration();
    const auto& c = r.conf();
    EXPECT_EQ(c.channel_by_num(640)->name, L"Давление ");
    EXPECT_EQ(c.channel_by_num(640)->eu, L"кПа    ");
    EXPECT_EQ(c.channel_by_num(641)->name, L" ");
    // A name of blanks alone counts as no name for the caption, which falls back to the
    // designation.
    EXPECT_EQ(c.channel_by_num(641)->caption(false), L"AI01.02");
    EXPECT_EQ(c.channel_by_num(642)->name, L"Уровень");
    EXPECT_EQ(c.channel_by_num(643)->name, L"Температур а воды");
    EXPECT_EQ(c.channel_by_num(643)->eu, L"°С");
    EXPECT_EQ(c.channel_by_num(644)->name, L"AB");
}

// The channel field is one-based, so 0 comes out as -1 and is passed over, as are kind 0 and a
// number with no channel. Two records are the same only if channel and kind both agree: 648
// appears three times and gives two entries.
TEST(orvan300_panel, statistics_setup_registers_configured_channels_once_in_record_order) {
    orvan300_image img(0x0611, 1, 'K');
    img.put_stat_setup(0, 648, 1);    // AI01.08
    img.put_stat_setup(1, 0, 3);      // channel -1: none
    img.put_stat_setup(2, 1, 0);      // kind 0: none
    img.put_stat_setup(3, 2000, 2);   // no such channel
    img.put_stat_setup(4, 17, 4);     // DI02.01
    img.put_stat_setup(5, 648, 1);    // the same record again
    img.put_stat_setup(6, 648, 5);    // another kind of the same channel
    img.put_stat_setup(71, 1680, 3);  // AO40.08, the last record
    rig r(std::move(img));
    r.read_configuration();
    const auto& stats = *r.dev.get_statistics();
    ASSERT_EQ(stats.size(), 4u);
    // Kinds 1, 3, 4 and 5 give average, minute sums, hour sums and running; kind 2, second sums,
    // is covered by panel_c further down.
    const std::pair<std::int32_t, Statistics_Type> expected[] = {
        {647, stat_type_average}, {16, stat_type_sum_hour}, {647, stat_type_running}, {1679, stat_type_sum_minute}};
    for (std::size_t i = 0; i < stats.size(); ++i) {
        EXPECT_EQ(stats[i].num, expected[i].first);
        EXPECT_EQ(stats[i].type, expected[i].second);
    }
    // A second read registers nothing twice.
    r.read_configuration();
    EXPECT_EQ(stats.size(), 4u);
}

TEST(orvan300_panel, trends_take_the_unit_of_their_source_channel) {
    orvan300_image img(0x0611, 1, 'L');
    img.put_analog_input(0, {"Щит", "м3/ч", true});
    rig r(std::move(img));
    auto& trends = *r.dev.get_trend_groups();
    // The trends have to exist before the configuration is read, as their units are filled in
    // during that read. The old unit shows which of them were touched.
    for (std::int32_t i = 0; i < 3; ++i) {
        trend_record t(&r.dev, 0);
        t.info.num = i;
        t.info.eu = L"old";
        t.info.discrete = true;
        trends.records.items.push_back(t);
    }
    // Unlike a setup record, param holds the channel number itself: 640 is AI01.01. Channel 1
    // exists without a unit, so its trend loses the old one instead of keeping it.
    trends.records.items[0].info.param = 640;
    trends.records.items[1].info.param = 3000;  // no such channel: unchanged
    trends.records.items[2].info.param = 1;
    r.read_configuration();
    EXPECT_EQ(trends.records.items[0].info.eu, L"м3/ч");
    EXPECT_TRUE(trends.records.items[0].info.discrete);  // only the unit is taken
    EXPECT_EQ(trends.records.items[1].info.eu, L"old");
    EXPECT_EQ(trends.records.items[2].info.eu, L"");
}

TEST(orvan300_panel, a_block_the_controller_does_not_hold_stops_the_read) {
    rig r(named_panel(0x0611, 1, 'K'));
    // Sets the memory by hand, because read_configuration() would load the whole image again.
    // After the cut 100 of the 21760 bytes of the analog inputs are left, so the second block
    // fails.
    r.p.memory = r.img.memory;
    r.p.memory.resize(23928 + 100);  // the analog inputs are not all there
    EXPECT_THROW(r.conf().read(r.p), protocol::receive_error);
    // The discrete inputs read so far stay.
    ASSERT_EQ(r.conf().channels.size(), 640u);
    EXPECT_EQ(r.conf().channel_by_num(0)->name, L"Щит 1");

    // The full memory is back, so the exception comes from the cancelled hook and not from a short
    // block.
    r.p.memory = r.img.memory;
    r.hook.cancel = true;
    EXPECT_THROW(r.conf().read(r.p), protocol::terminated);
}

// ---- through dump files and over the bus, into the archive

struct end_to_end_case {
    const char* name;
    orvan300_image (*image)();
    const wchar_t* model;
    std::vector<std::pair<std::int32_t, Statistics_Type>> stat_channels;
};

orvan300_image panel_k() {
    orvan300_image img = named_panel(0x0611, 1, 'K');
    img.put_stat_setup(0, 648, 1);
    img.put_stat_setup(1, 1361, 4);
    return img;
}
orvan300_image panel_c() {
    orvan300_image img = named_panel(0x0631, 1, 'C');
    // The records before this one are left empty and must be skipped without ending the search.
    img.put_stat_setup(70, 1, 2);
    return img;
}
orvan300_image panel_big() {
    orvan300_image img = named_panel(0x0641, 2, 'A');
    img.put_analog_input(1, {"Давление            ", "кПа", true});
    img.put_stat_setup(3, 642, 5);
    img.put_stat_setup(4, 648, 1);
    return img;
}
// A processor has no setup block to put records in, so its case expects no statistics.
orvan300_image processor() { return orvan300_image(0x0311, 1, 'S'); }

const end_to_end_case end_to_end_cases[] = {
    {"panel K", panel_k, L"О300.611", {{647, stat_type_average}, {1360, stat_type_sum_hour}}},
    {"panel C", panel_c, L"О300.631", {{0, stat_type_sum_second}}},
    {"large panel", panel_big, L"О300.641", {{641, stat_type_running}, {647, stat_type_average}}},
    {"processor", processor, L"О300.311", {}},
};

// The configuration a read from memory gives, for comparison.
std::deque<configuration::channel> expected_channels(const orvan300_image& img) {
    // Decoding is checked by the panel tests, so a difference from this result points to the
    // transport or the archive.
    device d{1};
    d.set_mod(img.mod, true);
    test_family::memory_protocol p;
    p.memory = img.memory;
    d.get_configuration()->read(p);
    return d.get_configuration()->channels;
}

class orvan300_end_to_end : public testing::TestWithParam<image_transport> {};

TEST_P(orvan300_end_to_end, configuration_into_the_archive) {
    with_statistics parts;
    for (const auto& c : end_to_end_cases) {
        SCOPED_TRACE(c.name);
        const orvan300_image img = c.image();
        support::temp_dir dir("orvan300");
        const auto file = dir.path() / "archive.tdb";
        database& db = database::instance();
        db.create(file, nullptr);
        device* d = db.add_device(L"M1");
        ASSERT_NE(d, nullptr);

        test_family::recording_hook hook;
        image_link p(img, GetParam(), dir.path(), &hook);
        // The mod comes from the answer over the link, not from the image; the comparison with
        // img.mod after reopening therefore covers the identification too.
        d->set_mod(p->identify(), false);
        EXPECT_EQ(d->model_name(), c.model);
        d->get_configuration()->read(*p);
        p.close();
        // The device was added before its mod was known, so it is written now that it has one,
        // ahead of its configuration.
        db.write_device(*d);
        db.write_configuration(*d->get_configuration());
        db.close();

        // From here the checks use a device loaded from the file; d belonged to the database just
        // closed and is not used again.
        db.open(file, nullptr);
        ASSERT_EQ(db.devices().size(), 1u);
        const device& back = db.devices()[0];
        EXPECT_EQ(back.mod(), img.mod);
        EXPECT_EQ(back.get_configuration()->channels, expected_channels(img));
        std::vector<std::pair<std::int32_t, Statistics_Type>> stats;
        // A null result is accepted and counts as an empty list, which is what the processor case
        // expects.
        if (const auto s = back.get_statistics())
            for (const auto& sc : *s) stats.emplace_back(sc.num, sc.type);
        EXPECT_EQ(stats, c.stat_channels);
        db.close();
    }
}

INSTANTIATE_TEST_SUITE_P(both, orvan300_end_to_end,
                         testing::Values(image_transport::dump_files, image_transport::tcp),
                         [](const auto& info) { return transport_name(info.param); });

}  // namespace
