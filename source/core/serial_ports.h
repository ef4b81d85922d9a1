#pragma once
// The serial ports of this machine, as offered to the user.

#include <deque>
#include <filesystem>
#include <string>

// The order of port names: two "COM<n>" names with n > 0 by number, all
// others byte by byte.
bool port_name_less(const std::string& a, const std::string& b);

// The serial devices that exist: /dev/serial/by-id/* resolved, /dev/ttyUSB*,
// /dev/ttyACM* and the /dev/ttyS* that have a UART behind them; sorted with
// port_name_less. root stands in for "/" (tests).
std::deque<std::string> serial_ports(const std::filesystem::path& root = "/");
