#include "gui/views/paint_workers.h"

#include <sched.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Threads that paint the series picture, each a band of its rows: those this
// process may run on, at most four.
int painting_threads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(cpus, 1, 4);
}

namespace {

// How long the GUI thread waits busily for a worker's band.
constexpr std::chrono::microseconds spin_limit(300);

// Threads kept for painting the series picture, so that a render does not
// pay for starting them, and their fonts stay loaded from one render to the
// next. Each runs one job at a time, started and waited for by the GUI thread.
class paint_workers {
public:
    static paint_workers& instance() {
        static paint_workers workers;
        // A forked child has none of its parent's threads: it starts its own.
        if (workers.pid_ != ::getpid()) {
            for (auto& w : workers.workers_) static_cast<void>(w.release());
            workers.workers_.clear();
            workers.pid_ = ::getpid();
        }
        return workers;
    }
    ~paint_workers() { stop(); }
    paint_workers(const paint_workers&) = delete;
    paint_workers& operator=(const paint_workers&) = delete;

    // Starts the job on worker n, made at its first use. False when no
    // thread can be started: the caller does the job itself.
    // linger: how long the worker then waits busily for its next job.
    bool start(std::size_t n, std::function<void()> job, std::chrono::microseconds linger) {
        try {
            // The threads end with the application, while what they used of
            // its fonts is still there.
            if (workers_.empty()) qAddPostRoutine([] { paint_workers::instance().stop(); });
            while (workers_.size() <= n) {
                auto w = std::make_unique<worker>();
                w->thread = std::thread([raw = w.get()] { raw->run(); });
                workers_.push_back(std::move(w));
            }
        } catch (const std::exception&) {
            return false;
        }
        worker& w = *workers_[n];
        {
            // One job at a time: a job not waited for yet is finished first.
            std::unique_lock lock(w.mutex);
            w.done.wait(lock, [&] { return !w.pending.load(std::memory_order_relaxed); });
            w.job = std::move(job);
            w.linger = linger;
            w.error = nullptr;
            w.pending.store(true, std::memory_order_release);
        }
        w.wake.notify_one();
        return true;
    }
    // Waits for worker n's job; what the job threw is thrown here.
    void wait(std::size_t n) {
        worker& w = *workers_[n];
        spin_until([&] { return !w.pending.load(std::memory_order_acquire); }, spin_limit);
        std::unique_lock lock(w.mutex);
        w.done.wait(lock, [&] { return !w.pending.load(std::memory_order_relaxed); });
        if (w.error) std::rethrow_exception(std::exchange(w.error, nullptr));
    }

private:
    paint_workers() = default;
    void stop() {
        for (auto& w : workers_) {
            {
                const std::lock_guard lock(w->mutex);
                w->stop = true;
            }
            w->wake.notify_one();
            w->thread.join();
        }
        workers_.clear();
    }
    struct worker {
        std::mutex mutex;
        std::condition_variable wake, done;
        std::function<void()> job;
        std::chrono::microseconds linger{0};
        std::exception_ptr error;
        // A job is set and not finished yet.
        std::atomic<bool> pending{false};
        bool stop = false;
        std::thread thread;
        void run() {
            std::chrono::microseconds wait_busily{0};
            for (;;) {
                spin_until([&] { return pending.load(std::memory_order_acquire); }, wait_busily);
                std::function<void()> f;
                {
                    std::unique_lock lock(mutex);
                    wake.wait(lock, [&] { return stop || pending.load(std::memory_order_relaxed); });
                    if (stop) return;
                    f = std::move(job);
                    wait_busily = linger;
                }
                std::exception_ptr failed;
                try {
                    f();
                } catch (...) {
                    failed = std::current_exception();
                }
                {
                    const std::lock_guard lock(mutex);
                    error = failed;
                    pending.store(false, std::memory_order_release);
                }
                done.notify_one();
            }
        }
    };
    std::vector<std::unique_ptr<worker>> workers_;
    pid_t pid_ = ::getpid();
};

}  // namespace

paint_job::paint_job(std::size_t n, const std::function<void()>& job, std::chrono::microseconds linger,
                     bool here_if_not)
    : n_(n) {
    if (painting_threads() < 2 || !paint_workers::instance().start(n, job, linger)) {
        if (here_if_not) job();
        n_ = none;
    }
}

paint_job::~paint_job() {
    try {
        done();
    } catch (...) {
        // Already failing: the first error is the one reported.
    }
}

void paint_job::done() {
    if (n_ == none) return;
    const std::size_t n = std::exchange(n_, none);
    paint_workers::instance().wait(n);
}
