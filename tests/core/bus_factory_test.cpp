// Connection settings to protocols, and the same image read over a
// pseudo-terminal, over TCP and from dump files.

#include <gtest/gtest.h>


#include "core/connection_settings.h"
#include "core/datfile.h"
#include "core/orvbus.h"
#include "core/serial_link.h"
#include "core/tcp_link.h"
#include "support/sim_server.h"

namespace {

using support::bytes;

// The port and the address come from the caller and have to match the simulated server and its
// controller. Fields not set here keep their defaults.
connection_settings serial_settings(const std::string& port, std::uint8_t address) {
    connection_settings s;
    s.type = protocol::bus;
    s.serial_port = port;
    s.serial_timeout = 200;
    s.address = address;
    return s;
}

TEST(ProtocolFactory, DefaultsAndUnknownTypesReachNothing) {
    // Settings that name no usable protocol give a null pointer, not an exception, so a caller has
    // to check the result.
    EXPECT_EQ(make_protocol(connection_settings{}, nullptr, nullptr), nullptr);
    for (int type : {0, 2, 3, 4}) {
        connection_settings s;
        s.type = static_cast<protocol::types>(type);
        EXPECT_EQ(make_link(s, nullptr, nullptr), nullptr) << type;
        // For type 3 only the missing link is checked. Nothing is claimed here about its protocol.
        if (type != 3) {
            EXPECT_EQ(make_protocol(s, nullptr, nullptr), nullptr) << type;
        }
    }
}

TEST(ProtocolFactory, DumpFilesWithTheDumpFlag) {
    // Declared before the protocol, so the directory is removed only after the protocol reading
    // from it has been destroyed.
    support::temp_dir dir("factory");
    support::dump_image image = support::sample_image({'V', 2}, 256, 1056, 1, 1);
    connection_settings s;
    s.type = protocol::dat_file;
    s.dat_file = support::write_dump_files(dir.path(), "01234", image);
    s.dump = true;
    const auto p = make_protocol(s, nullptr, nullptr);
    // ASSERT rather than EXPECT, because the lines below would otherwise go through a null
    // pointer.
    ASSERT_NE(dynamic_cast<comm::datfile*>(p.get()), nullptr);
    EXPECT_TRUE(p->dump);
    EXPECT_EQ(p->identify(), image.ident);
}

TEST(ProtocolFactory, BusOverASerialPort) {
    support::controller_sim c(support::sample_image({'V', 2}, 256, 1056, 1, 1), 12, comm::framing::serial);
    support::sim_server server(c);
    server.start();
    {
        // The link lives in a block of its own, so it is destroyed before make_protocol opens the
        // same port.
        const auto link = make_link(serial_settings(server.pty_path(), 12), nullptr, nullptr);
        EXPECT_NE(dynamic_cast<comm::serial_link*>(link.get()), nullptr);
    }
    const auto p = make_protocol(serial_settings(server.pty_path(), 12), nullptr, nullptr);
    ASSERT_NE(dynamic_cast<comm::orvbus*>(p.get()), nullptr);
    EXPECT_FALSE(p->dump);
    EXPECT_EQ(p->identify(), (bytes{'V', 2}));
    EXPECT_EQ(p->page_size(), 1056u);
}

TEST(ProtocolFactory, FailuresPassOutUnchanged) {
    // A port that cannot be opened throws, unlike an unknown type, which gives null.
    EXPECT_THROW(make_protocol(serial_settings("/dev/ttyNoSuchPort3", 1), nullptr, nullptr), exception);

    support::controller_sim c(support::sample_image({'V'}, 16, 1056, 0, 1), 1, comm::framing::serial);
    support::sim_server server(c);
    server.start();
    // One silent answer makes make_protocol throw, so it already exchanges a request with the
    // controller while building the protocol.
    c.inject({support::fault_kind::silence});
    silent_error_hook<protocol::error> silent;
    EXPECT_THROW(make_protocol(serial_settings(server.pty_path(), 1), nullptr, &silent), protocol::error);
    // The port was released with the failed protocol.
    EXPECT_NE(make_protocol(serial_settings(server.pty_path(), 1), nullptr, &silent), nullptr);
}

// One image, three ways in: the bytes must agree.
TEST(ProtocolFactory, PseudoTerminalTcpAndDumpFilesReadAlike) {
    // The size 0x10400 is the end of the highest range read below, 0x10000 + 0x400.
    support::dump_image image = support::sample_image({'V', 3, 1}, 0x10400, 1056, 3, 99);
    image.memory[0x20] = bytes(64, 0x10);  // every byte stuffed on the serial line

    support::controller_sim serial_c(image, 4, comm::framing::serial);
    support::sim_server pty(serial_c);
    pty.start();
    support::controller_sim tcp_c(image, 4, comm::framing::tcp);
    support::sim_server tcp(tcp_c);
    tcp.start();
    support::temp_dir dir("alike");
    connection_settings dump;
    dump.type = protocol::dat_file;
    dump.dat_file = support::write_dump_files(dir.path(), "4321", image);

    std::vector<std::unique_ptr<protocol>> ways;
    ways.push_back(make_protocol(serial_settings(pty.pty_path(), 4), nullptr, nullptr));
    // This way is put together by hand, link first and then protocol, while the other two go
    // through the settings.
    ways.push_back(std::make_unique<comm::orvbus>(std::make_unique<comm::tcp_link>("127.0.0.1", tcp.port(), nullptr, nullptr), 4,
                                                  nullptr, nullptr));
    ways.push_back(make_protocol(dump, nullptr, nullptr));

    struct range {
        std::uint32_t address, length;
    };
    // Holds what the first way read, in a fixed order: the identification at index 0, the three
    // memory ranges at 1 to 3, the three pages at 4 to 6.
    std::vector<bytes> first;
    for (std::size_t w = 0; w < ways.size(); ++w) {
        SCOPED_TRACE(w);
        protocol& p = *ways[w];
        std::vector<bytes> got{p.identify()};
        // The ranges lie below, across and above 0x10000: the middle one runs from 0xFF80 to
        // 0x10080, so part of it needs an address longer than 16 bits.
        for (const range r : {range{0, 0x300}, range{0xFF80, 0x100}, range{0x10000, 0x400}}) {
            bytes m(r.length);
            p.read_memory(r.address, m.data(), r.length, false);
            got.push_back(m);
        }
        for (std::uint32_t page = 0; page < 3; ++page) {
            byte_vector data(p.page_size());
            p.read_page(page, data);
            got.push_back(data);
        }
        if (w == 0)
            first = got;
        else
            EXPECT_EQ(got, first);
    }
    // Agreement alone would also hold if all three ways were wrong alike, so the reference is
    // compared with the image too.
    EXPECT_EQ(first[1], support::image_memory(image, 0, 0x300));
    EXPECT_EQ(first[4], support::image_page(image, 0));
}

}  // namespace
