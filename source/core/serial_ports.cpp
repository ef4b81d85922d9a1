/*
 * Lists serial devices by scanning two directories below root and resolving each entry to its real
 * device. An adapter found both by id and by name thus appears once, since the set drops
 * duplicates. A directory that cannot be opened adds nothing, and port_name_less gives the final
 * order.
 */
#include "core/serial_ports.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The number after "COM", or 0 when the name has none.
long com_number(const std::string& name) {
    if (name.compare(0, 3, "COM") != 0) return 0;
    return std::strtol(name.c_str() + 3, nullptr, 10);
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The serial core gives each port a type; 0 means no UART answered there.
bool has_uart(const fs::path& root, const std::string& name) {
    std::ifstream in(root / "sys/class/tty" / name / "type");
    int type = 0;
    // A missing or unreadable type file counts as no UART.
    return in >> type && type != 0;
}

}  // namespace

bool port_name_less(const std::string& a, const std::string& b) {
    const long na = com_number(a), nb = com_number(b);
    // Puts COM9 before COM10, which a byte comparison would reverse.
    if (na > 0 && nb > 0) return na < nb;
    return a < b;
}

std::deque<std::string> serial_ports(const fs::path& root) {
    std::set<std::string> found;
    std::error_code ec;
    // Device paths are resolved before add compares them, so the base must be resolved too, or a
    // root reached through a symlink would match none of them.
    const fs::path base = fs::weakly_canonical(root, ec);
    const fs::path dev = base / "dev";
    // Name a device as the system does, below /dev.
    auto add = [&](const fs::path& device) {
        const fs::path rel = device.lexically_relative(base);
        // A leading ".." means that the link led outside root, and such a device is left out.
        if (!rel.empty() && *rel.begin() != "..") found.insert("/" + rel.generic_string());
    };

    for (const auto& entry : fs::directory_iterator(dev / "serial/by-id", ec)) {
        std::error_code e2;
        const fs::path target = fs::canonical(entry.path(), e2);
        if (!e2) add(target);
    }
    for (const auto& entry : fs::directory_iterator(dev, ec)) {
        const std::string name = entry.path().filename().string();
        if (starts_with(name, "ttyUSB") || starts_with(name, "ttyACM") || (starts_with(name, "ttyS") && has_uart(base, name)))
            {
            std::error_code e2;
            const fs::path target = fs::weakly_canonical(entry.path(), e2);
            if (!e2) add(target);
        }
    }
    std::deque<std::string> ports(found.begin(), found.end());
    std::sort(ports.begin(), ports.end(), port_name_less);
    return ports;
}
