/*
 * Reads an event ring in one block and hands it to the family's decoder. The family supplies
 * addresses, sizes and decode through virtual methods; read fetches the head index and record
 * count first, checks them against the ring's capacity, and only then reads the archive. The type
 * filter is a separate question asked of single records.
 */
#include "core/event_log.h"

#include <algorithm>

#include "core/protocol.h"
#include "core/translate.h"

event_log::corrupt_header::corrupt_header(std::int64_t count, std::int64_t capacity)
    : exception(L"Ошибка заголовка архива событий: число записей %lld превышает ёмкость архива %lld",
                static_cast<long long>(count), static_cast<long long>(capacity)) {}

event_log::event_log(device* owner) : owner(owner) {}

namespace {

// Joins two bytes, low byte first: 0x34, 0x12 gives 0x1234.
std::uint16_t read_word(protocol& p, std::int32_t address) {
    std::uint8_t b[2] = {0, 0};
    p.read_memory(static_cast<std::uint32_t>(address), b, 2, false);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

}  // namespace

event_list event_log::read(protocol& p) {
    event_list result;
    process_hook* h = p.hook();
    if (h) h->stage(translate("events", "Events archive reading"));

    // Negative addresses belong to families with their own readers: never read them.
    std::uint32_t head = 0;
    if (std::int32_t a = head_address(); a > 0) head = read_word(p, a);

    const std::int64_t capacity = max_records();
    std::int64_t count = capacity;
    // Without a count address the ring is taken as full, so count stays at the capacity.
    if (std::int32_t a = count_address(); a > 0) {
        count = read_word(p, a);
        if (count > capacity) throw corrupt_header(count, capacity);
    }

    std::int32_t archive = archive_address();
    if (archive <= 0) return result;

    const std::int64_t size = record_size();
    const std::int64_t n = count > 0 && size > 0 ? size * count : 0;
    // The product is formed in 64 bits and checked before the casts below, which would otherwise
    // cut an oversized length to 32 bits.
    if (n > 0xFFFFFFFFLL - archive) throw corrupt_header(count, capacity);
    if (h) h->set_total(static_cast<unsigned>(n));
    // An empty ring: the decoders walk the records modulo the count.
    if (n == 0) return result;

    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(n));
    p.read_memory(static_cast<std::uint32_t>(archive), buffer.data(), static_cast<std::uint32_t>(n), true);
    return decode(buffer, head, static_cast<std::uint32_t>(count));
}

bool event_log::type_filter_passes(const event_record& e) const {
    if (!type_filter_on) return true;
    codes visible = type_filter_codes();
    // An empty code list passes every record, even with the filter on.
    return visible.empty() || std::find(visible.begin(), visible.end(), e.category) != visible.end();
}
