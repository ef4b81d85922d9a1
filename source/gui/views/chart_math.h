#pragma once
// Small numeric helpers of the chart: whole seconds of the 100-ns tick scale,
// the comparison thresholds, and conversions that never overflow an int.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/timestamp.h"

namespace chart_math {

constexpr double double_epsilon = std::numeric_limits<double>::epsilon();
constexpr double float_epsilon = std::numeric_limits<float>::epsilon();

inline std::int64_t whole_seconds(duration d) { return d.ticks() / duration::ticks_per_second; }
inline duration seconds(std::int64_t s) { return duration(s * duration::ticks_per_second); }

// Truncates toward zero; NaN gives 0 and far values stop well inside the int
// range, so that pixel arithmetic on them cannot overflow.
inline int to_int(double v) {
    constexpr double limit = 1 << 28;
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, -limit, limit));
}

// The middle of three values: a clamp that also works with reversed bounds.
inline double middle(double v, double a, double b) { return std::max(std::min(a, b), std::min(std::max(a, b), v)); }

}  // namespace chart_math
