/*
 * Carries bytes over a boost TCP iostream in which each operation sets its own deadline first. The
 * constructor and reset() both go through connect_with_retry(), which repeats connect() until it
 * succeeds or an exception leaves the loop. Later failures are not thrown: write() and read()
 * return false, and the caller can call reset().
 */
#include "core/tcp_link.h"

#include <boost/asio/ip/tcp.hpp>
#include <stdexcept>

namespace comm {

struct tcp_link::stream : boost::asio::ip::tcp::iostream {};

tcp_link::tcp_link(const std::string& host, std::uint16_t port, process_hook* hook, protocol::err_hook_t* err_hook,
                   std::chrono::milliseconds limit)
    : stream_(std::make_unique<stream>()), host_(host), port_(port), hook_(hook), err_hook_(err_hook), limit_(limit) {
    connect_with_retry();
}

tcp_link::~tcp_link() {
    boost::system::error_code ignored;
    stream_->socket().close(ignored);
}

void tcp_link::connect() {
    if (hook_ && hook_->cancelled()) throw protocol::terminated{};
    // Error flags from an earlier failure would otherwise persist and make good() false after a
    // successful connect.
    stream_->clear();
    stream_->expires_after(limit_);
    stream_->connect(host_, std::to_string(port_));
    boost::system::error_code ec = stream_->error();
    if (!ec && stream_->good()) {
        // The stream's connect reports success when its wait for the peer
        // runs out: only a connected socket has a peer.
        stream_->socket().remote_endpoint(ec);
        if (!ec) return;
        ec = boost::asio::error::timed_out;
    }
    if (ec == boost::asio::error::timed_out || ec == boost::asio::error::operation_aborted) throw protocol::timeout_error();
    throw exception(exception::utf8_tag{}, ec.message());
}

void tcp_link::connect_with_retry() {
    for (;;) {
        try {
            connect();
            return;
        } catch (const protocol::error& e) {
            // Without a hook the original error goes to the caller; with one, a true result starts
            // another attempt.
            if (!err_hook_) throw;
            if (!err_hook_->handle(e)) throw std::runtime_error("unhandled exception");
        }
    }
}

void tcp_link::reset() {
    stream_->clear();
    stream_->close();
    connect_with_retry();
}

bool tcp_link::write(const std::uint8_t* bytes, std::size_t count) {
    stream_->expires_after(limit_);
    stream_->write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    // Pushes out buffered bytes, so that good() reflects the sending too.
    stream_->flush();
    return stream_->good();
}

bool tcp_link::read(std::uint8_t* buffer, std::size_t count) {
    stream_->expires_after(limit_);
    stream_->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    // A short read sets failbit, so true means all count bytes arrived.
    return stream_->good();
}

}  // namespace comm
