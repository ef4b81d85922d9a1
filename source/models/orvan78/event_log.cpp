/*
 * Works out where the event ring lies and turns its records into events with Russian texts.
 * layout_of derives address, capacity and record size from the mod letter and the firmware major
 * number; map hands them to the reader and decode uses them again to check the header and split
 * the bytes. Both ask the same owner, so its version must stay the same between reading and
 * decoding. event_text words each record, using io_counts_of to name a cause.
 */
#include <array>

#include "models/orvan78/orvan78.h"

namespace orvan78 {

namespace {

// Archive addresses by the low nibble of the major number.
struct archive_row {
    std::uint8_t nibble;
    std::uint32_t g, h;
};
constexpr std::array<archive_row, 4> archives = {{
    {10, 1302, 3468},
    {11, 1302, 3468},
    {13, 1303, 3469},
    {14, 1312, 3478},
}};

constexpr std::uint32_t event_head = 1, no_cause = 255;

bool with_cause(std::uint8_t major) { return (major >> 4) == 7; }

// Causes number the inputs, outputs and timers in one run from 0, while the texts count from 1.
// With 30 inputs, 30 outputs and 10 timers, cause 35 is output 06, cause 65 is timer 06, and 70 or
// more is unknown.
std::string cause_text(const io_counts& io, std::uint32_t cause) {
    if (cause < io.inputs) return sformat("вход %02u", cause + 1);
    if (cause < io.inputs + io.outputs) return sformat("выход %02u", cause - io.inputs + 1);
    if (cause < io.inputs + io.outputs + io.timers)
        return sformat("таймер %02u", cause - io.inputs - io.outputs + 1);
    return sformat("неизвестна, cause: %02u", cause);
}

}  // namespace

layout layout_of(const device& d) {
    const bool g = d.mod_letter() == 'G';
    const std::uint8_t major = d.version_major();
    layout l{0, g ? 300u : with_cause(major) ? 100u : 125u, with_cause(major) ? 6u : 5u};
    // For 'H', major 0x7A has low nibble 10 and gives address 3468 with 100 records of 6 bytes;
    // 0x1A gives the same address with 125 records of 5 bytes.
    for (const archive_row& r : archives)
        if (r.nibble == (major & 0x0F)) l.archive = g ? r.g : r.h;
    return l;
}

io_counts io_counts_of(const device& d) {
    if (d.mod_letter() == 'G') return {16, 10, 10};
    return {30, 30, 10};
}

models::ring_map event_log::map() const {
    const layout l = layout_of(*owner);
    // No count word: the ring is always full. A firmware without an archive
    // address has no log, and nothing of it is read.
    return {l.archive != 0 ? static_cast<std::int32_t>(event_head) : 0, 0, static_cast<std::int32_t>(l.archive),
            static_cast<std::int32_t>(l.capacity), static_cast<std::int32_t>(l.record_size)};
}

event_list event_log::decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) {
    if (count == 0) return {};
    const layout l = layout_of(*owner);
    models::check_ring_header(head, count, l.capacity, false);
    return models::walk_ring(bytes, head, count, l.record_size, [&](const models::byte_view& rec) {
        event_record e;
        e.category = rec.u8(0);
        // A 5-byte record ends before this byte, so it gets the no-cause value, which class 7
        // words as a plain trip.
        e.code = l.record_size >= 6 ? rec.u8(5) : no_cause;
        e.subcode = rec.u8(4) >> 7;
        e.text = from_utf8(event_text(e.category, static_cast<std::uint8_t>(e.code), e.subcode != 0));
        e.time = owner->decode_time(rec.ptr(1, 4));
        return e;
    });
}

std::string event_log::event_text(std::uint8_t e, std::uint8_t cause, bool upper) const {
    // The low five bits are the number and the top three the class: 0xC3 is class 6, input 03.
    const int n = e & 0x1F;
    if (n == 0 || n == 31) return {};
    const char* side = upper ? "верхней" : "нижней";
    const int event_class = e >> 5;
    switch (event_class) {
    case 0: return sformat("Вход %02d: срабатывание/обрыв", n);
    case 6: return sformat("Вход %02d: выход за границы %s аварийной уставки", n, side);
    case 7:
        // The values 253 to 255 must be caught before cause_text, which would report them as
        // unknown causes.
        if (cause == 253 || cause == 255) return sformat("Выход %02d: срабатывание", n);
        if (cause == 254) return sformat("Выход %02d: возврат в нормальное состояние", n);
        return sformat("Выход %02d: срабатывание блокировки. Первопричина: %s", n,
                       cause_text(io_counts_of(*owner), cause));
    default:
        return sformat("Вход %02d: выход за границы %s предупредительной уставки (зона %d)", n, side, event_class);
    }
}

}  // namespace orvan78
