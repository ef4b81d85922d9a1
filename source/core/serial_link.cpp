/*
 * Opens a serial port as a raw, exclusively held byte link and moves whole blocks over it within
 * deadlines. The constructor opens, locks and configures a non-blocking descriptor; write and read
 * then try the system call first and sleep in wait_for only when it makes no progress. Failures
 * while opening travel as open_failure or win32_exception and leave the constructor as one
 * exception, whereas write and read answer false. Since write flushes both queues, a reply must be
 * read before the next request is written.
 */
#include "core/serial_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "common/exception.h"

namespace comm {

namespace {

using clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Silence between two bytes of one read that ends it early.
constexpr milliseconds read_interval{100};

// An error of a system call made while opening the port.
struct open_failure {
    int code;
};

// Must come directly after the system call it judges, because errno is read only here.
void check(bool ok) {
    if (!ok) throw open_failure{errno};
}

// A rate outside this list makes the open fail with EINVAL instead of choosing a near one.
speed_t speed_of(std::uint32_t baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: throw open_failure{EINVAL};
    }
}

// A pseudo-terminal has no modem lines; that is no reason to refuse it.
bool no_modem_lines(int error) { return error == ENOTTY || error == EINVAL; }

// Waits until fd is ready for events or the deadline passes; false on
// time-out, error or hang-up.
bool wait_for(int fd, short events, clock::time_point deadline) {
    const auto left = deadline - clock::now();
    if (left <= clock::duration::zero()) return false;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    // ppoll takes seconds and nanoseconds apart: 1.25 s becomes 1 and 250000000.
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd p{fd, events, 0};
    int r;
    do r = ::ppoll(&p, 1, &ts, nullptr);
    while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & events) != 0;
}

}  // namespace

serial_link::descriptor::~descriptor() { reset(-1); }

// Takes ownership of fd, giving up the descriptor held before; -1 leaves it empty. Exclusive mode
// is cleared while the old descriptor is still open, as the ioctl needs it.
void serial_link::descriptor::reset(int fd) {
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    fd_ = fd;
}

std::string serial_link::device_path(const std::string& port) {
    if (!port.empty() && port[0] == '/') return port;
    if (port.size() > 3 && (port.compare(0, 3, "COM") == 0 || port.compare(0, 3, "com") == 0) &&
        port.find_first_not_of("0123456789", 3) == std::string::npos) {
        // COM3 gives /dev/ttyS2. COM0 and numbers too large for stoul fall through and are taken
        // as plain names below /dev; the test for n > 0 also keeps n - 1 from wrapping.
        try {
            const unsigned long n = std::stoul(port.substr(3));
            if (n > 0) return "/dev/ttyS" + std::to_string(n - 1);
        } catch (const std::exception&) {
            // too long a number: no such device
        }
    }
    return "/dev/" + port;
}

serial_link::serial_link(const std::string& port, std::uint32_t baud, int parity, int stop_bits, std::int32_t timeout_ms)
    : timeout_ms_(timeout_ms < 0 ? 0 : timeout_ms), baud_(baud) {
    try {
        // O_NONBLOCK keeps open from waiting for a carrier and later makes read and write return
        // at once, which their deadlines rely on. O_NOCTTY stops the port from becoming the
        // controlling terminal.
        const int fd = ::open(device_path(port).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        check(fd >= 0);
        // Handed over before anything else can fail, so that the handlers below close it.
        fd_.reset(fd);
        check(::ioctl(fd, TIOCEXCL) == 0);
        // TIOCEXCL does not bind a privileged user; the lock does.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) throw open_failure{errno == EWOULDBLOCK ? EBUSY : errno};
        set_up(baud, parity, stop_bits);
        reset();
    } catch (const open_failure& f) {
        fd_.reset(-1);
        throw exception(L"%s %s: %s", L"Ошибка открытия последовательного порта", from_utf8(port),
                        win32_error_text(static_cast<std::uint32_t>(f.code)));
    } catch (const win32_exception& e) {
        fd_.reset(-1);
        throw exception(L"%s %s: %s", L"Ошибка открытия последовательного порта", from_utf8(port), e.wide_what());
    }
}

serial_link::~serial_link() = default;

void serial_link::set_up(std::uint32_t baud, int parity, int stop_bits) {
    const int fd = fd_.get();
    termios t{};
    check(::tcgetattr(fd, &t) == 0);
    // Raw bytes: a terminal's line editing and flow characters would eat
    // 0D, 11 and 13 out of the frames.
    ::cfmakeraw(&t);
    // CLOCAL ignores the carrier line, so a cable without it does not count as a hang-up; CREAD
    // enables the receiver.
    t.c_cflag |= CLOCAL | CREAD;
    // The port keeps settings from its last user, so size, parity and stop bits are cleared before
    // the wanted ones are set.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= CS8;
    switch (parity) {
    case 0: break;
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    default: throw open_failure{EINVAL};
    }
    switch (stop_bits) {
    case 0: break;
    case 2: t.c_cflag |= CSTOPB; break;
    default: throw open_failure{EINVAL};
    }
    // With both at zero a read returns whatever is there, even nothing, and all waiting is left to
    // wait_for.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t speed = speed_of(baud);
    check(::cfsetispeed(&t, speed) == 0 && ::cfsetospeed(&t, speed) == 0);
    check(::tcsetattr(fd, TCSANOW, &t) == 0);
    // Raises both lines; the constructor's call of reset then lowers RTS again, while DTR stays
    // up.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIS, &lines) != 0 && !no_modem_lines(errno)) throw open_failure{errno};
}

void serial_link::reset() {
    const int fd = fd_.get();
    if (::tcflush(fd, TCIOFLUSH) != 0) throw win32_exception(static_cast<std::uint32_t>(errno));
    int rts = TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIC, &rts) != 0 && !no_modem_lines(errno)) throw win32_exception(static_cast<std::uint32_t>(errno));
}

bool serial_link::write(const std::uint8_t* bytes, std::size_t count) {
    const int fd = fd_.get();
    // Also drops the unread rest of the previous reply.
    if (::tcflush(fd, TCIOFLUSH) != 0) return false;
    // The allowance grows with the block: 100 bytes at a 1000 ms time-out get 1500 ms.
    const auto deadline = clock::now() + milliseconds(timeout_ms_) + milliseconds(5) * count;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t r = ::write(fd, bytes + done, count - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
        } else if (r < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else if (!wait_for(fd, POLLOUT, deadline)) {
            return false;
        }
    }
    // Wait until the bytes are on the line (a few bits each), never past the limit.
    const auto bits_per_byte = 11;
    // The sleep is sized from what is still queued: 96 bytes at 9600 baud are 1056 bits, or 110
    // ms. A failed query or a passed deadline only ends this wait; the result stays true because
    // the driver has accepted every byte.
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0 || clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::microseconds(1000000LL * queued * bits_per_byte / (baud_ ? baud_ : 9600)));
    }
    return true;
}

bool serial_link::read(std::uint8_t* buffer, std::size_t count) {
    const int fd = fd_.get();
    const auto start = clock::now();
    const auto deadline = start + milliseconds(timeout_ms_) + milliseconds(10) * count;
    std::size_t got = 0;
    auto last = start;
    while (got < count) {
        const ssize_t r = ::read(fd, buffer + got, count - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            last = clock::now();
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR) return false;
        auto until = deadline;
        // Before the first byte the full deadline applies; after it, a gap of 100 ms ends the
        // read. With a 1000 ms time-out, 4 bytes may take 1040 ms to begin. On false, buffer may
        // already hold part of the block.
        if (got > 0 && last + read_interval < until) until = last + read_interval;
        if (!wait_for(fd, POLLIN, until)) return false;
    }
    return true;
}

}  // namespace comm
