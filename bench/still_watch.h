#pragma once
// What the desktop benches measure around a command: the longest time the
// window's loop did not turn; and a file's bytes, to compare two files.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace bench_gui {

// The longest time between two turns of the window's loop from start() to
// stop(), in seconds.
class still_watch {
public:
    still_watch() {
        QObject::connect(&look_, &QTimer::timeout, [this] { longest_ = std::max(longest_, since_turn_.restart()); });
    }
    void start() {
        since_turn_.start();
        look_.start(0);
    }
    double stop() {
        longest_ = std::max(longest_, since_turn_.elapsed());
        look_.stop();
        return longest_ / 1000.0;
    }

private:
    QElapsedTimer since_turn_;
    qint64 longest_ = 0;
    QTimer look_;
};

inline std::string bytes_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace bench_gui
