/*
 * Turns raw controller memory into texts, events and name lists. read_block fetches a block
 * through the protocol, and byte_view reads it, with ptr checking the range and throwing
 * data_error when the block is too short. The ring decoders walk fixed-size records in ring order,
 * build an event from each and drop those without a text. The name lists of a configuration use
 * the same block reads, with the texts placed by a layout.
 */
#include "models/framework.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/encodings.h"
#include "core/translate.h"

namespace models {

data_error::data_error(std::uint64_t end, std::uint64_t size)
    : exception(L"Ошибка в данных контроллера: обращение к байту %llu блока из %llu байт",
                static_cast<unsigned long long>(end), static_cast<unsigned long long>(size)) {}

// ---- byte_view ----

const std::uint8_t* byte_view::ptr(std::size_t offset, std::size_t length) const {
    // Written as a subtraction, since offset + length could wrap around. With size 10, offset 8
    // and length 4, 4 > 10 - 8 throws and reports byte 12 of 10; offset 10 with length 0 passes.
    if (offset > size_ || length > size_ - offset)
        throw data_error(static_cast<std::uint64_t>(offset) + length, size_);
    return data_ + offset;
}

// The view points into the parent's bytes without copying, so the block must outlive it. Its
// offsets start from 0 and its own length is the limit, which keeps a record from reading into its
// neighbour.
byte_view byte_view::sub(std::size_t offset, std::size_t length) const {
    return byte_view(ptr(offset, length), length);
}

std::uint16_t byte_view::u16(std::size_t at) const {
    const std::uint8_t* b = ptr(at, 2);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::uint32_t byte_view::u32(std::size_t at) const {
    const std::uint8_t* b = ptr(at, 4);
    // Low byte first. The casts come before the shifts because b[3] << 24 in int would overflow
    // from 0x80 on.
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

float byte_view::f32(std::size_t at) const {
    const std::uint32_t w = u32(at);
    float f;
    // Copies the bits without breaking the aliasing rules: bytes 00 00 80 3F give 0x3F800000,
    // which is 1.0.
    std::memcpy(&f, &w, sizeof f);
    return f;
}

std::wstring byte_view::ansi_untrimmed(std::size_t at, std::size_t length) const {
    const auto* b = reinterpret_cast<const char*>(ptr(at, length));
    // A NUL ends the text: what follows it is left-over memory.
    const std::size_t n = static_cast<std::size_t>(std::find(b, b + length, '\0') - b);
    return ansi_to_wide(b, static_cast<std::ptrdiff_t>(n));
}

std::wstring byte_view::ansi(std::size_t at, std::size_t length) const {
    std::wstring t = ansi_untrimmed(at, length);
    trim_right(t);
    return t;
}

std::wstring byte_view::ctext(bool mode, std::size_t at, std::size_t length) const {
    return decode_device_text(mode, ptr(at, length), length);
}

// ---- reading ----

byte_vector read_block(protocol& p, std::uint32_t address, std::uint32_t length, bool progress) {
    // The sum is 64-bit so that it cannot wrap. 0xFFFFFFF0 plus 0x10 ends exactly at the 4 GiB
    // limit and passes; plus 0x11 throws before anything is read.
    if (static_cast<std::uint64_t>(address) + length > 0x100000000ULL)
        throw data_error(static_cast<std::uint64_t>(address) + length, 0x100000000ULL);
    byte_vector bytes(length);
    if (length) p.read_memory(address, bytes.data(), length, progress);
    return bytes;
}

std::uint8_t mod_byte(const device& d, std::size_t i) {
    if (i >= d.mod().size()) throw std::out_of_range("invalid vector<T> subscript");
    return d.mod()[i];
}

bool newer_than(const device& d, const model_version& last) { return model_version(d) > last; }

// ---- texts ----

std::string reader_text(const char* english) { return translate("models_impl", english); }

// Without a hook the report is dropped, here and in the two helpers below, so readers can call
// them unconditionally.
void show_stage(protocol& p, const std::string& utf8) {
    if (process_hook* h = p.hook()) h->stage(utf8);
}

void show_status(protocol& p, const std::string& utf8) {
    if (process_hook* h = p.hook()) h->status(utf8);
}

void set_total(protocol& p, unsigned total) {
    if (process_hook* h = p.hook()) h->set_total(total);
}

std::string archive_error_text(unsigned category, unsigned info) {
    return sformat("Ошибка архива, code: %02u info: %02u", category, info);
}

std::string system_archive_error_text(unsigned code) {
    return sformat("Ошибка архива, code: SYSTEM info: %02u", code);
}

// nullopt means the code is not one of these, so the caller can look further. An empty string
// means the code is known but its sub is not, as for code 2 with sub 7; the ring decoders drop an
// event with such a text.
std::optional<std::string> shared_system_text(std::uint16_t code, std::uint8_t sub) {
    switch (code) {
    case 0: return "Включение контроллера";
    case 1: return "Отключение контроллера";
    case 2:
        switch (sub) {
        case 0: return "Изменение конфигурации";
        case 1: return "Переход в режим программирования, пароль контроллера";
        case 2: return "Переход в режим программирования, пароль эксплуатационный";
        case 3: return "Переход в режим программирования, пароль калибровочный";
        case 255: return "Выход из режима программирования";
        default: return std::string();
        }
    case 3: return "Ошибка пароля";
    case 4: return "Очистка архива";
    case 5: return "Изменение времени";
    case 7: return sformat("Ошибка тренда %02u", sub + 1u);
    case 8: return "Сбой питания";
    case 9: return "Очистка хозучетных параметров";
    case 10: return "Разрешение блокировок";
    case 11: return "Запрет блокировок";
    default: return std::nullopt;
    }
}

std::string usb_error_text(std::uint8_t sub) {
    static const char* const details[] = {"Превышение тока", "Ошибка диска", "Ошибка FAT", "Ошибка чтения/записи"};
    std::string t = "Ошибка USB";
    if (sub >= 1 && sub <= 4) t += std::string(": ") + details[sub - 1];
    return t;
}

std::string loop_mode_text(std::uint16_t code, unsigned loop) {
    static const loop_mode_formats modes = {
        "Перевод контура %u в режим РУЧНОЙ %s",
        "Перевод контура %u в режим АВТОМАТИЧЕСКИЙ %s",
        "Перевод контура %u в режим КАСКАД %s",
        "Перевод контура %u в режим ПРОГРАММНЫЙ %s",
    };
    return loop_mode_text(code, loop, modes);
}

// Bits 0 and 1 of code choose the format, bits 2 and 3 the source. Code 5, binary 0101, is format
// 1 with the upper level; code 9, binary 1001, the same format with the lower one. Levels 0 and 3
// give an empty source. Each format must take %u and then %s.
std::string loop_mode_text(std::uint16_t code, unsigned loop, const loop_mode_formats& modes) {
    const unsigned level = (code >> 2) & 3;
    const char* source = level == 1 ? "с верхнего уровня" : level == 2 ? "с нижнего уровня" : "";
    return sformat(modes[code & 3], loop, source);
}

bool append_channel(configuration& c, configuration::channel ch) {
    if (c.channel_by_num(ch.num)) return false;
    c.channels.push_back(std::move(ch));
    return true;
}

// found tells a missing channel from one whose caption is empty, as both return an empty string. A
// null device or configuration counts as missing.
std::string configured_caption(const device* d, std::int32_t num, bool* found) {
    const configuration* conf = d ? d->get_configuration().get() : nullptr;
    const configuration::channel* ch = conf ? conf->channel_by_num(num) : nullptr;
    if (found) *found = ch != nullptr;
    return ch ? to_utf8(ch->caption(false)) : std::string();
}

// ---- event rings ----

void check_ring_header(std::uint32_t head, std::uint32_t count, std::uint32_t capacity, bool unset_head) {
    // With capacity 100, head 99 passes and 100 throws. 0xFFFF passes when unset_head is set;
    // ring_event_decoder then finds the start itself.
    if (count > capacity) throw event_log::corrupt_header(count, capacity);
    if (head >= capacity && !(unset_head && head == 0xFFFF))
        throw exception(L"Ошибка заголовка архива событий: начало кольца %u за пределами ёмкости архива %u", head,
                        capacity);
}

event_list ring_event_decoder(const device& d, const byte_vector& bytes, std::uint32_t head,
                              std::uint32_t count, std::uint32_t record_size, std::uint32_t capacity,
                              bool subsecond, const event_text_fn& text) {
    event_list result;
    if (count == 0) return result;
    if (count > capacity) throw event_log::corrupt_header(count, capacity);
    if (record_size < 8) throw data_error(8, record_size);
    const byte_view ring(bytes);
    ring.ptr(0, static_cast<std::size_t>(count) * record_size);  // the whole ring is there

    std::uint32_t start = head;
    if (head == 0xFFFF) {
        // No stored head: the record after the one marked newest is the oldest.
        std::uint32_t marked = count;
        // Bit 7 of the category byte is the mark. With 5 records and record 2 marked, start is 3
        // and the order 3, 4, 0, 1, 2; if record 4 is marked, start is 5 and the modulo below
        // brings it back to 0.
        for (std::uint32_t r = 0; r < count; ++r)
            if (ring.u8(static_cast<std::size_t>(r) * record_size + 2) & 0x80) {
                marked = r;
                break;
            }
        if (marked == count || marked + 1 == 0xFFFF) return result;
        start = marked + 1;
    }

    // Byte 8 is read as part of the time in records of 12 bytes or more; shorter ones go without
    // it.
    const bool hundredths = record_size >= 12;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t r = static_cast<std::uint32_t>((static_cast<std::uint64_t>(start) + i) % count);
        const byte_view rec = ring.sub(static_cast<std::size_t>(r) * record_size, record_size);
        event_record e;
        e.category = rec.u8(2) & 0x7F;
        e.code = rec.u16(0);
        e.subcode = rec.u8(3);
        const std::string t = text(e.category, e.code, e.subcode);
        if (t.empty()) continue;
        e.text = from_utf8(t);
        e.time = hundredths ? d.decode_time(rec.ptr(4, 4), rec.u8(8)) : d.decode_time(rec.ptr(4, 4));
        result.push_back(std::move(e));
    }
    result.subsecond = subsecond;
    return result;
}

// The same walk with the record layout left to make, which gets a view of exactly one record.
// start may lie past count, as the modulo brings it into the ring.
event_list walk_ring(const byte_view& ring, std::uint64_t start, std::uint32_t count, std::uint32_t size,
                     const record_decoder& make) {
    event_list result;
    if (count == 0) return result;
    ring.ptr(0, static_cast<std::size_t>(count) * size);  // the whole ring is there
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto r = static_cast<std::size_t>((start + i) % count);
        event_record e = make(ring.sub(r * size, size));
        if (!e.text.empty()) result.push_back(std::move(e));
    }
    return result;
}

event_list ring_event_log::decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) {
    if (!owner) throw std::logic_error("event log without a device");
    const ring_map m = map();
    return ring_event_decoder(*owner, bytes, head, count, static_cast<std::uint32_t>(m.record_size),
                              static_cast<std::uint32_t>(m.capacity), subsecond(),
                              [this](std::uint8_t c, std::uint16_t code, std::uint8_t s) { return event_text(c, code, s); });
}

bool ring_event_log::subsecond() const { return owner && owner->has_event_codes(); }

// ---- name lists ----

std::deque<std::string> read_name_list(protocol& p, const name_list_layout& l, const char* status) {
    std::deque<std::string> names;
    // Address 0 stands for a list that is not there: the result is empty, with no status shown and
    // nothing read.
    if (l.address == 0) return names;
    if (status) show_status(p, reader_text(status));
    // The size is checked in 64 bits before it is cut to 32, or an oversized layout would read too
    // short a block.
    const std::uint64_t size = static_cast<std::uint64_t>(l.records) * l.stride;
    if (size > 0xFFFFFFFFULL) throw data_error(size, 0xFFFFFFFFULL);
    const byte_vector block = read_block(p, l.address, static_cast<std::uint32_t>(size), true);
    const byte_view v(block);
    for (std::uint32_t i = 0; i < l.records; ++i) {
        // With stride 32 and offset 4, the text of record 2 starts at 2 * 32 + 4 = 68. A text
        // reaching past the block throws.
        const std::size_t at = static_cast<std::size_t>(i) * l.stride + l.offset;
        names.push_back(to_utf8(l.text == name_list_layout::controller_text ? v.ctext(true, at, l.length)
                                : l.trimmed                                  ? v.ansi(at, l.length)
                                                                             : v.ansi_untrimmed(at, l.length)));
    }
    return names;
}

void named_configuration::read(protocol& p) {
    configuration::read(p);
    read_command_names(p);
    read_stage_names(p);
}

void named_configuration::read_command_names(protocol& p) {
    // Cleared first, so that a read that throws leaves an empty list, not the names read before.
    command_names.clear();
    command_names = read_name_list(p, command_layout(), "Commands headers reading");
}

void named_configuration::read_stage_names(protocol& p) {
    stage_names.clear();
    stage_names = read_name_list(p, stage_layout(), "Reading headers of the cyclograms stages");
}

// An index past the list gives an empty string, which also covers a layout with address 0.
std::string named_configuration::command_name(std::size_t i) const {
    return i < command_names.size() ? command_names[i] : std::string();
}

std::string named_configuration::stage_name(std::size_t i) const {
    return i < stage_names.size() ? stage_names[i] : std::string();
}

}  // namespace models
