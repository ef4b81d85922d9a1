// The list of serial ports offered to the user.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/serial_ports.h"
#include "support/dump_files.h"

namespace {

namespace fs = std::filesystem;

// Plain byte order would put COM10 before COM2. Among the other names CNCA0 precedes COM1 because
// N sorts below O, and device paths come before COM names because the slash sorts below C.
TEST(SerialPorts, ComNamesByNumberOthersByteWise) {
    std::deque<std::string> names{"COM10", "COM2", "COM1", "CNCA0"};
    std::sort(names.begin(), names.end(), port_name_less);
    EXPECT_EQ(names, (std::deque<std::string>{"CNCA0", "COM1", "COM2", "COM10"}));

    std::deque<std::string> linux_names{"/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0", "COM0", "COM3"};
    std::sort(linux_names.begin(), linux_names.end(), port_name_less);
    EXPECT_EQ(linux_names,
              (std::deque<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1", "COM0", "COM3"}));
}

// Creates the parent directories first, because opening a stream does not. Plain files take the
// place of devices, so the port search must work from names and the sys tree.
void touch(const fs::path& p, const std::string& content = {}) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
}

TEST(SerialPorts, ExistingDevicesWithUartsResolvedAndSorted) {
    support::temp_dir root("ports");
    const fs::path& r = root.path();
    touch(r / "dev/ttyUSB1");
    touch(r / "dev/ttyUSB0");
    touch(r / "dev/ttyACM0");
    touch(r / "dev/ttyS0");
    touch(r / "dev/ttyS1");
    touch(r / "dev/ttyS2");
    touch(r / "dev/tty0");
    touch(r / "dev/ttyAMA7");
    // Type 4 gets ttyS0 listed. ttyS1 with type 0 and ttyS2 without a type file are both left out.
    touch(r / "sys/class/tty/ttyS0/type", "4\n");
    touch(r / "sys/class/tty/ttyS1/type", "0\n");  // registered, but no UART answered
    fs::create_directories(r / "dev/serial/by-id");
    // The target is relative to the link's own directory, so it leads to dev/ttyUSB1 under this
    // root. That port must still be listed once.
    fs::create_symlink("../../ttyUSB1", r / "dev/serial/by-id/usb-Maker_Converter-if00-port0");
    fs::create_symlink("../../ttyUSB9", r / "dev/serial/by-id/usb-gone");  // dangling
    EXPECT_EQ(serial_ports(r), (std::deque<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
}

TEST(SerialPorts, NoDevicesNoPorts) {
    support::temp_dir root("ports");
    EXPECT_TRUE(serial_ports(root.path()).empty());
    // A root that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(serial_ports(root.path() / "missing").empty());
}

}  // namespace
