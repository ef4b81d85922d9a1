#pragma once
// Trend descriptions, page tables and the trend groups part of a device.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/exception.h"
#include "common/timestamp.h"
#include "core/color_scheme.h"
#include "core/unit.h"

class device;
class protocol;

namespace trend {

// How a controller describes one trend.
struct information {
    // What each sample is.
    enum sample_type : std::int32_t { sample = 0, minimum = 1, maximum = 2, average = 3 };
    // When samples are registered.
    enum sample_interval : std::int32_t { always = 0, warning_zone = 1, alarm_zone = 2 };

    // 0-based; texts show num + 1.
    std::int32_t num = 0;
    bool active = false;
    bool discrete = false;
    duration period;
    duration length;
    // Low 16 bits the channel number, high 16 bits the device number (0 = this one).
    std::int32_t param = 0;
    float low = 0;
    float high = 0;
    std::wstring name;
    std::wstring eu;
    sample_type s_type = sample;
    sample_interval s_int = always;
    // Where the page table lies: ring length - 1, rows per table page, the
    // table page and row of the newest row (FFFF = none).
    std::uint16_t sect_cnt = 0;
    std::uint16_t sect_len = 0;
    std::uint16_t last_row = 0;
    std::uint16_t last_entry = 0;
    // The data-page ring of the models without a page table.
    std::uint32_t ring_head = 0;
    std::uint32_t ring_first = 0;
    std::uint32_t ring_size = 0;

    std::wstring interval_text() const;
    std::wstring length_text() const;
    std::wstring sample_type_text() const;

    bool operator==(const information&) const = default;
};

using sample_type = information::sample_type;
using sample_interval = information::sample_interval;

// The page table of one trend: its data pages in time order.
class FAT {
public:
    struct entry {
        timestamp time;
        std::uint32_t page = 0;
        bool operator==(const entry&) const = default;
    };

    class size_error : public exception {
    public:
        size_error(const std::wstring& trend, std::int64_t size, std::int64_t maximum);
    };
    class crossover_error : public exception {
    public:
        crossover_error(const std::wstring& trend, const std::wstring& other, std::uint32_t page);
    };

    bool empty() const { return entries.empty(); }
    // Time order, one entry per time; of equal times the one read later stays.
    void sort();

    bool operator==(const FAT&) const = default;

    std::deque<entry> entries;
    // Time of the newest sample the controller holds; null for an empty table.
    timestamp last_time;
};

}  // namespace trend

// One trend of a device's trend_groups part, with its page table and the
// range stored in the archive.
class trend_record {
public:
    trend_record() = default;
    trend_record(device* owner, std::int64_t id) : owner(owner), id(id) {}

    // descr when not empty, else the trend's name.
    std::wstring caption() const;
    void assign_pages(const trend::FAT& other) { fat = other; }

    bool operator==(const trend_record& o) const {
        return id == o.id && descr == o.descr && info == o.info && fat == o.fat && start == o.start &&
               finish == o.finish;
    }

    // Non-owning: the device the trend belongs to.
    device* owner = nullptr;
    // Database row id; 0 while not stored.
    std::int64_t id = 0;
    // The user's description.
    std::wstring descr;
    trend::information info;
    trend::FAT fat;
    // The descriptor as the controller holds it, for a record read from one:
    // what it takes from the configuration is decoded from it again when the
    // configuration changed after the trend list was read.
    std::optional<std::vector<std::uint8_t>> descriptor;
    // First and last sample stored in the archive; null while nothing is.
    timestamp start;
    timestamp finish;
};

// Records are found by trend number.
inline std::int32_t item_key(const trend_record& r) { return r.info.num; }

// The trend's source: a channel of this device or of another one.
std::wstring trend_source_text(const trend_record& r);

// A trend shown in the project tree.
class trend_unit : public leaf_unit {
public:
    trend_unit() = default;
    explicit trend_unit(std::int32_t number) : number(number) {}

    std::int32_t kind() const override { return 3; }
    std::wstring name() const override;
    // The description of the record with this number in the device's trends, or null.
    const trend::information* information() const;

    bool operator==(const trend_unit& o) const { return number == o.number; }

    std::int32_t number = -1;
};

inline std::int32_t item_key(const trend_unit& u) { return u.number; }

class trend_group : public unit_list<trend_unit> {
public:
    trend_group() = default;
    explicit trend_group(std::int32_t number) : number(number) {}

    std::int32_t kind() const override { return 2; }
    // descr when not empty, else the group's name.
    std::wstring name() const override;

    // An empty name becomes "Группа трендов N".
    void set_name(const std::wstring& name);
    // Appends and links a trend; a negative number does nothing.
    void add_trend(std::int32_t trend_number);

    bool operator==(const trend_group& o) const {
        return number == o.number && group_name == o.group_name && descr == o.descr &&
               unit_list<trend_unit>::operator==(o);
    }

    std::int32_t number = 0;
    // The group's name (unit::name gives what the tree shows).
    std::wstring group_name;
    std::wstring descr;
};

inline std::int32_t item_key(const trend_group& g) { return g.number; }

struct trend_selection;

class trend_groups : public unit {
public:
    explicit trend_groups(device* owner);
    trend_groups(const trend_groups& o);
    trend_groups& operator=(const trend_groups& o);

    std::int32_t kind() const override { return 1; }
    // The groups, then the ungrouped trends.
    std::size_t child_count() const override { return groups.size() + ungrouped.size(); }
    const unit& child(std::size_t i) const override;
    unit& child(std::size_t i) override;
    std::wstring name() const override;

    // Gives each trend what its description takes from the configuration
    // (kind, unit, the limits of a discrete trend), as a fresh read would: a
    // record read from the controller is described again from its
    // descriptor; any other takes the discrete flag and the unit of its channel.
    virtual void apply_configuration();
    // The trend header block; address 0 = the model keeps no trends.
    virtual std::int32_t header_address() const = 0;
    virtual std::int32_t header_size() const = 0;
    // Sets trend_count, table_pages and first_data_page.
    virtual void parse_header(const std::vector<std::uint8_t>& bytes) = 0;
    virtual std::int32_t descriptors_address() const = 0;
    virtual std::int32_t descriptor_size() const = 0;
    virtual void decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& bytes) = 0;
    // Families whose descriptors do not hold the page-table position read it here.
    virtual void read_table_position(protocol& p, trend::information& info);
    // Trend groups; the base makes every trend ungrouped.
    virtual void read_groups(protocol& p);
    virtual void before_read(protocol& p);

    // Reads the descriptions and page tables of the active trends; returns the
    // page conflicts found between trends.
    std::vector<trend::FAT::crossover_error> read(protocol& p);
    // Reads the selected trends' data pages into the open archive.
    void read_data(protocol& p, std::vector<trend_selection> selection);

    void set_owner(device* d);

    // No groups; one ungrouped trend per record.
    void reset_groups();
    // Drops the trend units whose record is gone.
    void refresh();
    // Appends a group; returns the position of the first group with that number.
    std::size_t add_group(std::int32_t number);
    void add_to_group(std::int32_t group_number, std::int32_t trend_number);

    trend_record* find_record(std::int32_t num) { return records.find(num); }
    const trend_record* find_record(std::int32_t num) const { return records.find(num); }

    bool operator==(const trend_groups& o) const {
        return groups == o.groups && ungrouped == o.ungrouped && records == o.records &&
               colors == o.colors;
    }

    // Non-owning: the device that holds this part.
    device* owner;
    item_list<trend_group> groups;
    item_list<trend_unit> ungrouped;
    item_list<trend_record> records;
    // Number of trend slots of the controller.
    std::uint32_t trend_count = 0;
    // Table pages reserved for each trend.
    std::uint32_t table_pages = 0;
    // Added to every page number of a table row.
    std::uint32_t first_data_page = 0;
    color_scheme colors;

private:
    void relink_all();
    // The description of a descriptor, completed as every family's is.
    void describe(trend::information& info, const std::vector<std::uint8_t>& bytes);
    trend::FAT read_fat(protocol& p, const trend::information& info);
};
