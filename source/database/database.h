#pragma once
// The archive database: at most one file open at a time, through one
// process-wide object. Every operation does nothing, or returns an empty
// result, when no file is open.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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
    // A file this process reads without SQLite's locks (one it may only read,
    // with no program of its owner keeping it open) changed on disk while it
    // was being read: what was read may mix its old and new pages. Its code
    // is changed_code, no SQLite code.
    class file_changed : public sqlitepp::exception {
    public:
        explicit file_changed(const std::wstring& name);
        std::wstring file_name;
    };
    static constexpr int changed_code = -5;
    // The file's pages are damaged: the open's quick_check found it, or SQLite
    // met it later (SQLite's code, 11 or 26).
    class file_damaged : public sqlitepp::exception {
    public:
        // detail: what SQLite said of the damage (UTF-8).
        file_damaged(const std::wstring& name, int code, const std::string& detail);
        std::wstring file_name;
        std::string detail;
    };
    // "Файл БД <name> повреждён: <detail>": the text of file_damaged.
    static std::wstring damaged(const std::wstring& name, const std::wstring& detail);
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
    // With HOOK it runs on a thread of its own while this one looks at HOOK,
    // shown busy with its text and never stopped (the change before it is
    // committed).
    void vacuum(process_hook* hook = nullptr);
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
    // The open file may only be read by this user (another user's archive, or
    // one in a folder this user may not write): nothing is written to it or
    // beside it, computed statistics are not kept.
    bool read_only() const { return read_only_; }
    // Why the open file is read only, naming it: the file or its folder may
    // not be written; empty when it is not.
    std::wstring write_refusal() const;
    // The same reason for a write SQLite refused as read-only although the
    // file was opened for writing (its mode or its folder changed since):
    // the folder when SQLite could not make its files beside it, else the
    // file; empty for any other failure or without an open file.
    std::wstring write_refusal(const sqlitepp::exception& e) const;
    // Whether the open file changed on disk since its open began, where it is
    // read without SQLite's locks, or holds_as_loaded found a device not as
    // loaded: what was loaded at the open no longer lays out what is read
    // from the file. Without an open file, false.
    bool changed_since_open() const;
    // file_changed when changed_since_open: called before anything read from
    // the file is published or shown as its contents.
    void require_unchanged() const;
    // Opens S on the open file for reading only, the way this process may
    // read it (another user's archive so that nothing is made beside it),
    // without checking its pages again: a connection of its own for a reader
    // on another thread, which then alone uses it; its failures are named as
    // the archive's own connection names them. Until forget_reading(OWNER)
    // the file does not close before `stop` has ended that reading and closed
    // S: while a connection that only reads stays open, the log of the file
    // is neither moved into it nor removed.
    void open_reading(sqlitepp::session& s, const void* owner, std::function<void()> stop);
    void forget_reading(const void* owner);
    device_list& devices() { return devices_; }
    const device_list& devices() const { return devices_; }
    sqlitepp::session& session() { return session_; }

private:
    database();
    ~database();

    // Rebuilds the device list from the open file.
    void load_devices();
    // Runs DELETES, statements of the session, as the deletes of the stores
    // run with a HOOK (see delete_device); STEP is the text they are shown
    // by. Without HOOK, as they are.
    void delete_polled(process_hook* hook, const std::string& step, const std::function<void()>& deletes);
    // The session's failure filter: a damage met in the open file, or any
    // failure of a reading without locks after the file changed, named as such.
    void name_failure(const sqlitepp::exception& e) const;

    // What identifies the file's contents on disk: a change of its bytes
    // changes the size or the modification time, and a new file the identity.
    struct file_state {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, modified_s = 0, modified_ns = 0;
        bool operator==(const file_state&) const = default;
    };
    static std::optional<file_state> state_of(const std::filesystem::path& file);
    // Whether the file differs from STATE, or its log holds changes not in it.
    static bool changed(const std::filesystem::path& file, const file_state& state);

    std::filesystem::path file_name_;
    sqlitepp::session session_;
    device_list devices_;
    // Permission bits the open file had before it was opened; none after a close.
    std::optional<unsigned> saved_attributes_;
    std::wstring open_warning_;
    bool read_only_ = false;
    // The file's folder may not be written (read_only_ for that reason).
    bool folder_read_only_ = false;
    // The file's folder had no room for SQLite's files (read_only_ for that reason).
    bool folder_full_ = false;
    // Where the open file is read without SQLite's locks: its state before
    // the first read.
    std::optional<file_state> unlocked_;
    // What the connection saw of other connections' commits (PRAGMA
    // data_version) as the devices began to load.
    std::int64_t loaded_version_ = 0;
    // holds_as_loaded found a device of the open file not as loaded.
    bool not_as_loaded_ = false;
    // The stops of the readers on connections of their own, by owner.
    std::map<const void*, std::function<void()>> readers_;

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

    // The lists of a device that a reading uses beside its values.
    enum device_lists : unsigned {
        device_row = 0,           // only its name and mod
        statistics_lists = 1,     // its configuration channels, statistics calendar and channels
        trend_list = 2,           // its trends
    };
    // Whether the file, as the connection reads it now, holds the device D
    // as it was loaded (or as this process wrote it since): its row and the
    // LISTS named, compared once another program committed. A reading that uses
    // what was loaded at the open with values it reads later is one state
    // of the file only while this holds; once it does not, the file counts
    // as changed since the open (changed_since_open) until it is opened anew.
    bool holds_as_loaded(const device& d, unsigned lists);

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
    // The deletes below take, with HOOK, a window's progress: they run on a
    // thread of their own, as one transaction, while this thread looks at
    // HOOK (the window goes on), shown busy with the step's text. A stop
    // asked for before their commit rolls them back, the file as it was, and
    // what HOOK threw is thrown (else sqlitepp::exception with
    // SQLITE_INTERRUPT); once the commit begins no stop is offered. Without
    // HOOK they run on this thread.

    // The device object is destroyed; the caller must not use it afterwards.
    void delete_device(device& d, bool vacuum, process_hook* hook = nullptr);

    struct event_list read_events(const device& d, bool system);
    void write_events(const device& d, const struct event_list& events, bool system);
    // number -1: every event of the device.
    void delete_events_before(const device& d, int number, process_hook* hook = nullptr);

    void write_trend_page(class trend_record& record, const struct trend_sample* samples, int count);
    void clear_trend_data(class trend_record& record, bool vacuum);
    void delete_trend(const class trend_record& record, bool vacuum);

    void write_statistics(const class statistics& stats, const std::vector<struct stat_value>& values);
    // period: a statistics::period_t.
    struct stat_value read_stat_value(const class stat_channel& channel, timestamp time, std::int32_t period,
                                      bool cache);
    // channel_id < 0: every channel of the unit's device; from/to 0: open; period < 0: every period.
    void clear_stat_data(const unit& u, std::int64_t channel_id, timestamp from, timestamp to, int period,
                         process_hook* hook = nullptr);

    // For the tests: called on the thread that runs the deletes above with
    // a HOOK, with the step's text: once the deletes ran (before the
    // commit), inside the commit (as SQLite's commit hook), and before the
    // compaction. It may hold the step there.
    static std::function<void(const std::string&)> held_step_hook;
    // ---- end of the stores
};
