/*
 * Checks how an event log is read from controller memory: first the head and count words, then the
 * archive as one block, whose records are returned in ring order from the head. The fixture lays
 * out a ring in an in-memory protocol that records its reads, so the tests can check both the
 * events and the traffic. Tests change an address or a header word before calling read. One test
 * repeats the reading through dump files, and the last checks the type filter alone.
 */
#include "core/event_log.h"

#include <gtest/gtest.h>

#include "core/datfile.h"
#include "support/dump_files.h"
#include "support/test_family.h"

namespace {

struct EventLog : ::testing::Test {
    // Members are built in the order declared, and the order matters: log is obtained from dev,
    // and m takes the address of hook. The cast to a reference throws if the log has another type.
    std::unique_ptr<device> dev = test_family::make_device();
    test_family::event_log& log = dynamic_cast<test_family::event_log&>(*dev->get_event_log());
    test_family::recording_hook hook;
    test_family::memory_protocol m{&hook};

    void put_ring(std::uint16_t head, std::uint16_t count) {
        m.put_word(test_family::event_head_at, head);
        m.put_word(test_family::event_count_at, count);
        // The whole capacity is filled whatever the count. Slot i gets code 100 + i and day 1 + i
        // of March, so a record taken from the wrong slot shows by its code.
        for (std::uint16_t i = 0; i < test_family::event_capacity; ++i)
            m.put(test_family::event_archive_at + i * test_family::event_record_size,
                  test_family::event_bytes(static_cast<std::uint16_t>(100 + i), 7, 0,
                                           test_family::packed_time(2023, 3, 1 + i, 12, 0, 0)));
    }
};

TEST_F(EventLog, ReadsTheRingFromTheHead) {
    // Four records from head 2 come out as slots 2, 3, 0, 1: the ring wraps at the count, not at
    // the capacity.
    put_ring(2, 4);
    event_list events = log.read(m);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].code, 102);
    EXPECT_EQ(events[1].code, 103);
    EXPECT_EQ(events[2].code, 100);
    EXPECT_EQ(events[3].code, 101);
    EXPECT_EQ(events[0].time, timestamp(2023, 3, 3, 12, 0, 0));
    EXPECT_EQ(events[0].id, -1);
    EXPECT_EQ(hook.stages, std::vector<std::string>{"Events archive reading"});
    // Four records of 8 bytes make 32. The two header words are read without progress and are not
    // part of the total.
    EXPECT_EQ(hook.totals, std::vector<unsigned>{32});
    EXPECT_EQ(hook.position, 32u);
    ASSERT_EQ(m.memory_reads.size(), 3u);
    EXPECT_EQ(m.memory_reads[0].address, static_cast<std::uint32_t>(test_family::event_head_at));
    EXPECT_EQ(m.memory_reads[1].address, static_cast<std::uint32_t>(test_family::event_count_at));
    EXPECT_FALSE(m.memory_reads[0].progress);
    EXPECT_FALSE(m.memory_reads[1].progress);
    EXPECT_EQ(m.memory_reads[2].address, static_cast<std::uint32_t>(test_family::event_archive_at));
    EXPECT_EQ(m.memory_reads[2].length, 32u);
    EXPECT_TRUE(m.memory_reads[2].progress);
}

TEST_F(EventLog, NoArchiveAddressGivesAnEmptyList) {
    put_ring(0, 4);
    log.archive_at = 0;
    EXPECT_TRUE(log.read(m).empty());
    EXPECT_EQ(hook.stages.size(), 1u);
    EXPECT_EQ(m.memory_reads.size(), 2u) << "only the head and count words";
}

TEST_F(EventLog, CountZeroIsAnEmptyLogWithoutDecoding) {
    // A ring of length zero cannot be wrapped, so read has to return before it uses the head of 3.
    // The decoded_count of -1 shows that no decoding took place.
    put_ring(3, 0);
    event_list events = log.read(m);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(events.subsecond);
    EXPECT_EQ(log.decoded_count, -1);
    EXPECT_EQ(m.memory_reads.size(), 2u);
}

TEST_F(EventLog, CountAboveCapacityIsACorruptHeader) {
    // The count must be checked before it sets the length of the archive read, hence just the two
    // header reads.
    put_ring(0, test_family::event_capacity + 1);
    EXPECT_THROW(log.read(m), event_log::corrupt_header);
    EXPECT_EQ(m.memory_reads.size(), 2u) << "no archive read";
    put_ring(0, 0xFFFF);
    EXPECT_THROW(log.read(m), event_log::corrupt_header);
}

TEST_F(EventLog, WithoutCountWordTheCapacityIsRead) {
    put_ring(0, 3);
    // A word address of 0 means there is no such word: the 3 in memory is ignored, and the two
    // reads left are the head and the archive.
    log.count_at = 0;
    event_list events = log.read(m);
    EXPECT_EQ(events.size(), static_cast<std::size_t>(test_family::event_capacity));
    ASSERT_EQ(m.memory_reads.size(), 2u);
    EXPECT_EQ(m.memory_reads[1].length,
              static_cast<std::uint32_t>(test_family::event_capacity * test_family::event_record_size));
}

TEST_F(EventLog, WithoutHeadWordTheHeadIsZero) {
    put_ring(2, 4);
    log.head_at = 0;
    event_list events = log.read(m);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].code, 100);
}

TEST_F(EventLog, ProtocolErrorsAndCancelPassOut) {
    put_ring(0, 4);
    log.archive_at = 0x3FF0;  // the archive runs past the end of memory
    EXPECT_THROW(log.read(m), protocol::receive_error);
    // The archive address is still bad, so the cancel has to be noticed before that read fails.
    hook.cancel = true;
    EXPECT_THROW(log.read(m), protocol::terminated);
}

TEST(EventLogDump, ReadsTheRingFromDumpFiles) {
    auto dev = test_family::make_device();
    support::dump_image image;
    image.ident = {'V', 1, 1, 'B', 0, 0, 0};
    // Words are stored low byte first, and the count directly follows the head.
    image.memory[test_family::event_head_at] = {5, 0, 6, 0};  // head 5, count 6
    for (std::uint32_t i = 0; i < 6; ++i)
        image.memory[test_family::event_archive_at + i * test_family::event_record_size] =
            test_family::event_bytes(static_cast<std::uint16_t>(i), 12, 1, test_family::packed_time(2024, 1, 2, 3, 4, 5));
    support::temp_dir dir("event_log");
    test_family::recording_hook hook;
    comm::datfile file(support::write_dump_files(dir.path(), "4321", image), &hook, nullptr);
    event_list events = dev->get_event_log()->read(file);
    ASSERT_EQ(events.size(), 6u);
    // From head 5 in a ring of 6 the very next record wraps to slot 0.
    const std::uint16_t order[] = {5, 0, 1, 2, 3, 4};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(events[i].code, order[i]);
    EXPECT_EQ(events[0].time, timestamp(2024, 1, 2, 3, 4, 5));
    EXPECT_EQ(hook.position, 48u);
}

TEST(EventLogFilter, TypeFilterRule) {
    auto dev = test_family::make_device();
    auto& log = dynamic_cast<test_family::event_log&>(*dev->get_event_log());
    event_record e3, e12;
    e3.category = 3;
    e12.category = 12;
    EXPECT_TRUE(log.type_filter_passes(e3)) << "filter off";
    // The filter as built lets category 12 through but not 3; switching it on is what makes its
    // codes count.
    log.type_filter_on = true;
    EXPECT_FALSE(log.type_filter_passes(e3));
    EXPECT_TRUE(log.type_filter_passes(e12));
    log.filter.clear();
    EXPECT_TRUE(log.type_filter_passes(e3)) << "no codes hide nothing";
}

}  // namespace
