/*
 * Provides a miniature model family for driving the generic readers: decoders for its parts, a
 * protocol served from memory, and writers for the bytes it holds. A test lays out bytes with the
 * writers, stores them through put or page, and the decoders turn what is read back into channels,
 * events and trend descriptions. Writers and decoders share the header's layout but no code, so a
 * slip in one shows up as a mismatch. make_device registers create_parts before it builds the
 * device.
 */
#include "support/test_family.h"

#include <algorithm>

#include "common/text.h"
#include "core/encodings.h"
#include "core/translate.h"

namespace test_family {

namespace {

// No bounds check: the caller must supply at least at + 2 bytes.
std::uint16_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t dword(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is made unsigned before the shift, since as a promoted int a value of 0x80 or
    // more would run into the sign bit.
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void create_parts(device& owner, device_parts& parts) {
    parts.config = std::make_shared<configuration>(&owner);
    parts.events = std::make_shared<event_log>(&owner);
    parts.trends = std::make_shared<trend_groups>(&owner);
    parts.stats = std::make_shared<statistics>(&owner);
}

}  // namespace

// ---- the family's decoders

void configuration::read_channels(protocol& p) {
    // Clearing first keeps a second read from appending to the old list. With channel_count 0
    // nothing is requested and the list stays empty.
    channels.clear();
    std::vector<std::uint8_t> block(channel_count * channel_record);
    if (!block.empty()) p.read_memory(channels_at, block.data(), static_cast<std::uint32_t>(block.size()), true);
    for (std::uint32_t i = 0; i < channel_count; ++i) {
        const std::uint8_t* r = block.data() + i * channel_record;
        channel c;
        c.num = r[0];
        // The record carries no active flag, so each channel listed counts as active.
        c.active = true;
        c.type = static_cast<channel::ch_type>(r[1]);
        c.subtype = static_cast<channel::ch_subtype>(r[2]);
        c.eu = eu_text(r[3]);
        c.name = decode_device_text(false, r + 4, 4);
        channels.push_back(c);
    }
}

event_list event_log::decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) {
    // Noted before any parsing, so a test can see which count the reader passed even if decoding
    // throws.
    decoded_count = count;
    event_list list;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The ring wraps at count, not at capacity: head 3 with count 4 visits slots 3, 0, 1, 2,
        // so head names the first record returned. A count of 0 skips the loop and with it the
        // division by zero.
        const std::size_t r = (head + i) % count * static_cast<std::size_t>(size);
        event_record e;
        e.code = word(bytes, r);
        e.category = bytes[r + 2];
        e.subcode = bytes[r + 3];
        e.time = owner ? owner->decode_time(&bytes[r + 4]) : timestamp();
        e.text = wformat(L"событие %u", e.code);
        list.push_back(e);
    }
    return list;
}

const statistics::code_table& statistics::name_codes() const {
    // Static, so the returned reference stays valid after the call.
    static const code_table codes{{"hour", 0}, {"stat_day", 2}, {"frac", 3}, {"bounds", 4}};
    return codes;
}

void trend_groups::parse_header(const std::vector<std::uint8_t>& bytes) {
    trend_count = word(bytes, 0);
    table_pages = word(bytes, 2);
    first_data_page = word(bytes, 4);
}

// Reads through offset 31, so b must hold a whole 32-byte descriptor. Byte 3 is not used by the
// layout and is passed over.
void trend_groups::decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& b) {
    info.active = b[0] & 1;
    info.discrete = b[0] & 2;
    info.s_type = static_cast<trend::sample_type>(b[1]);
    info.s_int = static_cast<trend::sample_interval>(b[2]);
    info.period = duration(0, 0, 0, static_cast<std::int32_t>(dword(b, 4)));
    info.sect_cnt = word(b, 8);
    info.sect_len = word(b, 10);
    info.last_row = word(b, 12);
    info.last_entry = word(b, 14);
    info.param = static_cast<std::int32_t>(dword(b, 16));
    // The length is passed explicitly because an 8-character name fills the field and leaves no
    // terminator.
    info.name = ansi_to_wide(reinterpret_cast<const char*>(&b[20]), 8);
    trim_right(info.name);
    // Widened to 64 bits before the multiplication, so a large day count does not overflow 32-bit
    // arithmetic.
    info.length = duration(static_cast<std::int64_t>(dword(b, 28)) * duration::ticks_per_day);
    // The descriptor has no scale fields; a fixed 0 to 100 stands in.
    info.low = 0;
    info.high = 100;
}

// ---- devices

void install(model_family f) { register_family_parts(f, &create_parts); }

std::unique_ptr<device> make_device(model_family f, const byte_vector& mod) {
    // Registration has to come before set_mod gives the device its model, so that the parts made
    // for it are the test family's.
    install(f);
    auto d = std::make_unique<device>(1);
    d->set_mod(mod, true);
    return d;
}

std::unique_ptr<device> make_device() { return make_device(model_family::orvan18, {'V', 1, 1, 'B', 0, 0, 0}); }

// The address is noted before the request is passed on, so a read that throws is still on record.
void recording_protocol::read_memory(std::uint32_t address, std::uint8_t* dest, std::uint32_t length,
                                     bool report_progress) {
    memory_addresses.push_back(address);
    inner.read_memory(address, dest, length, report_progress);
}

void recording_protocol::read_page(std::uint32_t page, byte_vector& dest) {
    page_reads.push_back(page);
    inner.read_page(page, dest);
}

void recording_protocol::read_page_ext(std::uint32_t page, byte_vector& dest) {
    // Shares page_reads with read_page: the list gives the order of pages, not which of the two
    // calls asked for them.
    page_reads.push_back(page);
    inner.read_page_ext(page, dest);
}

// ---- memory

memory_protocol::memory_protocol(process_hook* hook, std::uint32_t page_bytes)
    : protocol(hook, nullptr), page_bytes(page_bytes) {}

void memory_protocol::read_memory(std::uint32_t address, std::uint8_t* dest, std::uint32_t length,
                                  bool report_progress) {
    // The order matters to tests: a cancelled read leaves no record, while one that fails the
    // range check below does.
    check_cancel();
    memory_reads.push_back({address, length, report_progress});
    // The sum is taken in 64 bits so that an address near 0xFFFFFFFF cannot wrap to a small one.
    // With the default 0x4000 bytes, 4 bytes at 0x3FFE end at 0x4002 and throw, leaving dest
    // untouched and no progress reported.
    if (static_cast<std::uint64_t>(address) + length > memory.size()) throw receive_error();
    std::copy_n(memory.begin() + address, length, dest);
    if (report_progress && hook()) hook()->advance(length);
}

void memory_protocol::read_page(std::uint32_t number, byte_vector& dest) {
    check_cancel();
    page_reads.push_back(number);
    auto it = pages.find(number);
    // A missing page is made up for the caller without being added to pages.
    dest = it == pages.end() ? byte_vector(page_bytes, 0xFF) : it->second;
}

void memory_protocol::put(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    // Memory only grows, and a gap before address is filled with zeros. Growing it also widens the
    // range read_memory accepts.
    if (memory.size() < address + bytes.size()) memory.resize(address + bytes.size());
    std::copy(bytes.begin(), bytes.end(), memory.begin() + address);
}

void memory_protocol::put_word(std::uint32_t address, std::uint16_t value) {
    put(address, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}

// Creates the page, erased, on first use. The reference stays good while other pages are added,
// because std::map does not move its elements.
std::vector<std::uint8_t>& memory_protocol::page(std::uint32_t number) {
    auto it = pages.find(number);
    if (it == pages.end()) it = pages.emplace(number, std::vector<std::uint8_t>(page_bytes, 0xFF)).first;
    return it->second;
}

// ---- image writers

bytes packed_time(int year, int month, int day, int hour, int minute, int second) {
    // Month and year are split over the spare high bits. For 2025-10-17 13:45:30, y is 25 and m is
    // 9: the month's low bits (1) go above the seconds and its high bits (2) above the minutes,
    // the year's low bits (1) above the hour and the rest (3) above the day, giving 5E AD 2D 71.
    const int y = year - 2000, m = month - 1;
    return {static_cast<std::uint8_t>(second | (m & 3) << 6), static_cast<std::uint8_t>(minute | (m >> 2) << 6),
            static_cast<std::uint8_t>(hour | (y & 7) << 5), static_cast<std::uint8_t>(day | (y >> 3) << 5)};
}

namespace {

// Writes the low width bytes of v, lowest first; higher bits are dropped. The caller makes sure b
// reaches at + width.
void le(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

bytes trend_header(std::uint16_t count, std::uint16_t table_pages, std::uint16_t first_data_page) {
    bytes b(trend_header_size);
    le(b, 0, count, 2);
    le(b, 2, table_pages, 2);
    le(b, 4, first_data_page, 2);
    return b;
}

bytes trend_descriptor(const descriptor& d) {
    bytes b(trend_descriptor_size, 0);
    b[0] = static_cast<std::uint8_t>((d.active ? 1 : 0) | (d.discrete ? 2 : 0));
    b[1] = d.s_type;
    b[2] = d.s_int;
    le(b, 4, d.period_seconds, 4);
    le(b, 8, d.sect_cnt, 2);
    le(b, 10, d.sect_len, 2);
    le(b, 12, d.last_row, 2);
    le(b, 14, d.last_entry, 2);
    le(b, 16, static_cast<std::uint32_t>(d.param), 4);
    // A name over 8 bytes is cut; a shorter one keeps the zeros already there as padding.
    std::copy_n(d.name.begin(), std::min<std::size_t>(d.name.size(), 8), b.begin() + 20);
    le(b, 28, d.length_days, 4);
    return b;
}

void put_table_row(bytes& table_page, std::uint32_t row, std::uint32_t row_size, const bytes& time,
                   std::uint32_t data_page) {
    // Row 3 of 6-byte rows starts at byte 18: time in 18 to 21, page number in 22 and 23. The time
    // must be exactly 4 bytes, or it would spill into the page number.
    const std::size_t at = static_cast<std::size_t>(row) * row_size;
    std::copy(time.begin(), time.end(), table_page.begin() + static_cast<std::ptrdiff_t>(at));
    le(table_page, at + 4, data_page, static_cast<int>(row_size - 4));
}

bytes event_bytes(std::uint16_t code, std::uint8_t category, std::uint8_t subcode, const bytes& time) {
    // The packed time fills bytes 4 to 7, the rest of the record, so it may not exceed 4 bytes.
    bytes b(event_record_size);
    le(b, 0, code, 2);
    b[2] = category;
    b[3] = subcode;
    std::copy(time.begin(), time.end(), b.begin() + 4);
    return b;
}

}  // namespace test_family
