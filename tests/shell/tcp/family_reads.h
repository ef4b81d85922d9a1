#pragma once
// End-to-end reads of one controller image into a new archive: by the
// console program over TCP on the bus's own port (tamri_shell --mode=read),
// and by the console run over the image's dump files.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/connection_settings.h"
#include "database/database.h"
#include "shell/main_core.h"
#include "shell_rig.h"
#include "support/dump_files.h"
#include "support/image_bytes.h"
#include "support/sim_server.h"

namespace shell_test {

using rows = std::vector<std::string>;

inline std::string ticks(int y, int mo, int d, int h, int mi, int s) {
    return std::to_string(timestamp(y, mo, d, h, mi, s).ticks());
}

// Reads the controller over TCP with tamri_shell into a new archive.
inline fs::path read_over_tcp(const support::controller_image& image, const fs::path& dir) {
    support::controller_sim sim(image.dump(), 5, comm::framing::tcp);
    support::sim_server server(sim, 0, orvbus_tcp_port);
    server.start();
    const fs::path db = dir / "tcp.tdb";
    const auto r =
        run_shell({"--mode=read", "--ip=127.0.0.1", "--addr=5", "--tdb-file=" + db.string(), "--device-name=K1"});
    server.stop();
    EXPECT_EQ(r.status, 0) << r.err;
    const auto messages = last_run_messages(dir / "tamri.log");
    EXPECT_FALSE(messages.empty() || messages.back() != "done.") << (messages.empty() ? "" : messages.back());
    return db;
}

// The console run over the controller's dump files (a source the command
// line does not offer, so the run is made in this process).
inline fs::path read_dump_files(const support::controller_image& image, const fs::path& dir,
                                bool expect_success = true) {
    run_parameters p;
    const fs::path db = dir / "dump.tdb";
    p.database_path = QString::fromStdString(db.string());
    p.device_name = QStringLiteral("K1");
    p.connection.type = protocol::dat_file;
    p.connection.dat_file = support::write_dump_files(dir / "dump", "0016", image.dump());
    {
        main_core core;
        EXPECT_EQ(core.run(p), expect_success);
    }
    database::instance().close();
    return db;
}

// Reads the image both ways, each into an archive of its own, and checks each.
inline void for_both_sources(const support::controller_image& image,
                             const std::function<void(const fs::path&)>& check) {
    support::temp_dir dir("family_read");
    {
        SCOPED_TRACE("dump files");
        check(read_dump_files(image, dir.path()));
    }
    {
        SCOPED_TRACE("TCP");
        check(read_over_tcp(image, dir.path()));
    }
}

}  // namespace shell_test
