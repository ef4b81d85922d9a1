#pragma once
// How a device is reached: the bus over a serial port or TCP, or dump files.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/link.h"
#include "core/protocol.h"

struct connection_settings {
    protocol::types type = protocol::none;
    std::uint8_t address = 0;
    bool use_tcp = false;
    std::string tcp_host;              // UTF-8
    std::string serial_port = "COM1";  // UTF-8
    std::int32_t serial_timeout = 500; // milliseconds
    std::filesystem::path dat_file;
    bool dump = false;                 // not stored

    bool operator==(const connection_settings&) const = default;
};

constexpr std::uint16_t orvbus_tcp_port = 23847;

// The link of a bus connection (type 1): TCP to tcp_host on orvbus_tcp_port
// when use_tcp is set, else the serial port at 38400 baud 8N1 with
// serial_timeout; no link for other types.
std::unique_ptr<comm::link> make_link(const connection_settings& settings, process_hook* hook,
                                      protocol::err_hook_t* err_hook);

// The ready protocol of a connection (the bus protocol has already identified
// the controller), with the connection's dump flag; an empty pointer when the
// type reaches nothing. Every failure of building it passes out unchanged.
std::unique_ptr<protocol> make_protocol(const connection_settings& settings, process_hook* hook,
                                        protocol::err_hook_t* err_hook);
