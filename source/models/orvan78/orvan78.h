#pragma once
// The orvan78 family ('G' ОРВАН-8, 'H' ОРВАН-7): an event log whose layout
// the firmware major number picks: with a high nibble of 7 the records carry
// a cause byte, and the low nibble says where the archive lies.

#include <cstdint>
#include <string>
#include <vector>

#include "models/framework.h"

namespace orvan78 {

// The event log layout of the device's firmware; an archive address of 0
// means the log is not read.
struct layout {
    std::uint32_t archive;
    std::uint32_t capacity;
    std::uint32_t record_size;  // 6 with a cause byte, else 5
};
layout layout_of(const device& d);

// Inputs, outputs and timers the cause texts count.
struct io_counts {
    std::uint32_t inputs, outputs, timers;
};
io_counts io_counts_of(const device& d);

class event_log : public models::mapped_event_log {
public:
    using mapped_event_log::mapped_event_log;

    codes type_filter_codes() const override { return no_codes(); }
    event_list decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) override;
    // The text of event byte e with its cause (255 = none) and limit flag
    // (UTF-8); empty drops it.
    std::string event_text(std::uint8_t e, std::uint8_t cause, bool upper) const;

protected:
    models::ring_map map() const override;
};

}  // namespace orvan78
