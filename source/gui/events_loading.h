#pragma once
// A device's two event logs read on a thread of their own, so that the
// window goes on while a large log is read: the thread reads through a
// connection of its own to the open archive, which no other thread uses (the
// window's connection stays the window's), in one read transaction, so that
// both logs show one state of the file whatever is written meanwhile. The
// rows come packed (event_rows), each log already in the order its table
// shows and filtered by its table's filter text. Stopping ends the read
// within a few dozen milliseconds; it never leaves the thread running past
// the object. The thread calls nothing of Qt's but the filter's own QString
// and QRegExp: the window looks at ended() now and then.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QString>

#include "gui/event_rows.h"
#include "gui/events_filtering.h"

namespace sqlitepp {
class session;
}

class events_loading {
public:
    // One log's order: the column its table is sorted by (-1: none), and the direction.
    struct sorting {
        int column = -1;
        bool descending = false;
    };
    struct request {
        std::int64_t device_id = 0;
        // The device's times carry tenths of a second.
        bool subsecond = false;
        sorting events, system_events;
        // The filter texts of the two tables.
        QString events_filter, system_events_filter;
    };
    // One log as read, in the order asked for (see sorted_rows).
    struct log {
        std::shared_ptr<const event_rows> rows;
        std::vector<std::int32_t> order;
        sorting sorted;
        // The filter text asked for, over these rows.
        std::shared_ptr<const row_filter> filter;
    };
    struct result {
        log events, system_events;
        // Why the read failed; then the logs are empty.
        std::exception_ptr failure;
    };

    // Where the reading thread calls the test hook.
    enum class point {
        first_event,  // the first event of the event log is read
        read,         // both logs are read, sorted and filtered; the result is not yet handed over
    };
    // For the tests: called on the reading thread at those points; it may hold
    // the thread there (until stopping(), say).
    static std::function<void(const events_loading&, point)> test_hook;

    // Opens the connection on the calling thread (the window's: the open
    // archive is read as it was opened) and starts the thread.
    explicit events_loading(const request& r);
    // Stops the reading and waits for the thread.
    ~events_loading();
    events_loading(const events_loading&) = delete;
    events_loading& operator=(const events_loading&) = delete;

    // Asks the thread to end soon; its result is then empty.
    void stop();
    bool stopping() const { return stop_.load(); }
    // The events read so far, and how many both logs hold (0 until counted).
    std::size_t read_count() const { return read_.load(); }
    std::size_t total() const { return total_.load(); }
    // The thread has ended, stopped or not: finish() waits no more.
    bool ended() const { return ended_.load(); }

    // Waits for the thread; the result, once.
    result finish();

private:
    void wait();
    void run();
    log read_log(bool system, const sorting& order, const QString& filter, std::size_t expected,
                 std::size_t read_before);

    request request_;
    std::unique_ptr<sqlitepp::session> session_;
    std::atomic<bool> stop_{false}, ended_{false};
    std::atomic<std::size_t> read_{0}, total_{0};
    result result_;
    std::thread thread_;
};
