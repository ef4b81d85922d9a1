// The TCP link on 127.0.0.1: connecting, the error hook's part in timed-out
// connections, reconnecting after a reset, and the bus over it.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "core/orvbus.h"
#include "core/tcp_link.h"
#include "support/sim_hooks.h"
#include "support/sim_server.h"

namespace {

using namespace std::chrono_literals;
using support::bytes;

// Short, so that silent-peer cases stay quick.
constexpr std::chrono::milliseconds short_limit{500};

// A listening socket on 127.0.0.1 that never accepts.
class listener {
public:
    // The port is left at 0, so the system picks a free one, and getsockname then tells which.
    // This keeps the tests clear of fixed port numbers.
    explicit listener(int backlog) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, backlog);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~listener() {
        for (int fd : clients_) ::close(fd);
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    // Fills the accept queue, so further connections hang.
    void fill() {
        // The sockets are non-blocking, so connect returns at once even when the queue is already
        // full. They stay open until the destructor, because closing them early could free places
        // in the queue.
        for (int i = 0; i < 4; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(port_);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            clients_.push_back(c);
        }
        // Gives the pending connections time to settle, so that the queue is full before the test
        // connects.
        std::this_thread::sleep_for(50ms);
    }

private:
    int fd_;
    std::uint16_t port_;
    std::vector<int> clients_;
};

std::uint16_t closed_port() {
    // Binding finds a port that was free a moment ago, and once the listener is gone a connection
    // to it is refused instead of timing out.
    listener l(1);
    return l.port();  // closed when l goes
}

TEST(TcpLink, RefusedConnectionEndsWithTheSystemTextWithoutAskingTheHook) {
    // Two answers are ready, so the empty code list at the end proves that the hook was not asked
    // at all.
    support::scripted_error_hook err({true, true});
    const std::uint16_t port = closed_port();
    try {
        comm::tcp_link link("127.0.0.1", port, nullptr, &err, short_limit);
        FAIL() << "connected";
    } catch (const protocol::error&) {
        FAIL() << "a refused connection is no protocol error";
    } catch (const exception& e) {
        EXPECT_STREQ(e.what(), "Connection refused");
    }
    EXPECT_TRUE(err.codes.empty());
}

TEST(TcpLink, UnknownHostEndsAtOnceWithTheResolverText) {
    support::scripted_error_hook err({true});
    try {
        // The .invalid domain is reserved and never resolves. The wording depends on the system's
        // resolver, so the test asks only for some text.
        comm::tcp_link link("no-such-host.invalid", 1, nullptr, &err, short_limit);
        FAIL() << "connected";
    } catch (const protocol::error&) {
        FAIL() << "an unknown host is no protocol error";
    } catch (const exception& e) {
        EXPECT_NE(std::string(e.what()), "");
    }
    EXPECT_TRUE(err.codes.empty());
}

TEST(TcpLink, TimedOutConnectionAsksTheHook) {
    listener l(0);
    l.fill();
    // The single true allows one more attempt. That one times out too, the hook is asked again,
    // and with no answer left the connection ends; hence code 3 twice.
    support::scripted_error_hook err({true});
    try {
        comm::tcp_link link("127.0.0.1", l.port(), nullptr, &err, short_limit);
        FAIL() << "connected";
    } catch (const protocol::error&) {
        FAIL() << "the hook's answer decides";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unhandled exception");
    }
    EXPECT_EQ(err.codes, (std::vector<int>{3, 3}));
    EXPECT_EQ(err.messages[0], "Таймаут");
}

TEST(TcpLink, TimedOutConnectionWithoutHookIsATimeoutError) {
    listener l(0);
    l.fill();
    // With no hook to ask, the first time-out is thrown directly as a protocol error.
    EXPECT_THROW(comm::tcp_link("127.0.0.1", l.port(), nullptr, nullptr, short_limit), protocol::timeout_error);
}

TEST(TcpLink, CancelBeforeConnecting) {
    support::controller_sim c({}, 1, comm::framing::tcp);
    support::sim_server server(c);
    server.start();
    support::counting_hook hook;
    // The cancel comes at the first call of the hook, which must happen before the link connects.
    // The server is stopped before its connections are counted, so the number is final.
    hook.cancel_at = 1;
    EXPECT_THROW(comm::tcp_link("127.0.0.1", server.port(), &hook, nullptr, short_limit), protocol::terminated);
    server.stop();
    EXPECT_EQ(server.connections(), 0u);
}

TEST(TcpLink, SilentPeerReadFails) {
    support::controller_sim c({}, 1, comm::framing::tcp);
    support::sim_server server(c);
    server.start();
    // The name localhost takes the link through the resolver as well. The peer accepts but has
    // been asked nothing, so the read waits out the limit and returns false.
    comm::tcp_link link("localhost", server.port(), nullptr, nullptr, short_limit);
    std::uint8_t b;
    EXPECT_FALSE(link.read(&b, 1));
}

struct tcp_bus {
    // The image is copied before img is moved into the controller, which relies on the order of
    // the members below. The server must be running before the link is made, because the link
    // connects in its constructor. Link and bus share the same error hook, which has to outlive
    // them.
    explicit tcp_bus(support::dump_image img, support::scripted_error_hook* err = nullptr)
        : image(img),
          controller(std::move(img), 3, comm::framing::tcp),
          server(std::make_unique<support::sim_server>(controller)) {
        server->start();
        protocol = std::make_unique<comm::orvbus>(
            std::make_unique<comm::tcp_link>("127.0.0.1", server->port(), nullptr, err, short_limit), 3, nullptr, err);
    }
    support::dump_image image;
    support::controller_sim controller;
    // Held by pointer so that a test can destroy the server alone, while the controller and the
    // bus live on.
    std::unique_ptr<support::sim_server> server;
    std::unique_ptr<comm::orvbus> protocol;
};

TEST(TcpLink, ReconnectsAfterAFailedAttempt) {
    tcp_bus b(support::sample_image({'Q', 1}, 0x20000, 2048, 2, 5));
    EXPECT_EQ(b.server->connections(), 1u);
    bytes out(256);
    // Each of these faults costs one attempt and one new connection, even wrong_address, where the
    // old connection still works. A new connection carries no late bytes of the old one that could
    // be taken for the next reply.
    for (auto f : {support::fault_kind::silence, support::fault_kind::drop_connection, support::fault_kind::wrong_address}) {
        const unsigned before = b.server->connections();
        b.controller.inject({f});
        // The 256 bytes from 0x1FF00 end at 0x1FFFF, so the address needs more than 16 bits.
        b.protocol->read_memory(0x1FF00, out.data(), 256, false);
        EXPECT_EQ(out, support::image_memory(b.image, 0x1FF00, 256));
        EXPECT_EQ(b.server->connections(), before + 1);
    }
    byte_vector page;
    b.protocol->read_page(1, page);
    EXPECT_EQ(page, support::image_page(b.image, 1));
}

TEST(TcpLink, PeerGoneForGoodEndsTheRead) {
    // Declared before b, which keeps a pointer to it, so it is destroyed after b.
    support::scripted_error_hook err;
    tcp_bus b(support::sample_image({'V'}, 0x100, 1056, 0, 6), &err);
    b.server.reset();  // the gateway is switched off
    bytes out(16);
    try {
        b.protocol->read_memory(0, out.data(), 16, false);
        FAIL() << "read without a peer";
    } catch (const exception& e) {
        // The text is that of the failed reconnection, not of the lost one: nobody listens on the
        // port any more, so the new attempt is refused and the read ends there.
        EXPECT_STREQ(e.what(), "Connection refused");
    }
}

}  // namespace
