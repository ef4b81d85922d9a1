#pragma once
// The smallest model family there can be: just enough of each part to drive
// the generic readers (configuration, event ring, statistics, trend tables)
// through the protocol interface. Its memory map is its own and written out
// below; the image writers lay bytes out from it without using the decoders.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "core/device.h"
#include "core/event_log.h"
#include "core/model.h"
#include "core/protocol.h"
#include "core/statistics.h"
#include "core/trend.h"

namespace test_family {

// ---- memory map
// Unit names: five 6-byte controller texts.
constexpr std::int32_t units_at = 0x0040;
// Channels: 8-byte records: num, type, subtype, unit code, 4-byte controller text name.
constexpr std::int32_t channels_at = 0x0080;
constexpr std::uint32_t channel_record = 8;
// Event ring: 16-bit head, 16-bit count, then 8-byte records:
// code (16-bit LE), category, sub-code, packed time.
constexpr std::int32_t event_head_at = 0x0100;
constexpr std::int32_t event_count_at = 0x0102;
constexpr std::int32_t event_archive_at = 0x0200;
constexpr std::int32_t event_record_size = 8;
constexpr std::int32_t event_capacity = 16;
// Trend header: trend count, table pages per trend, first data page (16-bit LE each).
constexpr std::int32_t trend_header_at = 0x1000;
constexpr std::int32_t trend_header_size = 6;
// Trend descriptors of 32 bytes:
//  0 flags (bit 0 active, bit 1 discrete); 1 sample type; 2 sample interval;
//  4-7 period in seconds; 8-15 sect_cnt, sect_len, last_row, last_entry (16-bit LE);
//  16-19 param; 20-27 name (Windows-1251, NUL padded); 28-31 length in days.
constexpr std::int32_t trend_descriptors_at = 0x1100;
constexpr std::int32_t trend_descriptor_size = 32;

class configuration : public ::configuration {
public:
    using ::configuration::configuration;
    void read_channels(protocol& p) override;
    std::int32_t units_address() const override { return units; }

    std::int32_t units = units_at;
    std::uint32_t channel_count = 0;
};

class event_log : public ::event_log {
public:
    using ::event_log::event_log;
    codes type_filter_codes() const override { return filter; }
    event_list decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) override;
    std::int32_t head_address() const override { return head_at; }
    std::int32_t count_address() const override { return count_at; }
    std::int32_t archive_address() const override { return archive_at; }
    std::int32_t max_records() const override { return capacity; }
    std::int32_t record_size() const override { return size; }

    codes filter{7, 12, 10, 11};
    std::int32_t head_at = event_head_at;
    std::int32_t count_at = event_count_at;
    std::int32_t archive_at = event_archive_at;
    std::int32_t capacity = event_capacity;
    std::int32_t size = event_record_size;
    // What the last decode call was given; -1 before any.
    std::int64_t decoded_count = -1;
};

class statistics : public ::statistics {
public:
    using ::statistics::statistics;
    std::vector<stat_value> read(protocol&) override { return {}; }
    const code_table& name_codes() const override;
    void read_position(protocol&) override {}
};

class trend_groups : public ::trend_groups {
public:
    using ::trend_groups::trend_groups;
    std::int32_t header_address() const override { return header_at; }
    std::int32_t header_size() const override { return trend_header_size; }
    void parse_header(const std::vector<std::uint8_t>& bytes) override;
    std::int32_t descriptors_address() const override { return trend_descriptors_at; }
    std::int32_t descriptor_size() const override { return trend_descriptor_size; }
    void decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& bytes) override;

    std::int32_t header_at = trend_header_at;
};

// Makes the test family the creator of the parts of a model family (by
// default orvan18, letter 'V': page-table trends, 6-byte table rows).
void install(model_family f = model_family::orvan18);

// A device whose parts are the test family's: by default an orvan18 ('V')
// device, with page-table trends and 6-byte table rows.
std::unique_ptr<device> make_device();
std::unique_ptr<device> make_device(model_family f, const byte_vector& mod);

// Controller memory and flash pages held in memory; every read is recorded.
// A read outside the memory image fails like a controller that does not answer.
class memory_protocol : public protocol {
public:
    explicit memory_protocol(process_hook* hook = nullptr, std::uint32_t page_bytes = 264);

    byte_vector identify() override { return {}; }
    void read_memory(std::uint32_t address, std::uint8_t* dest, std::uint32_t length, bool report_progress) override;
    std::uint32_t page_size() override { return page_bytes; }
    // A page never written reads as erased flash (all FF).
    void read_page(std::uint32_t page, byte_vector& dest) override;
    void read_page_ext(std::uint32_t page, byte_vector& dest) override { read_page(page, dest); }

    void put(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    void put_word(std::uint32_t address, std::uint16_t value);
    std::vector<std::uint8_t>& page(std::uint32_t number);

    struct memory_read {
        std::uint32_t address, length;
        bool progress;
    };
    std::vector<memory_read> memory_reads;
    std::vector<std::uint32_t> page_reads;
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x4000, 0);
    std::map<std::uint32_t, std::vector<std::uint8_t>> pages;
    std::uint32_t page_bytes;
};

// Passes every request on to another protocol and records the pages read.
class recording_protocol : public protocol {
public:
    explicit recording_protocol(protocol& inner) : protocol(inner.hook(), inner.err_hook()), inner(inner) {}
    byte_vector identify() override { return inner.identify(); }
    void read_memory(std::uint32_t address, std::uint8_t* dest, std::uint32_t length, bool report_progress) override;
    std::uint32_t page_size() override { return inner.page_size(); }
    void read_page(std::uint32_t page, byte_vector& dest) override;
    void read_page_ext(std::uint32_t page, byte_vector& dest) override;

    protocol& inner;
    std::vector<std::uint32_t> memory_addresses;
    std::vector<std::uint32_t> page_reads;
};

// Records what a reader reports; cancels when asked to.
class recording_hook : public process_hook {
public:
    bool cancelled() override { return cancel; }
    void stage(const std::string& t) override { stages.push_back(t); }
    void status(const std::string& t) override { statuses.push_back(t); }
    void set_total(unsigned n) override {
        totals.push_back(n);
        position = 0;
    }
    void advance(unsigned n) override { position += n; }

    bool cancel = false;
    std::vector<std::string> stages, statuses;
    std::vector<unsigned> totals;
    std::uint64_t position = 0;
};

// ---- image writers (from the memory map above)

using bytes = std::vector<std::uint8_t>;

// Packed controller date-time bytes (years 2000-2063).
bytes packed_time(int year, int month, int day, int hour, int minute, int second);

struct descriptor {
    bool active = true;
    bool discrete = false;
    std::uint8_t s_type = 0, s_int = 0;
    std::uint32_t period_seconds = 1;
    std::uint16_t sect_cnt = 0, sect_len = 0, last_row = 0xFFFF, last_entry = 0xFFFF;
    std::int32_t param = 0;
    std::string name;  // ASCII, up to 8 bytes
    std::uint32_t length_days = 0;
};

bytes trend_header(std::uint16_t count, std::uint16_t table_pages, std::uint16_t first_data_page);
bytes trend_descriptor(const descriptor& d);
// Writes a table row into a table page: packed time and a data page number
// relative to the first data page (2 bytes in 6-byte rows, 4 in 8-byte rows).
void put_table_row(bytes& table_page, std::uint32_t row, std::uint32_t row_size, const bytes& time,
                   std::uint32_t data_page);
bytes event_bytes(std::uint16_t code, std::uint8_t category, std::uint8_t subcode, const bytes& time);

}  // namespace test_family
