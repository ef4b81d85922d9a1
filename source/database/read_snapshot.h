#pragma once
// One state of the open archive for a reading of many statements (an export,
// a statistics page): while it lives, the archive's connection reads inside
// one read transaction, so that another program's change between two of the
// reading's statements is not seen by the later ones. In a WAL file that
// change goes on beside the reading (its readers block no writer); in a file
// with a rollback journal the reading's shared lock holds the change back
// until the reading ends. A reader on another thread through the same
// connection (the statistics read ahead) reads the same state.
//
// Where the reading cannot hold its state (a file read without locks, or a
// transaction something ended), require_unchanged before anything read is
// published says file_changed when the file changed since the first read.
//
//   read_snapshot snapshot(database::instance());
//   ... read, lay out ...
//   snapshot.require_unchanged();
//   ... publish ...

#include <cstdint>
#include <vector>

#include "core/statistics.h"
#include "database/database.h"

class read_snapshot {
public:
    // Begins the read transaction and takes the state it reads; nothing
    // without an open file. Inside a transaction already open on the
    // connection (another snapshot's, a write's) it only takes the state.
    explicit read_snapshot(database& db);
    // Ends the transaction, then keeps the values put aside (keep_later).
    // Waits for nothing on another thread: a reading that uses the
    // connection there must have ended.
    ~read_snapshot();
    read_snapshot(const read_snapshot&) = delete;
    read_snapshot& operator=(const read_snapshot&) = delete;

    // database::file_changed when what was read since the snapshot began may
    // mix two states of the file: the file of a reading without locks
    // changed (database::require_unchanged), or another connection committed
    // since the first read and the transaction that kept it out is gone.
    void require_unchanged() const;
    // The same of the snapshot open on the database's connection; without
    // one, database::require_unchanged.
    static void require_unchanged(database& db);
    // database::file_changed unless the state taken holds the device D as the
    // open loaded it (its row, and the LISTS, database::device_lists, named):
    // a reading that uses what was loaded beside the values it reads is one
    // state of the file only while it does. Called before those values are read.
    void require_as_loaded(const device& d, unsigned lists) const;

    // A computed statistics value the reading would store in the file: a
    // write inside the reading's transaction would hold the file's write
    // lock to its end, or fail once another program has written. Put aside
    // when a snapshot is open on the database's connection (true), and
    // stored once it ended, only while the file is still as it was read and
    // no other program holds its write lock (nothing waits for that lock);
    // false when no snapshot is open (the caller stores it itself).
    static bool keep_later(database& db, const stat_value& value);

private:
    static read_snapshot* open_on(database& db);
    // What the connection sees of other connections' commits now.
    std::int64_t data_version() const;
    void store_kept() noexcept;

    database& db_;
    // The connection the snapshot reads through; null without an open file.
    const void* connection_ = nullptr;
    // The transaction is this snapshot's own, to end.
    bool began_ = false;
    // The snapshot is the one registered for the connection (not one inside another's).
    bool registered_ = false;
    std::int64_t version_ = 0;
    std::vector<stat_value> kept_;
};
