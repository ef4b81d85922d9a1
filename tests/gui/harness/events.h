#pragma once
// Events for the desktop tests, stored in an open archive through the
// database layer, and the rows of an event table as the tests compare them.

#include <QAbstractItemModel>
#include <QList>

#include <string>
#include <vector>

#include "core/event_log.h"
#include "database/database.h"
#include "database/event_store.h"

struct stored_event {
    timestamp time;
    std::wstring text;
    std::uint8_t code;
};

// Writes the events, oldest first, as the device's events or system events;
// the archive numbers them from 1, newest first.
inline void store_events(const device& d, const std::vector<stored_event>& oldest_first, bool system) {
    event_list list;
    for (const stored_event& s : oldest_first) {
        event_record e;
        e.time = s.time;
        e.text = s.text;
        e.category = s.code;
        list.push_back(e);
    }
    database::instance().write_events(d, list, system);
}

// The event numbers (column 0) of the model's rows, top to bottom.
inline QList<int> event_numbers(const QAbstractItemModel& m) {
    QList<int> n;
    for (int row = 0; row < m.rowCount(); ++row) n << m.data(m.index(row, 0)).toInt();
    return n;
}
