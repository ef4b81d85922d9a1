/*
 * Carries bytes between a descriptor and a controller_sim. The constructor opens the
 * pseudo-terminal or the listener, and run() then polls: take_input passes what arrives to the
 * controller, queue gives each answer byte the time it is due, and flush writes those whose time
 * has come. The queue, the line's clock and the connection have no lock, so they belong to the
 * thread inside run(). stop() reaches that thread through an eventfd.
 */
#include "support/sim_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace support {

namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

}  // namespace

sim_server::sim_server(controller_sim& controller, unsigned baud, std::uint16_t port)
    : controller_(controller), baud_(baud) {
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_ < 0) fail("eventfd");
    if (controller.wire() == comm::framing::serial) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("pseudo-terminal");
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0) fail("ptsname");
        pty_path_ = name;
        // Held open so the master never sees a hang-up between masters' sessions.
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave_ < 0) fail("open pty");
        // A terminal starts out echoing input, translating line ends and acting on control bytes
        // such as 0x03, which would spoil binary frames.
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
    } else {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listener_ < 0) fail("socket");
        // Lets a fixed port be bound again while connections of an earlier run are still in
        // TIME_WAIT.
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("bind");
        if (::listen(listener_, 8) != 0) fail("listen");
        // With port 0 the system chooses one at bind, so the real number is read back for port().
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
}

sim_server::~sim_server() {
    stop();
    for (int fd : {master_, slave_, listener_, conn_, stop_})
        if (fd >= 0) ::close(fd);
}

void sim_server::start() {
    thread_ = std::thread([this] { run(); });
}

// The eventfd is never read and so stays readable: a run() begun after stop() returns from its
// first poll. Only the thread of start() is joined; a run() called directly is signalled but not
// waited for.
void sim_server::stop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(stop_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
}

void sim_server::accept_connection() {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // A gateway serves one master: a new connection replaces the old one.
    close_connection();
    conn_ = fd;
    int one = 1;
    ::setsockopt(conn_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++connections_;
}

// Queued output and a half-received request go with the connection, so that neither reaches the
// next one.
void sim_server::close_connection() {
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
    out_.clear();
    controller_.restart();
}

void sim_server::queue(const bytes& out) {
    const auto now = clock::now();
    if (baud_ == 0) {
        for (auto b : out) out_.push_back({b, now});
        return;
    }
    // Ten bits a byte, in nanoseconds: 9600 baud gives 1041666, so an 8-byte request holds the
    // line for about 8.3 ms before the answer's first byte is due.
    const auto byte_time = std::chrono::nanoseconds(10'000'000'000LL / baud_);
    if (line_free_ < now) line_free_ = now;
    for (auto b : out) {
        out_.push_back({b, line_free_});
        line_free_ += byte_time;
    }
}

void sim_server::take_input(int fd) {
    std::uint8_t buf[4096];
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) {
        if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
            if (fd == conn_) close_connection();
        }
        return;
    }
    if (baud_ != 0) {
        // The request's bytes occupy the line before any answer can start.
        const auto now = clock::now();
        if (line_free_ < now) line_free_ = now;
        line_free_ += std::chrono::nanoseconds(10'000'000'000LL / baud_) * r;
    }
    const auto out = controller_.receive(buf, static_cast<std::size_t>(r));
    // Answers made before the drop are discarded with the connection. A pseudo-terminal has none
    // to close, so there the earlier answers are still queued.
    if (out.drop && fd == conn_) {
        close_connection();
        return;
    }
    queue(out.data);
}

void sim_server::flush(int fd) {
    const auto now = clock::now();
    std::vector<std::uint8_t> ready;
    // Due times never decrease along the queue, so the first byte not yet due ends the search.
    for (const auto& b : out_) {
        if (b.due > now) break;
        ready.push_back(b.value);
    }
    if (ready.empty()) return;
    const ssize_t w = ::write(fd, ready.data(), ready.size());
    // After a partial or failed write the rest stays in front for the next round.
    if (w > 0) out_.erase(out_.begin(), out_.begin() + w);
}

void sim_server::run() {
    for (;;) {
        const int data = master_ >= 0 ? master_ : conn_;
        std::vector<pollfd> fds{{stop_, POLLIN, 0}};
        if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
        if (data >= 0) {
            short events = POLLIN;
            // Asking for POLLOUT earlier would wake the poll at once, again and again, until the
            // byte is due.
            if (!out_.empty() && out_.front().due <= clock::now()) events |= POLLOUT;
            fds.push_back({data, events, 0});
        }
        timespec wait{1, 0};
        timespec* timeout = nullptr;
        // Sleep no longer than until the front byte is due; with nothing queued, wait for an event
        // without limit.
        if (data >= 0 && !out_.empty()) {
            const auto left = std::max(clock::duration::zero(), out_.front().due - clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            timeout = &wait;
        }
        if (::ppoll(fds.data(), fds.size(), timeout, nullptr) < 0 && errno != EINTR) return;
        if (fds[0].revents) return;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == listener_) {
                accept_connection();
            } else if (fds[i].fd == data) {
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) take_input(data);
            }
        }
        // Looked up again, as the handlers above may have closed or replaced the connection.
        const int now_data = master_ >= 0 ? master_ : conn_;
        if (now_data >= 0 && !out_.empty()) flush(now_data);
    }
}

}  // namespace support
