#pragma once
// Holds a thread of the program's work at one of its test hooks (inside an
// upgrade's commit, at the end of a step) until the test lets it go, or for
// at most a bound: a window that never turns cannot hang the test.

#include <atomic>
#include <chrono>
#include <thread>

class step_hold {
public:
    explicit step_hold(std::chrono::seconds bound) : bound_(bound) {}
    step_hold(const step_hold&) = delete;
    step_hold& operator=(const step_hold&) = delete;

    // Called on the held thread, from the hook.
    void hold() {
        const auto until = std::chrono::steady_clock::now() + bound_;
        inside_ = true;
        while (!released_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        inside_ = false;
    }
    bool inside() const { return inside_; }
    void release() { released_ = true; }

private:
    std::chrono::seconds bound_;
    std::atomic<bool> inside_{false}, released_{false};
};

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include "gui/progress_dlg.h"

// What a progress box shows of a step: its gauge busy, its step's text,
// whether it offers a stop, its title.
struct box_seen {
    bool busy = false, stop_offered = false;
    QString stage, title;

    static box_seen of(const progress_dlg& p) {
        const auto* gauge = p.findChild<QProgressBar*>(QStringLiteral("progress"));
        return {gauge->minimum() == 0 && gauge->maximum() == 0,
                p.findChild<QPushButton*>(QStringLiteral("interrupt"))->isEnabled(),
                p.findChild<QLabel*>(QStringLiteral("stage"))->text(), p.windowTitle()};
    }
};
