#pragma once
// An export written on a thread of its own in the desktop tests: its writer
// held at a step by the export's hook (never by waiting for a time), the
// window's loop counted meanwhile, and the box's "Прервать".

#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

#include "gui/export_file.h"
#include "gui/progress_dlg.h"

// Holds the export's writer at its step AT until released or asked to
// stop (or, the window never served, for a bound), and counts the turns of
// the window's loop meanwhile; after TURNS of them it does what THEN does.
class held_writer {
public:
    held_writer(std::size_t at, int turns, std::function<void()> then) : then_(std::move(then)) {
        export_steps::test_hook = [this, at](const export_steps& steps) {
            if (steps.done() != at) return;
            held_ = true;
            const QDeadlineTimer bound(20000);
            while (!released_ && !steps.stopping() && !bound.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            held_ = false;
        };
        QObject::connect(&look_, &QTimer::timeout, [this, turns] {
            if (!held_ || acted_) return;
            if (++turns_ < turns) return;
            acted_ = true;
            then_();
        });
        look_.start(0);
    }
    ~held_writer() {
        released_ = true;
        export_steps::test_hook = nullptr;
    }
    held_writer(const held_writer&) = delete;
    held_writer& operator=(const held_writer&) = delete;

    void release() { released_ = true; }
    int turns() const { return turns_; }

private:
    std::function<void()> then_;
    QTimer look_;
    std::atomic<bool> held_{false}, released_{false};
    int turns_ = 0;
    bool acted_ = false;
};

// Presses Прервать of the box the export shows.
inline void press_interrupt() {
    if (auto* box = qobject_cast<progress_dlg*>(QApplication::activeModalWidget()))
        if (auto* button = box->findChild<QPushButton*>(QStringLiteral("interrupt"))) button->click();
}
