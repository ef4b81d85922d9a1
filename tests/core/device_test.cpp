/*
 * Exercises the device class, its parts and the device list without a real controller. A device
 * gets its model through set_mod, which normalises the bytes, identifies the family and calls the
 * creator registered for it; the device then keeps the parts that the model has. The tests
 * therefore register dummy creators first, set a model, and look at which parts exist and whom
 * they name as owner. Copying, moving, assigning and removing are checked mainly through those
 * owner links and through the identity of the shared part objects. The registry of creators
 * outlives a single test, so the fixture puts the previous entries back.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/configuration.h"
#include "core/device.h"
#include "core/event_log.h"
#include "core/model.h"
#include "core/statistics.h"
#include "core/trend.h"

namespace {

// A family of our own whose parts do nothing; registered for every family
// while a test runs, so the factory's choices become visible.
struct test_config : configuration {
    using configuration::configuration;
    void read_channels(protocol&) override {}
    std::int32_t units_address() const override { return 0; }
};

// Serves as both the ordinary and the system event log. The constants are placeholders that
// satisfy the interface, since the tests compare objects and owners and not decoded events.
struct test_events : event_log {
    using event_log::event_log;
    codes type_filter_codes() const override { return {}; }
    event_list decode(const std::vector<std::uint8_t>&, std::uint32_t, std::uint32_t) override { return {}; }
    std::int32_t head_address() const override { return 0; }
    std::int32_t count_address() const override { return 0; }
    std::int32_t archive_address() const override { return 0; }
    std::int32_t max_records() const override { return 0; }
    std::int32_t record_size() const override { return 0; }
};

struct test_trends : trend_groups {
    using trend_groups::trend_groups;
    std::int32_t header_address() const override { return 0; }
    std::int32_t header_size() const override { return 0; }
    void parse_header(const std::vector<std::uint8_t>&) override {}
    std::int32_t descriptors_address() const override { return 0; }
    std::int32_t descriptor_size() const override { return 0; }
    void decode_descriptor(trend::information&, const std::vector<std::uint8_t>&) override {}
};

struct test_stats : statistics {
    using statistics::statistics;
    std::vector<stat_value> read(protocol&) override { return {}; }
    const code_table& name_codes() const override {
        // The function returns a reference, so the empty table is static and outlives the call.
        static const code_table none;
        return none;
    }
    void read_position(protocol&) override {}
};

// Offers all five parts whatever the model is. A part missing from a device afterwards was
// therefore left out by the device itself: mod_V, for instance, ends up without the system event
// log.
void create_all(device& d, device_parts& p) {
    p.config = std::make_shared<test_config>(&d);
    p.events = std::make_shared<test_events>(&d);
    p.system_events = std::make_shared<test_events>(&d);
    p.trends = std::make_shared<test_trends>(&d);
    p.stats = std::make_shared<test_stats>(&d);
}

// Statistics but no trends.
void create_stats_only(device& d, device_parts& p) { p.stats = std::make_shared<test_stats>(&d); }

// Throws before filling in a part, to show what a device does when creation breaks off.
void create_failing(device&, device_parts&) { throw std::runtime_error("creation failed"); }

// Replaces the creator of each family for the duration of a test. Tests may register other
// creators on top, because the teardown restores from the saved array and not from what is
// current.
class Device : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t f = 0; f < model_family_count; ++f) {
            // The old creator must be read before the new one is registered, or the original entry
            // would be lost.
            saved[f] = family_parts_creator(static_cast<model_family>(f));
            register_family_parts(static_cast<model_family>(f), create_all);
        }
    }
    void TearDown() override {
        for (std::size_t f = 0; f < model_family_count; ++f)
            register_family_parts(static_cast<model_family>(f), saved[f]);
    }

    std::array<parts_creator, model_family_count> saved{};
};

// Which parts a device holds, as "CESTt" with '-' for a missing one.
std::string parts_of(const device& d) {
    std::string s;
    s += d.get_configuration() ? 'C' : '-';
    s += d.get_event_log() ? 'E' : '-';
    s += d.get_system_event_log() ? 'S' : '-';
    // Capital T stands for the trend groups and lower-case t for the statistics, so "CE-Tt" is a
    // device lacking only the system event log.
    s += d.get_trend_groups() ? 'T' : '-';
    s += d.get_statistics() ? 't' : '-';
    return s;
}

// Every part names the device and the tree parts are its children.
void expect_owned_by(const device& d) {
    // Parts that are absent are skipped, so this says nothing about which parts exist; callers
    // check that with parts_of where it matters.
    if (auto c = d.get_configuration()) {
        EXPECT_EQ(c->owner, &d);
    }
    if (auto e = d.get_event_log()) {
        EXPECT_EQ(e->owner, &d);
    }
    if (auto e = d.get_system_event_log()) {
        EXPECT_EQ(e->owner, &d);
    }
    if (auto t = d.get_trend_groups()) {
        EXPECT_EQ(t->owner, &d);
        // Trends and statistics are also units in the tree, so besides the owner their parent must
        // be the device, and device_of must arrive at it.
        EXPECT_EQ(t->parent, &d);
        EXPECT_EQ(device_of(t.get()), &d);
    }
    if (auto s = d.get_statistics()) {
        EXPECT_EQ(s->owner, &d);
        EXPECT_EQ(s->parent, &d);
        EXPECT_EQ(device_of(s.get()), &d);
    }
}

// Normalisation pads these four bytes to seven, so tests compare a stored V model with
// normalise_mod(mod_V). The R bytes are stored as they are and can be compared directly.
const byte_vector mod_V{'V', 1, 1, 'C'};
const byte_vector mod_R{'R', 1, 1, 'A'};

TEST_F(Device, StartsEmpty) {
    const device d(42);
    EXPECT_EQ(d.id, 42);
    EXPECT_EQ(d.name(), L"");
    EXPECT_TRUE(d.mod().empty());
    EXPECT_EQ(d.serial_number, 0u);
    EXPECT_EQ(d.connection(), connection_settings{});
    EXPECT_EQ(d.connection().serial_port, "COM1");
    EXPECT_EQ(d.connection().serial_timeout, 500);
    EXPECT_EQ(parts_of(d), "-----");
    EXPECT_EQ(d.kind(), 0);
    EXPECT_EQ(d.mod_letter(), 0);
    // A device outside a list has no parent, hence no position, while device_of still finds the
    // device itself.
    EXPECT_EQ(d.index_in_parent(), -1);
    EXPECT_EQ(device_of(&d), &d);
}

TEST_F(Device, ChildrenAreTrendsThenStatistics) {
    device none;
    EXPECT_EQ(none.child_count(), 0u);
    try {
        none.child(0);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "device children");
    }

    device both;
    both.set_mod(mod_V, false);
    ASSERT_EQ(both.child_count(), 2u);
    // Both sides are compared as unit pointers, because child() returns the base class and the
    // address of a base part may differ from that of the whole object.
    EXPECT_EQ(&both.child(0), static_cast<unit*>(both.get_trend_groups().get()));
    EXPECT_EQ(&both.child(1), static_cast<unit*>(both.get_statistics().get()));
    EXPECT_EQ(both.get_statistics()->index_in_parent(), 1);
    EXPECT_THROW(both.child(2), std::out_of_range);

    // mod_V belongs to orvan18, so the next device gets statistics alone. They move up to index 0,
    // which shows that a child's index depends on the parts present and is not fixed by kind.
    register_family_parts(model_family::orvan18, create_stats_only);
    device stats;
    stats.set_mod(mod_V, false);
    ASSERT_EQ(stats.child_count(), 1u);
    EXPECT_EQ(&stats.child(0), static_cast<const unit*>(stats.get_statistics().get()));
    EXPECT_EQ(stats.get_statistics()->index_in_parent(), 0);
}

TEST_F(Device, AccessorsShareTheParts) {
    device d;
    d.set_mod(mod_V, false);
    const auto first = d.get_event_log();
    const long before = first.use_count();
    const auto second = d.get_event_log();
    EXPECT_EQ(first, second);
    // The accessor hands out another shared owner of the same object, so the count rises by one
    // with the second pointer.
    EXPECT_EQ(second.use_count(), before + 1);
    EXPECT_EQ(d.get_system_event_log(), nullptr);
}

TEST_F(Device, CopyOwnsFreshPartsOfTheSameModel) {
    device src(5);
    src.set_name(L"Котёл 1");
    src.set_mod(mod_V, false);
    // Marks the source's configuration, so that the copy reveals whether it was built afresh or
    // taken over.
    src.get_configuration()->channels.emplace_back();
    src.get_configuration()->unit_names.push_back(L"кг");

    const device copy(src);
    EXPECT_EQ(copy.id, 5);
    EXPECT_EQ(copy.name(), L"Котёл 1");
    EXPECT_EQ(copy.mod(), src.mod());
    EXPECT_EQ(parts_of(copy), parts_of(src));
    EXPECT_NE(copy.get_configuration(), src.get_configuration());
    EXPECT_NE(copy.get_trend_groups(), src.get_trend_groups());
    // A read configuration is not copied: only the model is.
    EXPECT_TRUE(copy.get_configuration()->channels.empty());
    expect_owned_by(copy);
    expect_owned_by(src);
}

// Separates models whose configuration travels with a copy from those that start empty. One
// channel is added to the source as a marker, so the copy must hold one channel or none.
TEST_F(Device, CopyKeepsFixedAndModBuiltConfigurations) {
    struct copy_case {
        const char* label;
        byte_vector mod;
        bool copied;
    };
    const copy_case cases[] = {
        {"R: fixed channel set", mod_R, true},
        {"0x86: fixed channel set", {0x86, 'B', 0, 0}, true},
        {"q processor", {'q', 3, 1, 'A', 0, 0x11}, true},
        {"q processor 321", {'q', 3, 1, 'A', 0, 0x21}, true},
        {"q panel", {'q', 6, 1, 'A', 0, 0x11}, false},
        {"T built from the mod", {'T', 1, 4, 'F', 0, 0}, true},
        {"T tesk", {'T', 1, 4, 'G', 'A', 0}, false},
        {"T tesk15", {'T', 1, 1, 'g', 'A', 0}, false},
        {"V", mod_V, false},
    };
    for (const auto& c : cases) {
        device src;
        src.set_mod(c.mod, false);
        src.get_configuration()->channels.emplace_back();
        const device copy(src);
        EXPECT_EQ(copy.get_configuration()->channels.size(), c.copied ? 1u : 0u) << c.label;
        // Even a configuration with copied contents must name the copy as its owner and not the
        // source.
        EXPECT_EQ(copy.get_configuration()->owner, &copy) << c.label;
    }
}

TEST_F(Device, AssigningAnotherModelIsRefusedAndChangesNothing) {
    device target(1);
    target.set_name(L"A");
    target.set_mod(mod_V, false);
    // Kept to prove by identity that the refused assignment did not replace the parts with equal
    // ones.
    const auto events = target.get_event_log();

    device other(2);
    other.set_name(L"B");
    other.set_mod(mod_R, false);
    try {
        target = other;
        FAIL();
    } catch (const device::different_mod& e) {
        EXPECT_STREQ(e.what(), "Тип контроллера отличается от того, что в базе");
        // The exception carries the mod of the device on the right-hand side, the one that was
        // refused.
        EXPECT_EQ(e.mod, other.mod());
    }
    EXPECT_EQ(target.id, 1);
    EXPECT_EQ(target.name(), L"A");
    EXPECT_EQ(target.mod(), normalise_mod(mod_V));
    EXPECT_EQ(target.get_event_log(), events);
}

TEST_F(Device, AssigningTheSameModelKeepsThePartsAndCopiesTheRest) {
    device target(1);
    target.set_mod(mod_R, false);
    // Assignment between equal models fills the existing configuration instead of swapping it, so
    // a pointer obtained earlier stays current and sees the three channels.
    const auto config = target.get_configuration();

    device src(2);
    src.set_name(L"B");
    src.set_mod(mod_R, false);
    src.get_configuration()->channels.resize(3);
    connection_settings cs;
    // The serial number 42 expected later comes from this file name: set_connection derives it on
    // the source, and the assignment carries it over.
    cs.dat_file = "/data/EEPR0042.DAT";
    src.set_connection(cs);

    target = src;
    EXPECT_EQ(target.id, 2);
    EXPECT_EQ(target.name(), L"B");
    EXPECT_EQ(target.serial_number, 42u);
    EXPECT_EQ(target.connection(), cs);
    EXPECT_EQ(target.get_configuration(), config);
    EXPECT_EQ(config->channels.size(), 3u);
    expect_owned_by(target);
}

// Moving transfers the part objects themselves, so pointers taken before the move stay equal. What
// has to change is their link back to the device, once for the assignment and again for the move
// constructor.
TEST_F(Device, MoveHandsThePartsOver) {
    device src(7);
    src.set_mod(mod_V, false);
    const auto events = src.get_event_log();
    const auto trends = src.get_trend_groups();

    device target(1);
    target = std::move(src);
    EXPECT_EQ(target.id, 7);
    EXPECT_EQ(target.get_event_log(), events);
    EXPECT_EQ(events->owner, &target);
    EXPECT_EQ(trends->parent, &target);
    expect_owned_by(target);
    // The source must be left without parts; otherwise two devices would share them while the
    // parts can name one owner.
    EXPECT_EQ(src.child_count(), 0u);
    EXPECT_EQ(src.get_event_log(), nullptr);

    const device constructed(std::move(target));
    EXPECT_EQ(events->owner, &constructed);
    expect_owned_by(constructed);
}

TEST_F(Device, PartsOutlivingTheirDeviceNameNoDevice) {
    // Declared outside the block so that these shared pointers keep the parts alive after the
    // device is gone. The device must then clear the back links, which would otherwise point at a
    // destroyed object.
    std::shared_ptr<event_log> events;
    std::shared_ptr<trend_groups> trends;
    {
        device d;
        d.set_mod(mod_V, false);
        events = d.get_event_log();
        trends = d.get_trend_groups();
    }
    EXPECT_EQ(events->owner, nullptr);
    EXPECT_EQ(trends->parent, nullptr);
}

TEST_F(Device, ListAddFindsOrAppends) {
    device_list list;
    EXPECT_EQ(list.name(), L"device_list");
    EXPECT_EQ(list.kind(), 6);
    device& a = list.add(10);
    EXPECT_EQ(a.id, 10);
    EXPECT_EQ(a.parent, &list);
    // Adding an id that is already present returns the existing device and leaves the size at 1.
    EXPECT_EQ(&list.add(10), &a);
    EXPECT_EQ(list.size(), 1u);
    list.add(11);
    EXPECT_EQ(list.find(11), &list[1]);
    EXPECT_EQ(list.find(std::int64_t{12}), nullptr);
    EXPECT_EQ(list[1].index_in_parent(), 1);
}

TEST_F(Device, ListRemoveRelinksWhatIsLeft) {
    device_list list;
    for (std::int64_t id : {1, 2, 3}) list.add(id).set_mod(mod_V, false);
    // Taken before the removal, to show that device 3 keeps its very own trend groups when it
    // shifts from position 2 to position 1 and that they then lead to its new place.
    const auto trends_of_3 = list[2].get_trend_groups();

    list.remove(1);
    ASSERT_EQ(list.size(), 2u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const device& d = list[i];
        EXPECT_EQ(d.parent, &list);
        EXPECT_EQ(d.index_in_parent(), static_cast<std::int32_t>(i));
        expect_owned_by(d);
    }
    EXPECT_EQ(list[1].id, 3);
    EXPECT_EQ(list[1].get_trend_groups(), trends_of_3);
    EXPECT_EQ(device_of(trends_of_3.get()), &list[1]);

    // Removing an id that is not in the list is accepted and changes nothing.
    list.remove(99);
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(Device, CopiedListHoldsCopiedDevices) {
    device_list list;
    list.add(1).set_mod(mod_V, false);
    list.add(2).set_mod(mod_R, false);
    const device_list copy(list);
    ASSERT_EQ(copy.size(), 2u);
    for (std::size_t i = 0; i < copy.size(); ++i) {
        EXPECT_EQ(copy[i].parent, &copy);
        expect_owned_by(copy[i]);
        // The copied devices own separate parts, yet the lists compare equal below, so equality
        // does not look at the identity of the parts.
        EXPECT_NE(copy[i].get_event_log(), list[i].get_event_log());
    }
    EXPECT_TRUE(copy == list);
}

// The number comes from the last path component, with either slash as separator, and the first
// match in it wins. One device is used for the whole table, so a row expecting 0 also shows that
// the number of the row before is cleared, as with 12345 followed by eepr123.dat.
TEST_F(Device, SerialNumberFromTheDumpFileName) {
    struct serial_case {
        const char* path;
        std::uint32_t serial;
    };
    const serial_case cases[] = {
        {"/data/EEPR12345.DAT", 12345},
        {"/data/eepr123.dat", 0},
        {"EEPR0042.dat", 42},
        {"/data/eepr1234.dat/flash.bin", 0},  // a matching folder does not count
        {"/data/copy of eEpR7777.Dat", 7777},
        {"D:\\dumps\\EEPR0042.DAT", 42},
        {"D:\\eepr1234.dat\\flash.bin", 0},
        {"EEPR12345DAT", 1234},  // the fifth digit is the "." of the pattern
        {"xeepr1234_dat.eepr99999.dat", 1234},
        {"eepr12a4.dat", 0},
        {"", 0},
    };
    device d;
    for (const auto& c : cases) {
        connection_settings cs;
        cs.type = protocol::dat_file;
        cs.dat_file = c.path;
        d.set_connection(cs);
        EXPECT_EQ(d.serial_number, c.serial) << c.path;
        EXPECT_EQ(d.connection(), cs);
    }
}

// ------------------------------------------------------------------ the factory

struct factory_case {
    const char* label;
    // Given as a controller would offer it, before normalisation.
    byte_vector mod;
    const char* family;
    const char* parts;  // on a device that had none
};

// Ties sample mods to a family name and to the parts kept out of the five offered. Some rows
// differ in a single deciding byte: for T with 'F', byte 5 as 0x80 adds the trends that 0x00
// lacks, and for 0x86, 'B' in byte 1 adds the event log that 'A' lacks.
TEST_F(Device, FactoryTable) {
    const factory_case cases[] = {
        {"G", {'G', 0, 0, 0, 0, 0, 0, 0x71}, "orvan78", "-E---"},
        {"H", {'H', 0, 0, 0, 0, 0, 0, 0, 0x71}, "orvan78", "-E---"},
        {"I", {'I', 0, 1, 'A'}, "orvan27", "-E-T-"},
        {"J", {'J', 0, 3, 'B'}, "orvan45", "-E---"},
        {"K", {'K', 0, 2, 'B'}, "orvan16", "CE-T-"},
        {"k", {'k', 0, 0, 'B'}, "orvan16", "CE-T-"},
        {"L", {'L', 0, 1, 'A'}, "orvan16p", "-E---"},
        {"l", {'l'}, "orvan16p", "-E---"},
        {"M", {'M', 0, 4, 'E'}, "orvan27c", "CE-Tt"},
        {"o", {'o', 0, 2, 'A'}, "orvan27c", "CE-Tt"},
        {"P", {'P', 0, 4, 'A'}, "orvan27c", "CE-T-"},
        {"p", {'p', 0, 2, 'A'}, "orvan27c", "CE-T-"},
        {"Q", {'Q', 0, 1, 'A'}, "orvan27_3", "CESTt"},
        {"R", mod_R, "orvan45c", "CE---"},
        {"T tesk15", {'T', 0, 1, 'g', 'B', 0}, "orvan_tesk15", "CE---"},
        {"T velt tesk", {'T', 0, 4, 'G', 'A', 0}, "orvan_velt_tesk", "CE---"},
        {"T velt with trend", {'T', 0, 4, 'F', 0, 0x80}, "orvan_velt", "CE-T-"},
        {"T velt without trend", {'T', 0, 4, 'F', 0, 0x00}, "orvan_velt", "CE---"},
        {"V", mod_V, "orvan18", "CE-Tt"},
        {"W", {'W', 0, 1, 'D'}, "orvan45cs", "CE---"},
        {"q 311", {'q', 3, 1, 'S', 0, 0x11}, "orvan300::processor", "CE---"},
        {"q 321", {'q', 3, 1, 'B', 0, 0x21}, "orvan300::processor_321", "CES--"},
        {"q 611", {'q', 6, 1, 'L', 0, 0x11}, "orvan300::panel", "CE-Tt"},
        {"q 631", {'q', 6, 1, 'L', 0, 0x31}, "orvan300::panel", "CE-Tt"},
        {"q 641", {'q', 6, 1, 'H', 0, 0x41}, "orvan300::panel_big", "CE-Tt"},
        {"v", {'v', 1, 1, 'B'}, "orvan_kumr", "CE-Tt"},
        {"0x86 first release", {0x86, 'A', 0, 0}, "orvan45uk", "C----"},
        {"0x86 later release", {0x86, 'B', 0, 0}, "orvan45uk", "CE---"},
    };
    for (const auto& c : cases) {
        const byte_vector n = normalise_mod(c.mod);
        const auto family = identify_family(n);
        // Must stop the test on failure, since the next line dereferences the result.
        ASSERT_TRUE(family) << c.label;
        EXPECT_STREQ(family_name(*family), c.family) << c.label;
        // A new device per row matters, because a changed model may keep parts of the previous one
        // and blur the result.
        device d;
        d.set_mod(c.mod, false);
        EXPECT_EQ(parts_of(d), c.parts) << c.label;
        EXPECT_EQ(d.mod(), n) << c.label;
        expect_owned_by(d);
    }
}

// Refusal must leave a new device as empty as before. The q model code joins byte 1 and byte 5, so
// 6 and 0x51 give 0x0651, and with three bytes there is no byte 5 to use.
TEST_F(Device, UnknownModelsAreRefused) {
    const byte_vector refused[] = {
        {'S', 1, 2, 3},
        {'q', 6, 1, 'A', 0, 0x51},  // model code 0x0651
        {'q', 3, 1},                // too short for a model code
        {0},
    };
    for (const auto& m : refused) {
        device d;
        try {
            d.set_mod(m, false);
            ADD_FAILURE() << "accepted " << static_cast<int>(m[0]);
        } catch (const device::invalid_mod& e) {
            EXPECT_STREQ(e.what(), "Недопустимая модификация контроллера");
            // The exception reports the normalised bytes, not the ones passed in.
            EXPECT_EQ(e.mod, normalise_mod(m));
        }
        EXPECT_TRUE(d.mod().empty());
        EXPECT_EQ(parts_of(d), "-----");
    }
    // Empty bytes are refused once a model is set (and change nothing before).
    device d;
    // On a device without a model, empty bytes are ignored and raise nothing; the same call after
    // mod_R is set throws, even when forced.
    d.set_mod({}, false);
    d.set_mod(mod_R, false);
    EXPECT_THROW(d.set_mod({}, true), device::invalid_mod);
    EXPECT_EQ(d.mod(), mod_R);
}

TEST_F(Device, Normalisation) {
    struct norm_case {
        const char* label;
        byte_vector offered;
        byte_vector stored;
    };
    byte_vector m20{'M'};
    // Makes 21 bytes in total, the letter and twenty more, of which the first sixteen are expected
    // to survive.
    m20.resize(21, 0x01);
    byte_vector m16(m20.begin(), m20.begin() + 16);
    // Covers cutting, padding with zeros and clearing bit 7. In the K row, 0x80 and 0xC1 in bytes
    // 4 and 5 become 0x00 and 0x41, while 0x81 and 0xC2 in bytes 1 and 3 stay.
    const norm_case cases[] = {
        {"M with 20 more bytes keeps 16", m20, m16},
        {"P with 5 bytes is padded to 13", {'P', 1, 4, 'A', 5}, {'P', 1, 4, 'A', 5, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"V variant 1 has 7 bytes", {'V', 1, 1, 'A'}, {'V', 1, 1, 'A', 0, 0, 0}},
        {"V variant 2 has 9 bytes", {'V', 2, 1, 'A'}, {'V', 2, 1, 'A', 0, 0, 0, 0, 0}},
        {"K clears bit 7 from byte 4 on", {'K', 0x81, 2, 0xC2, 0x80, 0xC1}, {'K', 0x81, 2, 0xC2, 0x00, 0x41}},
        {"T keeps bit 7", {'T', 0, 4, 'F', 0x80, 0xC1}, {'T', 0, 4, 'F', 0x80, 0xC1}},
        {"0x86 keeps bit 7", {0x86, 'B', 0, 0, 0x80}, {0x86, 'B', 0, 0, 0x80}},
    };
    for (const auto& c : cases) {
        device d;
        d.set_mod(c.offered, false);
        EXPECT_EQ(d.mod(), c.stored) << c.label;
    }
    device d;
    try {
        // The length for V depends on byte 1, so a lone letter cannot be normalised and ends in
        // out_of_range instead of invalid_mod.
        d.set_mod({'V'}, false);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
}

TEST_F(Device, ASecondPlainSetModKeepsTheModel) {
    device d;
    d.set_mod({'V', 1, 1, 'C'}, false);
    const auto events = d.get_event_log();
    // The same bytes after normalisation.
    d.set_mod({'V', 1, 1, 'C', 0, 0, 0, 0, 0, 0}, false);
    EXPECT_EQ(d.get_event_log(), events);

    // Without force, a difference in byte 3 alone makes this another V model, and both the parts
    // and the stored bytes must survive the refusal.
    EXPECT_THROW(d.set_mod({'V', 1, 1, 'B'}, false), device::different_mod);
    EXPECT_EQ(d.get_event_log(), events);
    EXPECT_EQ(d.mod()[3], 'C');

    // Forcing takes the new model.
    d.set_mod({'V', 1, 1, 'B'}, true);
    EXPECT_NE(d.get_event_log(), events);
    EXPECT_EQ(d.mod()[3], 'B');
    expect_owned_by(d);
}

// For these q and T models, a mod that differs only in bytes 3 and 4 counts as the same module.
// The call succeeds but the old bytes and parts stay, and forcing does not change that.
TEST_F(Device, FirmwareUpdateOfTheSameModuleKeepsTheStoredBytes) {
    for (const byte_vector& stored : {byte_vector{'q', 6, 1, 'K', 0, 0x11}, byte_vector{'T', 0, 4, 'F', 0, 0x80}}) {
        device d;
        d.set_mod(stored, false);
        const auto events = d.get_event_log();
        byte_vector update = stored;
        update[3] = 'L';
        update[4] = 7;
        for (bool force : {false, true}) {
            d.set_mod(update, force);
            EXPECT_EQ(d.mod(), normalise_mod(stored));
            EXPECT_EQ(d.get_event_log(), events);
        }
    }
}

TEST_F(Device, ShortModsNeverTakeTheFirmwareShortcut) {
    device d;
    d.set_mod({'q', 3, 1, 'S', 0, 0x11}, false);
    // Bytes 0-2 equal, but there is no byte 5 to compare.
    EXPECT_THROW(d.set_mod({'q', 3, 1}, false), device::different_mod);
    // Forced, the call no longer compares models but still has to identify one, which fails for
    // lack of a model code. The old model 0x0311, from bytes 3 and 0x11, remains.
    EXPECT_THROW(d.set_mod({'q', 3, 1}, true), device::invalid_mod);
    EXPECT_EQ(orvan300::model_code(d.mod()), 0x0311);
}

// A forced change may leave parts of the previous model in place, so the result depends on the
// device's history. Here T ends with "CE-Tt", whereas a new device with such bytes gets "CE---".
TEST_F(Device, ForcedChangeKeepsOrClearsByTheTable) {
    device d;
    d.set_mod(mod_V, false);
    const auto trends = d.get_trend_groups();
    const auto stats = d.get_statistics();
    const auto config = d.get_configuration();

    // orvan_velt without the trend option keeps the trend and statistics parts.
    d.set_mod({'T', 0, 4, 'F', 0, 0}, true);
    EXPECT_EQ(d.get_trend_groups(), trends);
    EXPECT_EQ(d.get_statistics(), stats);
    EXPECT_NE(d.get_configuration(), config);
    EXPECT_EQ(parts_of(d), "CE-Tt");

    // orvan78 keeps the configuration and clears the rest.
    const auto velt_config = d.get_configuration();
    d.set_mod({'G', 0, 0, 0, 0, 0, 0, 0x71}, true);
    EXPECT_EQ(d.get_configuration(), velt_config);
    // The configuration is the one inherited from the T model; a new device with these G bytes
    // would show "-E---".
    EXPECT_EQ(parts_of(d), "CE---");
    expect_owned_by(d);
}

TEST_F(Device, AFamilyThatFailsToCreateItsPartsChangesNothing) {
    device d;
    d.set_mod(mod_R, false);
    const auto config = d.get_configuration();
    // Only the family of mod_V is made to fail. The creator has to run before the device gives up
    // its old state, or the R model would be damaged when the exception passes through.
    register_family_parts(model_family::orvan18, create_failing);
    EXPECT_THROW(d.set_mod(mod_V, true), std::runtime_error);
    EXPECT_EQ(d.mod(), mod_R);
    EXPECT_EQ(d.get_configuration(), config);
}

TEST_F(Device, AnUnregisteredFamilyIsIdentifiedWithoutParts) {
    // With no creator registered, set_mod still stores the bytes, and the model name remains
    // available because it does not need the parts.
    register_family_parts(model_family::orvan18, nullptr);
    device d;
    d.set_mod(mod_V, false);
    EXPECT_EQ(d.mod(), normalise_mod(mod_V));
    EXPECT_EQ(parts_of(d), "-----");
    EXPECT_EQ(d.model_name(), L"ОРВАН-18.ЦР");
}

TEST_F(Device, DecodeTimeUsesTheModLetter) {
    const std::uint8_t b[4] = {0x1E, 0x4A, 0x2B, 0x98};
    device i;
    i.set_mod({'I', 0, 1, 'A'}, false);
    device v;
    v.set_mod(mod_V, false);
    device none;
    EXPECT_EQ(i.decode_time(b).to_date().year, 2001);
    EXPECT_EQ(v.decode_time(b).to_date().year, 2033);
    EXPECT_EQ(none.decode_time(b).to_date().year, 2033);
    const std::uint8_t null_time[4] = {0, 0, 0, 0};
    // Four zero bytes mean no time, and the additional argument must not turn that into a real
    // one.
    EXPECT_TRUE(v.decode_time(null_time, 45).is_null());
    // The second argument adds 100,000 ticks per unit, so 45 adds 4,500,000.
    EXPECT_EQ((v.decode_time(b, 45) - v.decode_time(b)).ticks(), 450 * 10'000);
}

}  // namespace
