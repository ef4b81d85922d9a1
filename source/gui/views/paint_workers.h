#pragma once
// The threads that paint the chart's series picture: kept from one render to
// the next, each given one job at a time by the GUI thread.

#include <chrono>
#include <cstddef>
#include <functional>

// Threads that paint the series picture, each a band of its rows: those this
// process may run on, at most four.
int painting_threads();

// Waits until ready() holds, busily for at most `limit`; false if it still
// does not. A render hands its threads jobs a fraction of a millisecond
// apart: a thread that sleeps in between is woken late, on a virtual
// machine by far more than the job's worth.
template <class Ready>
bool spin_until(const Ready& ready, std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (int n = 1;; ++n) {
        if (ready()) return true;
        if (n % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

// Runs the job on worker n, or, unless told otherwise, here when no other
// processor can run it; done() waits for it.
class paint_job {
public:
    // linger: how long the worker then waits busily for its next job.
    paint_job(std::size_t n, const std::function<void()>& job, std::chrono::microseconds linger,
              bool here_if_not = true);
    // Whether a worker runs it.
    bool on_worker() const { return n_ != none; }
    ~paint_job();
    paint_job(const paint_job&) = delete;
    paint_job& operator=(const paint_job&) = delete;
    // Waits for the job; what it threw is thrown here.
    void done();

private:
    static constexpr std::size_t none = ~std::size_t{0};
    std::size_t n_;
};
