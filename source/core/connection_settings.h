#pragma once
// How a device is reached: the bus over a serial port or TCP, or dump files.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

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
