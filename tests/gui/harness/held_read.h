#pragma once
// The event log's read on a thread in the desktop tests: every log read on
// a thread, and a read held at a point by the loading's hook (never by
// waiting for a time).

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#include "gui/events_loading.h"
#include "gui/views/event_log_editor.h"

// Every read takes the thread's way while it lives.
class read_on_a_thread {
public:
    read_on_a_thread() : was_(event_log_editor::read_at_once_up_to) { event_log_editor::read_at_once_up_to = 0; }
    ~read_on_a_thread() { event_log_editor::read_at_once_up_to = was_; }
    read_on_a_thread(const read_on_a_thread&) = delete;
    read_on_a_thread& operator=(const read_on_a_thread&) = delete;

private:
    std::size_t was_;
};

// Holds the first read that reaches the point there, until released or
// stopped. Must outlive the reads (the window).
class held_read {
public:
    explicit held_read(events_loading::point at) {
        events_loading::test_hook = [this, at](const events_loading& loading, events_loading::point p) {
            if (p != at || taken_.exchange(true)) return;
            held_ = true;
            while (!released_ && !loading.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopped_ = loading.stopping();
            held_ = false;
        };
    }
    ~held_read() {
        released_ = true;
        events_loading::test_hook = nullptr;
    }
    held_read(const held_read&) = delete;
    held_read& operator=(const held_read&) = delete;

    // Lets the window run until the read is held.
    void wait() {
        QDeadlineTimer deadline(60000);
        while (!held_ && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    void release() { released_ = true; }
    bool held() const { return held_; }
    // The read held was stopped rather than released.
    bool stopped() const { return stopped_; }

private:
    std::atomic<bool> taken_{false}, held_{false}, released_{false}, stopped_{false};
};
