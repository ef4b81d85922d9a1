#pragma once
// Serves a controller_sim on a real descriptor: the master end of a
// pseudo-terminal (serial wire; the bus's serial link opens pty_path()) or a
// TCP listener on 127.0.0.1 (TCP wire). One poll loop; run() blocks until
// stop(), start() runs it on a thread of its own.
//
// With a baud rate the pseudo-terminal behaves like a half-duplex line of
// that speed (8N1, ten bits a byte): a request occupies the line for its
// bytes' time, and the answer follows byte by byte at that pace.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>

#include "support/simulator.h"

namespace support {

class sim_server {
public:
    // port 0: an ephemeral port.
    explicit sim_server(controller_sim& controller, unsigned baud = 0, std::uint16_t port = 0);
    ~sim_server();
    sim_server(const sim_server&) = delete;
    sim_server& operator=(const sim_server&) = delete;

    const std::string& pty_path() const { return pty_path_; }
    std::uint16_t port() const { return port_; }
    // TCP connections accepted so far.
    unsigned connections() const { return connections_; }

    void run();
    void start();
    void stop();

private:
    using clock = std::chrono::steady_clock;

    void accept_connection();
    void close_connection();
    void take_input(int fd);
    void queue(const bytes& out);
    void flush(int fd);

    controller_sim& controller_;
    const unsigned baud_;
    int master_ = -1, slave_ = -1;  // pseudo-terminal
    int listener_ = -1, conn_ = -1; // TCP
    int stop_ = -1;                 // eventfd
    std::string pty_path_;
    std::uint16_t port_ = 0;
    std::atomic<unsigned> connections_{0};
    std::thread thread_;

    // Output not yet written, with the time the line is free again.
    struct timed_byte {
        std::uint8_t value;
        clock::time_point due;
    };
    std::deque<timed_byte> out_;
    clock::time_point line_free_{};
};

}  // namespace support
