// orvan45cs ('W'): configuration, command and stage names, and the event
// log, read from memory images laid out by tests/support/orvan45cs_image,
// through dump files and over TCP into an archive.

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
#include "database/database.h"
#include "models/number_lists.h"
#include "models/orvan45_event_cases.h"
#include "models/orvan45cs/orvan45cs.h"
#include "support/dump_files.h"
#include "support/orvan18_image.h"
#include "support/orvan45cs_image.h"
#include "support/sim_server.h"
#include "support/simulator.h"
#include "support/test_family.h"

namespace {

using number_lists::join;
using number_lists::range;
using modules = std::array<std::uint8_t, 4>;
using bus_kinds = std::array<std::uint8_t, 3>;

// Joins a memory image, a device and a recording protocol, so a test can read a controller without
// hardware. The constructor gives the device the image's module data at once, because which
// channels exist is decided from that data and not from the memory being read. The hook is
// declared before the protocol that holds its address, so it outlives it.
struct rig {
    explicit rig(orvan45cs_image image) : img(std::move(image)) { dev.set_mod(img.mod, true); }

    // The cast is to a reference, so a device that built some other configuration type fails with
    // std::bad_cast instead of going on with a wrong object. The log accessor below works the same
    // way.
    orvan45cs::configuration& conf() { return dynamic_cast<orvan45cs::configuration&>(*dev.get_configuration()); }
    orvan45cs::event_log& log() { return dynamic_cast<orvan45cs::event_log&>(*dev.get_event_log()); }
    // Copies the image into the protocol before reading, which undoes any change a test made to
    // p.memory. Tests that need altered memory therefore call conf().read(p) themselves.
    void read_configuration() {
        p.memory = img.memory;
        conf().read(p);
    }
    // Does not read the configuration first. A test that expects user-given names in the event
    // texts must call read_configuration() before this; otherwise channels are named by
    // designation only.
    event_list read_events() {
        p.memory = img.memory;
        return log().read(p);
    }
    std::vector<std::int32_t> numbers() {
        std::vector<std::int32_t> n;
        for (auto& c : conf().channels) n.push_back(c.num);
        return n;
    }
    // Throws for a missing number, so the test ends with that number in the message rather than
    // dereferencing null. The reference points into the configuration's channels and should not be
    // kept across another read.
    const configuration::channel& channel(std::int32_t num) {
        const auto* ch = conf().channel_by_num(num);
        if (!ch) throw std::runtime_error("no channel " + std::to_string(num));
        return *ch;
    }

    orvan45cs_image img;
    device dev{1};
    test_family::recording_hook hook;
    test_family::memory_protocol p{&hook};
};

// ---- model and memory map

TEST(orvan45cs_model, parts_and_ring_by_firmware) {
    // Record size and ring capacity change at different firmware letters: records grow from 8 to
    // 12 bytes at C, while the capacity goes from 1000 to 5000 only at D. C is thus the one case
    // that has the long record with the small ring.
    struct version_case {
        std::uint8_t minor;
        std::int32_t record_size, capacity;
    };
    for (const auto& c : {version_case{'A', 8, 1000}, version_case{'B', 8, 1000}, version_case{'C', 12, 1000},
                          version_case{'D', 12, 5000}}) {
        SCOPED_TRACE(c.minor);
        rig r(orvan45cs_image(c.minor, {1, 0, 0, 0}, {0, 0, 0}));
        EXPECT_EQ(r.dev.model_name(), L"ОРВАН-45.ЦC");
        EXPECT_EQ(r.dev.get_trend_groups(), nullptr);
        EXPECT_EQ(r.dev.get_statistics(), nullptr);
        EXPECT_EQ(r.dev.get_system_event_log(), nullptr);
        // Event codes are expected exactly where the records are 12 bytes long, so C and D have
        // them and A and B do not.
        EXPECT_EQ(r.dev.has_event_codes(), c.record_size == 12);
        EXPECT_EQ(r.log().type_filter_codes(), (event_log::codes{7, 12, 10, 11}));
        // The count and the head are adjacent 16-bit words, and the records start right after
        // them: 129732, 129734, 129736.
        EXPECT_EQ(r.log().count_address(), 129732);
        EXPECT_EQ(r.log().head_address(), 129734);
        EXPECT_EQ(r.log().archive_address(), 129736);
        EXPECT_EQ(r.log().record_size(), c.record_size);
        EXPECT_EQ(r.log().max_records(), c.capacity);
        EXPECT_EQ(r.conf().units_address(), 0);
    }
}

// Puts each kind in the last bus slot and asks for slot 2, so an answer taken from another slot
// would give the zero channels of an empty one. Subtype 1 marks analog channels. The subtype is
// not checked for kind 0, since with no channels it describes nothing.
TEST(orvan45cs_model, module_channels_by_kind) {
    struct kind_case {
        std::uint8_t kind;
        std::int32_t channels, subtype;
    };
    const kind_case cases[] = {{0, 0, 0},  {1, 12, 0}, {99, 12, 0}, {3, 7, 1},  {11, 7, 1}, {12, 7, 1},
                               {13, 7, 1}, {14, 7, 1}, {4, 5, 1},   {44, 4, 1}, {2, 8, 1},  {50, 8, 1}};
    for (const auto& c : cases) {
        rig r(orvan45cs_image('D', {0, 0, 0, 0}, {0, 0, c.kind}));
        const auto [channels, subtype] = orvan45cs::module_channels(r.dev, 2);
        EXPECT_EQ(channels, c.channels) << int(c.kind);
        if (channels) {
            EXPECT_EQ(subtype, c.subtype) << int(c.kind);
        }
    }
}

// Checks both ends of the numbering blocks. The first 48 inputs go 12 to a group, so 23 is group
// 23 / 12 + 1 = 2, position 23 % 12 + 1 = 12. Outputs go 8 to a group, so 47 is W6.08. Numbers
// outside 0 to 97 give an empty input name instead of an error.
TEST(orvan45cs_model, designations) {
    EXPECT_EQ(orvan45cs::input_name(0), "Вход д1.01");
    EXPECT_EQ(orvan45cs::input_name(23), "Вход д2.12");
    EXPECT_EQ(orvan45cs::input_name(47), "Вход д4.12");
    EXPECT_EQ(orvan45cs::input_name(48), "Вход ф01");
    EXPECT_EQ(orvan45cs::input_name(49), "Вход ф02");
    EXPECT_EQ(orvan45cs::input_name(50), "Вход ш1.01");
    EXPECT_EQ(orvan45cs::input_name(61), "Вход ш1.12");
    // Bus designations follow the channel numbers: 16 a group.
    EXPECT_EQ(orvan45cs::input_name(66), "Вход ш2.01");
    // Counted from 50, this is 36: 36 / 16 = 2 gives the third group and 36 % 16 = 4 gives
    // position 05.
    EXPECT_EQ(orvan45cs::input_name(86), "Вход ш3.05");
    EXPECT_EQ(orvan45cs::input_name(97), "Вход ш3.16");
    EXPECT_EQ(orvan45cs::input_name(98), "");
    EXPECT_EQ(orvan45cs::input_name(-1), "");
    EXPECT_EQ(orvan45cs::output_name(0), "Выход W1.01");
    EXPECT_EQ(orvan45cs::output_name(47), "Выход W6.08");
}

// ---- configuration

TEST(orvan45cs_configuration, channels_by_modules_present) {
    // Each layout lists the channel numbers expected below 98, in reading order, and which of them
    // are analog.
    struct layout_case {
        const char* label;
        modules mods;
        bus_kinds bus;
        std::vector<std::int32_t> inputs;  // below 98
        std::vector<std::int32_t> analog;
    };
    // Input modules are packed: two present modules give 0 to 23 wherever their bytes stand. Bus
    // groups are not packed: they start at 50, 66 and 82 whatever the others hold, so kinds 1, 44,
    // 0 leave 62 to 65 unused. Inputs 48 and 49 appear in every layout, even with no modules at
    // all.
    const std::vector<layout_case> cases = {
        {"modules 2, 0, 1, 0", {2, 0, 1, 0}, {0, 0, 0}, join({range(0, 23), {48, 49}}), {}},
        {"modules named by later bytes fill from the start", {0, 0, 1, 2}, {0, 0, 0}, join({range(0, 23), {48, 49}}),
         {}},
        {"four modules", {1, 1, 2, 2}, {0, 0, 0}, range(0, 49), {}},
        {"other kinds are no input modules", {3, 0, 0x40, 0}, {0, 0, 0}, {48, 49}, {}},
        {"bus kinds 1, 44, 0", {0, 0, 0, 0}, {1, 44, 0}, join({{48, 49}, range(50, 61), range(66, 69)}),
         range(66, 69)},
        {"bus kind 0x81 counts as 1", {0, 0, 0, 0}, {0, 0, 0x81}, join({{48, 49}, range(82, 93)}), {}},
        {"bus kinds 4, 3, 7", {0, 0, 0, 0}, {4, 3, 7}, join({{48, 49}, range(50, 54), range(66, 72), range(82, 89)}),
         join({range(50, 54), range(66, 72), range(82, 89)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        rig r(orvan45cs_image('D', c.mods, c.bus));
        r.read_configuration();
        std::vector<std::int32_t> inputs, analog;
        std::set<std::int32_t> unique;
        for (const auto& ch : r.conf().channels) {
            // Numbers must be unique because channels are looked up by number; a duplicate would
            // hide one of the two.
            EXPECT_TRUE(unique.insert(ch.num).second) << ch.num;
            if (ch.num >= 98) continue;
            EXPECT_EQ(ch.type, configuration::channel::input);
            EXPECT_EQ(ch.descr, from_utf8(orvan45cs::input_name(ch.num)));
            inputs.push_back(ch.num);
            if (ch.subtype == 1) analog.push_back(ch.num);
        }
        // Compares whole vectors, so the order in which the channels were appended matters as well
        // as which ones are present.
        EXPECT_EQ(inputs, c.inputs);
        EXPECT_EQ(analog, c.analog);
        // The 24 external channels (98 to 121) and the 48 outputs (122 to 169) exist whatever
        // modules are fitted.
        EXPECT_EQ(r.numbers().size(), c.inputs.size() + 24 + 48);
    }
}

TEST(orvan45cs_configuration, channel_records) {
    // The writers take positions within a block, while the checks use channel numbers. Position 1
    // of block b is channel 48 + 1 = 49, bus slot 0 position 3 is 50 + 3 = 53, bus slot 1 position
    // 2 is 50 + 16 + 2 = 68, and output 1 is 122 + 1 = 123.
    orvan45cs_image img('D', {1, 0, 0, 0}, {1, 44, 0});
    orvan45cs_image::input pump{"Насос", "м3/ч", true, 0x1C};
    img.put_input_a(11, pump);
    img.put_input_b(1, {"Фронт", "", false, 0});
    img.put_bus(0, 3, {"Шина", "", true, 0x05});
    orvan45cs_image::input level{"Уровень", "м", true, 0, -1.5f, 250.f, 2.f, 3.f, 240.f, 245.f};
    img.put_bus_analog(1, 2, level);
    img.put_external(0, "Внешний", 0x02, true);
    img.put_external(1, "X1", 0x00, false);
    img.put_external(2, "X2", 0x04, true);
    img.put_external(3, "X3", 0x06, true);
    img.put_output(1, "Мотор");
    rig r(std::move(img));
    r.read_configuration();

    const auto& in11 = r.channel(11);
    EXPECT_EQ(in11.descr, L"Вход д1.12");
    EXPECT_EQ(in11.name, L"Насос");
    EXPECT_EQ(in11.eu, L"м3/ч");
    EXPECT_TRUE(in11.active);
    EXPECT_EQ(in11.subtype, 0);
    EXPECT_EQ(in11.flags, 0x1C);
    // A discrete input has no scale or limits of its own in the image, so it gets a fixed 0 to 1
    // range with the lower limits at 0 and the upper ones at 1.
    EXPECT_EQ(std::make_tuple(in11.low, in11.high, in11.ll, in11.l, in11.h, in11.hh),
              std::make_tuple(0.f, 1.f, 0.f, 0.f, 1.f, 1.f));
    EXPECT_EQ(r.channel(49).descr, L"Вход ф02");
    EXPECT_EQ(r.channel(49).name, L"Фронт");
    EXPECT_FALSE(r.channel(49).active);
    EXPECT_EQ(r.channel(53).name, L"Шина");
    EXPECT_EQ(r.channel(53).flags, 0x05);

    const auto& in68 = r.channel(68);
    EXPECT_EQ(in68.descr, L"Вход ш2.03");
    EXPECT_EQ(in68.subtype, 1);
    // The caption joins designation and name, and adds the unit when the argument is true.
    EXPECT_EQ(in68.caption(true), L"Вход ш2.03 - Уровень, м");
    EXPECT_EQ(std::make_tuple(in68.low, in68.high, in68.ll, in68.l, in68.h, in68.hh),
              std::make_tuple(-1.5f, 250.f, 2.f, 3.f, 240.f, 245.f));
    EXPECT_EQ(in68.flags, 0);

    // The subtype comes from the byte given to put_external, and not in numeric order: 0x02 gives
    // 0, 0x00 gives 1, 0x04 gives 2, and 0x06 falls back to 0. The active mark is independent of
    // it; only the second channel was written as inactive.
    const int subtypes[] = {0, 1, 2, 0};
    for (int k = 0; k < 4; ++k) {
        const auto& e = r.channel(98 + k);
        EXPECT_EQ(e.type, configuration::channel::external);
        EXPECT_EQ(e.descr, from_utf8(sformat("B%02d", k + 1)));
        EXPECT_EQ(static_cast<int>(e.subtype), subtypes[k]);
        EXPECT_EQ(e.active, k != 1);
    }
    EXPECT_EQ(r.channel(98).name, L"Внешний");
    EXPECT_EQ(r.channel(121).descr, L"B24");

    const auto& out1 = r.channel(123);
    EXPECT_EQ(out1.type, configuration::channel::output);
    EXPECT_EQ(out1.descr, L"Выход W1.02");
    EXPECT_EQ(out1.name, L"Мотор");
    EXPECT_FALSE(out1.active);
    EXPECT_EQ(r.channel(169).descr, L"Выход W6.08");
    EXPECT_EQ(r.conf().channels.back().num, 169);
}

TEST(orvan45cs_configuration, names_cut_at_nul_and_trimmed) {
    orvan45cs_image img('D', {1, 0, 0, 0}, {0, 0, 0});
    img.put_output_bytes(0, "    ", ' ');                     // all spaces
    img.put_output_bytes(1, "Abcd", '\0');                    // four letters and twelve NULs
    img.put_output_bytes(2, "Abcd", ' ');                     // four letters and spaces
    // The explicit length is needed because a string built from the literal alone would end at the
    // embedded NUL, and the left-over bytes would never reach the image.
    img.put_output_bytes(3, std::string("AB\0garbage", 10));  // left-over memory after a NUL
    img.put(orvan45cs_image::block_a, "Abcd\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    // The unit field follows the 16-byte name. It is cut at the NUL, so the 0xFF after it must not
    // show up, but unlike a name it keeps its trailing spaces.
    img.put(orvan45cs_image::block_a + 16, "\xEA\xE3  \0\xFF", 6);  // unit "кг  " (not trimmed)
    img.put_command_bytes(0, "Abcd", '\0');
    img.put_command_bytes(1, "Abcd", ' ');
    img.put_command(2, "Пуск");
    img.put_stage(19, "Стоп");
    rig r(std::move(img));
    r.read_configuration();
    EXPECT_EQ(r.channel(122).name, L"");
    // With an empty name the caption is the bare designation, without the " - " separator.
    EXPECT_EQ(r.channel(122).caption(false), L"Выход W1.01");
    EXPECT_EQ(r.channel(123).name, L"Abcd");
    EXPECT_EQ(r.channel(124).name, L"Abcd");
    EXPECT_EQ(r.channel(125).name, L"AB");
    EXPECT_EQ(r.channel(0).name, L"Abcd");
    EXPECT_EQ(r.channel(0).eu, L"кг  ");
    const auto& c = r.conf();
    // The lists have a fixed size, unnamed entries included, so an index in an event record can be
    // used directly as a position in them.
    ASSERT_EQ(c.command_names.size(), 200u);
    ASSERT_EQ(c.stage_names.size(), 20u);
    EXPECT_EQ(c.command_names[0], "Abcd");
    EXPECT_EQ(c.command_names[1], "Abcd");
    EXPECT_EQ(c.command_names[2], "Пуск");
    EXPECT_EQ(c.stage_names[19], "Стоп");
    EXPECT_EQ(orvan45cs::command_name(r.dev, 2), "Пуск");
    // An index one past the end gives an empty name, so an event record with a bad number still
    // produces a text. The stage lookup below does the same at 20.
    EXPECT_EQ(orvan45cs::command_name(r.dev, 200), "");
    EXPECT_EQ(orvan45cs::stage_name(r.dev, 19), "Стоп");
    EXPECT_EQ(orvan45cs::stage_name(r.dev, 20), "");
}

TEST(orvan45cs_configuration, read_order_progress_and_texts) {
    rig r(orvan45cs_image('D', {1, 0, 0, 0}, {0, 0, 0}));
    r.read_configuration();
    EXPECT_EQ(r.hook.stages, (std::vector<std::string>{"Configuration reading"}));
    EXPECT_EQ(r.hook.statuses, (std::vector<std::string>{"Reading configuration of the input channels",
                                                         "Reading configuration of the external channels",
                                                         "Reading configuration of the output channels",
                                                         "Commands headers reading",
                                                         "Reading headers of the cyclograms stages"}));
    ASSERT_EQ(r.hook.totals.size(), 1u);
    // The announced total covers the channel blocks only: 2304 + 96 + 4224 + 2304 + 768 = 9696
    // bytes, the last term being 16 name bytes for each of the 48 outputs. Command and stage names
    // are left out of it.
    EXPECT_EQ(r.hook.totals[0], 2304u + 96 + 4224 + 2304 + 48 * 16);
    std::vector<std::uint32_t> addresses;
    std::uint64_t channel_bytes = 0;
    for (const auto& m : r.p.memory_reads) {
        addresses.push_back(m.address);
        EXPECT_TRUE(m.progress);
        // Sums only the reads below the command names, to compare them with the announced total.
        // The two name reads also carry the progress flag but are not part of that total.
        if (m.address < orvan45cs_image::commands) channel_bytes += m.length;
    }
    EXPECT_EQ(channel_bytes, r.hook.totals[0]);
    // Four block reads, one read per output, then one each for the commands and the stages. Output
    // names lie 348 bytes apart, so they are fetched one at a time and not as a block.
    ASSERT_EQ(addresses.size(), 4u + 48 + 2);
    // The external channels at 35596 are read before the outputs at 18892, although they lie
    // higher in memory. The order follows the channel numbers, as the status lines do.
    EXPECT_EQ(std::vector<std::uint32_t>(addresses.begin(), addresses.begin() + 5),
              (std::vector<std::uint32_t>{116, 2420, 2516, 35596, 18892}));
    EXPECT_EQ(addresses[4 + 47], 18892u + 47 * 348);
    EXPECT_EQ(addresses[52], 37900u);
    EXPECT_EQ(addresses[53], 125244u);
}

TEST(orvan45cs_configuration, protocol_errors_pass_through) {
    rig r(orvan45cs_image('D', {1, 0, 0, 0}, {0, 0, 0}));
    // The blocks at 116 and 2420 end at 2516 and still fit in 3000 bytes; the bus block needs 4224
    // bytes from 2516 and does not. By then 12 module inputs and 2 fixed inputs have been
    // appended, which makes the 14 expected below.
    r.p.memory.assign(3000, 0);  // the bus block is beyond what the controller answers
    EXPECT_THROW(r.conf().read(r.p), protocol::receive_error);
    EXPECT_EQ(r.conf().channels.size(), 14u);  // what was appended before the failure
    r.p.memory = r.img.memory;
    // With the full memory restored, cancelling is the only reason left to stop, and it must come
    // out as its own exception type and not as a receive error.
    r.hook.cancel = true;
    EXPECT_THROW(r.conf().read(r.p), protocol::terminated);
}

// ---- event texts

using orvan45_cases::text_case;

// Only the first input module is fitted and only a few items are named, so the texts below cover
// named channels, unnamed ones and numbers with no channel behind them, such as 30, which falls
// back to its designation.
orvan45cs_image texts_image() {
    orvan45cs_image img('D', {1, 0, 0, 0}, {0, 0, 0});
    img.put_input_a(0, {"Насос", "", true, 0});
    img.put_input_a(4, {"", "", true, 0x12});  // external display board 2 (low four bits)
    img.put_input_a(5, {"", "", true, 0x10});  // no board: the low bits are clear
    img.put_external(0, "Внешний", 0, true);
    img.put_output(1, "Мотор");
    img.put_command(0, "Пуск");
    img.put_stage(0, "Нагрев");
    return img;
}

// Rows are category, code, sub-code, text. What the code means depends on the category. In
// category 3 the sub-code is the output and the code its cause: 0xFFFF is none, 0xFF00 the
// cyclogram, 109 is still external channel B12, 110 to 157 are outputs (110 is W1.01, though its
// channel number is 122), 158 to 256 are blocks 01 to 99. Categories or codes without a text of
// their own mostly end in the generic archive error, while categories 5 and 6 give an empty text.
const std::vector<text_case> all_texts = {
    {0, 0, 0, "Канал Вход д1.01 - Насос: срабатывание нижней аварийной уставки"},
    {0, 0, 1, "Канал Вход д1.01 - Насос: срабатывание нижней предупредительной уставки"},
    {0, 0, 2, "Канал Вход д1.01 - Насос: срабатывание нижней технологической уставки"},
    {0, 0, 3, "Канал Вход д1.01 - Насос: срабатывание верхней технологической уставки"},
    {0, 0, 4, "Канал Вход д1.01 - Насос: срабатывание верхней предупредительной уставки"},
    {0, 0, 5, "Канал Вход д1.01 - Насос: срабатывание верхней аварийной уставки"},
    {0, 0, 6, "Канал Вход д1.01 - Насос: срабатывание уставки по скорости убывания уставки"},
    {0, 0, 7, "Канал Вход д1.01 - Насос: срабатывание уставки по скорости возрастания"},
    {0, 0, 8, "Канал Вход д1.01 - Насос: срабатывание"},
    {0, 4, 0, "Канал Вход д1.05: квитирование внешнего табло 2"},
    {0, 5, 0, "Канал Вход д1.06: срабатывание нижней аварийной уставки"},
    {0, 98, 1, "Канал B01 - Внешний: срабатывание нижней предупредительной уставки"},
    {0, 30, 1, "Канал Вход д3.07: срабатывание нижней предупредительной уставки"},
    {1, 5, 0, "Ошибка архива, code: 01 info: 05"},
    {2, 1, 5, "Канал Вход д1.02: отключение верхней аварийной уставки"},
    {2, 4, 1, "Канал Вход д1.05: квитирование внешнего табло 2"},
    {3, 0xFFFF, 0, "Канал Выход W1.01: срабатывание"},
    {3, 0xFF00, 1, "Канал Выход W1.02 - Мотор: срабатывание блокировки. Первопричина циклограмма"},
    {3, 0, 0, "Канал Выход W1.01: срабатывание блокировки. Первопричина Канал Вход д1.01 - Насос"},
    {3, 109, 0, "Канал Выход W1.01: срабатывание блокировки. Первопричина Канал B12"},
    {3, 110, 0, "Канал Выход W1.01: срабатывание блокировки. Первопричина Канал Выход W1.01"},
    {3, 111, 0, "Канал Выход W1.01: срабатывание блокировки. Первопричина Канал Выход W1.02 - Мотор"},
    {3, 157, 0, "Канал Выход W1.01: срабатывание блокировки. Первопричина Канал Выход W6.08"},
    {3, 158, 0, "Канал Выход W1.01: срабатывание блокировки. Первопричина Алгоблок 01"},
    {3, 256, 0, "Канал Выход W1.01: срабатывание блокировки. Первопричина Алгоблок 99"},
    {3, 257, 0, "Канал Выход W1.01: срабатывание блокировки. Первопричина Алгоблок РЕЗ"},
    {4, 0, 1, "Канал Выход W1.02 - Мотор: отключение"},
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
    {7, 16, 0, "Ошибка USB"},
    {7, 16, 2, "Ошибка USB: Ошибка диска"},
    {7, 16, 9, "Ошибка USB"},
    {7, 17, 0, "Включение звуковой сигнализации"},
    {7, 18, 0, "Отключение звуковой сигнализации"},
    {7, 19, 0, "Переполнение архива"},
    {7, 20, 0, "Очистка трендов"},
    {7, 21, 0, "Ошибка архива, code: SYSTEM info: 21"},
    {8, 0, 1, "Канал Вход д1.01 - Насос: недостоверное значение"},
    {8, 60, 2, "Канал Вход ш1.11: недостоверное значение"},
    {9, 49, 0, "Канал Вход ф02: восстановление"},
    {10, 1, 0, "Ошибка связи с дискретным входным модулем 1"},
    {10, 4, 0, "Ошибка связи с дискретным входным модулем 4"},
    {10, 5, 0, "Ошибка связи с модулем 5"},
    {10, 11, 0, "Ошибка связи с устройством на шине 0"},
    {10, 13, 0, "Ошибка связи с устройством на шине 2"},
    {10, 14, 0, "Ошибка связи с модулем 14"},
    {10, 21, 0, "Ошибка связи с дискретным выходным модулем"},
    {10, 30, 0, "Ошибка связи с модулем 30"},
    {10, 31, 0, "Ошибка связи с устройством 1"},
    {11, 41, 0, "Восстановление связи с устройством 11"},
    {11, 0, 0, "Восстановление связи с модулем 0"},
    {12, 4, 0, "Системная ошибка, код: 05"},
    {13, 13, 0, "Обрыв контура"},
    {13, 0, 0, "Перевод контура 1 в режим РУЧНОЙ "},
    {13, 5, 2, "Перевод контура 3 в режим АВТОМАТИЧЕСКИЙ с верхнего уровня"},
    {13, 10, 0, "Перевод контура 1 в режим КАСКАД с нижнего уровня"},
    {13, 15, 0, "Перевод контура 1 в режим ПРОГРАММНЫЙ "},
    {14, 0, 4, "Проверка табло 05"},
    {14, 3, 7, "Ошибка архива, code: TECHNOLOGY info: 03, data: 07"},
    {15, 0, 0, "Канал Вход д1.01 - Насос выключен из логики"},
    {15, 0, 1, "Канал Вход д1.01 - Насос включен в логику"},
    {15, 0, 2, "Канал Вход д1.01 - Насос отключен опрос"},
    {15, 0, 3, "Канал Вход д1.01 - Насос включен опрос"},
    {15, 0, 4, "Канал Вход д1.01 - Насос отключена формула"},
    {15, 0, 5, "Канал Вход д1.01 - Насос включена  формула"},
    {15, 0, 6, "Канал Вход д1.01 - Насос "},
    {16, 0, 0, "Запуск команды 1 Пуск"},
    {16, 0, 250, "Запуск команды 251 "},
    {17, 24, 2, "Звук - Приоритет III: Включение"},
    {17, 24, 3, "Звук - Приоритет : Включение"},
    {17, 0, 0, "Лампа01 - Приоритет I: Включение"},
    {18, 23, 1, "Лампа24 - Приоритет II: Отключение"},
    {19, 9, 0, "Ошибка архива, code: 19 info: 09"},
    {127, 300, 0, "Ошибка архива, code: 127 info: 300"},
};

TEST(orvan45cs_events, every_text) {
    orvan45cs_image img = texts_image();
    for (std::size_t i = 0; i < all_texts.size(); ++i) {
        const auto& t = all_texts[i];
        // The record takes the code before the category, the reverse of the table's order. The
        // remainder keeps the hundredths within 0 to 99 however long the table grows.
        img.put_event(static_cast<int>(i), {t.code, t.category, t.sub, orvan18_image::pack_time(2024, 3, 15, 10, 30, 5),
                                            static_cast<std::uint8_t>(i % 100)});
    }
    // Head 0 makes slot 0 the oldest record, so events come back in table order and can be
    // compared row by row.
    img.set_ring(0, static_cast<std::uint16_t>(all_texts.size()));
    rig r(std::move(img));
    // Must come before the events are read, because the texts take channel, command and stage
    // names from the configuration.
    r.read_configuration();
    const event_list events = r.read_events();

    orvan45_cases::expect_texts(events, all_texts);
    EXPECT_TRUE(events.subsecond);
}

// Calls event_text directly on a device whose configuration was never read. Designations are
// computed from the number alone and still appear, whereas command and stage names come from
// memory and stay empty, leaving only their spaces. Number 98 is beyond what input_name covers, so
// its place is blank.
TEST(orvan45cs_events, without_configuration_channels_are_named_by_designation) {
    rig r(orvan45cs_image('B', {1, 0, 0, 0}, {0, 0, 0}));
    EXPECT_EQ(r.log().event_text(0, 66, 0), "Канал Вход ш2.01: срабатывание нижней аварийной уставки");
    EXPECT_EQ(r.log().event_text(4, 0, 47), "Канал Выход W6.08: отключение");
    EXPECT_EQ(r.log().event_text(9, 98, 0), "Канал : восстановление");
    EXPECT_EQ(r.log().event_text(16, 0, 0), "Запуск команды 1 ");
    EXPECT_EQ(r.log().event_text(7, 12, 0), "Запуск стадии 1  циклограммы");
}

TEST(orvan45cs_events, firmware_1b_ring_of_8_byte_records_from_the_marked_one) {
    orvan45cs_image img('B', {1, 0, 0, 0}, {0, 0, 0});
    const auto t1 = orvan18_image::pack_time(2023, 12, 31, 23, 59, 58);
    const auto t2 = orvan18_image::pack_time(2024, 1, 1, 0, 0, 1);
    // The last field marks the newest record. With the head word at 0xFFFF the ring is unrolled
    // from that mark: the slot after it is the oldest, so slots 1, 2, 0 become events 0, 1, 2.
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
    EXPECT_EQ(events[2].category, 7);
    // The head is read first, then the count, then only the used part of the ring: 3 records of 8
    // bytes are 24 bytes, not the full 1000.
    ASSERT_EQ(r.p.memory_reads.size(), 3u);
    EXPECT_EQ(r.p.memory_reads[0].address, 129734u);
    EXPECT_EQ(r.p.memory_reads[1].address, 129732u);
    EXPECT_EQ(r.p.memory_reads[2].address, 129736u);
    EXPECT_EQ(r.p.memory_reads[2].length, 24u);
}

TEST(orvan45cs_events, firmware_1d_ring_with_hundredths) {
    orvan45cs_image img('D', {1, 0, 0, 0}, {0, 0, 0});
    const auto t = orvan18_image::pack_time(2024, 2, 29, 12, 0, 0);
    img.put_event(0, {0, 7, 0, t, 25});
    // The hundredths byte here is 227, which is no valid fraction, so the time is expected with
    // zero milliseconds. The 25 in slot 0 becomes 250.
    img.put_event(1, {8, 7, 0, t, 0x80 | 99});
    // Head 1 names the oldest slot, so slot 1 comes out first and slot 0 second.
    img.set_ring(1, 2);
    rig r(std::move(img));
    const event_list events = r.read_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events.subsecond);
    EXPECT_EQ(to_utf8(events[0].text), "Сбой питания");
    EXPECT_EQ(events[0].time, timestamp(2024, 2, 29, 12, 0, 0, 0));
    EXPECT_EQ(events[1].time, timestamp(2024, 2, 29, 12, 0, 0, 250));
    EXPECT_EQ(r.p.memory_reads.back().length, 24u);
}

TEST(orvan45cs_events, impossible_ring_headers) {
    struct header_case {
        const char* label;
        std::uint8_t minor;
        std::uint16_t head, count;
    };
    // The limits follow the firmware: 1001 records are too many for C but would fit D. The head is
    // checked against the capacity and not the count, so 1000 is refused on C even with only 4
    // records.
    const header_case cases[] = {
        {"erased count word", 'D', 0xFFFF, 0xFFFF},
        {"count above 1000 on 1C", 'C', 0, 1001},
        {"count above 5000 on 1D", 'D', 0, 5001},
        {"head at the capacity", 'C', 1000, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        orvan45cs_image img(c.minor, {1, 0, 0, 0}, {0, 0, 0});
        // The count passed here is capped at 5000; the next line then overwrites the count word
        // with the raw value, so the reader sees the impossible number.
        img.set_ring(c.head, std::min<std::uint16_t>(c.count, 5000));
        img.put_u16(orvan45cs_image::event_count, c.count);
        rig r(std::move(img));
        EXPECT_THROW(r.read_events(), exception);
    }
    // 5000 records fit a 1D ring; a head at or past the count starts at head mod count.
    orvan45cs_image img('D', {1, 0, 0, 0}, {0, 0, 0});
    img.put_event(0, {0, 7, 0, {}, 0});
    img.put_event(1, {1, 7, 0, {}, 0});
    // The head is below the capacity of 5000 and so accepted, and 1001 mod 2 = 1 makes slot 1 the
    // first event.
    img.set_ring(1001, 2);
    rig r(std::move(img));
    const event_list events = r.read_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, 1);
}

// ---- through dump files and over the bus, into an archive file

enum class via { dump_files, tcp };

// Parameterised by transport and firmware letter, so both record sizes are read both ways.
class orvan45cs_archive : public testing::TestWithParam<std::tuple<via, std::uint8_t>> {};

TEST_P(orvan45cs_archive, configuration_and_events) {
    const auto [how, minor] = GetParam();
    orvan45cs_image img(minor, {1, 0, 0, 0}, {0, 0, 0});
    img.put_input_a(0, {"Насос", "", true, 0});
    img.put_output(1, "Мотор");
    img.put_stage(1, "Нагрев");
    const auto t = orvan18_image::pack_time(2024, 5, 6, 7, 8, 9);
    // All three share the same second, and on D the first is half a second later than the others.
    // The order checked at the end can therefore come only from the ring, not from sorting by
    // time.
    img.put_event(0, {0, 0, 2, t, 50});
    img.put_event(1, {0xFFFF, 3, 1, t, 0});
    img.put_event(2, {12, 7, 1, t, 0, true});
    img.set_ring(0xFFFF, 3);

    support::temp_dir dir("orvan45cs");
    const auto file = dir.path() / "archive.tdb";
    database& db = database::instance();
    db.create(file, nullptr);
    device* stored = db.add_device(L"Щит");
    test_family::recording_hook hook;
    event_list events;
    // Reading goes into a copy of the database's device; the stored one gets only the module data
    // later, just before it is written.
    device copy(*stored);
    if (how == via::dump_files) {
        const auto eepr = support::write_dump_files(dir.path(), "0045", img.dump());
        comm::datfile dump(eepr, &hook, nullptr);
        copy.set_mod(dump.identify(), true);
        copy.get_configuration()->read(dump);
        events = copy.get_event_log()->read(dump);
    } else {
        support::controller_sim controller(img.dump(), 4, comm::framing::tcp);
        // Queues one damaged reply, so the TCP run passes only if the bus recovers from it. The
        // number 4 is the controller's address and must be the same for the simulator and the bus.
        controller.inject({support::fault_kind::bad_crc});
        support::sim_server server(controller);
        server.start();
        comm::orvbus bus(std::make_unique<comm::tcp_link>("127.0.0.1", server.port(), &hook, nullptr), 4, &hook,
                         nullptr);
        copy.set_mod(bus.identify(), true);
        copy.get_configuration()->read(bus);
        events = copy.get_event_log()->read(bus);
        server.stop();
    }
    stored->set_mod(copy.mod(), true);
    db.write_device(*stored);
    db.write_configuration(*copy.get_configuration());
    db.write_events(copy, events, false);
    db.close();

    // Reads the same image straight from memory as the reference, so dump files and TCP must both
    // give exactly the same channels and stage names.
    rig r(img);
    r.read_configuration();
    EXPECT_EQ(copy.get_configuration()->channels, r.conf().channels);
    EXPECT_EQ(dynamic_cast<orvan45cs::configuration&>(*copy.get_configuration()).stage_names, r.conf().stage_names);

    // Reopens the file after closing it, so the checks below see what was stored and not objects
    // left from writing. The earlier device pointer is not used again.
    db.open(file, nullptr);
    ASSERT_EQ(db.devices().size(), 1u);
    const device& back = db.devices()[0];
    EXPECT_EQ(back.get_configuration()->channels.size(), r.conf().channels.size());
    EXPECT_EQ(back.get_configuration()->channel_by_num(0)->name, L"Насос");
    // The archive gives the newest first.
    event_list stored_events = db.read_events(back, false);
    db.close();
    // Brings the events back to reading order, oldest first, so the indices match the slots
    // written above.
    std::reverse(stored_events.begin(), stored_events.end());
    ASSERT_EQ(stored_events.size(), 3u);
    EXPECT_EQ(to_utf8(stored_events[0].text), "Канал Вход д1.01 - Насос: срабатывание нижней технологической уставки");
    EXPECT_EQ(to_utf8(stored_events[1].text), "Канал Выход W1.02 - Мотор: срабатывание");
    EXPECT_EQ(to_utf8(stored_events[2].text), "Запуск стадии 2 Нагрев циклограммы");
    // The 8-byte records of B carry no hundredths, so the 50 written to the image is lost there;
    // on D it comes back as 500 milliseconds.
    EXPECT_EQ(stored_events[0].time, timestamp(2024, 5, 6, 7, 8, 9, minor == 'B' ? 0 : 500));
}

INSTANTIATE_TEST_SUITE_P(via, orvan45cs_archive,
                         testing::Combine(testing::Values(via::dump_files, via::tcp), testing::Values('B', 'D')),
                         [](const testing::TestParamInfo<std::tuple<via, std::uint8_t>>& i) {
                             // Builds names such as dump_files_1B and tcp_1D. The framework
                             // accepts only letters, digits and underscores here, and the names
                             // must be unique.
                             return std::string(std::get<0>(i.param) == via::dump_files ? "dump_files" : "tcp") +
                                    "_1" + static_cast<char>(std::get<1>(i.param));
                         });

}  // namespace
