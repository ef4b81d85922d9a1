#pragma once
// The longest the window thread's event loop stood still, as a zero-interval
// timer of that thread sees it: from one of its turns to the next, and from
// the last turn to the end of the measure.

#include <QTimer>

#include <algorithm>
#include <chrono>

namespace bench_gui {

class loop_gap {
public:
    using clock_type = std::chrono::steady_clock;

    loop_gap() {
        turn_.setInterval(0);
        QObject::connect(&turn_, &QTimer::timeout, [this] { note(clock_type::now()); });
    }
    void start() {
        last_ = clock_type::now();
        longest_ = {};
        turn_.start();
    }
    // The longest gap since start, the one up to now included.
    clock_type::duration stop() {
        note(clock_type::now());
        turn_.stop();
        return longest_;
    }

private:
    void note(clock_type::time_point now) {
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QTimer turn_;
    clock_type::time_point last_;
    clock_type::duration longest_{};
};

}  // namespace bench_gui
