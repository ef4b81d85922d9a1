// The serial link on pseudo-terminals: port names, opening errors, exclusive
// use, raw bytes, time-outs, and the bus over it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/exception.h"
#include "core/orvbus.h"
#include "core/serial_link.h"
#include "support/other_user.h"
#include "support/sim_server.h"

namespace {

using support::bytes;

// Short, so that silent-line cases stay quick, yet long enough for a busy
// machine's simulator thread to answer.
constexpr std::int32_t short_timeout = 100;

// Tries to open the port and returns the error text, or "opened" on success. The link lives only
// inside the try block, so a successful attempt closes the port again before returning.
std::string open_error(const std::string& port) {
    try {
        comm::serial_link link(port, 38400, 0, 0, short_timeout);
    } catch (const exception& e) {
        return e.what();
    }
    return "opened";
}

// Builds the text the link should report: the port as the caller wrote it, not the device path,
// then the system text for the errno value. The parts are joined as wide text and converted back
// to UTF-8 to compare with what().
std::string expected_error(const std::string& port, int code) {
    return to_utf8(L"Ошибка открытия последовательного порта " + from_utf8(port) + L": " +
                   win32_error_text(static_cast<std::uint32_t>(code)));
}

TEST(SerialLink, PortNamesToDevices) {
    // COM numbers start at 1 and ttyS numbers at 0, so COM3 is ttyS2, and case does not matter.
    // COM0 and COMX have no such device and are treated as bare names, which get /dev/ in front.
    // Full paths stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},          {"COM3", "/dev/ttyS2"},   {"com12", "/dev/ttyS11"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"/dev/serial/by-id/usb-x", "/dev/serial/by-id/usb-x"},
        {"ttyACM1", "/dev/ttyACM1"},     {"COM0", "/dev/COM0"},    {"COMX", "/dev/COMX"},
    };
    for (const auto& [port, path] : cases) EXPECT_EQ(comm::serial_link::device_path(port), path) << port;
}

TEST(SerialLink, MissingPortNamesPortAndSystemText) {
    EXPECT_EQ(open_error("/dev/ttyNoSuchPort7"), expected_error("/dev/ttyNoSuchPort7", ENOENT));
    // COM200 maps to /dev/ttyS199, yet the message has to name COM200.
    EXPECT_EQ(open_error("COM200"), expected_error("COM200", ENOENT));
}

TEST(SerialLink, NotATerminalIsRefused) {
    // /dev/null can be opened, so the refusal comes from the terminal calls made on it afterwards.
    EXPECT_EQ(open_error("/dev/null"), expected_error("/dev/null", ENOTTY));
}

TEST(SerialLink, PortTheUserMayNotOpenSaysSo) {
    support::controller_sim c({}, 1, comm::framing::serial);
    support::sim_server server(c);
    const std::string path = server.pty_path();
    // Another user's port as root; as an ordinary user, the user's own port
    // closed to its owner.
    ASSERT_EQ(::chmod(path.c_str(), ::geteuid() == 0 ? 0600 : 0000), 0);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Permission checks do not stop root, so the attempt must run as another user. A child process
    // does it, because changing the user here would affect the tests that follow.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs neither the destructors nor the exit handlers of
    // the test program it was copied from. Status 2 tells the parent that the change of user
    // failed.
    if (child == 0) {
        // An unprivileged user, as most users are.
        if (::geteuid() == 0 && !support::become_user(65534)) ::_exit(2);
        const std::string message = open_error(path);
        [[maybe_unused]] auto w = ::write(pipe_fds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent has closed its own write end, so read returns 0 once the child is gone; with that
    // end open the loop would wait for ever. Reading before waitpid also keeps the child from
    // blocking on a full pipe.
    std::string message;
    char buf[512];
    for (ssize_t r; (r = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(r));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(message, expected_error(path, EACCES));
}

TEST(SerialLink, PortIsUsedExclusivelyAndFreedOnClose) {
    support::controller_sim c({}, 1, comm::framing::serial);
    support::sim_server server(c);
    {
        comm::serial_link first(server.pty_path(), 38400, 0, 0, short_timeout);
        // Both openings come from the same process, so the exclusion must hold between two links
        // here and not just between programs.
        EXPECT_EQ(open_error(server.pty_path()), expected_error(server.pty_path(), EBUSY));
    }
    EXPECT_EQ(open_error(server.pty_path()), "opened");
}

TEST(SerialLink, BadLineSettingsFailAndLeaveThePortFree) {
    support::controller_sim c({}, 1, comm::framing::serial);
    support::sim_server server(c);
    // No destructor runs for a link whose constructor throws, so the constructor itself must give
    // the port back. If it did not, the last attempt would report a busy port.
    EXPECT_THROW(comm::serial_link(server.pty_path(), 12345, 0, 0, short_timeout), exception);
    EXPECT_THROW(comm::serial_link(server.pty_path(), 38400, 7, 0, short_timeout), exception);
    EXPECT_EQ(open_error(server.pty_path()), "opened");
}

TEST(SerialLink, SilentLineReadFails) {
    support::controller_sim c({}, 1, comm::framing::serial);
    support::sim_server server(c);
    // The server is never started, so nothing answers and the read returns false after the
    // time-out instead of throwing.
    comm::serial_link link(server.pty_path(), 38400, 0, 0, short_timeout);
    std::uint8_t b;
    EXPECT_FALSE(link.read(&b, 1));
    link.reset();  // a pseudo-terminal has no RTS line: tolerated
}

struct pty_bus {
    // Members are initialised in the order declared below, so image copies img before controller
    // moves from it; swapping the two would leave image with a moved-from value. The server refers
    // to the controller and must come after it. Both ends use address 9.
    explicit pty_bus(support::dump_image img) : image(img), controller(std::move(img), 9, comm::framing::serial), server(controller) {
        server.start();
        protocol = std::make_unique<comm::orvbus>(
            std::make_unique<comm::serial_link>(server.pty_path(), 38400, 0, 0, short_timeout), 9, nullptr, nullptr);
    }
    support::dump_image image;
    support::controller_sim controller;
    support::sim_server server;
    std::unique_ptr<comm::orvbus> protocol;
};

TEST(SerialLink, ControlCharactersPassUnchanged) {
    // A terminal in its usual mode would map 0D, eat 11 and 13, and signal on 03.
    const bytes ident{'V', 0x0D, 0x11, 0x13, 0x0A, 0x03, 0x04, 0x1A, 0x1C, 0x7F, 0xFF, 0x10, 0x00};
    // On a usual terminal 04, 1A, 1C and 7F mean end of file, suspend, quit and erase. One of them
    // acted upon would shorten or change the identification.
    pty_bus b(support::sample_image(ident, 16, 1056, 0, 1));
    EXPECT_EQ(b.protocol->identify(), ident);
}

TEST(SerialLink, BusReadsOverAPseudoTerminal) {
    pty_bus b(support::sample_image({'V', 1}, 0x10100, 1056, 2, 3));
    bytes memory(0x400);
    // The 0x400 bytes from 0xFE00 end at 0x101FF, so the read crosses the 16-bit address limit.
    b.protocol->read_memory(0xFE00, memory.data(), 0x400, false);
    EXPECT_EQ(memory, support::image_memory(b.image, 0xFE00, 0x400));
    byte_vector page;
    b.protocol->read_page(1, page);
    EXPECT_EQ(page, support::image_page(b.image, 1));
}

TEST(SerialLink, LineFaultsOverAPseudoTerminal) {
    pty_bus b(support::sample_image({'V', 1}, 0x1000, 1056, 0, 4));
    const bytes expected = support::image_memory(b.image, 0x10, 64);
    bytes out(64);
    b.controller.inject({support::fault_kind::echo});
    b.protocol->read_memory(0x10, out.data(), 64, false);  // the line's echo is skipped
    EXPECT_EQ(out, expected);
    b.controller.inject({support::fault_kind::bad_check});
    b.controller.inject({support::fault_kind::partial});
    b.protocol->read_memory(0x10, out.data(), 64, false);  // two failed attempts, then the data
    EXPECT_EQ(out, expected);
    // The 1 is the read with the echo, which costs no extra attempt. The 3 are the two failed
    // attempts and the good one.
    EXPECT_EQ(b.controller.requests().size(), 2u + 1 + 3);

    // Three faults in a row use up the attempts, whereas two were survived above. The kind of
    // fault decides the exception: silence gives receive_error, noise bad_cmd_format.
    b.controller.inject({support::fault_kind::silence}, 3);
    EXPECT_THROW(b.protocol->read_memory(0x10, out.data(), 64, false), protocol::receive_error);
    b.controller.inject({support::fault_kind::noise}, 3);
    EXPECT_THROW(b.protocol->read_memory(0x10, out.data(), 64, false), protocol::bad_cmd_format);
    // A failed read must leave the bus usable for the next one.
    b.protocol->read_memory(0x10, out.data(), 64, false);
    EXPECT_EQ(out, expected);
}

}  // namespace
