// The bus over TCP on the product's own port, which every test using that
// port holds a lock on.

#include <gtest/gtest.h>

#include "core/connection_settings.h"
#include "core/orvbus.h"
#include "core/tcp_link.h"
#include "support/sim_server.h"

namespace {

using support::bytes;

TEST(ProtocolFactory, BusOverTcpOnTheProductPort) {
    support::controller_sim c(support::sample_image({'V', 2}, 256, 2048, 1, 1), 7, comm::framing::tcp);
    auto server = std::make_unique<support::sim_server>(c, 0, orvbus_tcp_port);
    server->start();
    connection_settings s;
    s.type = protocol::bus;
    s.use_tcp = true;
    s.tcp_host = "127.0.0.1";
    s.address = 7;
    s.dump = true;
    const auto p = make_protocol(s, nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->dump);
    EXPECT_EQ(server->connections(), 1u);
    // The controller understood both requests in TCP framing.
    EXPECT_EQ(c.requests(), (std::vector<bytes>{{0x86}, {0x87, 0x01}}));
    EXPECT_EQ(p->page_size(), 2048u);
}

}  // namespace
