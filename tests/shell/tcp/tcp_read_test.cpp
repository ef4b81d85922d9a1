// A read over TCP: the bus's own port on this machine.

#include <gtest/gtest.h>

#include "core/connection_settings.h"
#include "shell_rig.h"
#include "support/dump_files.h"
#include "support/sim_server.h"

namespace {

using namespace shell_test;

TEST(shell_tcp, full_read_over_tcp) {
    support::temp_dir dir("shell_tcp");
    const orvan18_image image = sample_controller();
    // The simulated controller has address 5, which --addr=5 below must match.
    support::controller_sim sim(image.dump(), 5, comm::framing::tcp);
    support::sim_server server(sim, 0, orvbus_tcp_port);
    server.start();

    const fs::path db = dir.path() / "a.tdb";
    // Both a TCP host and a serial port are given, and the host wins: the logged parameters and
    // the device_conn row show TCP. No --mode is passed, yet the log lists the steps of a read.
    const auto r = run_shell({"--ip=127.0.0.1", "--serial=COM7", "--addr=5", "--tdb-file=" + db.string()});
    server.stop();
    EXPECT_EQ(r.status, 0) << r.err;
    const auto messages = last_run_messages(dir.path() / "tamri.log");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "creating database file: " + db.string() + " ...");
    // The first message holds the path of this run's folder and is checked apart; the rest must
    // equal the list of read steps exactly, in order.
    EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end()),
              read_steps("Protocol communication params:\n\t--type=ORVBUS\n\t--use_tcp\n\t--tcp_host=127.0.0.1"));
    // Every step has a connection of its own.
    EXPECT_GE(server.connections(), 4u);
    EXPECT_EQ(sql(db, "SELECT use_tcp, tcp_host FROM device_conn"), std::vector<std::string>{"1|127.0.0.1"});
    EXPECT_EQ(sql(db, "SELECT hex(mod) FROM device"), std::vector<std::string>{hex(image.mod)});
    EXPECT_EQ(sql(db, "SELECT count(*) FROM event"), std::vector<std::string>{"2"});
}

}  // namespace
