#include "gui/export_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/exception.h"
#include "common/platform/output_file.h"
#include "common/platform/system_error.h"
#include "core/unit.h"
#include "gui/progress_dlg.h"

std::function<void(const export_steps&)> export_steps::test_hook;

export_result write_export_file(const QString& name, const std::function<bool(QFile&)>& write) {
    export_result result;
    // A file in place whose folder's sync failed is written: said so, not refused.
    const output_file::unconfirmed_report report([&result](const std::string& target, int error) {
        result.unconfirmed = QString::fromStdString(platform::unconfirmed_write_text(target, error));
    });
    // The system's errno when the system refused.
    int refused = 0;
    try {
        output_file file(name.toStdString(), output_file::temp_kind::anonymous);
        {
            QFile out(QString::fromStdString(file.temp_path()));
            try {
                // A flush the disk took only in part (it filled up) gives no
                // reason; the second one fails with the system's own.
                if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || !write(out) ||
                    (!out.flush() && !out.flush()))
                    throw std::runtime_error(out.errorString().toStdString());
            } catch (const std::exception&) {
                refused = platform::refusal_of(out);
                throw;
            }
        }
        file.commit();
        return result;
    } catch (const win32_exception& e) {
        refused = static_cast<int>(e.code());
        result.failure = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        result.failure = QString::fromUtf8(e.what());
    }
    const std::string folder = QDir::toNativeSeparators(QFileInfo(name).absolutePath()).toStdString();
    if (const auto text = platform::folder_refusal_text(refused, folder)) result.failure = QString::fromStdString(*text);
    return result;
}

namespace {
// How often the window's side looks at the writer (and the window is served).
constexpr auto look_interval = std::chrono::milliseconds(50);
}  // namespace

export_result write_export_file_aside(QWidget* parent, const QString& title, const QString& stage, std::size_t total,
                                      const QString& name,
                                      const std::function<bool(QFile&, export_steps&)>& write) {
    export_steps steps;
    export_result result;
    std::mutex m;
    std::condition_variable ended;
    bool done = false;
    std::thread writer([&] {
        try {
            result = write_export_file(name, [&](QFile& out) { return write(out, steps); });
        } catch (const export_steps::stopped&) {
            // Unwound past the file: its temporary file is gone.
            result = export_result{};
            result.stopped = true;
        } catch (const std::exception& e) {
            result.failure = QString::fromUtf8(e.what());
        }
        const std::lock_guard<std::mutex> lock(m);
        done = true;
        ended.notify_one();
    });
    const auto wait_a_little = [&] {
        std::unique_lock<std::mutex> lock(m);
        return ended.wait_for(lock, look_interval, [&] { return done; });
    };
    try {
        // A small file is written before any box would be seen.
        if (!wait_a_little()) {
            progress_dlg box(parent);
            box.setWindowTitle(title);
            box.stage(stage.toStdString());
            box.set_total(static_cast<unsigned>(std::min<std::size_t>(total, UINT_MAX)));
            std::size_t shown = 0;
            do {
                if (steps.stopping()) {
                    // Served until the writer has seen the stop.
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                    continue;
                }
                try {
                    const std::size_t now = steps.done();
                    if (now > shown)
                        box.advance(static_cast<unsigned>(std::min<std::size_t>(now - shown, UINT_MAX)));
                    else
                        box.working();
                    shown = now;
                } catch (const unit::interrupt_exception&) {
                    steps.stop();
                }
            } while (!wait_a_little());
        }
    } catch (...) {
        steps.stop();
        writer.join();
        throw;
    }
    writer.join();
    return result;
}
