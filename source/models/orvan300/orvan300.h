#pragma once
// The orvan300 family ('q'): processor modules and operator panels, each read
// as a device of its own and told apart by the model code of its mod bytes.
// The panels' memory moved with their firmware; every block is kept here once,
// at its address in the newest panel layout, and moved to the device's layout
// by device_address. The processors have a fixed channel set.

#include <cstdint>
#include <deque>
#include <string>

#include "core/model.h"
#include "models/framework.h"
#include "models/stat_pages.h"

#include <QColor>
#include <vector>

#include "core/trend.h"

namespace orvan300 {

// ---- modules and versions

inline constexpr std::uint16_t processor_code = 0x0311, processor_321_code = 0x0321, panel_code = 0x0611,
                               panel_631_code = 0x0631, panel_big_code = 0x0641;

// The model code and firmware version of a 'q' device; device::invalid_mod
// for a mod under 6 bytes or a model code no module has.
struct module_version {
    std::uint16_t code;
    std::uint8_t major;
    std::uint8_t minor;
};
module_version module_of(const device& d);

// The minor letter the layout rules compare: a large panel whose major is not
// 1 always has the newest layout ('H'); every other module its own minor.
std::uint8_t layout_minor(const module_version& v);

// ---- memory map

// The panels' layout moves, from the 'F' layout to older ones and from the
// 'G'-'J' layout (panel), and from the newest large-panel layout (panel_big).
// Unsigned arithmetic, as the firmware moved its blocks.
std::uint32_t panel_layout_base(std::uint32_t a, std::uint8_t minor);
std::uint32_t panel_layout_address(std::uint32_t a, std::uint8_t minor);
std::uint32_t panel_big_layout_base(std::uint32_t a, std::uint8_t minor);
std::uint32_t panel_big_layout_address(std::uint32_t a, std::uint8_t minor);

// The address on a module of a block whose newest panel address is `a`.
std::uint32_t device_address(std::uint32_t a, const module_version& v);

// The blocks of the family's memory.
enum class block : std::uint8_t {
    settings,           // single bytes: +3 trend header, +7 trend group count, +11 shift offset
    discrete_inputs,    // 640 records of 34 bytes
    analog_inputs,      // 320 records of 68 bytes (60 on a panel with minor 'C' or below)
    discrete_outputs,   // 400 records of 23 bytes
    analog_outputs,     // as the analog inputs
    trend_descriptors,  // 32 bytes a trend
    trend_groups,       // 70 bytes a group (34 on a panel with minor 'F' or below)
    stat_setup,         // 72 records of 4 bytes
    user_table,         // count, then six user records
    stat_position,      // 13 bytes (16 in the old statistics layout)
    trend_positions,    // 8 bytes a trend (4 on minor 'F' or below, 12 on the large panel)
    event_count,        // event ring: record count, head index (16-bit), records
    event_head,
    event_records,
    system_count,  // system event ring of the processor_321
    system_head,
    system_records,
};

// The block's address on the device; device::invalid_mod when the mod names
// no module or the module has no such block.
std::uint32_t address_of(block b, const device& d);

// The single bytes after the settings address.
enum class setting : std::uint8_t { trend_header = 3, trend_group_count = 7, shift_offset = 11 };
// A large panel keeps them at 2051, 2055 and 2059 in every version.
std::uint32_t address_of(setting s, const device& d);

// ---- channels

// The 1680 channels of every module, in four kinds numbered one after the
// other; `group` counts modules across the kinds (0-159).
struct channel_kind {
    std::int32_t first;       // first channel number
    std::int32_t count;
    std::int32_t per_module;  // channels of one module
    std::int32_t first_group;
    ::configuration::channel::ch_type type;
    ::configuration::channel::ch_subtype subtype;
    const wchar_t* prefix;        // designation of a configured channel
    const wchar_t* lower_prefix;  // default caption of an event's channel
};
inline constexpr std::int32_t channel_total = 1680;

// Channel number -> (group, index); numbers from 1680 on name the event
// objects of groups 160, 161, 163 and 164. A negative number gives group -1.
struct channel_location {
    std::int32_t group;
    std::int32_t index;
};
channel_location channel_address(std::int32_t num);
// (group, index) -> channel number; -1 for a group outside 0-164. From 2035
// on this is not the inverse of channel_address (group 162 has no numbers
// there), and the event texts rely on both as they are.
std::int32_t channel_number(std::int32_t group, std::int32_t index);
// The default caption: "di01.01" ... "ao40.08", "К.05", "Таблица 2",
// "Стадия 3", "Алгоблок 4"; empty for group 162 and any other.
std::wstring channel_designation(std::int32_t group, std::int32_t index);
// "%s%02d.%02d" of the prefix and the two 1-based numbers.
std::wstring designation(const wchar_t* prefix, std::int32_t module, std::int32_t index);
// A name over 10 characters as its first 10 and the rest, each trimmed,
// joined by a blank; a shorter one as it is.
std::wstring split_name(const std::wstring& name);

// The bytes a panel's configuration read fetches: 74768, or 69648 on a panel
// with minor 'C' or below (60-byte analog records).
std::uint32_t configuration_size(const device& d);
// Bytes of an analog input or output record on the device.
std::uint32_t analog_record_size(const device& d);

// Registers in the device's statistics (when it keeps them) the stat channels
// that the 72 setup records name: kind not 0 and a channel the configuration
// holds, in record order, each once.
void read_stat_setup(protocol& p, const ::configuration& conf, std::uint32_t address);

// A controller text field (second letter range), cut at its first NUL.
std::wstring controller_text_field(const models::byte_view& record, std::size_t at, std::size_t length);

// ---- statistics

// Hours of 11 days, 5-byte value and 13-byte day records (panels of minor
// 'B' on, every large panel, orvan27_3); and the older layout of 4 days with
// 8- and 16-byte records.
inline constexpr models::stat_page_layout eleven_day_layout{11, 5, 13, 1320, 220, 20, 403, 806, 60};
inline constexpr models::stat_page_layout old_stat_layout{4, 8, 16, 768, 352, 32, 496, 992, 96};
// The large panel's block of one stat channel: hours and shifts, then from
// 1760 days and months.
inline constexpr std::uint32_t stat_block_size = 2686, stat_block_second = 1760, stat_block_offset = 0x24000;

// The statistics element codes of the panels.
const ::statistics::code_table& stat_name_codes();

// ---- trends

// A page-table position: w (row << 16 | entry) then sect_cnt and sect_len
// (8 bytes), or v (row << 12 | entry) then two single bytes (4 bytes).
void decode_table_position(const models::byte_view& r, trend::information& info);
void decode_table_position_packed(const models::byte_view& r, trend::information& info);
// A 5-6-5 colour; the top five bits are red when `red_high`, else blue.
QColor rgb565_color(std::uint16_t v, bool red_high);

// ---- events

// A ring head that cannot be: beyond the ring (0xFFFF asks for the marker scan).
class corrupt_head : public exception {
public:
    corrupt_head(std::int64_t head, std::int64_t capacity);
};
// Throws corrupt_head for a head at or beyond the capacity (other than 0xFFFF).
void check_ring_head(std::uint32_t head, std::int32_t capacity);

// Bytes of one record of the user table (after its 4-byte count).
std::uint32_t user_record_size(const module_version& v);
// A user's name: the ANSI code page on the large panel (cut at its first NUL,
// not trimmed), controller text on the other modules.
std::wstring user_name_text(const device& d, const models::byte_view& record);

// "Канал " and the configured channel's caption, or the default designation.
std::string channel_text(const device* d, std::int32_t n);
// The module of a link event: "Процессор", its number, or "Панель %d".
std::string module_name(std::uint16_t c);
std::string module_link_text(std::uint8_t category, std::uint16_t c, std::uint8_t s);
std::string setpoint_text(std::uint8_t category, std::uint16_t c, std::uint8_t s);
std::string loop_mode_text(std::uint16_t c, std::uint8_t s);
std::string node_text(std::uint16_t c);
// The event texts of every orvan300 log; `users` names the logins.
std::string system_event_text(std::uint16_t c, std::uint8_t s, const std::deque<std::string>& users);
std::string event_text(const device* d, std::uint8_t category, std::uint16_t c, std::uint8_t s,
                       const std::deque<std::string>& users);

namespace processor {

// The family's log: the user names first, then the ring.
class event_log : public models::ring_event_log {
public:
    using ring_event_log::ring_event_log;

    event_list read(protocol& p) override;
    codes type_filter_codes() const override { return {7, 12, 10, 11, 15, 16}; }
    event_list decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) override;
    std::string event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const override;

    // The six user names of the last read (UTF-8); empty before it.
    std::deque<std::string> user_names;

protected:
    models::ring_map map() const override;
    // The family's decoders leave the flag to the event store.
    bool subsecond() const override { return false; }
    virtual bool system_ring() const { return false; }
    virtual std::int32_t capacity() const { return 5000; }
    virtual std::int32_t record_bytes() const { return 8; }
};

}  // namespace processor

namespace processor_321 {

class event_log : public processor::event_log {
public:
    using processor::event_log::event_log;

protected:
    std::int32_t capacity() const override { return 10000; }
    std::int32_t record_bytes() const override { return 12; }
};

class system_event_log : public event_log {
public:
    using event_log::event_log;

protected:
    bool system_ring() const override { return true; }
    std::int32_t capacity() const override { return 2000; }
};

}  // namespace processor_321

namespace panel {

// Two flash pages per stat channel, k-th in the list: 504 + 2k on minor 'F'
// and below, 936 + 2k from 'G' on.
class statistics : public models::paged_statistics {
public:
    using paged_statistics::paged_statistics;
    const code_table& name_codes() const override { return stat_name_codes(); }
    std::optional<source> channel_source(const ::configuration::channel& c, std::size_t position) const override;

protected:
    stat_calendar read_calendar(protocol& p) override;
    const models::stat_page_layout& page_layout() const override;
};

class event_log : public processor::event_log {
public:
    using processor::event_log::event_log;

protected:
    std::int32_t capacity() const override;
};

class configuration : public ::configuration {
public:
    using ::configuration::configuration;

    // The four channel blocks, the statistics setup and the trends' units.
    void read_channels(protocol& p) override;
    // No user unit names: the base read only clears them.
    std::int32_t units_address() const override { return 0; }

    // A text of a record, cut at its first NUL: controller text (second
    // letter range) on a panel.
    virtual std::wstring decode_text(const models::byte_view& record, std::size_t at, std::size_t length) const;
};

}  // namespace panel

namespace panel {

// Descriptors, page-table positions and groups of the panel's trends.
class trend_groups : public ::trend_groups {
public:
    using ::trend_groups::trend_groups;

    std::int32_t header_address() const override;
    std::int32_t header_size() const override { return 1; }
    void parse_header(const std::vector<std::uint8_t>& bytes) override;
    std::int32_t descriptors_address() const override;
    std::int32_t descriptor_size() const override { return 32; }
    void decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& bytes) override;
    void read_table_position(protocol& p, trend::information& info) override;
    void read_groups(protocol& p) override;

protected:
    // (c = header bits 2-4) -> table pages per trend, first data page.
    virtual std::uint32_t pages_of(std::uint32_t c) const;
    virtual std::uint32_t data_start() const;
    // Group records of 70 bytes with colours, else of 34 without.
    virtual bool colored_groups() const;
    virtual std::wstring decode_text(const models::byte_view& r, std::size_t at, std::size_t length) const;
    virtual QColor color(std::uint16_t v) const { return rgb565_color(v, false); }
};

}  // namespace panel

namespace panel_big {

// The large panel keeps each trend in a ring of data pages.
class trend_groups : public panel::trend_groups {
public:
    using panel::trend_groups::trend_groups;
    void read_table_position(protocol& p, trend::information& info) override;

protected:
    std::uint32_t pages_of(std::uint32_t c) const override { return c < 3 ? 13 : 0; }
    std::uint32_t data_start() const override { return 1336; }
    bool colored_groups() const override { return true; }
    std::wstring decode_text(const models::byte_view& r, std::size_t at, std::size_t length) const override {
        return r.ansi_untrimmed(at, length);
    }
    QColor color(std::uint16_t v) const override { return rgb565_color(v, true); }
};

// One block of data memory per stat channel, k-th in the list.
class statistics : public panel::statistics {
public:
    using panel::statistics::statistics;
    std::optional<source> channel_source(const ::configuration::channel& c, std::size_t position) const override;

protected:
    stat_calendar read_calendar(protocol& p) override;
    const models::stat_page_layout& page_layout() const override { return eleven_day_layout; }
};

class event_log : public processor::event_log {
public:
    using processor::event_log::event_log;

protected:
    // The plain minor, except that a major above 1 has the newest ring.
    std::int32_t capacity() const override;
};

class configuration : public panel::configuration {
public:
    using panel::configuration::configuration;

    // The ANSI code page on the large panel, untrimmed.
    std::wstring decode_text(const models::byte_view& record, std::size_t at, std::size_t length) const override;
};

}  // namespace panel_big

namespace processor {

// The fixed set of all 1680 channels, built at construction; nothing is read.
class configuration : public panel::configuration {
public:
    explicit configuration(device* owner);
    configuration(const configuration&) = default;
    configuration& operator=(const configuration&) = default;

    void read_channels(protocol&) override {}
};

}  // namespace processor

}  // namespace orvan300
