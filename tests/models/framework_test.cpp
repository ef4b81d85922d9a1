// The shared reader pieces: the event ring decoder, bounds-checked record
// access, channel lists without duplicate numbers, name lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/device.h"
#include "models/framework.h"
#include "support/orvan18_image.h"
#include "support/test_family.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// One ring record as controllers write it: code LE, category | newest mark,
// sub-code, packed time, and (12-byte form) hundredths and three unused bytes.
bytes record(std::uint16_t code, std::uint8_t category, bool newest = false, std::uint8_t sub = 0,
             std::uint8_t hundredths = 0, std::size_t size = 8) {
    // The packed time is the same for each record, so order in the ring tests comes from position
    // and marks alone; the field test expects exactly 2024-03-15 10:30:05 back.
    auto t = orvan18_image::pack_time(2024, 3, 15, 10, 30, 5);
    // The newest mark shares a byte with the category: category 9 with the mark is stored as 0x89,
    // so a reader has to mask bit 7 before it uses the category.
    bytes r = {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8),
               static_cast<std::uint8_t>(category | (newest ? 0x80 : 0)), sub, t[0], t[1], t[2], t[3]};
    if (size == 12) {
        // The resize fills bytes 8-11 with 0xAA, so byte 8 must be set after it; done the other
        // way round, the hundredths would be lost.
        r.resize(12, 0xAA);  // bytes 9-11 are never read
        r[8] = hundredths;
    }
    return r;
}

// Packs the records back to back without a header. Head and count go to the decoder as separate
// arguments, which lets a test pass ones that do not fit the bytes.
bytes ring(const std::vector<bytes>& records) {
    bytes all;
    for (auto& r : records) all.insert(all.end(), r.begin(), r.end());
    return all;
}

// Texts that name the record by its code; category 5 is dropped.
std::string text_of(std::uint8_t category, std::uint16_t code, std::uint8_t) {
    // The empty text is the signal to the decoder to leave the record out of the list.
    return category == 5 ? std::string() : "e" + std::to_string(code);
}

// Codes stand for record positions here: the cases number their records from 1, so the list of
// codes shows the walk directly.
std::vector<std::uint16_t> codes_of(const event_list& l) {
    std::vector<std::uint16_t> c;
    for (auto& e : l) c.push_back(e.code);
    return c;
}

// One walk: head is the index of the record to start from, or 0xFFFF when the controller stored
// none, and expected holds the codes in the order they should come out.
struct ring_case {
    const char* name;
    std::vector<bytes> records;
    std::uint32_t head;
    std::vector<std::uint16_t> expected;
};

// With a stored head the walk starts at head modulo count and goes once round: head 7 over 3
// records starts at index 1 and gives codes 2, 3, 1. Without one it starts just after the marked
// record, since the newest is followed by the oldest.
TEST(ring_event_decoder, start_wrap_and_dropped_records) {
    const std::vector<ring_case> cases = {
        {"no stored head and no mark: empty", {record(1, 0), record(2, 0), record(3, 0)}, 0xFFFF, {}},
        {"no stored head: after the marked record, wrapping",
         {record(1, 0), record(2, 0, true), record(3, 0), record(4, 0)}, 0xFFFF, {3, 4, 1, 2}},
        {"last record marked: from record 0", {record(1, 0), record(2, 0, true)}, 0xFFFF, {1, 2}},
        {"head inside the ring", {record(1, 0), record(2, 0), record(3, 0)}, 1, {2, 3, 1}},
        {"head beyond the count is taken modulo", {record(1, 0), record(2, 0), record(3, 0)}, 7, {2, 3, 1}},
        {"empty text dropped, order kept", {record(1, 0), record(2, 5), record(3, 0)}, 2, {3, 1}},
    };
    device d;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<std::uint32_t>(c.records.size());
        event_list l = models::ring_event_decoder(d, ring(c.records), c.head, n, 8, 1000, true, text_of);
        EXPECT_EQ(codes_of(l), c.expected);
        // An empty list does not claim sub-second times even though the decoder was asked for
        // them.
        EXPECT_EQ(l.subsecond, !c.expected.empty());
    }
}

TEST(ring_event_decoder, record_fields_and_hundredths) {
    device d;
    // Bit 7 of the hundredths byte is ignored: 0x85 is 5, hence 50 ms, and 0xE2 is 98, hence 980
    // ms. A value of 99 counts as no hundredths and gives 0, with or without that bit (0xE3).
    struct {
        std::uint8_t hundredths;
        int expected_ms;
    } cases[] = {{0, 0}, {7, 70}, {98, 980}, {99, 0}, {0x85, 50}, {0xE2, 980}, {0xE3, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(int(c.hundredths));
        event_list l = models::ring_event_decoder(d, record(0x1234, 9, false, 0x56, c.hundredths, 12), 0, 1, 12, 1000,
                                                  true, text_of);
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0].id, -1);
        EXPECT_EQ(l[0].code, 0x1234);
        EXPECT_EQ(l[0].category, 9);
        EXPECT_EQ(l[0].subcode, 0x56);
        // 0x1234 is 4660, so the text callback receives the whole 16-bit code and not just its low
        // byte.
        EXPECT_EQ(l[0].text, L"e4660");
        EXPECT_EQ(l[0].time, timestamp(2024, 3, 15, 10, 30, 5, c.expected_ms));
    }
    // The 8-byte form has no sub-second part, whatever follows the record.
    bytes two = ring({record(1, 0), {99, 0, 0, 0}});
    // The buffer is 12 bytes for one 8-byte record; bytes beyond count times record size are
    // accepted and ignored.
    event_list l = models::ring_event_decoder(d, two, 0, 1, 8, 1000, false, text_of);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].time, timestamp(2024, 3, 15, 10, 30, 5));
    EXPECT_FALSE(l.subsecond);
}

TEST(ring_event_decoder, a_null_date_stays_null_with_hundredths) {
    device d;
    // The four time bytes are zero but the hundredths are 50: adding 500 ms to a null time would
    // turn it into a real one, so the null has to be kept before the hundredths are applied.
    bytes r = {1, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0};
    event_list l = models::ring_event_decoder(d, r, 0, 1, 12, 1000, true, text_of);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_TRUE(l[0].time.is_null());
}

TEST(ring_event_decoder, corrupt_headers_are_errors) {
    device d;
    // Sixteen bytes, two records. A count over the capacity of 1000 is a corrupt header, while a
    // count of 3 is plausible but needs 24 bytes, so that one is a data error.
    const bytes r = ring({record(1, 0), record(2, 0)});
    // An erased header word reads 0xFFFF: more records than the ring holds.
    EXPECT_THROW(models::ring_event_decoder(d, r, 0, 0xFFFF, 8, 1000, true, text_of), event_log::corrupt_header);
    // Fewer bytes than the count claims.
    EXPECT_THROW(models::ring_event_decoder(d, r, 0, 3, 8, 1000, true, text_of), models::data_error);
    // A count of 0 is a valid empty archive, whatever the head says and although the buffer still
    // holds records.
    EXPECT_TRUE(models::ring_event_decoder(d, r, 0xFFFF, 0, 8, 1000, true, text_of).empty());
}

TEST(byte_view, checks_every_access) {
    const bytes b = {1, 2, 3, 4, 5, 6};
    models::byte_view v(b);
    EXPECT_EQ(v.u16(0), 0x0201);
    EXPECT_EQ(v.u32(2), 0x06050403u);
    // Offset 3 is inside the six bytes, but the four-byte read would end at 7: the check has to
    // cover the whole width, not just the start.
    EXPECT_THROW(v.u32(3), models::data_error);
    EXPECT_THROW(v.u8(6), models::data_error);
    EXPECT_THROW(v.sub(4, 3), models::data_error);
    // The largest offset plus 2 wraps round to 1, which a plain offset + length comparison would
    // accept.
    EXPECT_THROW(v.sub(static_cast<std::size_t>(-1), 2), models::data_error);
    EXPECT_EQ(v.sub(2, 4).u8(3), 6);
    EXPECT_THROW(v.sub(2, 4).u8(4), models::data_error);
}

TEST(byte_view, ansi_texts_end_at_their_first_nul) {
    // The explicit length of 4 keeps the NUL and the text after it; built from a plain C string,
    // the tail would be empty and the cut at the NUL would go untested.
    const std::string raw = orvan18_image::cp1251("Насос ") + std::string("\0xyz", 4);
    const bytes b(raw.begin(), raw.end());
    models::byte_view v(b);
    EXPECT_EQ(v.ansi(0, b.size()), L"Насос");
    EXPECT_EQ(v.ansi_untrimmed(0, b.size()), L"Насос ");
    const bytes zeros(16, 0);
    EXPECT_EQ(models::byte_view(zeros).ansi(0, 16), L"");
    const bytes spaced = {' ', 'A', ' ', ' '};
    // Only trailing blanks are trimmed; a leading one belongs to the text.
    EXPECT_EQ(models::byte_view(spaced).ansi(0, 4), L" A");
}

TEST(append_channel, keeps_the_first_channel_of_a_number) {
    test_family::configuration conf(nullptr);
    configuration::channel a, b, c;
    a.num = 3;
    a.name = L"first";
    b.num = 3;
    b.name = L"second";
    c.num = 4;
    EXPECT_TRUE(models::append_channel(conf, a));
    // A repeated number is refused by the return value, not by an exception, and the list stays as
    // it was, so a reader can carry on with its next channel.
    EXPECT_FALSE(models::append_channel(conf, b));
    EXPECT_TRUE(models::append_channel(conf, c));
    ASSERT_EQ(conf.channels.size(), 2u);
    EXPECT_EQ(conf.channels[0].name, L"first");
}

TEST(read_name_list, reads_records_or_nothing) {
    test_family::memory_protocol p;
    const std::string n0 = orvan18_image::cp1251("Пуск"), n1 = "AB";
    p.put(0x100, bytes(n0.begin(), n0.end()));
    p.put(0x100 + 20, bytes{'A', 'B', 0, 'x'});
    p.put(0x100 + 40, bytes(16, 0));
    // Three records 20 bytes apart from 0x100, each with a 16-byte name at its start.
    models::name_list_layout l{0x100, 3, 20, 0, 16, models::name_list_layout::ansi};
    auto names = models::read_name_list(p, l, "Commands headers reading");
    // The all-zero record yields an empty name instead of being skipped, so a name's index still
    // equals its record's index.
    EXPECT_EQ(names, (std::deque<std::string>{"Пуск", "AB", ""}));
    // The records come in a single read of 3 * 20 = 60 bytes, not one read per name.
    ASSERT_EQ(p.memory_reads.size(), 1u);
    EXPECT_EQ(p.memory_reads[0].length, 60u);
    EXPECT_TRUE(p.memory_reads[0].progress);

    p.memory_reads.clear();
    // Address 0 means that the model has no such list: the result is empty and the protocol is not
    // touched. The earlier reads were cleared so that the check sees this call alone.
    l.address = 0;
    EXPECT_TRUE(models::read_name_list(p, l, "Commands headers reading").empty());
    EXPECT_TRUE(p.memory_reads.empty());
}

}  // namespace
