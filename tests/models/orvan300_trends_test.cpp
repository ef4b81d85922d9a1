// orvan300 ('q') panel trends: header, descriptors, page-table and ring
// positions, groups and colours, read from images laid out by
// tests/support/orvan300_image, through dump files and over the bus.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/trend.h"
#include "database/database.h"
#include "models/orvan300/orvan300.h"
#include "models/orvan300_archive.h"
#include "support/dump_files.h"
#include "support/orvan300_image.h"
#include "support/test_family.h"

namespace {

// Builds a device from its model bytes alone, without an image, for tests of what depends only on
// code and release. The 16-bit code is split around the release: 0x0641 goes in as 0x06 after the
// 'q' and 0x41 as the last byte.
std::unique_ptr<device> module(std::uint16_t code, std::uint8_t major, std::uint8_t minor) {
    auto d = std::make_unique<device>(1);
    d->set_mod({'q', static_cast<std::uint8_t>(code >> 8), major, minor, 0, static_cast<std::uint8_t>(code & 0xFF)},
               true);
    return d;
}

// The cast to a reference throws std::bad_cast if the model was given another trend class, so a
// test stops here and not at a misleading address mismatch. The reference is usable only while the
// device lives.
orvan300::panel::trend_groups& trends_of(device& d) {
    return dynamic_cast<orvan300::panel::trend_groups&>(*d.get_trend_groups());
}

TEST(orvan300_trends, header) {
    struct header_case {
        std::uint16_t code;
        std::uint8_t major, minor, byte;
        std::uint32_t count, pages, first;
        std::int32_t address;
    };
    // The trend count follows from the header byte as 24 × (bits 2 to 4, plus 1): 0x04 gives 48,
    // 0x1C gives 192, and 0x80 set on top changes nothing. The release picks the layout: on 0x0611
    // minor 'F' still has the header at 1411 and 'G' has it at 2051, while 0x0641 has it at 2051
    // even for minor 'C'.
    const header_case cases[] = {
        {0x0611, 1, 'F', 0x04, 48, 10, 648, 1411},  {0x0611, 1, 'G', 0x04, 48, 13, 1336, 2051},
        {0x0611, 1, 'F', 0x0C, 96, 0, 648, 1411},   {0x0631, 1, 'K', 0x0C, 96, 0, 1336, 2051},
        {0x0611, 1, 'F', 0x00, 24, 21, 648, 1411},  {0x0611, 1, 'E', 0x08, 72, 7, 648, 1411},
        {0x0641, 2, 'A', 0x04, 48, 13, 1336, 2051}, {0x0641, 1, 'C', 0x0C, 96, 0, 1336, 2051},
        {0x0641, 1, 'C', 0x1C | 0x80, 192, 0, 1336, 2051},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << int(c.minor) << " " << int(c.byte));
        const auto d = module(c.code, c.major, c.minor);
        auto& t = trends_of(*d);
        EXPECT_EQ(t.header_address(), c.address);
        EXPECT_EQ(t.header_size(), 1);
        t.parse_header({c.byte});
        EXPECT_EQ(t.trend_count, c.count);
        EXPECT_EQ(t.table_pages, c.pages);
        EXPECT_EQ(t.first_data_page, c.first);
        // An empty header must clear what the previous parse left. The three values are unsigned
        // and small here, so one zero sum shows that each of them was reset.
        t.parse_header({});
        EXPECT_EQ(t.trend_count + t.table_pages + t.first_data_page, 0u);
    }
}

TEST(orvan300_trends, descriptors) {
    for (std::uint16_t code : {0x0611, 0x0641}) {
        SCOPED_TRACE(code);
        orvan300_image img(code, code == 0x0641 ? 2 : 1, code == 0x0641 ? 'A' : 'K');
        // Input 5 is what the first case's channel 645 refers to (640 + 5). The configuration has
        // to be read before decoding, because the unit of a trend comes from its channel and not
        // from the descriptor.
        img.put_analog_input(5, {"Щит", "м3/ч", true});
        device d{1};
        d.set_mod(img.mod, true);
        test_family::memory_protocol p;
        p.memory = img.memory;
        d.get_configuration()->read(p);
        auto& t = trends_of(d);
        EXPECT_EQ(t.descriptors_address(), code == 0x0641 ? 76684 : 76648);
        EXPECT_EQ(t.descriptor_size(), 32);

        struct descriptor_case {
            orvan300_image::trend in;
            bool discrete;
            duration period, length;
            const wchar_t* name;
            const wchar_t* eu;
        };
        // The 13-character name comes back with a space after its tenth character, while the
        // shorter names stay whole. Channels 965 and 3 are discrete, 645 and 1700 are not, and an
        // inactive record keeps an empty period and length.
        const descriptor_case cases[] = {
            {{true, 2, 3, 0x35, 645, -1.f, 5.f, "ЩитЗимнийШлюз"}, false, duration(0, 0, 0, 30), duration(4, 0, 0, 0),
             L"ЩитЗимнийШ люз", L"м3/ч"},
            {{true, 1, 0, 0x77, 965, 0.f, 1.f, "Шлюз"}, true, duration(0, 0, 0, 0, 300000), duration(60, 0, 0, 0),
             L"Шлюз", L""},
            {{false, 0, 7, 0x88, 3, 0.f, 1.f, ""}, true, duration(), duration(), L"", L""},
            {{true, 3, 1, 0x00, 1700, 0.f, 1.f, "Щит"}, false, duration(0, 0, 0, 0, 500), duration(1, 0, 0, 0),
             L"Щит", L""},
        };
        for (const auto& c : cases) {
            // The record is laid out alone in a fresh image and its 32 bytes are cut out, so
            // decoding is checked without a protocol. The trend object still belongs to the device
            // configured from the first image, which is where the unit is found.
            orvan300_image rec(code, code == 0x0641 ? 2 : 1, code == 0x0641 ? 'A' : 'K');
            rec.put_trend(0, c.in);
            const std::vector<std::uint8_t> bytes(rec.memory.begin() + t.descriptors_address(),
                                                  rec.memory.begin() + t.descriptors_address() + 32);
            // A new object for each case keeps the values of an earlier record from passing for
            // those of an inactive one.
            trend::information info;
            t.decode_descriptor(info, bytes);
            EXPECT_EQ(info.active, c.in.active);
            EXPECT_EQ(static_cast<int>(info.s_int), c.in.s_int);
            EXPECT_EQ(static_cast<int>(info.s_type), c.in.s_type);
            EXPECT_EQ(info.param, c.in.channel);
            EXPECT_EQ(info.low, c.in.low);
            EXPECT_EQ(info.high, c.in.high);
            EXPECT_EQ(info.discrete, c.discrete) << c.in.channel;
            EXPECT_EQ(info.period, c.period);
            EXPECT_EQ(info.length, c.length);
            EXPECT_EQ(info.name, c.name);
            EXPECT_EQ(info.eu, c.eu);
        }
    }
}

TEST(orvan300_trends, colours) {
    struct color_case {
        std::uint16_t v;
        bool red_high;
        int r, g, b;
    };
    // The flag says whether red or blue sits in the top five bits, so 0xF800 is red with it and
    // blue without; green stays in the middle six. A full field must reach 255 and not the 248 of
    // a plain shift, yet 0x8410 holds 16, 32 and 16 and gives 128 three times (16 × 8, 32 × 4).
    const color_case cases[] = {
        {0xF800, false, 0, 0, 255}, {0xF800, true, 255, 0, 0},   {0x07E0, false, 0, 255, 0},
        {0x07E0, true, 0, 255, 0},  {0x001F, false, 255, 0, 0},  {0x8410, true, 128, 128, 128},
        {0xFFFF, true, 255, 255, 255}, {0x0000, false, 0, 0, 0}, {0xF81F, true, 255, 0, 255},
    };
    for (const auto& c : cases) {
        const QColor q = orvan300::rgb565_color(c.v, c.red_high);
        EXPECT_EQ(q, QColor(c.r, c.g, c.b, 255)) << std::hex << c.v << " " << c.red_high;
    }
}

// Holds an image, a device of its model with the configuration already read, and a protocol
// serving the image. The protocol works on its own copy of the memory, so a test that changes img
// later has to assign p.memory again before reading.
struct read_rig {
    explicit read_rig(orvan300_image image) : img(std::move(image)), p(nullptr, img.page_size) {
        // The model has to be set before the configuration is asked for, since it decides which
        // parts the device has.
        dev.set_mod(img.mod, true);
        p.memory = img.memory;
        p.pages = img.pages;
        dev.get_configuration()->read(p);
    }
    trend_groups& trends() { return *dev.get_trend_groups(); }
    // Gives zero-based trend numbers in the order of the group's slots. The index is not checked
    // here, so g must be below the number of groups read.
    std::vector<std::int32_t> members(std::size_t g) {
        std::vector<std::int32_t> n;
        for (const auto& u : trends().groups[g]) n.push_back(u.number);
        return n;
    }
    std::vector<std::int32_t> ungrouped() {
        std::vector<std::int32_t> n;
        for (const auto& u : trends().ungrouped) n.push_back(u.number);
        return n;
    }

    // Must stay declared ahead of p: members are built in declaration order, and p takes its page
    // size from img.
    orvan300_image img;
    device dev{1};
    test_family::memory_protocol p;
};

// Four active trends of 24 with empty page tables; two groups.
orvan300_image grouped_image(std::uint16_t code, std::uint8_t major, std::uint8_t minor) {
    orvan300_image img(code, major, minor);
    // Header byte 0x00 means 24 trends, which is why the loop below fills exactly 24 descriptors
    // and positions.
    img.set_trend_header(0x00);
    const bool ring = code == 0x0641;
    for (int i = 0; i < 24; ++i) {
        orvan300_image::trend t;
        t.active = i < 4;
        t.channel = static_cast<std::uint16_t>(640 + i);
        // Only trend 0 has a name of its own; the empty ones let the tests see the default, such
        // as "Тренд 2" for trend 1.
        t.name = i == 0 ? "Щит" : "";
        img.put_trend(i, t);
        // Positions mark the trends as holding no data. The ring start of 10 × i is distinct for
        // each trend, so trend 2 must come back with 20; the table layout uses 0xFFFF for row and
        // entry, the erased state.
        if (ring)
            img.put_ring_position(i, 0, 10 * i, 0);
        else
            img.put_table_position(i, 0xFFFF, 0xFFFF, 0, 0);
    }
    img.set_group_count(2);
    // Slots count trends from one and 0 is an empty slot: 2 and 1 name trends 1 and 0, and 30 lies
    // past the 24 trends. Colours go by slot, so trend 1 gets 0xF800 and trend 0 gets 0x07E0.
    img.put_group(0, "Шлюз", {2, 1, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0xF800, 0x07E0, 0x001F});
    // The empty name makes the reader supply the numbered default, and trend 1 is repeated here to
    // test membership in two groups.
    img.put_group(1, "", {2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x001F, 0xFFFF});
    return img;
}

TEST(orvan300_trends, groups_with_their_colours) {
    for (std::uint16_t code : {0x0611, 0x0641}) {
        SCOPED_TRACE(code);
        const bool big = code == 0x0641;
        read_rig r(grouped_image(code, big ? 2 : 1, big ? 'A' : 'K'));
        r.trends().read(r.p);
        // Only the four active trends become records; the 20 inactive descriptors are left out.
        ASSERT_EQ(r.trends().records.size(), 4u);
        ASSERT_EQ(r.trends().groups.size(), 2u);
        EXPECT_EQ(r.trends().groups[0].group_name, L"Шлюз");
        EXPECT_EQ(r.trends().groups[1].group_name, L"Группа трендов 2");
        EXPECT_EQ(r.members(0), (std::vector<std::int32_t>{1, 0}));  // slot 30 names no trend
        EXPECT_EQ(r.members(1), (std::vector<std::int32_t>{1, 2}));
        EXPECT_EQ(r.ungrouped(), std::vector<std::int32_t>{3});
        const color_scheme& s = r.trends().colors;
        // The same stored word means different colours by model: 0xF800 is red on 0x0641 and blue
        // on 0x0611. Green sits in the middle bits and needs no such choice.
        const QColor f800 = orvan300::rgb565_color(0xF800, big), green(0, 255, 0), x001f = orvan300::rgb565_color(0x001F, big);
        EXPECT_EQ(s.color(0, 0), f800);
        EXPECT_EQ(s.color(0, 1), green);
        EXPECT_EQ(s.color(1, 0), x001f);
        EXPECT_EQ(s.color(1, 1), QColor(255, 255, 255));
        // A trend in two groups keeps the colour of the first as its own.
        EXPECT_EQ(s.color(-1, 1), f800);
        EXPECT_EQ(s.color(-1, 0), green);
        EXPECT_EQ(s.color(-1, 2), QColor(255, 255, 255));
        EXPECT_EQ(s.color(-1, 3), default_trend_color(3));
        // Names, units and the discrete flag of the trends.
        EXPECT_EQ(r.trends().find_record(0)->info.name, L"Щит");
        EXPECT_EQ(r.trends().find_record(1)->info.name, L"Тренд 2");
        if (big) {
            // Only the ring layout of 0x0641 fills these fields; 20 is the 10 × 2 written by the
            // image for trend 2.
            EXPECT_EQ(r.trends().find_record(2)->info.ring_first, 20u);
            EXPECT_EQ(r.trends().find_record(2)->info.ring_size, 0u);
        }
    }
}

TEST(orvan300_trends, older_panels_keep_no_colours_and_packed_positions) {
    read_rig r(grouped_image(0x0611, 1, 'A'));
    r.trends().read(r.p);
    EXPECT_EQ(r.members(0), (std::vector<std::int32_t>{1, 0}));
    // Grouped trends get no colour of their own; ungrouped ones the default.
    EXPECT_FALSE(r.trends().colors.color(0, 0).isValid());
    EXPECT_FALSE(r.trends().colors.color(-1, 1).isValid());
    EXPECT_EQ(r.trends().colors.color(-1, 3), default_trend_color(3));
    r.img.put_table_position(1, 2, 0x123, 3, 40);
    r.p.memory = r.img.memory;
    trend::information info;
    info.num = 1;
    // The earlier full read left its own entries, so the list is emptied for the count below to
    // cover this one call.
    r.p.memory_reads.clear();
    r.trends().read_table_position(r.p, info);
    ASSERT_EQ(r.p.memory_reads.size(), 1u);
    // Packed positions take four bytes each, so trend 1 lies 4 bytes into the table. Row and entry
    // share the first two bytes.
    EXPECT_EQ(r.p.memory_reads[0].address, 120392u + 4);
    EXPECT_EQ(info.last_row, 2);
    EXPECT_EQ(info.last_entry, 0x123);
    EXPECT_EQ(info.sect_cnt, 3);
    EXPECT_EQ(info.sect_len, 40);
}

TEST(orvan300_trends, table_positions) {
    read_rig r(grouped_image(0x0611, 1, 'K'));
    r.img.put_table_position(5, 7, 0x1234, 9, 170);
    r.p.memory = r.img.memory;
    trend::information info;
    info.num = 5;
    r.trends().read_table_position(r.p, info);
    // Later releases use eight bytes for a position: trend 5 is at 5 × 8 = 40 from the table's
    // start.
    EXPECT_EQ(r.p.memory_reads.back().address, 260964u + 40);
    EXPECT_EQ(info.last_row, 7);
    EXPECT_EQ(info.last_entry, 0x1234);
    EXPECT_EQ(info.sect_cnt, 9);
    EXPECT_EQ(info.sect_len, 170);

    const std::vector<std::uint8_t> erased(8, 0xFF), packed_erased = {0xFF, 0xFF, 1, 2};
    orvan300::decode_table_position(erased, info);
    EXPECT_EQ(info.last_row, 0xFFFF);
    EXPECT_EQ(info.last_entry, 0xFFFF);
    // Row and entry share 16 bits here and could not hold 0xFFFF each, so the decoder widens the
    // erased mark. Callers can then test for one value in both layouts, while count and length are
    // still taken as stored.
    orvan300::decode_table_position_packed(packed_erased, info);
    EXPECT_EQ(info.last_row, 0xFFFF);
    EXPECT_EQ(info.last_entry, 0xFFFF);
    EXPECT_EQ(info.sect_cnt, 1);
    EXPECT_EQ(info.sect_len, 2);
}

TEST(orvan300_trends, no_groups_still_lists_every_trend) {
    orvan300_image img = grouped_image(0x0641, 2, 'A');
    // The two group records remain in the image; a count of zero alone must keep them from being
    // read.
    img.set_group_count(0);
    read_rig r(std::move(img));
    r.trends().read(r.p);
    EXPECT_TRUE(r.trends().groups.empty());
    EXPECT_EQ(r.ungrouped(), (std::vector<std::int32_t>{0, 1, 2, 3}));
    for (std::uint32_t t = 0; t < 4; ++t) EXPECT_EQ(r.trends().colors.color(-1, t), default_trend_color(t));
}

TEST(orvan300_trends, a_trend_with_data_but_no_table_pages_fails) {
    orvan300_image img = grouped_image(0x0611, 1, 'K');
    img.set_trend_header(0x0C);  // 96 trends, no table pages
    // The larger header makes descriptors 24 to 95 part of the table, so they are written as
    // inactive and the first four stay the only active trends.
    for (int i = 24; i < 96; ++i) img.put_trend(i, {false, 0, 0, 1, 0, 0, 1, ""});
    img.put_table_position(0, 1, 3, 1, 170);  // two table pages in use
    read_rig r(std::move(img));
    // Rows count from zero, so last row 1 needs two table pages where the header allows none. The
    // read has to fail and not take other pages for the table.
    EXPECT_THROW(r.trends().read(r.p), trend::FAT::size_error);
}

// ---- through dump files and over the bus, into the archive

TEST(orvan300_trends, groups_and_colours_through_dump_files_and_tcp_into_the_archive) {
    for (image_transport how : {image_transport::dump_files, image_transport::tcp})
        for (std::uint16_t code : {0x0611, 0x0641}) {
            SCOPED_TRACE(testing::Message() << transport_name(how) << " " << code);
            const bool big = code == 0x0641;
            const orvan300_image img = grouped_image(code, big ? 2 : 1, big ? 'A' : 'K');
            support::temp_dir dir("orvan300_trends");
            test_family::recording_hook hook;
            image_link p(img, how, dir.path(), &hook);
            database& db = database::instance();
            const auto file = dir.path() / "archive.tdb";
            device* d = orvan300_archive::configured_device(file, *p, L"P1");
            d->get_trend_groups()->read(*p);
            // The link is closed once reading is done; what follows works only on the device and
            // the archive.
            p.close();
            db.write_trend_groups(*d->get_trend_groups());
            // Copied before the archive is closed, so the comparison after reopening does not go
            // through the old device.
            const color_scheme colors = d->get_trend_groups()->colors;
            db.close();

            // Opening the file again makes the values below come from what was stored and not from
            // objects still in memory.
            db.open(file, nullptr);
            ASSERT_EQ(db.devices().size(), 1u);
            const auto back = db.devices()[0].get_trend_groups();
            ASSERT_TRUE(back);
            ASSERT_EQ(back->groups.size(), 2u);
            EXPECT_EQ(back->groups[0].group_name, L"Шлюз");
            EXPECT_EQ(back->records.size(), 4u);
            EXPECT_EQ(back->colors.color(0, 0), orvan300::rgb565_color(0xF800, big));
            EXPECT_EQ(back->colors.color(-1, 3), default_trend_color(3));
            EXPECT_EQ(back->colors, colors);
            // The database is one shared instance, so it is closed before the next pass opens
            // another file.
            db.close();
        }
}

}  // namespace
