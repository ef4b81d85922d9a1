// Reads into an archive that cannot take what they would read: its folder
// without room for the files SQLite makes beside it, or its write lock held
// by another program. Each fails naming the archive and why, on the console
// as well as in the log, before the controller is asked anything, and leaves
// the archive as it was, with nothing beside it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "core/protocol.h"
#include "database/database.h"
#include "database/sqlitepp.h"
#include "shell/main_core.h"
#include "shell_rig.h"
#include "support/dump_files.h"
#include "support/other_places.h"
#include "support/owner_program.h"
#include "support/small_disk.h"

namespace {

using namespace shell_test;

// The archive of one read of the sample controller, device K1.
fs::path read_once(pty_controller& c, const fs::path& db) {
    const auto r = run_shell(c.args({"--tdb-file=" + db.string(), "--device-name=K1", "--data=events"}));
    EXPECT_EQ(r.status, 0) << read_file(db.parent_path() / "tamri.log");
    return db;
}

// ---- no room

// The archive's folder on a file system of its own, full, or with 16 KiB
// left (less than the log's index alone takes), the archive there or still
// to be made: the run fails with the folder named, shows it on the console
// (the log itself may find no room), asks the controller nothing, and
// leaves the archive byte for byte (or no archive), with no log or index
// beside it.
TEST(shell_unwritable_read, a_folder_without_room_fails_before_the_controller_is_asked) {
    support::temp_dir dir("shell_room_read");
    const fs::path small = dir.path() / "small", db = small / "a.tdb", result = dir.path() / "result";
    pty_controller c(sample_controller().dump());
    const fs::path built = read_once(c, dir.path() / "built.tdb");
    const std::string line = " ****** Error: Не удалось записать в файл БД " + db.string() + ": в папке " +
                             small.string() + " нет места *******";
    const struct {
        off_t room;
        bool there;  // the archive is there before the read
    } rows[] = {{0, true}, {16 << 10, true}, {0, false}, {16 << 10, false}};
    for (const auto& [room, there] : rows) {
        SCOPED_TRACE(std::to_string(room) + " bytes left" + (there ? "" : ", a new archive"));
        fs::remove_all(small);
        fs::remove_all(result);
        fs::create_directory(small);
        fs::create_directory(result);
        const std::size_t asked = c.sim.requests().size();
        const auto text = support::in_small_disk(small, "4m", [&] {
            if (there) fs::copy_file(built, db);
            if (!support::fill_leaving(small, room)) return std::string("no filler");
            const run_result r = run_shell(
                c.args({"--tdb-file=" + db.string(), "--device-name=K1", "--data=events", "--show-console"}));
            for (const auto& name : names_in(small))
                if (name != "filler") fs::copy_file(small / name, result / name);
            std::ofstream(dir.path() / "console") << r.out << r.err;
            return std::to_string(r.status);
        });
        if (!text) GTEST_SKIP() << "no file system of its own can be made here";
        EXPECT_EQ(*text, "1");
        EXPECT_EQ(c.sim.requests().size(), asked);
        if (there) {
            EXPECT_EQ(names_in(result), (std::vector<std::string>{"a.tdb", "tamri.log"}));
            EXPECT_TRUE(read_file(result / "a.tdb") == read_file(built));
        } else {
            EXPECT_EQ(names_in(result), std::vector<std::string>{"tamri.log"});
        }
        EXPECT_NE(read_file(dir.path() / "console").find(line), std::string::npos) << read_file(dir.path() / "console");
        // Where the log took its lines, it has the same.
        const auto messages = last_run_messages(result / "tamri.log");
        if (!messages.empty()) {
            EXPECT_EQ(messages.back(), line);
        }
    }
}

// ---- a write lock held by another program

// A read in a child process of its own, the controller served there, with
// the busy time-out made short (the program waits 10 s); what the console
// showed goes to CONSOLE. "<ok|failed> <requests the controller met>".
std::string locked_read(const fs::path& db, const std::string& device, const fs::path& console) {
    const auto report = support::child_report([] { return true; }, [&] {
        pty_controller c(sample_controller().dump());
        sqlitepp::session::set_busy_timeout(300);
        run_parameters p;
        p.database_path = QString::fromStdString(db.string());
        p.device_name = QString::fromStdString(device);
        p.data = run_data::events;
        p.connection.type = protocol::bus;
        p.connection.serial_port = c.server.pty_path();
        p.connection.address = bus_address;
        std::fflush(stdout);
        const int shown = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(shown, STDOUT_FILENO);
        ::close(shown);
        bool ok = false;
        {
            main_core core;
            ok = core.run(p);
        }
        database::instance().close();
        std::fflush(stdout);
        return std::string(ok ? "ok " : "failed ") + std::to_string(c.sim.requests().size());
    });
    return report.value_or("no child");
}

// Another program holds the write lock for longer than the run waits: a
// read into a new device and one into the stored device both fail naming
// the file as held by another program, on the console too, having asked the
// controller nothing; the archive keeps its one device.
TEST(shell_unwritable_read, a_write_lock_held_past_the_wait_fails_before_the_controller_is_asked) {
    support::temp_dir dir("shell_locked_read");
    const fs::path db = dir.path() / "a.tdb", console = dir.path() / "console";
    {
        pty_controller c(sample_controller().dump());
        read_once(c, db);
    }
    const std::string line =
        " ****** Error: Не удалось записать в файл БД " + db.string() + ": файл занят другой программой *******";
    for (const char* device : {"K1", "K2"}) {
        SCOPED_TRACE(device);
        support::owner_program other(db, "BEGIN IMMEDIATE", support::owner_program::keeps_open);
        ASSERT_TRUE(other.arrive_and_wait());
        EXPECT_EQ(locked_read(db, device, console), "failed 0");
        EXPECT_TRUE(other.finish());
        EXPECT_EQ(read_file(console), line + "\n");
        EXPECT_EQ(last_run_messages(dir.path() / "tamri.log"),
                  (std::vector<std::string>{"opening database file: " + db.string() + " ...", line}));
        EXPECT_EQ(sql(db, "SELECT name FROM device"), std::vector<std::string>{"K1"});
    }
}

}  // namespace
