#pragma once
// The orvan16p family ('L', 'l'): an event log of 9-byte records at fixed
// addresses, with the system and module texts of orvan16.

#include <cstdint>
#include <string>
#include <vector>

#include "models/framework.h"

namespace orvan16p {

constexpr std::int32_t event_head = 209, event_count = 211, event_archive = 213;
constexpr std::uint32_t event_capacity = 350, event_record_size = 9;

class event_log : public models::mapped_event_log {
public:
    using mapped_event_log::mapped_event_log;

    codes type_filter_codes() const override { return {0, 3, 1, 2}; }
    event_list decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) override;
    // The text of a record (UTF-8); empty drops it.
    std::string event_text(std::uint8_t category, std::uint16_t c) const;

protected:
    models::ring_map map() const override;
};

}  // namespace orvan16p
