// Devices with their connections, channels, statistics channels, trend groups,
// trends and colour schemes: rebuilding the device list from the open file and
// writing what was read or changed back into it.

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "core/color_scheme.h"
#include "core/configuration.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "database/binding.h"
#include "database/database.h"
#include "database/trend_store.h"

using sqlitepp::into;
using sqlitepp::use;
using sqlitepp::use_value;

namespace {

// A part writer joins the transaction its caller holds, or runs its own.
class joined_transaction {
public:
    // SQLite has no nested BEGIN, so opening a transaction while the caller holds one throws
    // nested_txn_not_supported. The catch leaves own_ empty, and that is how commit() knows it has
    // nothing to do.
    explicit joined_transaction(sqlitepp::session& s) {
        try {
            own_.emplace(s, 0);
        } catch (const sqlitepp::nested_txn_not_supported&) {
            // The caller's transaction commits or rolls back the whole write.
        }
    }
    // In a joined write this does nothing: the rows become permanent only when the outer
    // transaction commits, as in write_device, so a later failure there undoes this part too.
    void commit() {
        if (own_) own_->commit();
    }

private:
    std::optional<sqlitepp::transaction> own_;
};

// Gives 0 for a part that belongs to no device. Callers put the result straight into their WHERE
// clauses and inserts, so a part should be linked to its device before it is read or written.
std::int64_t device_id_of(const unit& part) {
    const device* d = device_of(&part);
    return d ? d->id : 0;
}

// Returns a reference to one of its two arguments, not a copy. The result must be used or copied
// while both arguments still live.
const std::wstring& text_or(const std::wstring& text, const std::wstring& fallback) {
    return text.empty() ? fallback : text;
}

}  // namespace

// ---- loading

void database::load_devices() {
    if (!is_open()) return;
    install_trend_page_store();
    std::int64_t id = 0;
    std::wstring name;
    byte_vector mod;
    connection_settings settings;

    // The version is read before the rows. If another connection commits between the two reads,
    // loaded_version_ is older than the data, and holds_as_loaded makes a full comparison. Read
    // afterwards, the version could vouch for rows that were never seen.
    session_ << "PRAGMA data_version", into(loaded_version_);
    sqlitepp::statement st(session_);
    // The column order must match the into() list below, which is filled by position on each
    // exec(). The inner join returns only devices that also have a device_conn row.
    st << "SELECT id, name, mod, conn.type, conn.address, conn.serial_port, conn.serial_timeout,       "
          "conn.dat_file, conn.use_tcp, conn.tcp_host FROM device INNER JOIN device_conn AS conn ON "
          "device.id = conn.device_id",
        into(id), into(name), into(mod), into(settings.type), into(settings.address), into(settings.serial_port),
        into(settings.serial_timeout), into(settings.dat_file), into(settings.use_tcp), into(settings.tcp_host);

    devices_.items.clear();
    while (st.exec()) {
        device& d = devices_.add(id);
        d.set_name(name);
        d.set_mod(mod, false);
        d.set_connection(settings);
        // The bound object is put back to its defaults, so that the next row does not start from
        // this device's connection.
        settings = connection_settings();
        // Linking comes before the parts are read, because read_trend_groups and read_channels
        // take the device id from the part's owner and not from an argument.
        d.link_children();
        if (auto trends = d.get_trend_groups()) read_trend_groups(*trends);
        if (auto config = d.get_configuration()) read_channels(*config);
    }
    devices_.link_children();
}

void database::read_channels(configuration& config) {
    if (!is_open()) return;
    config.channels.clear();
    // A configuration without an owner looks for rows of device 0, and the statistics step at the
    // end is skipped for it.
    const std::int64_t dev_id = config.owner ? config.owner->id : 0;
    configuration::channel c;
    sqlitepp::statement st(session_);
    st << "SELECT num, active, type, subtype, name, descr, eu, low, high, ll, l, h, hh FROM channel WHERE "
          "device_id == :dev_id ORDER BY num",
        use_value(dev_id), into(c.num), into(c.active), into(c.type), into(c.subtype), into(c.name), into(c.descr),
        into(c.eu), into(c.low), into(c.high), into(c.ll), into(c.l), into(c.h), into(c.hh);
    while (st.exec()) config.channels.push_back(c);

    // The statistics are read along with the configuration, so load_devices and holds_as_loaded
    // get both from one call to read_channels.
    if (config.owner)
        if (auto stats = config.owner->get_statistics()) read_stat_channels(*stats);
}

void database::read_stat_channels(statistics& part) {
    if (!is_open()) return;
    const std::int64_t dev_id = device_id_of(part);
    duration shift_len, shift_off;
    timestamp hoz_time;
    session_ << "SELECT shift_len, shift_off, hoz_time FROM device WHERE id == :dev_id", use_value(dev_id),
        into(shift_len), into(shift_off), into(hoz_time);
    // The calendar takes the time first, while the query returns it last. All three values come
    // from the device row, not from stat_channel.
    part.position = stat_calendar(hoz_time, shift_len, shift_off);

    part.items.clear();
    std::int64_t id = 0;
    std::int32_t num = 0;
    Statistics_Type type = stat_type_none;
    sqlitepp::statement st(session_);
    st << "SELECT id, channel_num, type FROM stat_channel WHERE device_id = :dev_id ORDER BY id ASC",
        use_value(dev_id), into(id), into(num), into(type);
    while (st.exec()) part.add_channel(id, num, type);
}

// Rebuilds the part in four passes whose order matters: groups, trends, memberships, colours.
// Memberships refer to groups and trends by number, so both must be in place before add_to_group
// is called.
void database::read_trend_groups(trend_groups& part) {
    if (!is_open()) return;
    device* owner = device_of(&part);
    const std::int64_t dev_id = owner ? owner->id : 0;
    part.groups.items.clear();
    part.ungrouped.items.clear();
    part.records.items.clear();

    {
        std::int32_t num = 0;
        std::wstring name, descr;
        sqlitepp::statement st(session_);
        st << "SELECT num, name, descr FROM trend_group WHERE device_id = :dev_id ORDER BY num", use_value(dev_id),
            into(num), into(name), into(descr);
        while (st.exec()) {
            // add_group returns an index into part.groups. The reference taken from it is used
            // only within this pass of the loop, before another group is added.
            trend_group& g = part.groups[part.add_group(num)];
            g.set_name(name);
            g.descr = descr;
        }
    }
    {
        trend_record r(owner, 0);
        sqlitepp::statement st(session_);
        st << "SELECT id, num, active, discrete, param, name, descr, eu, low, high, s_type, s_int, start, finish, "
              "period, length FROM trend WHERE device_id = :dev_id ORDER BY num",
            use_value(dev_id), into(r.id), into(r.info.num), into(r.info.active), into(r.info.discrete),
            into(r.info.param), into(r.info.name), into(r.descr), into(r.info.eu), into(r.info.low),
            into(r.info.high), into(r.info.s_type), into(r.info.s_int), into(r.start), into(r.finish),
            into(r.info.period), into(r.info.length);
        while (st.exec()) {
            part.records.items.push_back(r);
            // Each trend starts out ungrouped, and the membership pass below takes out those it
            // finds in a group. With trends 1, 2, 3 and a single membership of trend 2, the
            // ungrouped list goes from 1, 2, 3 to 1, 3.
            part.ungrouped.items.emplace_back(r.info.num);
        }
    }
    {
        std::int32_t group_num = 0, trend_num = 0;
        sqlitepp::statement st(session_);
        // Groups and trends are joined by number, and numbers repeat between devices, so all three
        // tables are filtered by device. Without that, trend 2 of another device would match as
        // well. The repeated :dev_id is one parameter to SQLite and is bound once. A membership
        // whose group or trend row is gone drops out through the inner joins.
        st << "SELECT t2.num as group_num, t3.num as trend_num FROM trend_in_group AS t1 INNER JOIN trend_group AS "
              "t2 ON t1.group_num = t2.num INNER JOIN trend       AS t3 ON t1.trend_num = t3.num WHERE "
              "t1.device_id = :dev_id AND t2.device_id = :dev_id AND t3.device_id = :dev_id ",
            use_value(dev_id), into(group_num), into(trend_num);
        while (st.exec()) {
            part.add_to_group(group_num, trend_num);
            auto& loose = part.ungrouped.items;
            // A trend that is in several groups is removed at its first membership; for the later
            // ones the search ends without a match and changes nothing.
            for (std::size_t i = 0; i < loose.size(); ++i) {
                if (loose[i].number != trend_num) continue;
                part.ungrouped.remove(i);
                break;
            }
        }
    }
    {
        std::wstring colors;
        session_ << "SELECT colors FROM color_scheme WHERE device_id = :dev_id", use_value(dev_id), into(colors);
        // With no stored row, or an empty one, the part keeps the colours it already has.
        if (!colors.empty()) part.colors.set_text(colors);
    }
    part.link_children();
}

namespace {

// A configuration channel as the file keeps it: what a family keeps for its
// own use is not stored.
bool same_stored_channel(const configuration::channel& a, const configuration::channel& b) {
    // These are the columns that read_channels selects and write_configuration inserts. A column
    // added there must be added here too, or a change to it in the file goes unnoticed.
    return a.num == b.num && a.active == b.active && a.type == b.type && a.subtype == b.subtype && a.name == b.name &&
           a.descr == b.descr && a.eu == b.eu && a.low == b.low && a.high == b.high && a.ll == b.ll && a.l == b.l &&
           a.h == b.h && a.hh == b.hh;
}

// What a reading of trends takes from the list: which trends, and what they
// are; not the range stored, which grows as trends are read.
bool same_trend(const trend_record& a, const trend_record& b) {
    return a.id == b.id && a.info == b.info && a.descr == b.descr;
}

// Two lists with the same items, in whatever order each was read: a list
// read from the controller keeps its order, a load orders by KEY.
template <class List, class Key, class Same>
bool same_in_any_order(const List& a, const List& b, Key key, Same same) {
    // The sizes must be compared first: the std::equal below is given no end for the second list
    // and would read past it if that list were shorter.
    if (a.size() != b.size()) return false;
    using item = typename List::value_type;
    const auto ordered = [key](const List& list) {
        std::vector<const item*> items;
        for (const item& i : list) items.push_back(&i);
        // Pointers are sorted, so neither list is reordered. Keys 3, 1, 2 and 1, 2, 3 both come
        // out as 1, 2, 3 and are then compared pairwise. Items with equal keys keep the order of
        // their own list, so duplicates held in a different order can count as a difference.
        std::stable_sort(items.begin(), items.end(),
                         [key](const item* x, const item* y) { return std::invoke(key, *x) < std::invoke(key, *y); });
        return items;
    };
    const std::vector<const item*> x = ordered(a), y = ordered(b);
    return std::equal(x.begin(), x.end(), y.begin(), [&same](const item* p, const item* q) { return same(*p, *q); });
}

}  // namespace

// Tells whether the file still describes the device as it is in memory. The cheap version check
// comes first; if it fails, a second device is built from the file and compared. Name and mod are
// compared whatever is asked, the longer lists only when their bit is set in lists. A closed file
// answers false without setting not_as_loaded_.
bool database::holds_as_loaded(const device& d, unsigned lists) {
    if (!is_open()) return false;
    // The lambda gives the many early returns one common exit, where a false result is recorded in
    // not_as_loaded_.
    const bool holds = [&] {
        // Nothing another program committed since the load: the devices are as
        // loaded, or as this process wrote them since.
        std::int64_t version = 0;
        session_ << "PRAGMA data_version", into(version);
        if (version == loaded_version_) return true;
        // The device as a load would make it now.
        device now(d.id);
        {
            std::wstring name;
            byte_vector mod;
            sqlitepp::statement st(session_);
            st << "SELECT name, mod FROM device WHERE id == :dev_id", use_value(d.id), into(name), into(mod);
            // No row means that the device has been deleted from the file.
            if (!st.exec()) return false;
            now.set_name(name);
            try {
                // Stored mod bytes that the device refuses count as a change, and the exception
                // does not reach the caller.
                now.set_mod(mod, false);
            } catch (const exception&) {
                return false;
            }
            now.link_children();
        }
        if (now.name() != d.name() || now.mod() != d.mod()) return false;
        if (lists & statistics_lists) {
            // A list is compared only if both devices have that part. Name and mod are already
            // known to be equal at this point.
            const auto config = now.get_configuration(), loaded_config = d.get_configuration();
            if (config && loaded_config) {
                read_channels(*config);
                if (!same_in_any_order(config->channels, loaded_config->channels, &configuration::channel::num,
                                       same_stored_channel))
                    return false;
            }
            // There is no separate read here: read_channels above has filled the statistics of the
            // temporary device too, so this comparison must stay after it.
            const auto stats = now.get_statistics(), loaded_stats = d.get_statistics();
            if (stats && loaded_stats &&
                (stats->position != loaded_stats->position ||
                 !same_in_any_order(stats->items, loaded_stats->items, &stat_channel::id,
                                    std::equal_to<stat_channel>())))
                return false;
        }
        if (lists & trend_list) {
            const auto trends = now.get_trend_groups(), loaded_trends = d.get_trend_groups();
            if (trends && loaded_trends) {
                // This reads groups, memberships and colours as well, but only the records are
                // compared. Moving a trend to another group therefore does not count as a change.
                read_trend_groups(*trends);
                if (!same_in_any_order(trends->records.items, loaded_trends->records.items, &trend_record::id,
                                       same_trend))
                    return false;
            }
        }
        return true;
    }();
    // Found changed once, the file stays changed for every reading until
    // it is opened anew: the devices loaded no longer lay it out.
    if (!holds) not_as_loaded_ = true;
    return holds;
}

// ---- writing

device* database::add_device(const std::wstring& name) {
    if (!is_open()) return nullptr;
    install_trend_page_store();
    std::int64_t id = 0;
    {
        // Both rows or neither: a device without its connection row would
        // vanish from the list at the next open.
        sqlitepp::transaction t(session_);
        session_ << "INSERT INTO device(name) VALUES(:name)", use(name);
        // The id must be taken before the next insert, because the device_conn row gets a row id
        // of its own and last_insert_rowid() would then return that one.
        id = session_.last_insert_rowid();
        session_ << "INSERT INTO device_conn(device_id) VALUES(:dev_id)", use_value(id);
        t.commit();
    }
    // The list is touched only after the commit, so a failed insert leaves it without a device
    // that the file does not have.
    device& d = devices_.add(id);
    d.set_name(name);
    devices_.link_children();
    // write_device opens a transaction of its own, so this call has to come after the block above
    // has ended its transaction.
    write_device(d);
    return devices_.find(id);
}

void database::write_device(device& d) {
    if (!is_open()) return;
    // A plain transaction, not a joined one, so the caller must not already hold one. The part
    // writers called below join it, and the device, its connection and its parts are stored
    // together or not at all.
    sqlitepp::transaction t(session_);
    const std::wstring name = d.name();
    session_ << "UPDATE device SET name = :name, mod = :mod WHERE id == :id", use(name), use(d.mod()),
        use_value(d.id);
    const connection_settings& c = d.connection();
    session_ << "UPDATE device_conn SET type = :type, address = :addr, serial_port = :port, serial_timeout = "
                ":timeout,dat_file = :dat, use_tcp = :use_tcp, tcp_host = :host WHERE device_id == :dev_id",
        use(c.type), use(c.address), use(c.serial_port), use(c.serial_timeout), use(c.dat_file), use(c.use_tcp),
        use(c.tcp_host), use_value(d.id);
    if (auto trends = d.get_trend_groups()) write_trend_groups(*trends);
    if (auto config = d.get_configuration()) write_configuration(*config);
    t.commit();
}

// Groups and memberships are deleted and written anew, while trends are updated in place or added,
// so that their ids survive. A trend missing from part.records keeps its row: nothing here deletes
// from trend. New ids are written back into the records, which is why the part is not const.
void database::write_trend_groups(trend_groups& part) {
    if (!is_open()) return;
    install_trend_page_store();
    const std::int64_t dev_id = device_id_of(part);
    joined_transaction t(session_);

    session_ << "DELETE FROM trend_group WHERE device_id = :dev_id", use_value(dev_id);
    {
        std::int32_t num = 0;
        std::wstring name, descr;
        sqlitepp::statement st(session_);
        // use() ties a parameter to a variable, while use_value() hands over the value once. The
        // loop assigns the variables, and reset(true) makes the statement take their new values
        // before each exec().
        st << "INSERT OR REPLACE INTO trend_group(device_id, num, name, descr) VALUES(:dev_id, :num, :name, :descr)",
            use_value(dev_id), use(num), use(name), use(descr);
        for (const trend_group& g : part.groups) {
            num = g.number;
            name = g.group_name;
            // A group without a description is stored with its name as the description: an empty
            // descr and the name "Boiler" give descr "Boiler" in the file.
            descr = text_or(g.descr, g.group_name);
            st.reset(true);
            st.exec();
        }
    }

    // The values of one record, bound by both trend statements.
    trend_record r;
    std::wstring descr;
    // Parameters are bound by position, in the order in which their names first appear in the SQL.
    // The calls here must keep the order of both statements, from :dev_id to :length; what differs
    // between the two, the record id, is added outside.
    auto bind_values = [&](sqlitepp::statement& st) {
        st.add_use(use_value(dev_id))
            .add_use(use(r.info.num))
            .add_use(use(r.info.active))
            .add_use(use(r.info.discrete))
            .add_use(use(r.info.param))
            .add_use(use(r.info.name))
            .add_use(use(descr))
            .add_use(use(r.info.eu))
            .add_use(use(r.info.low))
            .add_use(use(r.info.high))
            .add_use(use(r.info.s_type))
            .add_use(use(r.info.s_int))
            .add_use(use(r.start))
            .add_use(use(r.finish))
            .add_use(use(r.info.period))
            .add_use(use(r.info.length));
    };
    {
        // First half of a two-step store. A record whose id is in the file is updated here and its
        // insert below is ignored. A record with id 0, or with an id the file lacks, matches no
        // row here and is left to the insert.
        sqlitepp::statement st(session_);
        st.append("UPDATE trend SET device_id = :dev_id, num = :num, active = :active, discrete = :discerete, "
                  "param = :param, name = :name, descr = :descr, eu = :eu , low = :low, high = :high, s_type = "
                  ":s_type, s_int = :sint, start = :start, finish = :finish, period = :period, length = :length "
                  "WHERE id == :tr_id");
        bind_values(st);
        st.add_use(use(r.id));
        for (const trend_record& record : part.records) {
            r = record;
            descr = r.caption();
            st.reset(true);
            st.exec();
        }
    }
    {
        sqlitepp::statement st(session_);
        st.append("INSERT OR IGNORE INTO trend(id, device_id, num, active, discrete, param, name, descr, eu,        "
                  "                      low, high, s_type, s_int, start, finish, period, length) VALUES(CASE WHEN "
                  ":id = 0 THEN NULL ELSE :id END, :dev_id, :num, :active, :discrete,        :param, :name, :descr, "
                  ":eu, :low, :high, :s_type, :s_int, :start, :finish, :period, :length)");
        // :id comes first in the insert, so it is bound before the common values, whereas the
        // update has its id last. It appears twice in the SQL but is one parameter. Id 0 becomes
        // NULL, which makes SQLite assign the id.
        st.add_use(use(r.id));
        bind_values(st);
        for (trend_record& record : part.records) {
            r = record;
            descr = r.caption();
            st.reset(true);
            st.exec();
            // Only a record that came in with id 0 has an id to learn. If the insert created row
            // 12, record.id becomes 12, and the next write updates that row.
            if (record.id != 0) continue;
            // An ignored insert leaves the last row id of some earlier insert:
            // the row of this device and number is the one the record names.
            if (session_.changes() > 0) {
                record.id = session_.last_insert_rowid();
            } else {
                session_ << "SELECT id FROM trend WHERE (device_id == :dev_id) AND (num == :num)", use_value(dev_id),
                    use_value(record.info.num), into(record.id);
            }
        }
    }

    session_ << "DELETE FROM trend_in_group WHERE device_id = :dev_id", use_value(dev_id);
    {
        std::int32_t group_num = 0, trend_num = 0;
        sqlitepp::statement st(session_);
        st << "INSERT INTO trend_in_group(device_id, group_num, trend_num) VALUES(:dev_id, :group_num, :trend_num)",
            use_value(dev_id), use(group_num), use(trend_num);
        for (const trend_group& g : part.groups) {
            group_num = g.number;
            for (const trend_unit& u : g) {
                // A group may list a number that has no record, and such a member is not stored. A
                // group with 1, 2, 9 and records for 1 and 2 gives two rows.
                if (!part.records.find(u.number)) continue;
                trend_num = u.number;
                st.reset(true);
                st.exec();
            }
        }
    }

    write_color_scheme(part.colors, dev_id);
    t.commit();
}

// Channels are referred to by number and carry no row id, so the whole set is deleted and inserted
// again; an empty list leaves the device with no channels. Although config is const, the
// statistics reached through its owner may receive new ids from write_stat_channels.
void database::write_configuration(const configuration& config) {
    if (!is_open()) return;
    const std::int64_t dev_id = config.owner ? config.owner->id : 0;
    joined_transaction t(session_);
    session_ << "DELETE FROM channel where device_id = :dev_id", use_value(dev_id);
    {
        configuration::channel c;
        sqlitepp::statement st(session_);
        st << "INSERT INTO channel(device_id, num, active, type, subtype, name, descr, eu, low, high, ll, l, h, hh) "
              "VALUES(:dev_id, :num, :active, :type, :subtype, :name, :descr, :eu, :low, :high, :ll, :l, :h, :hh)",
            use_value(dev_id), use(c.num), use(c.active), use(c.type), use(c.subtype), use(c.name), use(c.descr),
            use(c.eu), use(c.low), use(c.high), use(c.ll), use(c.l), use(c.h), use(c.hh);
        for (const configuration::channel& channel : config.channels) {
            c = channel;
            st.reset(true);
            st.exec();
        }
    }
    if (config.owner)
        if (auto stats = config.owner->get_statistics()) write_stat_channels(*stats);
    t.commit();
}

void database::write_stat_channels(statistics& part) {
    if (!is_open()) return;
    const std::int64_t dev_id = device_id_of(part);
    joined_transaction t(session_);
    // A calendar that was never read (no controller time) would overwrite the
    // stored one with zeros, e.g. when only the events were read.
    const stat_calendar& cal = part.position;
    if (!cal.time.is_null()) {
        session_ << "UPDATE device SET shift_len = :len, shift_off = :off, hoz_time = :time WHERE id == :dev_id",
            use_value(cal.shift_length), use_value(cal.shift_offset), use_value(cal.time), use_value(dev_id);
    }

    stat_channel c;
    sqlitepp::statement st(session_);
    // Only adds rows: a channel whose id is already stored is ignored, so its number and type in
    // the file stay as they were, and rows missing from the part are not deleted.
    st << "INSERT OR IGNORE INTO stat_channel(id, device_id, channel_num, type) VALUES(CASE WHEN :id = 0 THEN NULL "
          "ELSE :id END, :dev_id, :chan, :type)",
        use(c.id), use_value(dev_id), use(c.num), use(c.type);
    for (stat_channel& channel : part) {
        c.id = channel.id;
        c.num = channel.num;
        c.type = channel.type;
        st.reset(true);
        st.exec();
        if (channel.id != 0) continue;
        if (session_.changes() != 0) {
            channel.id = session_.last_insert_rowid();
        } else {
            // The insert was ignored because the file already has such a channel, so its id is
            // looked up. A channel with id 0 and number 3 whose row exists as id 40 ends up with
            // id 40, not with a duplicate.
            session_ << "SELECT id FROM stat_channel WHERE (device_id == :dev_id) AND (channel_num == :num) AND "
                        "(type == :type)",
                use_value(dev_id), use_value(channel.num), use_value(channel.type), into(channel.id);
        }
    }
    t.commit();
}

void database::write_color_scheme(const color_scheme& scheme, std::int64_t device_id) {
    if (!is_open()) return;
    joined_transaction t(session_);
    // The text stored here is what read_trend_groups later passes to set_text, so text() and
    // set_text() have to agree on the format.
    session_ << "INSERT OR REPLACE INTO color_scheme(device_id, colors) VALUES(:dev_id, :colors)",
        use_value(device_id), use_value(scheme.text());
    t.commit();
}

// Stores the name that d already carries and leaves its other columns alone. It is a single
// statement, so it needs no transaction of its own.
void database::rename_device(const device& d) {
    if (!is_open()) return;
    session_ << "UPDATE device set name = :name WHERE id = :dev_id", use_value(d.name()), use_value(d.id);
}

// The row is found by id, so a record not yet written, with id 0, has no row to change. The
// caption is stored, as in write_trend_groups, so both paths leave the same text.
void database::set_trend_descr(const trend_record& record) {
    if (!is_open()) return;
    session_ << "UPDATE trend set descr = :descr WHERE id = :tr_id", use_value(record.caption()),
        use_value(record.id);
}

void database::set_trend_group_descr(const trend_group& group, std::int64_t device_id) {
    if (!is_open()) return;
    // A group is identified by device and number together, since the number alone repeats between
    // devices. The name stands in for an empty description, just as in write_trend_groups.
    session_ << "UPDATE trend_group set descr = :descr WHERE device_id = :dev_id and num = :num",
        use_value(text_or(group.descr, group.group_name)), use_value(device_id), use_value(group.number);
}

void database::delete_device(device& d, bool vacuum, process_hook* hook) {
    if (!is_open()) return;
    // The id is copied because it is needed after the row is gone, and devices_.remove(id) may end
    // the life of d itself. Do not use d after that call, here or in the caller.
    const std::int64_t id = d.id;
    delete_polled(hook, "Удаление данных устройства",
                  [&] { session_ << "DELETE FROM device WHERE id == :dev_id", use_value(id); });
    // Its trends' pages went with it, and a later trend may take their ids.
    note_trend_pages_changed();
    // The rows are gone: the list follows the file whatever the compaction does.
    devices_.remove(id);
    // The parameter hides the method of the same name, hence this->. SQLite refuses VACUUM inside
    // a transaction, so a caller asking for it must not hold one.
    if (vacuum) this->vacuum(hook);
}
