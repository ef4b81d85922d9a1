#pragma once
// A byte link over a TCP connection to a bus gateway. Every connect, read and
// write is limited in time; a connection that times out is offered to the
// error hook, which decides whether to try again.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/connection_settings.h"
#include "core/link.h"
#include "core/protocol.h"

namespace comm {

class tcp_link : public link {
public:
    // The limit of one connect, read or write.
    static constexpr std::chrono::milliseconds io_limit{10000};

    // Connects at once (see reset). Throws protocol::terminated on a cancel,
    // std::runtime_error("unhandled exception") when the error hook gives up
    // a timed-out connection, and an exception with the system's text for
    // any other connection failure.
    tcp_link(const std::string& host, std::uint16_t port, process_hook* hook, protocol::err_hook_t* err_hook,
             std::chrono::milliseconds limit = io_limit);
    ~tcp_link() override;

    // Closes the connection and connects again.
    void reset() override;
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    bool read(std::uint8_t* buffer, std::size_t count) override;
    framing wire() const override { return framing::tcp; }

private:
    void connect();
    void connect_with_retry();

    struct stream;
    std::unique_ptr<stream> stream_;
    std::string host_;
    std::uint16_t port_;
    process_hook* hook_;
    protocol::err_hook_t* err_hook_;
    std::chrono::milliseconds limit_;
};

}  // namespace comm
