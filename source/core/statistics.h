#pragma once
// The accounting statistics of a device: a tree node whose children are its
// statistics channels, with the controller's calendar position and shifts.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/timestamp.h"
#include "core/configuration.h"
#include "core/unit.h"

class device;
class protocol;
class statistics;
struct stat_value;

enum Statistics_Type : std::int32_t {
    stat_type_none = 0,
    stat_type_average = 1,
    stat_type_sum_second = 2,
    stat_type_sum_minute = 3,
    stat_type_sum_hour = 4,
    stat_type_running = 5,
};

class stat_channel : public leaf_unit {
public:
    stat_channel() = default;
    stat_channel(statistics* owner, std::int64_t id, Statistics_Type type, std::int32_t num)
        : owner(owner), id(id), type(type), num(num) {}

    std::int32_t kind() const override { return 5; }
    // The channel's caption: the configuration channel's descr, or "Канал %d".
    std::wstring name() const override;

    // The configuration channel whose values this one accumulates, or null.
    const configuration::channel* channel() const;
    std::wstring type_text() const;

    bool operator==(const stat_channel& o) const {
        return id == o.id && type == o.type && num == o.num;
    }

    // Non-owning: the statistics part this channel belongs to.
    statistics* owner = nullptr;
    // Row id in the database; 0 = not stored yet.
    std::int64_t id = 0;
    Statistics_Type type = stat_type_none;
    // The configuration channel number.
    std::int32_t num = 0;
};

// The controller's calendar position and shift settings.
struct stat_calendar {
    std::uint8_t minute = 0;
    std::uint8_t hour = 0;
    std::uint8_t shift = 0;
    std::uint8_t day = 0;
    std::uint8_t day_in_decade = 0;
    std::uint8_t decade = 0;
    std::uint8_t month = 0;
    std::uint8_t quarter = 0;
    std::uint16_t year = 0;
    timestamp time;
    duration shift_offset;
    duration shift_length;
    std::uint32_t shifts_per_day = 0;

    stat_calendar() = default;
    // From the fields of a controller's position block; offset_steps counts
    // ten-minute steps from 12 hours before midnight.
    stat_calendar(std::uint8_t shift, std::uint8_t day, std::uint8_t decade, std::uint8_t month,
                  std::uint8_t quarter, std::uint16_t year, std::uint8_t hour, std::uint8_t minute,
                  std::uint32_t shift_seconds, std::uint8_t offset_steps);
    // From a stored time, shift length and shift offset.
    stat_calendar(timestamp time, duration shift_length, duration shift_offset);

    bool operator==(const stat_calendar&) const = default;
};

class statistics : public unit_list<stat_channel> {
public:
    // The period a stored value covers.
    enum period_t : std::int32_t { hour = 0, shift = 1, day = 2, month = 3, decade = 4, quarter = 5, year = 6 };
    using code_table = std::map<std::string, std::int32_t>;

    explicit statistics(device* owner);
    statistics(const statistics& o);
    statistics& operator=(const statistics& o);

    std::int32_t kind() const override { return 4; }
    std::wstring name() const override;
    // Also makes the list the channel's owner.
    void link_child(std::size_t i) override;

    // The values of every statistics channel.
    virtual std::vector<stat_value> read(protocol& p) = 0;
    // The family's element names and their codes.
    virtual const code_table& name_codes() const = 0;
    // Reads the calendar position and shift settings into `position`.
    virtual void read_position(protocol& p) = 0;

    void set_owner(device* d) { owner = d; }

    // Appends and links a channel, unless id is 0 and one with that number and
    // type exists already.
    void add_channel(std::int64_t id, std::int32_t num, Statistics_Type type);
    // The family's code of an element name; 6 for a name it does not know.
    std::int32_t code_by_name(const std::string& element) const;

    // Non-owning: the device that holds this part.
    device* owner;
    stat_calendar position;
};

// One statistics value.
struct stat_value {
    // The stat_channel's id.
    std::int64_t id = 0;
    // Start of the period it covers.
    timestamp time;
    statistics::period_t period = statistics::hour;
    float val = 0, min = 0, max = 0;
    // Reliability 0..1; present only when above 0.
    float rel = 0;

    bool operator==(const stat_value&) const = default;
};
