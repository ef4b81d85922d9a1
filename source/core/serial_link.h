#pragma once
// A byte link over a serial port (the RS-485 line of the bus): raw 8-bit
// bytes, read and write time-outs, exclusive use of the port.

#include <cstdint>
#include <string>

#include "core/link.h"

namespace comm {

class serial_link : public link {
public:
    // parity: 0 none, 1 odd, 2 even; stop_bits: 0 one, 2 two. Throws an
    // exception "Ошибка открытия последовательного порта <port>: <system text>"
    // when the port cannot be opened or set up; the port is then closed.
    serial_link(const std::string& port, std::uint32_t baud, int parity, int stop_bits, std::int32_t timeout_ms);
    ~serial_link() override;

    // Drops unread and unsent bytes and clears RTS.
    void reset() override;
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    bool read(std::uint8_t* buffer, std::size_t count) override;
    framing wire() const override { return framing::serial; }

    // "COMn" names /dev/ttyS<n-1>; a name starting with "/" is a path as it
    // stands; any other name is taken below /dev.
    static std::string device_path(const std::string& port);

private:
    class descriptor {
    public:
        descriptor() = default;
        descriptor(const descriptor&) = delete;
        descriptor& operator=(const descriptor&) = delete;
        ~descriptor();
        int get() const { return fd_; }
        void reset(int fd);

    private:
        int fd_ = -1;
    };

    void set_up(std::uint32_t baud, int parity, int stop_bits);

    descriptor fd_;
    std::int32_t timeout_ms_;
    std::uint32_t baud_;
};

}  // namespace comm
