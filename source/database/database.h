#pragma once
// The archive database: at most one file open at a time, through one
// process-wide object. Every operation does nothing, or returns an empty
// result, when no file is open.

#include <filesystem>
#include <optional>
#include <string>

#include "common/exception.h"
#include "core/device.h"
#include "database/sqlitepp.h"

class process_hook;

class database {
public:
    class file_not_exists : public exception {
    public:
        explicit file_not_exists(const std::wstring& name);
        std::wstring file_name;
    };
    class invalid_schema : public exception {
    public:
        // detail: what is wrong with the file, for a log ("формат 3.0 новее...").
        explicit invalid_schema(const std::wstring& name, std::wstring detail = {});
        std::wstring file_name;
        std::wstring detail;
    };
    // An older file that could not be brought to the current format: the file
    // is as it was. SQLite's code, and a message naming the file and why.
    class upgrade_failed : public sqlitepp::exception {
    public:
        upgrade_failed(const std::wstring& name, int code, const std::string& sqlite_message);
        std::wstring file_name;
    };
    // Another program held the file locked for longer than the busy time-out.
    class file_busy : public sqlitepp::exception {
    public:
        file_busy(const std::wstring& name, int code);
        std::wstring file_name;
    };
    // create without replacing: another program made a file of that name first.
    class file_exists : public exception {
    public:
        explicit file_exists(const std::wstring& name);
        std::wstring file_name;
    };

    enum class create_mode {
        replace,   // an existing file of that name is replaced once the new one is built
        new_only,  // the name must be free: file_exists when a file took it meanwhile
    };

    static database& instance();

    database(const database&) = delete;
    database& operator=(const database&) = delete;

    // Makes a new file the open file. The file is built aside and appears
    // under its name only when complete; a failure removes only what this
    // call made, never the path it was given (a symbolic link, say).
    void create(const std::filesystem::path& name, process_hook* hook, create_mode mode = create_mode::replace);
    // Makes an existing file the open file: checks its format, upgrades an older
    // one, loads its devices. On failure the previously open file stays open
    // (unless it was the target itself) and the target is left as it was.
    void open(const std::filesystem::path& name, process_hook* hook);
    void close();
    // "PRAGMA wal_checkpoint"; the trend readers call it after storing pages.
    void checkpoint();
    // Restarts unused AUTOINCREMENT counters, then compacts the file. The
    // compaction is optional: when it fails (no room for the copy, say) the
    // file stays as the work before it left it, and vacuum_failed says so.
    void vacuum();
    void reset_sequences();
    bool has_no_devices();

    // Empty when no file is open.
    const std::filesystem::path& file_name() const { return file_name_; }
    // What the open of the open file left undone for the user to hear of (an
    // upgraded file that could not be compacted); empty when nothing was.
    const std::wstring& open_warning() const { return open_warning_; }
    // The warning of an upgraded file whose compaction failed with SQLite's CODE.
    static std::wstring migrated_not_compacted(const std::filesystem::path& file, int code,
                                               const std::string& sqlite_message);
    bool is_open() const { return session_.is_open(); }
    // The open file may only be read by this user (another user's archive):
    // nothing is written to it, computed statistics are not kept.
    bool read_only() const { return read_only_; }
    device_list& devices() { return devices_; }
    const device_list& devices() const { return devices_; }
    sqlitepp::session& session() { return session_; }

private:
    database() = default;
    ~database();

    // Rebuilds the device list from the open file.
    void load_devices();

    std::filesystem::path file_name_;
    sqlitepp::session session_;
    device_list devices_;
    // Permission bits the open file had before it was opened; none after a close.
    std::optional<unsigned> saved_attributes_;
    std::wstring open_warning_;
    bool read_only_ = false;

    // ---- stores of devices, events, trend samples and statistics values
    // (defined in device_store.cpp, event_store.cpp, trend_store.cpp, stat_store.cpp;
    // include database/event_store.h, trend_store.h or stat_store.h for the types)
public:
    // The change was stored; only compacting the file afterwards failed. The
    // text says so, with the reason and, for a lack of room, the full folder.
    class vacuum_failed : public exception {
    public:
        vacuum_failed(const std::filesystem::path& file, int code, const std::string& sqlite_message);
    };
    class trend_iterator;
    class trend_page_writer;
    class event_cursor;
    class stat_value_lookup;

    void read_trend_groups(class trend_groups& part);
    void read_channels(class configuration& config);
    void read_stat_channels(class statistics& part);

    // Null when no file is open.
    device* add_device(const std::wstring& name);
    void write_device(device& d);
    void write_trend_groups(class trend_groups& part);
    void write_configuration(const class configuration& config);
    void write_stat_channels(class statistics& part);
    void write_color_scheme(const class color_scheme& scheme, std::int64_t device_id);
    void rename_device(const device& d);
    void set_trend_descr(const class trend_record& record);
    void set_trend_group_descr(const class trend_group& group, std::int64_t device_id);
    // The device object is destroyed; the caller must not use it afterwards.
    void delete_device(device& d, bool vacuum);

    struct event_list read_events(const device& d, bool system);
    void write_events(const device& d, const struct event_list& events, bool system);
    // number -1: every event of the device.
    void delete_events_before(const device& d, int number);

    void write_trend_page(class trend_record& record, const struct trend_sample* samples, int count);
    void clear_trend_data(class trend_record& record, bool vacuum);
    void delete_trend(const class trend_record& record, bool vacuum);

    void write_statistics(const class statistics& stats, const std::vector<struct stat_value>& values);
    // period: a statistics::period_t.
    struct stat_value read_stat_value(const class stat_channel& channel, timestamp time, std::int32_t period,
                                      bool cache);
    // channel_id < 0: every channel of the unit's device; from/to 0: open; period < 0: every period.
    void clear_stat_data(const unit& u, std::int64_t channel_id, timestamp from, timestamp to, int period);
    // ---- end of the stores
};
