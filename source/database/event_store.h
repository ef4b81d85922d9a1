#pragma once
// The event archives of the devices: what the database's event operations
// (read_events, write_events, delete_events_before) work on.

#include "core/event_log.h"
#include "database/database.h"

#include <string>

// A device's stored events one at a time, newest first and numbered from 1 as
// read_events gives them, for a reader that must not hold the whole list.
// Texts come as the file holds them (UTF-8, unchecked). While it lives the
// connection reads through a small page cache and without mapping the file,
// so memory does not grow with the archive. It must end before the open file
// is closed.
class database::event_cursor {
public:
    // The device's event log, or its system event log.
    event_cursor(database& db, const device& d, bool system);
    // The same through a connection of the caller's own to the open file
    // (one on another thread, see database::open_reading): the device by its
    // id, and whether its model's times carry a sub-second part.
    event_cursor(sqlitepp::session& s, std::int64_t device_id, bool system, bool subsecond);
    ~event_cursor();
    event_cursor(const event_cursor&) = delete;
    event_cursor& operator=(const event_cursor&) = delete;

    // Steps to the next event; false after the last.
    bool next();
    // How many events the log holds, counted no further than `limit` (0: all).
    static std::size_t count(sqlitepp::session& s, std::int64_t device_id, bool system, std::size_t limit = 0);

    std::int32_t id() const { return id_; }
    timestamp time() const { return time_; }
    const std::string& text() const { return text_; }
    std::uint8_t category() const { return static_cast<std::uint8_t>(code_ & 0xFF); }
    // Whether the times carry a sub-second part (the device's model says).
    bool subsecond() const { return subsecond_; }

private:
    sqlitepp::session& session_;
    std::int64_t cache_size_ = 0, mmap_size_ = 0;
    sqlitepp::statement statement_;
    std::int32_t id_ = 0, num_ = 0, code_ = 0;
    timestamp time_;
    std::string text_;
    bool subsecond_ = false;
    bool open_ = false;
};
