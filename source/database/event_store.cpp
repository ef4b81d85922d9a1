// A device's event log and system event log in the tables event and
// system_events: one row per event, numbered from 1 oldest first.

#include "database/event_store.h"

#include "common/text.h"
#include "database/binding.h"

using sqlitepp::into;
using sqlitepp::use;
using sqlitepp::use_value;

namespace {

const char* table_of(bool system) { return system ? "system_events" : "event"; }

}  // namespace

namespace {

// A few MiB of pages whatever the archive's own cache setting (10000 of its
// 16 KiB pages), and no mapping of the file whose pages would all stay resident.
constexpr const char* cursor_cache_size = "PRAGMA cache_size = -2048";
constexpr const char* cursor_mmap_size = "PRAGMA mmap_size = 0";

}  // namespace

database::event_cursor::event_cursor(database& db, const device& d, bool system)
    : event_cursor(db.session(), d.id, system, d.has_event_codes()) {}

database::event_cursor::event_cursor(sqlitepp::session& s, std::int64_t device_id, bool system, bool subsecond)
    : session_(s), statement_(s), subsecond_(subsecond), open_(s.is_open()) {
    if (!open_) return;
    session_ << "PRAGMA cache_size", into(cache_size_);
    session_ << "PRAGMA mmap_size", into(mmap_size_);
    session_ << cursor_cache_size;
    session_ << cursor_mmap_size;
    statement_ << sformat("SELECT num, time, str, code FROM %s WHERE device_id = :dev_id ORDER BY num DESC, time DESC",
                          table_of(system)),
        use_value(device_id), into(num_), into(time_), into(text_), into(code_);
}

database::event_cursor::~event_cursor() {
    statement_.finalize(false);
    if (!session_.is_open()) return;
    try {
        session_ << "PRAGMA cache_size = " + std::to_string(cache_size_);
        session_ << "PRAGMA mmap_size = " + std::to_string(mmap_size_);
    } catch (...) {
        // The connection keeps the smaller settings; nothing is lost by that.
    }
}

bool database::event_cursor::next() {
    if (!open_ || !statement_.exec()) {
        open_ = false;
        return false;
    }
    ++id_;
    return true;
}

std::size_t database::event_cursor::count(sqlitepp::session& s, std::int64_t device_id, bool system,
                                         std::size_t limit) {
    std::int64_t n = 0;
    if (limit == 0)
        s << sformat("SELECT COUNT(*) FROM %s WHERE device_id = :dev_id", table_of(system)), use_value(device_id),
            into(n);
    else
        s << sformat("SELECT COUNT(*) FROM (SELECT 1 FROM %s WHERE device_id = :dev_id LIMIT :limit)", table_of(system)),
            use_value(device_id), use_value(static_cast<std::int64_t>(limit)), into(n);
    return static_cast<std::size_t>(n);
}

event_list database::read_events(const device& d, bool system) {
    event_list events;
    if (!is_open()) return events;
    std::int32_t num = 0, code = 0;
    timestamp time;
    std::wstring text;
    sqlitepp::statement st(session_);
    st << sformat("SELECT num, time, str, code FROM %s WHERE device_id = :dev_id ORDER BY num DESC, time DESC",
                  table_of(system)),
        use_value(d.id), into(num), into(time), into(text), into(code);
    while (st.exec()) {
        event_record e;
        e.id = static_cast<std::int32_t>(events.size() + 1);
        e.time = time;
        e.text = text;
        e.category = static_cast<std::uint8_t>(code & 0xFF);
        e.code = 0;
        e.subcode = 0;
        events.push_back(std::move(e));
    }
    events.subsecond = d.has_event_codes();
    return events;
}

void database::write_events(const device& d, const event_list& events, bool system) {
    if (!is_open() || events.empty()) return;
    const char* table = table_of(system);

    // The stored events older than the first new one stay; from there on the
    // new list replaces what is stored.
    const auto first_new = static_cast<std::uint64_t>(events.front().time.ticks());
    std::int32_t num = 0, code = 0;
    timestamp time;
    std::wstring text;
    event_list kept;
    // Whether the kept rows already stand as they would be written (numbered
    // 1.. oldest first, category codes): then only the rows after them change.
    bool kept_in_place = true;
    {
        sqlitepp::statement st(session_);
        st << sformat("SELECT num, time, str, code FROM %s WHERE device_id = :dev_id ORDER BY num ASC, time ASC",
                      table),
            use_value(d.id), into(num), into(time), into(text), into(code);
        while (st.exec()) {
            // Rows another program numbered below 1 come first; only a rewrite removes them.
            if (num < 1) kept_in_place = false;
            if (static_cast<std::uint64_t>(time.ticks()) >= first_new) break;
            event_record e;
            e.time = time;
            e.text = text;
            e.category = static_cast<std::uint8_t>(code & 0xFF);
            kept.push_back(std::move(e));
            if (num != static_cast<std::int32_t>(kept.size()) || code != kept.back().category) kept_in_place = false;
        }
    }

    sqlitepp::transaction t(session_);
    std::int32_t position = 0;
    if (kept_in_place) {
        position = static_cast<std::int32_t>(kept.size());
        session_ << sformat("DELETE FROM %s WHERE device_id = :dev_id AND num > :num", table), use_value(d.id),
            use_value(position);
        kept.clear();
    } else {
        session_ << sformat("DELETE FROM %s WHERE device_id = :dev_id", table), use_value(d.id);
    }
    sqlitepp::statement st(session_);
    std::int32_t category = 0;
    st << sformat("INSERT INTO %s (device_id, num, time, str, code) VALUES(:dev_id, :num, :time, :str, :code)",
                  table),
        use_value(d.id), use(position), use(time), use(text), use(category);
    auto insert = [&](const event_record& e) {
        ++position;
        time = e.time;
        text = e.text;
        category = e.category;
        st.reset(true);
        st.exec();
    };
    for (const event_record& e : kept) insert(e);
    for (const event_record& e : events) insert(e);
    t.commit();
}

void database::delete_events_before(const device& d, int number, process_hook* hook) {
    if (!is_open()) return;
    if (number == -1) number = 2147483647;
    delete_polled(hook, "Удаление событий", [&] {
        session_ << "DELETE FROM event WHERE device_id = :dev_id AND num < :id", use_value(d.id), use_value(number);
    });
}
