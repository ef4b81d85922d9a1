#pragma once
// Expected lists of channel numbers in the family configuration tests.

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/configuration.h"

namespace number_lists {

// from, from + 1, ..., to
inline std::vector<std::int32_t> range(std::int32_t from, std::int32_t to) {
    std::vector<std::int32_t> r;
    for (std::int32_t i = from; i <= to; ++i) r.push_back(i);
    return r;
}

// The lists one after another.
inline std::vector<std::int32_t> join(std::initializer_list<std::vector<std::int32_t>> parts) {
    std::vector<std::int32_t> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The numbers of a configuration's channels in list order.
inline std::vector<std::int32_t> channel_numbers(const configuration& c) {
    std::vector<std::int32_t> n;
    for (const auto& ch : c.channels) n.push_back(ch.num);
    return n;
}

// The channel with that number; a test error when there is none.
inline const configuration::channel& channel_of(const configuration& c, std::int32_t num) {
    const configuration::channel* ch = c.channel_by_num(num);
    if (!ch) throw std::runtime_error("no channel " + std::to_string(num));
    return *ch;
}

}  // namespace number_lists
