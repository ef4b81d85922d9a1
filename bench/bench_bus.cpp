// Bus throughput figures (not a test).
//
// (a) Serial efficiency: a simulated controller on a pseudo-terminal that
//     behaves like a 38400 baud 8N1 half-duplex line; 64 KiB of memory and
//     128 flash pages are read. Line utilisation is the wire time of every
//     request and reply byte over the elapsed time (goal >= 0.95).
// (b) TCP overhead: the same reads over 127.0.0.1 through the bus protocol,
//     against a bare loop writing the same request frames and reading the
//     same replies on one socket (goal <= 1.15). The bare loop keeps the
//     bus's 1 ms pause before each transaction, so the ratio measures our
//     framing, receivers and stream; the figure without pauses is printed too.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iomanip>
#include <iostream>
#include <locale>
#include <stdexcept>
#include <thread>

#include "core/orvbus.h"
#include "core/serial_link.h"
#include "core/tcp_link.h"
#include "support/sim_server.h"

namespace {

using clock_type = std::chrono::steady_clock;
using support::bytes;

constexpr std::uint32_t memory_bytes = 64 * 1024;
constexpr std::uint32_t page_count = 128;
constexpr std::uint32_t page_size = 1056;
constexpr std::uint8_t address = 1;
constexpr unsigned baud = 38400;

support::dump_image bench_image() { return support::sample_image({'V', 3, 1}, memory_bytes, page_size, page_count, 2024); }

// The reads of both parts; returns the payload bytes read.
std::uint64_t read_all(protocol& p) {
    bytes memory(memory_bytes);
    p.read_memory(0, memory.data(), memory_bytes, false);
    byte_vector page(p.page_size());
    for (std::uint32_t i = 0; i < page_count; ++i) p.read_page(i, page);
    return memory_bytes + std::uint64_t{page_count} * page_size;
}

double seconds(clock_type::duration d) { return std::chrono::duration<double>(d).count(); }

void serial_efficiency() {
    support::controller_sim controller(bench_image(), address, comm::framing::serial);
    support::sim_server server(controller, baud);
    server.start();
    comm::orvbus bus(std::make_unique<comm::serial_link>(server.pty_path(), baud, 0, 0, 500), address, nullptr, nullptr);
    const auto in0 = controller.bytes_in(), out0 = controller.bytes_out();
    const auto t0 = clock_type::now();
    const std::uint64_t payload = read_all(bus);
    const double elapsed = seconds(clock_type::now() - t0);
    const auto wire = (controller.bytes_in() - in0) + (controller.bytes_out() - out0);
    const double wire_time = static_cast<double>(wire) * 10.0 / baud;
    std::cout << "serial, 38400 baud 8N1 on a pseudo-terminal\n"
              << "  payload            " << payload << " bytes in " << elapsed << " s\n"
              << "  payload rate       " << static_cast<double>(payload) / elapsed << " bytes/s\n"
              << "  wire bytes         " << wire << " (" << wire_time << " s of line time)\n"
              << "  line utilisation   " << wire_time / elapsed << "  (goal >= 0.95)\n";
}

// The request frames and reply lengths of read_all, as the bus sends them.
struct exchange {
    comm::bus_buffer frame;
    std::size_t reply_size;
};

std::vector<exchange> tcp_exchanges() {
    std::vector<exchange> all;
    auto add = [&](const bytes& request, std::size_t payload) {
        exchange e;
        comm::build_tcp_frame(address, request, e.frame);
        e.reply_size = payload + 13;  // "KORK", length, address, "KROK"
        all.push_back(e);
    };
    for (std::uint32_t at = 0; at < memory_bytes; at += 200) {
        const std::uint32_t n = std::min<std::uint32_t>(200, memory_bytes - at);
        add({0xA8, static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8), static_cast<std::uint8_t>(at >> 16),
             static_cast<std::uint8_t>(at >> 24), static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)},
            n + 3);
    }
    for (std::uint32_t p = 0; p < page_count; ++p)
        for (std::uint8_t i = 0; i < page_size / 264; ++i)
            add({0xA4, static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p), i}, 264 + 3);
    return all;
}

double bare_loop(std::uint16_t port, const std::vector<exchange>& exchanges, bool pause) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
    std::uint8_t reply[2048];
    const auto t0 = clock_type::now();
    for (const auto& e : exchanges) {
        if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (::send(fd, e.frame.data.data(), e.frame.size, MSG_NOSIGNAL) != static_cast<ssize_t>(e.frame.size))
            throw std::runtime_error("send");
        for (std::size_t got = 0; got < e.reply_size;) {
            const ssize_t r = ::recv(fd, reply + got, e.reply_size - got, 0);
            if (r <= 0) throw std::runtime_error("recv");
            got += static_cast<std::size_t>(r);
        }
    }
    const double elapsed = seconds(clock_type::now() - t0);
    ::close(fd);
    return elapsed;
}

void tcp_overhead() {
    support::controller_sim controller(bench_image(), address, comm::framing::tcp);
    support::sim_server server(controller);
    server.start();
    const auto exchanges = tcp_exchanges();
    constexpr int runs = 5;
    double bus_best = 1e9, bare_best = 1e9, bare_nopause_best = 1e9;
    for (int run = 0; run < runs; ++run) {
        {
            comm::orvbus bus(std::make_unique<comm::tcp_link>("127.0.0.1", server.port(), nullptr, nullptr), address, nullptr,
                             nullptr);
            const auto t0 = clock_type::now();
            read_all(bus);
            bus_best = std::min(bus_best, seconds(clock_type::now() - t0));
        }
        bare_best = std::min(bare_best, bare_loop(server.port(), exchanges, true));
        bare_nopause_best = std::min(bare_nopause_best, bare_loop(server.port(), exchanges, false));
    }
    std::cout << "tcp, 127.0.0.1, " << exchanges.size() << " transactions, best of " << runs << "\n"
              << "  bus protocol       " << bus_best << " s\n"
              << "  bare loop          " << bare_best << " s (with the 1 ms pause per transaction)\n"
              << "  ratio              " << bus_best / bare_best << "  (goal <= 1.15)\n"
              << "  bare loop, no pause " << bare_nopause_best << " s (ratio " << bus_best / bare_nopause_best << ")\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::cout.imbue(std::locale::classic());
    std::cout << std::fixed << std::setprecision(3);
    const std::string only = argc > 1 ? argv[1] : "";
    try {
        if (only.empty() || only == "tcp") tcp_overhead();
        if (only.empty() || only == "serial") serial_efficiency();
    } catch (const std::exception& e) {
        std::cerr << "bench_bus: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
