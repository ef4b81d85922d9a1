/*
 * Checks how a device's event log is stored, merged, trimmed and read back. The fixture writes E1
 * to E5, one minute apart, and each test starts from these five rows. Lists are given oldest first
 * and stored with num counting up from 1, but reading returns them newest first with ids counted
 * from the newest. The last tests read through a separate connection and check the order in which
 * it and the archive close.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/event_store.h"
#include "store_fixture.h"

using store_test::StoreTest;

namespace {

// Only the minute, the text and the category vary. The code and subcode are not zero so that a
// test can see that they are not stored: after reading, both are 0.
event_record event_at(int minute, const std::wstring& text, std::uint8_t category = 3) {
    event_record e;
    e.time = timestamp(2024, 3, 5, 10, minute, 0);
    e.text = text;
    e.category = category;
    e.code = 0x1234;
    e.subcode = 7;
    return e;
}

// Appends the records in the given order, which the tests keep oldest first because a merge looks
// at the first one to decide where to cut.
event_list decoded(std::initializer_list<event_record> records) {
    event_list l;
    for (const auto& r : records) l.push_back(r);
    return l;
}

std::vector<std::wstring> texts(const event_list& l) {
    std::vector<std::wstring> t;
    for (const auto& e : l) t.push_back(e.text);
    return t;
}

// The category of E5 is 200, above 127, so it would come back negative or changed if it were
// handled as a signed byte.
class EventStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        d = &add_test_device();
        db().write_events(*d, decoded({event_at(1, L"E1", 1), event_at(2, L"E2", 2), event_at(3, L"E3", 3),
                                       event_at(4, L"E4", 4), event_at(5, L"E5", 200)}),
                          false);
    }
    device* d = nullptr;
};

TEST_F(EventStoreTest, StoredEventsComeBackNewestFirst) {
    // The code column holds the event's category, not its code field: E5 shows 200 here although
    // event_at() gave it the code 0x1234.
    EXPECT_EQ(sql("SELECT num, str, code FROM event ORDER BY num;"), "1|E1|1\n2|E2|2\n3|E3|3\n4|E4|4\n5|E5|200");
    const event_list l = db().read_events(*d, false);
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(texts(l), (std::vector<std::wstring>{L"E5", L"E4", L"E3", L"E2", L"E1"}));
    for (std::size_t i = 0; i < l.size(); ++i) {
        // The id is the place in the list, not the stored num: E5 has num 5 but id 1.
        EXPECT_EQ(l[i].id, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(l[i].code, 0);
        EXPECT_EQ(l[i].subcode, 0);
    }
    EXPECT_EQ(l[0].category, 200);
    EXPECT_EQ(l[4].time, timestamp(2024, 3, 5, 10, 1, 0));
    EXPECT_EQ(l[4].category, 1);
}

// Stored events older than the first new one are kept, and the rest give way to the new list. With
// N3 at minute 3, E1 and E2 stay, while E3 at the same minute, E4 and E5 go. An empty list has no
// first event and cuts nothing.
TEST_F(EventStoreTest, MergeCutsTheStoredEventsWhereTheNewOnesBegin) {
    struct case_t {
        const char* what;
        event_list given;
        std::vector<std::wstring> stored_oldest_first;
    };
    const std::vector<case_t> cases{
        {"first new event at the time of E3", decoded({event_at(3, L"N3"), event_at(6, L"N6")}),
         {L"E1", L"E2", L"N3", L"N6"}},
        {"first new event after every stored one", decoded({event_at(9, L"N9")}),
         {L"E1", L"E2", L"E3", L"E4", L"E5", L"N9"}},
        {"first new event older than every stored one", decoded({event_at(0, L"N0"), event_at(4, L"N4")}),
         {L"N0", L"N4"}},
        {"empty list", event_list{}, {L"E1", L"E2", L"E3", L"E4", L"E5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db().write_events(*d, c.given, false);
        event_list l = db().read_events(*d, false);
        std::vector<std::wstring> t = texts(l);
        // Reading gives the newest first, while the cases are written oldest first.
        std::reverse(t.begin(), t.end());
        EXPECT_EQ(t, c.stored_oldest_first);
        std::string nums;
        for (std::size_t i = 1; i <= t.size(); ++i) {
            if (i > 1) nums += ',';
            nums += std::to_string(i);
        }
        // The numbers must run from 1 without gaps after each merge; four events give 1,2,3,4.
        EXPECT_EQ(sql("SELECT group_concat(num) FROM (SELECT num FROM event ORDER BY num);"), nums);
        // Back to E1..E5 for the next case.
        db().delete_events_before(*d, -1);
        // Writing alone would not restore the start: after the third case N0, at minute 0, is
        // older than E1 and would stay. So the call above first removes everything, which is what
        // -1 means.
        db().write_events(*d, decoded({event_at(1, L"E1", 1), event_at(2, L"E2", 2), event_at(3, L"E3", 3),
                                       event_at(4, L"E4", 4), event_at(5, L"E5", 200)}),
                          false);
    }
}

// Removing numbers below 3 leaves 3, 4 and 5. The merge with N5 at minute 5 keeps E3 and E4, which
// must move to 1 and 2 so that N5 can follow as 3.
TEST_F(EventStoreTest, MergeRenumbersRowsThatNoLongerStartAtOne) {
    db().delete_events_before(*d, 3);
    EXPECT_EQ(sql("SELECT group_concat(num) FROM event;"), "3,4,5");
    db().write_events(*d, decoded({event_at(5, L"N5")}), false);
    EXPECT_EQ(sql("SELECT num, str FROM event ORDER BY num;"), "1|E3\n2|E4\n3|N5");
    // A row another program numbered 0 is the oldest of the sequence: not older
    // than the new events, it ends the kept part at once, and the rewrite drops it.
    sql("INSERT INTO event VALUES(" + std::to_string(d->id) + ", 0, " +
        std::to_string(event_at(8, L"").time.ticks()) + ", 'X', 0);");
    // The cut follows num and not time: X at minute 8 comes first, so E3 and E4 are dropped with
    // it although they are older than N7.
    db().write_events(*d, decoded({event_at(7, L"N7")}), false);
    EXPECT_EQ(sql("SELECT num, str FROM event ORDER BY num;"), "1|N7");
}

// The flag chooses the table. S0 is older than all five ordinary events and would have cut them in
// a shared table; likewise, removing the ordinary events leaves the system one.
TEST_F(EventStoreTest, SystemEventsAreKeptApart) {
    db().write_events(*d, decoded({event_at(0, L"S0")}), true);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM event;"), "5");
    EXPECT_EQ(texts(db().read_events(*d, true)), std::vector<std::wstring>{L"S0"});

    db().delete_events_before(*d, -1);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM event;"), "0");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM system_events;"), "1");
}

// The number itself is kept: 3 removes rows 1 and 2 only.
TEST_F(EventStoreTest, DeleteBeforeANumberRemovesTheOldest) {
    db().delete_events_before(*d, 3);
    EXPECT_EQ(texts(db().read_events(*d, false)), (std::vector<std::wstring>{L"E5", L"E4", L"E3"}));
}

// The event of the other device lies before E1, so a merge that ignored the device would have
// removed all five.
TEST_F(EventStoreTest, EventsOfOtherDevicesStay) {
    device& other = add_test_device(L"other");
    db().write_events(other, decoded({event_at(0, L"O")}), false);
    EXPECT_EQ(db().read_events(*d, false).size(), 5u);
    EXPECT_EQ(db().read_events(other, false).size(), 1u);
}

// The first record is valid and older than every stored event, so the merge would drop all five
// rows. When the second fails, that removal must be undone along with the insert.
TEST_F(EventStoreTest, FailedStoreKeepsThePreviousRows) {
    event_list bad = decoded({event_at(0, L"ok")});
    event_record broken = event_at(1, L"x");
    broken.text = std::wstring(1, static_cast<wchar_t>(0xDC00));  // a lone surrogate cannot be stored
    bad.push_back(broken);
    EXPECT_ANY_THROW(db().write_events(*d, bad, false));
    EXPECT_EQ(db().read_events(*d, false).size(), 5u);
}

TEST_F(EventStoreTest, SubsecondFollowsTheModel) {
    // The test device is an early orvan18 firmware: its times have no sub-second part.
    EXPECT_FALSE(db().read_events(*d, false).subsecond);
    // This device was never stored and has no events, so the flag can only come from its model
    // code.
    device q(99);
    q.set_mod({'Q', 0, 1, 'A', 0, 0, 0}, true);
    EXPECT_TRUE(db().read_events(q, false).subsecond);
}

// A connection of a reader's own reads what the archive's does, counts as
// the view counts, and writes nothing.
TEST_F(EventStoreTest, ReadingConnectionReadsTheLogAndWritesNothing) {
    sqlitepp::session s;
    int stops = 0;
    // The test object serves as the key of this reader, by which forget_reading() finds it later.
    // The callback is what the archive runs to make the reader let go.
    db().open_reading(s, this, [&] {
        ++stops;
        s.close();
    });
    EXPECT_EQ(sqlite3_db_readonly(s.handle(), "main"), 1);
    database::event_cursor events(s, d->id, false, false);
    std::vector<std::string> read;
    while (events.next()) read.push_back(std::to_string(events.id()) + " " + events.text());
    EXPECT_EQ(read, (std::vector<std::string>{"1 E5", "2 E4", "3 E3", "4 E2", "5 E1"}));
    EXPECT_EQ(database::event_cursor::count(s, d->id, false), 5u);
    EXPECT_EQ(database::event_cursor::count(s, d->id, false, 3), 3u);
    EXPECT_EQ(database::event_cursor::count(s, d->id, true), 0u);
    // The connection is read-only, so SQLite itself refuses the statement.
    EXPECT_THROW(s << "DELETE FROM event", sqlitepp::exception);
    EXPECT_EQ(stops, 0);
    // Once forgotten, the reader is no longer told to stop: closing the archive leaves the count
    // at 0 and the session open, and its owner has to close it.
    db().forget_reading(this);
    db().close();
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(s.is_open());
}

// The archive closes only after its readers on connections of their own
// have stopped: a connection left open that only reads would keep the log
// beside the file, its changes not moved into it.
TEST_F(EventStoreTest, ClosingStopsTheReadingConnectionsFirst) {
    sqlitepp::session s;
    std::optional<database::event_cursor> events;
    std::vector<std::string> order;
    db().open_reading(s, this, [&] {
        order.push_back(std::string("stopped, archive open: ") + (db().is_open() ? "yes" : "no"));
        // The cursor still has a statement on the session, so it must go before the session is
        // closed.
        events.reset();
        s.close();
    });
    // A read under way holds its state of the file; a change comes after it.
    events.emplace(s, d->id, false, false);
    // Fetching a row starts the read and fixes the state it sees. N9, written next, lies beyond
    // that state in the write-ahead log and cannot all be moved into the file while the read
    // lasts.
    ASSERT_TRUE(events->next());
    db().write_events(*d, decoded({event_at(9, L"N9")}), false);
    db().close();
    EXPECT_EQ(order, std::vector<std::string>{"stopped, archive open: yes"});
    EXPECT_FALSE(s.is_open());
    // SQLite removes both side files when the last connection closes cleanly, so their absence
    // shows that the reader was gone before the archive closed. N9 must then be in the main file.
    for (const char* side : {"-wal", "-shm"}) EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file).concat(side)));
    EXPECT_EQ(sql("SELECT count(*) FROM event WHERE str = 'N9';"), "1");
}

// Without an open file, reading gives an empty list with the flag off, and writing and deleting do
// nothing instead of throwing.
TEST_F(EventStoreTest, ClosedDatabaseGivesAnEmptyList) {
    db().close();
    const event_list l = db().read_events(device(1), false);
    EXPECT_TRUE(l.empty());
    EXPECT_FALSE(l.subsecond);
    EXPECT_NO_THROW(db().write_events(device(1), decoded({event_at(0, L"x")}), false));
    EXPECT_NO_THROW(db().delete_events_before(device(1), -1));
}

}  // namespace
