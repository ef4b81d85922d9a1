#pragma once
// The event log's read and text filters on a thread in the desktop tests:
// every log read or filtered on a thread, and a read or a filter held at a
// point by its hook (never by waiting for a time).

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#include "gui/events_filtering.h"
#include "gui/events_loading.h"
#include "gui/views/event_log_editor.h"

// Sets one of the view's bounds while it lives, and puts it back.
class bound_set {
public:
    bound_set(std::size_t& bound, std::size_t value) : bound_(bound), was_(bound) { bound = value; }
    ~bound_set() { bound_ = was_; }
    bound_set(const bound_set&) = delete;
    bound_set& operator=(const bound_set&) = delete;

private:
    std::size_t& bound_;
    std::size_t was_;
};

// Every read takes the thread's way while it lives.
struct read_on_a_thread : bound_set {
    read_on_a_thread() : bound_set(event_log_editor::read_at_once_up_to, 0) {}
};

// Every text filter takes the thread's way while it lives.
struct filter_on_a_thread : bound_set {
    filter_on_a_thread() : bound_set(event_log_editor::filter_at_once_up_to, 0) {}
};

// Holds the first task of its kind (a read, events_loading, or a filter,
// events_filtering) that reaches the point there, until released or
// stopped. Must outlive the tasks (the window).
template <class Task>
class held_at {
public:
    explicit held_at(typename Task::point at) {
        Task::test_hook = [this, at](const Task& task, typename Task::point p) {
            if (p != at || taken_.exchange(true)) return;
            held_ = true;
            while (!released_ && !task.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopped_ = task.stopping();
            held_ = false;
            ended_ = true;
        };
    }
    ~held_at() {
        released_ = true;
        Task::test_hook = nullptr;
    }
    held_at(const held_at&) = delete;
    held_at& operator=(const held_at&) = delete;

    // Lets the window run until the task is held; false if it never was.
    bool wait() {
        QDeadlineTimer deadline(60000);
        while (!held_ && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return held_;
    }
    void release() { released_ = true; }
    bool held() const { return held_; }
    // The task held was stopped rather than released.
    bool stopped() const { return stopped_; }
    // The task held has gone on, stopped or released.
    bool ended() const { return ended_; }

private:
    std::atomic<bool> taken_{false}, held_{false}, released_{false}, stopped_{false}, ended_{false};
};

using held_read = held_at<events_loading>;
using held_filter = held_at<events_filtering>;
