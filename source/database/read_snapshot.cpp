#include "database/read_snapshot.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <sqlite3.h>

#include "common/text.h"
#include "database/binding.h"
#include "database/stat_store.h"

using sqlitepp::into;

namespace {

// The snapshots that began their connection's transaction, by connection.
std::mutex registry_mutex;
std::vector<std::pair<const void*, read_snapshot*>> registry;

}  // namespace

read_snapshot::read_snapshot(database& db) : db_(db) {
    if (!db.is_open()) return;
    sqlitepp::session& s = db.session();
    connection_ = s.handle();
    try {
        // Inside a transaction already open the reading shares its state.
        if (sqlite3_get_autocommit(s.handle()) != 0) {
            s << "BEGIN";
            began_ = true;
            const std::lock_guard<std::mutex> lock(registry_mutex);
            registry.emplace_back(connection_, this);
            registered_ = true;
        }
        // The transaction's first read: the state it holds from here on.
        version_ = data_version();
    } catch (...) {
        if (registered_) {
            const std::lock_guard<std::mutex> lock(registry_mutex);
            registry.erase(std::find(registry.begin(), registry.end(), std::make_pair(connection_, this)));
        }
        if (began_ && sqlite3_get_autocommit(s.handle()) == 0) {
            try {
                s << "ROLLBACK";
            } catch (...) {
                // The connection ends the transaction when it closes.
            }
        }
        throw;
    }
}

read_snapshot::~read_snapshot() {
    if (registered_) {
        const std::lock_guard<std::mutex> lock(registry_mutex);
        registry.erase(std::find(registry.begin(), registry.end(), std::make_pair(connection_, this)));
    }
    if (!began_ || !db_.is_open() || db_.session().handle() != connection_) return;
    sqlitepp::session& s = db_.session();
    if (sqlite3_get_autocommit(s.handle()) == 0) {
        try {
            s << "COMMIT";
        } catch (...) {
            try {
                s << "ROLLBACK";
            } catch (...) {
                // The connection ends the transaction when it closes.
            }
        }
    }
    store_kept();
}

std::int64_t read_snapshot::data_version() const {
    std::int64_t version = 0;
    db_.session() << "PRAGMA data_version", into(version);
    return version;
}

void read_snapshot::require_unchanged() const {
    db_.require_unchanged();
    if (!db_.is_open() || db_.session().handle() != connection_) return;
    // Within the transaction the version stays as the first read took it;
    // a transaction that ended lets this read see what was committed since.
    if (data_version() != version_) throw database::file_changed(from_utf8(db_.file_name().string()));
}

void read_snapshot::require_as_loaded(const device& d, unsigned lists) const {
    if (db_.is_open() && !db_.holds_as_loaded(d, lists)) throw database::file_changed(from_utf8(db_.file_name().string()));
}

read_snapshot* read_snapshot::open_on(database& db) {
    if (!db.is_open()) return nullptr;
    const void* connection = db.session().handle();
    const std::lock_guard<std::mutex> lock(registry_mutex);
    const auto it = std::find_if(registry.begin(), registry.end(),
                                 [connection](const auto& entry) { return entry.first == connection; });
    return it == registry.end() ? nullptr : it->second;
}

void read_snapshot::require_unchanged(database& db) {
    if (const read_snapshot* snapshot = open_on(db))
        snapshot->require_unchanged();
    else
        db.require_unchanged();
}

bool read_snapshot::keep_later(database& db, const stat_value& value) {
    read_snapshot* snapshot = open_on(db);
    if (!snapshot) return false;
    snapshot->kept_.push_back(value);
    return true;
}

// Values computed from one state are stored only into that state: a file
// another program changed meanwhile may no longer give them. Storing them is
// a saving for later readings, never the reading's own result: a failure
// leaves them to be computed again.
void read_snapshot::store_kept() noexcept {
    if (kept_.empty() || db_.read_only()) return;
    try {
        sqlitepp::session& s = db_.session();
        // Nothing waits for another program's write lock to keep a saving:
        // the reading's result is out, and its end would wait for nothing else.
        const sqlitepp::no_wait at_once(s);
        sqlitepp::transaction t(s, 1);
        if (data_version() != version_) return;
        store_stat_values(s, kept_, false);
        t.commit();
    } catch (...) {
    }
    kept_.clear();
}
