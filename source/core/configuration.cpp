/*
 * Reads the user's unit names from controller memory and derives texts and display properties from
 * channel data. The unit names are read before the channels, so a derived read_channels() can
 * already resolve unit codes through eu_text(). Lookups and captions work on the stored data alone
 * and do not touch the protocol.
 */
#include "core/configuration.h"

#include <array>

#include "core/device.h"
#include "core/encodings.h"
#include "core/protocol.h"
#include "core/translate.h"

configuration::configuration(device* owner) : owner(owner) {}

void configuration::read(protocol& p) {
    read_units(p);
    read_channels(p);
}

void configuration::read_units(protocol& p) {
    // Cleared before the early return and the read, so a model without the block, or a read that
    // throws, keeps no names from an earlier call.
    unit_names.clear();
    // -1 marks the fixed configurations, which have no block either.
    std::int32_t address = units_address();
    if (address <= 0) return;
    constexpr std::size_t name_size = 6, name_count = 5;
    std::array<std::uint8_t, name_size * name_count> block{};
    p.read_memory(static_cast<std::uint32_t>(address), block.data(), block.size(), false);
    // The names lie back to back in six-byte fields: name 2 starts at byte 12 of the 30.
    for (std::size_t i = 0; i < name_count; ++i)
        unit_names.push_back(decode_device_text(true, block.data() + i * name_size, name_size));
}

void configuration::assign(const configuration& other) {
    if (this == &other) return;
    unit_names = other.unit_names;
    channels = other.channels;
}

std::wstring configuration::eu_text(unsigned code) const {
    static const wchar_t* const fixed[] = {
        L"",   L"°С", L"м", L"см",   L"мм",   L"г",      L"кг",   L"т",  L"ч",
        L"%",  L"А",  L"л", L"кг/ч", L"т/ч",  L"кг/см2", L"м3/ч", L"м3",
    };
    constexpr unsigned fixed_count = sizeof fixed / sizeof fixed[0];
    if (code < fixed_count) return fixed[code];
    if (code <= 21) {
        // User names follow the 17 fixed texts, so code 19 is unit_names[2]; the text is empty if
        // the names were not read.
        std::size_t i = code - fixed_count;
        return i < unit_names.size() ? unit_names[i] : std::wstring();
    }
    return {};
}

// The result points into channels and is invalidated when that deque is cleared or reassigned.
configuration::channel* configuration::channel_by_num(std::int32_t number) {
    for (auto& c : channels)
        if (c.num == number) return &c;
    return nullptr;
}

const configuration::channel* configuration::channel_by_num(std::int32_t number) const {
    return const_cast<configuration*>(this)->channel_by_num(number);
}

std::wstring configuration::channel::caption(bool with_units) const {
    std::wstring text = descr;
    // A blank name adds nothing; a real one is shown as stored, blanks included.
    if (std::find_if(name.begin(), name.end(), [](wchar_t c) { return !is_white_space(c); }) != name.end())
        text += L" - " + name;
    if (with_units && !eu.empty()) text += L", " + eu;
    return text;
}

bool configuration::channel::is_discrete() const {
    switch (type) {
    case output: return true;
    case input:
    case calculated: return subtype == subtype_0;
    case external: return subtype != subtype_1;
    default: return false;
    }
}

std::uint8_t configuration::channel::digits() const {
    if (type != input || subtype != subtype_0) return 0;
    if (!(flags & 0x04)) return 0;
    // Bits 3 to 5 hold the digit count less one, giving 1 to 8: flags 0x14 has bit 2 set and 2 in
    // that field, hence 3 digits.
    return static_cast<std::uint8_t>(((flags >> 3) & 7) + 1);
}
