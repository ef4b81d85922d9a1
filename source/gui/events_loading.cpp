/*
 * Reads a device's two logs on a worker thread: the constructor opens the session and starts
 * run(), and finish() joins the thread and moves the result out. run() counts both logs, then
 * read_log() reads, sorts and filters one after the other inside a single transaction. The flags
 * and counters are atomics because other threads look at them meanwhile; result_ is a plain
 * member, so finish() must join before it takes it.
 */
#include "gui/events_loading.h"

#include "database/database.h"
#include "database/event_store.h"
#include "database/sqlitepp.h"

std::function<void(const events_loading&, events_loading::point)> events_loading::test_hook;

events_loading::events_loading(const request& r) : request_(r), session_(std::make_unique<sqlitepp::session>()) {
    database& db = database::instance();
    // The archive closing ends the reading first.
    db.open_reading(*session_, this, [this] {
        stop();
        wait();
    });
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        // No destructor runs when a constructor throws, so the registration made above is taken
        // back here; its callback holds this object's address.
        db.forget_reading(this);
        throw;
    }
}

events_loading::~events_loading() {
    stop();
    wait();
    database::instance().forget_reading(this);
}

void events_loading::stop() { stop_ = true; }

void events_loading::wait() {
    if (thread_.joinable()) thread_.join();
}

events_loading::result events_loading::finish() {
    wait();
    return std::move(result_);
}

void events_loading::run() {
    try {
        // A statement that runs long (the count of a large log) looks at the
        // stop now and then.
        sqlitepp::progress_watch watch(*session_, [this] { return stop_.load(); });
        sqlitepp::transaction reading(*session_);
        const std::size_t events = database::event_cursor::count(*session_, request_.device_id, false);
        const std::size_t system = database::event_cursor::count(*session_, request_.device_id, true);
        total_ = events + system;
        result_.events = read_log(false, request_.events, request_.events_filter, events, 0);
        // The first log's count is the base of the second's progress: after 500 events, the third
        // system event sets read_ to 503.
        result_.system_events = read_log(true, request_.system_events, request_.system_events_filter, system, events);
        reading.commit();
        if (!stop_ && test_hook) test_hook(*this, point::read);
    } catch (const sort_stopped&) {
    } catch (...) {
        result_.failure = std::current_exception();
    }
    // A stopped read gives nothing, its failure neither.
    if (stop_) result_ = {};
    // The transaction and the watch ended with the try block, before the session they use goes.
    session_.reset();
    ended_ = true;
}

events_loading::log events_loading::read_log(bool system, const sorting& order, const QString& filter,
                                             std::size_t expected, std::size_t read_before) {
    log l;
    auto rows = std::make_shared<event_rows>(read_event_rows(
        *session_, request_.device_id, system, request_.subsecond, expected, [&](std::size_t n) {
            read_ = read_before + n;
            if (!system && n == 1 && test_hook) test_hook(*this, point::first_event);
            return !stop_.load();
        }));
    if (stop_) return l;
    l.order = sorted_rows(*rows, order.column, order.descending, &stop_);
    l.sorted = order;
    l.rows = std::move(rows);
    // The filter shares the log's rows pointer, by which events_proxy_model knows that the flags
    // fit.
    l.filter = std::make_shared<const row_filter>(filter_rows(l.rows, filter, &stop_));
    return l;
}
