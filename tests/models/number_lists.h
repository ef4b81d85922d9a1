#pragma once
// Expected lists of channel numbers in the family configuration tests.

#include <cstdint>
#include <initializer_list>
#include <vector>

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

}  // namespace number_lists
