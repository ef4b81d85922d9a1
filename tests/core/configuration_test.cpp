/*
 * Checks how a device's configuration is read and turned into text, using a test family whose
 * protocol serves bytes from memory and records each read. Reading goes in two steps, unit names
 * first and then channels, because a channel's unit code is resolved through the names already
 * read. The remaining tests cover captions, flag decoding and copying between devices, and the
 * trimming helpers.
 */
#include "core/configuration.h"

#include <gtest/gtest.h>

#include "core/translate.h"
#include "support/test_family.h"

namespace {

// The cast is to a reference, so a device holding another class of configuration ends the test
// with std::bad_cast.
test_family::configuration& config_of(device& d) {
    return dynamic_cast<test_family::configuration&>(*d.get_configuration());
}

TEST(Configuration, EuTextFromTableAndUserNames) {
    auto d = test_family::make_device();
    auto& c = config_of(*d);
    EXPECT_EQ(c.eu_text(17), L"") << "no unit names read yet";
    c.unit_names = {L"u1", L"u2", L"u3", L"u4", L"u5"};
    // Codes up to 16 come from the fixed table. From 17 on the code minus 17 indexes the user
    // names: 21 gives index 4, the last of five, and 22 falls outside and gives an empty text, not
    // an error.
    const struct {
        unsigned code;
        const wchar_t* text;
    } cases[] = {
        {0, L""}, {1, L"°С"}, {9, L"%"}, {10, L"А"}, {14, L"кг/см2"}, {16, L"м3"},
        {17, L"u1"}, {21, L"u5"}, {22, L""}, {255, L""},
    };
    for (const auto& k : cases) EXPECT_EQ(c.eu_text(k.code), k.text) << "code " << k.code;
}

TEST(Configuration, ChannelCaption) {
    // A name made only of blanks counts as no name, while any other is used untrimmed, with its
    // outer spaces. The unit follows after a comma only when it is asked for and not empty.
    const struct {
        const wchar_t* name;
        const wchar_t* eu;
        bool units;
        const wchar_t* caption;
    } cases[] = {
        {L"  ", L"кг", false, L"Вход 01"},
        {L"  ", L"кг", true, L"Вход 01, кг"},
        {L" Насос ", L"", true, L"Вход 01 -  Насос "},
        {L" Насос ", L"кг", true, L"Вход 01 -  Насос , кг"},
        {L"", L"", true, L"Вход 01"},
    };
    for (const auto& k : cases) {
        configuration::channel ch;
        ch.descr = L"Вход 01";
        ch.name = k.name;
        ch.eu = k.eu;
        EXPECT_EQ(ch.caption(k.units), k.caption);
    }
}

TEST(Configuration, ChannelByNumFindsTheFirst) {
    auto d = test_family::make_device();
    auto& c = config_of(*d);
    c.channels.resize(3);
    c.channels[0].num = 1;
    c.channels[1].num = 2;
    c.channels[1].descr = L"first";
    c.channels[2].num = 2;
    c.channels[2].descr = L"second";
    ASSERT_NE(c.channel_by_num(2), nullptr);
    EXPECT_EQ(c.channel_by_num(2)->descr, L"first");
    EXPECT_EQ(c.channel_by_num(7), nullptr);
}

TEST(Configuration, DiscreteAndDigits) {
    using ch = configuration::channel;
    // Type 1 is discrete with either subtype, types 0, 2 and 3 only with subtype 0, and type 4 is
    // not discrete.
    const struct {
        int type, subtype;
        bool discrete;
    } cases[] = {
        {0, 0, true}, {0, 1, false}, {1, 0, true}, {1, 1, true}, {2, 0, true},
        {2, 1, false}, {3, 0, true}, {3, 1, false}, {4, 0, false},
    };
    for (const auto& k : cases) {
        ch c;
        c.type = static_cast<ch::ch_type>(k.type);
        c.subtype = static_cast<ch::ch_subtype>(k.subtype);
        EXPECT_EQ(c.is_discrete(), k.discrete) << k.type << "/" << k.subtype;
    }
    ch c;
    // Bit 0x04 switches the digits on, and the three bits from bit 3 up hold their number less
    // one: 2 gives 3 and 7 gives 8. Without the bit, or for an output channel, the result is 0.
    c.flags = 0x04 | (2 << 3);
    EXPECT_EQ(c.digits(), 3);
    c.flags = 2 << 3;
    EXPECT_EQ(c.digits(), 0);
    c.flags = 0x04 | (7 << 3);
    EXPECT_EQ(c.digits(), 8);
    c.type = ch::output;
    EXPECT_EQ(c.digits(), 0);
}

TEST(Configuration, ReadUnitsThenChannels) {
    auto d = test_family::make_device();
    auto& c = config_of(*d);
    c.channel_count = 1;
    test_family::memory_protocol m;
    // Five 6-byte controller texts in the alternate letter range: 0x80 is Б.
    m.put(test_family::units_at, {0x80, 'a', 'r', 0, 0, 0, 'k', 'g', ' ', ' ', ' ', ' ', 'm', '3', '/', 'h', 0, 0,
                                  'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The fourth byte, 17, is the unit code, and the name follows it.
    m.put(test_family::channels_at, {5, 0, 0, 17, 'P', 'u', 'm', 'p'});
    // The order inside read matters: with the channels first, code 17 would find no names and give
    // an empty unit.
    c.read(m);
    EXPECT_EQ(c.unit_names, (std::deque<std::wstring>{L"Бar", L"kg", L"m3/h", L"A", L""}));
    ASSERT_EQ(m.memory_reads.size(), 2u);
    EXPECT_EQ(m.memory_reads[0].address, static_cast<std::uint32_t>(test_family::units_at));
    // Five names of six bytes are fetched in one read.
    EXPECT_EQ(m.memory_reads[0].length, 30u);
    EXPECT_FALSE(m.memory_reads[0].progress);
    EXPECT_EQ(m.memory_reads[1].address, static_cast<std::uint32_t>(test_family::channels_at));
    ASSERT_EQ(c.channels.size(), 1u);
    EXPECT_EQ(c.channels[0].eu, L"Бar") << "unit code 17 is the first user name";
}

TEST(Configuration, NoUnitBlockReadsNothing) {
    // Both 0 and -1 mean there is no unit block. The old names are still cleared, so units of an
    // earlier read cannot survive.
    for (std::int32_t address : {0, -1}) {
        auto d = test_family::make_device();
        auto& c = config_of(*d);
        c.units = address;
        c.unit_names = {L"old"};
        test_family::memory_protocol m;
        c.read_units(m);
        EXPECT_TRUE(c.unit_names.empty());
        EXPECT_TRUE(m.memory_reads.empty());
    }
}

TEST(Configuration, ReadErrorPassesOut) {
    auto d = test_family::make_device();
    auto& c = config_of(*d);
    c.units = 0x10000;  // beyond the image
    test_family::memory_protocol m;
    EXPECT_THROW(c.read_units(m), protocol::receive_error);
}

TEST(Configuration, AssignKeepsOwner) {
    auto a = test_family::make_device();
    auto b = test_family::make_device();
    config_of(*b).unit_names = {L"x"};
    config_of(*b).channels.resize(2);
    config_of(*a).assign(config_of(*b));
    // The owner must stay with the target. Copied along, it would point to the other device, which
    // may be destroyed first.
    EXPECT_EQ(config_of(*a).owner, a.get());
    EXPECT_EQ(config_of(*a).unit_names.size(), 1u);
    EXPECT_EQ(config_of(*a).channels.size(), 2u);
}

TEST(TextHelpers, Trimming) {
    // trim_right treats a zero character as the end of the text and cuts everything from it on,
    // while trim_left stops at it as at any other non-blank. The explicit lengths keep such zeros
    // in the test strings. The no-break and the ideographic space count as blanks.
    const struct {
        std::wstring in, left, right, both;
    } cases[] = {
        {L"  ab  ", L"ab  ", L"  ab", L"ab"},
        {L"\t\r\n", L"", L"", L""},
        {L"\u00A0ab\u3000", L"ab\u3000", L"\u00A0ab", L"ab"},
        {std::wstring(L"AB\0junk  ", 9), std::wstring(L"AB\0junk  ", 9), L"AB", L"AB"},
        {std::wstring(L" \0x", 3), std::wstring(L"\0x", 2), L"", L""},
        {L"", L"", L"", L""},
    };
    for (const auto& k : cases) {
        // The helpers change their argument in place, so each one gets its own copy.
        std::wstring l = k.in, r = k.in, b = k.in;
        trim_left(l);
        trim_right(r);
        trim(b);
        EXPECT_EQ(l, k.left);
        EXPECT_EQ(r, k.right);
        EXPECT_EQ(b, k.both);
    }
    std::wstring s = L"ab \t";
    // rtrim_end leaves the text alone and returns the position after the last character to keep.
    EXPECT_EQ(rtrim_end(s.begin(), s.end()) - s.begin(), 2);
}

TEST(TextHelpers, TranslateWithoutCatalogueGivesTheSource) {
    // Without a catalogue the source text comes back, not an empty one.
    EXPECT_EQ(translate("events", "Events archive reading"), "Events archive reading");
}

}  // namespace
