#pragma once
// An export file of the desktop program written whole or not at all, and
// the reason when the system or the writer refused it.

#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>

class QFile;
class QWidget;

// What became of an export file.
struct export_result {
    // Why it is not written; empty when it is in place.
    QString failure;
    // It is in place, but the sync of its folder failed: what the user is
    // told of it (as the console says it); else empty.
    QString unconfirmed;
    // Stopped by the user: nothing is written, and nothing is to be said.
    bool stopped = false;
};

// Writes the file NAME through WRITE (which throws std::exception, or
// returns false leaving the file's error, when it fails) beside its target,
// and puts it in place once whole. The failure is empty when written; else
// why not: a refusal the user can mend in the file's folder (no access, no
// room, a read-only file system) in the program's words naming the folder,
// or the system's or the writer's own text.
export_result write_export_file(const QString& name, const std::function<bool(QFile&)>& write);

// The steps of an export written on a thread of its own, as the writer
// tells them: the window's side shows them and asks it to stop.
class export_steps {
public:
    // Thrown by step() once a stop is asked for.
    struct stopped {};

    // One more step written; throws `stopped` when asked to stop.
    void step() {
        done_.fetch_add(1, std::memory_order_relaxed);
        if (test_hook) test_hook(*this);
        if (stop_.load(std::memory_order_relaxed)) throw stopped{};
    }
    std::size_t done() const { return done_.load(std::memory_order_relaxed); }
    bool stopping() const { return stop_.load(); }
    void stop() { stop_ = true; }

    // Called on the writer's thread at each step; the tests hold it there.
    static std::function<void(const export_steps&)> test_hook;

private:
    std::atomic<std::size_t> done_{0};
    std::atomic<bool> stop_{false};
};

// As write_export_file, WRITE running on a thread of its own while the
// window goes on. Unless it ends at once, a box over PARENT titled TITLE
// says STAGE with a gauge of the TOTAL steps and "Прервать", which stops the
// writer at its next step: then nothing is written, and a file of that name
// stays as it was.
export_result write_export_file_aside(QWidget* parent, const QString& title, const QString& stage, std::size_t total,
                                      const QString& name,
                                      const std::function<bool(QFile&, export_steps&)>& write);
