#pragma once
// The event archive of a device: a ring of fixed-size records in controller
// memory. Families supply where the ring lies and how its records decode.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/exception.h"
#include "common/timestamp.h"

class device;
class protocol;

struct event_record {
    // -1 for an event read from a controller; the stored position otherwise.
    std::int32_t id = -1;
    timestamp time;
    std::wstring text;
    // The event's kind; stored, and the key of the view's type filter.
    std::uint8_t category = 0;
    std::uint16_t code = 0;
    std::uint8_t subcode = 0;

    bool operator==(const event_record&) const = default;
};

// The events of one log in archive order.
struct event_list : std::deque<event_record> {
    // The times carry a sub-second part.
    bool subsecond = false;
};

class event_log {
public:
    using codes = std::vector<std::uint8_t>;

    // A ring header that cannot be true: more records than the ring holds.
    class corrupt_header : public exception {
    public:
        corrupt_header(std::int64_t count, std::int64_t capacity);
    };

    explicit event_log(device* owner);
    event_log(const event_log&) = default;
    event_log& operator=(const event_log&) = default;
    virtual ~event_log() = default;

    // The generic ring reader.
    virtual event_list read(protocol& p);
    // Categories that stay visible with the type filter on; empty hides nothing.
    virtual codes type_filter_codes() const = 0;
    // The archive bytes, the head index and the record count to events.
    virtual event_list decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head,
                              std::uint32_t count) = 0;
    // Controller addresses; 0 = not read.
    virtual std::int32_t head_address() const = 0;
    virtual std::int32_t count_address() const = 0;
    virtual std::int32_t archive_address() const = 0;
    // The ring's capacity in records.
    virtual std::int32_t max_records() const = 0;
    virtual std::int32_t record_size() const = 0;

    void set_owner(device* d) { owner = d; }

    // The event view's type filter rule.
    bool type_filter_passes(const event_record& e) const;

    // Non-owning: the device that holds this part.
    device* owner;
    // State of the event view kept with the log; the readers never touch it.
    bool type_filter_on = false;
    std::string text_filter;

protected:
    // Slot bodies several families share.
    static codes no_codes() { return {}; }
    std::int32_t head_plus_2() const { return head_address() + 2; }
    std::int32_t count_plus_2() const { return count_address() + 2; }
    // The larger ring of the newer firmware generations.
    static std::int32_t capacity_by_version(bool newer) { return newer ? 5000 : 1000; }
    // The families whose own readers take their addresses elsewhere.
    static constexpr std::int32_t address_elsewhere = -1;
};
