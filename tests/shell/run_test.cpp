// Runs of tamri_shell against a simulated controller on a pseudo-terminal:
// the logged steps, what reaches the archive database, and how a run ends.

#include <gtest/gtest.h>

#include <algorithm>

#include "common/timestamp.h"
#include "support/dump_files.h"
#include "support/orvan27c_image.h"
#include "support/sim_server.h"
#include "shell_rig.h"

namespace {

using namespace shell_test;

// Expected text of the connection message. It spans four lines in the log, but last_run_messages
// joins lines without a time stamp to the message before them, so it compares as one string with
// embedded newlines. The 5 must agree with bus_address and with the --addr that
// pty_controller::args passes.
std::string serial_connection(const std::string& port) {
    return "Protocol communication params:\n\t--type=ORVBUS\n\t--port=" + port + "\n\t--addr=5";
}

// A controller on a pseudo-terminal for the length of a test.
struct serial_controller : pty_controller {
    // Only the dump is handed to the base, so a temporary image will do. The base starts its
    // server on construction and stops it on destruction.
    explicit serial_controller(const orvan18_image& image) : pty_controller(image.dump()) {}
};

// The elements from index `from` on. An index at or past the end gives an empty list instead of an
// iterator out of range, so a log that is too short shows up as a failed comparison.
std::vector<std::string> tail(const std::vector<std::string>& v, std::size_t from) {
    return from < v.size() ? std::vector<std::string>(v.begin() + static_cast<std::ptrdiff_t>(from), v.end())
                           : std::vector<std::string>{};
}

// The prefix has 15 characters and the closing part 8, so a size above 23 demands at least one
// character of reason between them. " ****** Error: x *******" has 24 and passes; the same line
// with no reason does not.
bool is_error_line(const std::string& line) {
    return line.rfind(" ****** Error: ", 0) == 0 && line.size() > 23 && line.substr(line.size() - 8) == " *******";
}

TEST(shell_run, full_read_over_a_serial_line_then_again_into_the_same_archive) {
    support::temp_dir dir("shell_run");
    const orvan18_image image = sample_controller();
    serial_controller c(image);
    // The database's folder does not exist yet: the run makes it.
    const fs::path db = dir.path() / "archive" / "plant.tdb";

    // No --data here, so the run has to go through each reading step that read_steps lists.
    auto r = run_shell(c.args({"--tdb-file=" + db.string(), "--device-name=K1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << "without --show-console the console is released";
    const fs::path log = dir.path() / "archive" / "tamri.log";
    auto messages = last_run_messages(log);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "creating database file: " + db.string() + " ...");
    // Message 0 is the line about the database file. The rest is compared as a whole list, so an
    // extra, missing or reordered step fails too.
    EXPECT_EQ(tail(messages, 1), read_steps(serial_connection(c.server.pty_path())));

    // SQLite's hex() writes upper-case digits, as does the rig's hex(), so the two strings compare
    // directly.
    EXPECT_EQ(sql(db, "SELECT name, hex(mod) FROM device"),
              std::vector<std::string>{"K1|" + hex(image.mod)});
    EXPECT_EQ(sql(db, "SELECT type, address, serial_port, use_tcp FROM device_conn"),
              std::vector<std::string>{"1|5|" + c.server.pty_path() + "|0"});
    EXPECT_EQ(sql(db, "SELECT name FROM channel WHERE name IN ('Насос', 'Клапан') ORDER BY num"),
              (std::vector<std::string>{"Насос", "Клапан"}));
    // The expected times mirror the events in sample_controller: the 50 given there with 07:08:09
    // must come back as 500 in the timestamp, and the second event has no fraction.
    EXPECT_EQ(sql(db, "SELECT time FROM event WHERE str <> '' ORDER BY time"),
              (std::vector<std::string>{std::to_string(timestamp(2024, 5, 6, 7, 8, 9, 500).ticks()),
                                        std::to_string(timestamp(2024, 5, 6, 7, 8, 10).ticks())}));

    // The same archive and name: opened, the device found, nothing added.
    // The log names the archive as the command line did.
    r = run_shell(c.args({"--tdb-file=archive/plant.tdb", "--device-name=K1", "--data=events"}), dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    messages = last_run_messages(log);
    ASSERT_GE(messages.size(), 2u);
    // The relative path works because this run was started with dir.path() as its current folder,
    // which also makes it the same file as `db`.
    EXPECT_EQ(messages[0], "opening database file: archive/plant.tdb ...");
    EXPECT_EQ(messages.back(), "done.");
    EXPECT_EQ(sql(db, "SELECT count(*) FROM device"), std::vector<std::string>{"1"});
    // The second run read the same two events again; a count of 4 would mean that they were stored
    // twice.
    EXPECT_EQ(sql(db, "SELECT count(*) FROM event"), std::vector<std::string>{"2"});
    // Two runs, two headers in one log.
    const std::string text = read_file(log);
    // The first and the last header must stand at different positions. With a single header, or
    // with none at all, both searches give the same value and the check fails.
    EXPECT_NE(text.find("Log started at "), text.rfind("Log started at "));
}

TEST(shell_run, show_console_keeps_the_progress_output) {
    support::temp_dir dir("shell_console");
    serial_controller c(sample_controller());
    const auto r = run_shell(c.args({"--tdb-file=" + (dir.path() / "a.tdb").string(), "--data=events",
                                     "--show-console"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\r100%"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Configuration reading\n"), std::string::npos) << r.out;
    // No --device-name was given, so the device gets the default name.
    EXPECT_EQ(sql(dir.path() / "a.tdb", "SELECT name FROM device"), std::vector<std::string>{"Device_1"});
}

TEST(shell_run, a_controller_that_falls_silent_ends_the_run_without_a_second_try) {
    support::temp_dir dir("shell_silent");
    // Declared before the line, which keeps a reference to it and uses it from its own thread: the
    // line is destroyed first and joins that thread while the simulator still exists.
    support::controller_sim sim(sample_controller().dump(), bus_address, comm::framing::serial);
    // Answers the identification and probe of the first two steps' links,
    // then nothing: the configuration read meets the silence.
    fading_line line(sim, 6);
    const fs::path db = dir.path() / "a.tdb";
    const auto r = run_shell({"--serial=" + line.path(), "--addr=5", "--tdb-file=" + db.string()});
    // Exactly 1 is the program's own failure. The rig reports -1 for a program that did not exit
    // normally, and 127 for one that could not be started.
    EXPECT_EQ(r.status, 1);
    const auto messages = last_run_messages(dir.path() / "tamri.log");
    ASSERT_GE(messages.size(), 2u);
    // The step must be directly followed by the error, so no later step was begun after the
    // failure.
    EXPECT_EQ(messages[messages.size() - 2], "reading config ...");
    EXPECT_TRUE(is_error_line(messages.back())) << messages.back();
    // One transaction's attempts, never a repeated cycle.
    EXPECT_GE(line.unanswered(), 1u);
    // unanswered() counts the requests beyond the answered ones: with 6 answered, 9 requests seen
    // give 3, the most allowed here.
    EXPECT_LE(line.unanswered(), 3u);
    // What came before the failure stays.
    EXPECT_EQ(sql(db, "SELECT name FROM device"), std::vector<std::string>{"Device_1"});
    // The configuration never arrived whole, so the device row stands without channels.
    EXPECT_EQ(sql(db, "SELECT count(*) FROM channel"), std::vector<std::string>{"0"});
}

TEST(shell_run, a_controller_that_does_not_answer_at_all) {
    support::temp_dir dir("shell_mute");
    support::controller_sim sim(sample_controller().dump(), bus_address, comm::framing::serial);
    // With 0 answered requests the very first one already exceeds the limit, so no reply is ever
    // written.
    fading_line line(sim, 0);
    const auto r = run_shell({"--serial=" + line.path(), "--addr=5", "--tdb-file=" + (dir.path() / "a.tdb").string()});
    EXPECT_EQ(r.status, 1);
    const auto messages = last_run_messages(dir.path() / "tamri.log");
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "reading version...");
    EXPECT_TRUE(is_error_line(messages.back())) << messages.back();
    // The device row is there although the controller never spoke: it is made before the version
    // is read.
    EXPECT_EQ(sql(dir.path() / "a.tdb", "SELECT count(*) FROM device"), std::vector<std::string>{"1"});
}

TEST(shell_run, another_model_than_the_stored_device_is_refused) {
    support::temp_dir dir("shell_model");
    const fs::path db = dir.path() / "a.tdb";
    // Kept in a variable because its mod is compared with the database at the end.
    const orvan18_image first = sample_controller(0);
    {
        // The inner block ends this controller's server before the other one is started.
        serial_controller c(first);
        ASSERT_EQ(run_shell(c.args({"--tdb-file=" + db.string(), "--device-name=K1", "--data=events"})).status, 0);
    }
    serial_controller other(sample_controller(1));
    const auto r = run_shell(other.args({"--tdb-file=" + db.string(), "--device-name=K1", "--data=events"}));
    EXPECT_EQ(r.status, 1);
    const auto messages = last_run_messages(dir.path() / "tamri.log");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), " ****** Error: Тип контроллера отличается от того, что в базе *******");
    // The refused run must leave the stored model as the first run wrote it.
    EXPECT_EQ(sql(db, "SELECT hex(mod) FROM device"), std::vector<std::string>{hex(first.mod)});
}

TEST(shell_run, the_archive_in_the_output_folder_is_opened_not_replaced) {
    support::temp_dir dir("shell_out");
    serial_controller c(sample_controller());
    const fs::path out = dir.path() / "out";
    for (int run = 0; run < 2; ++run) {
        // With no --tdb-file the archive and the log both go to the output folder, under the names
        // checked below.
        const auto r = run_shell(c.args({"--mode=read+export", "--data=trends", "--output-dir=" + out.string()}));
        EXPECT_EQ(r.status, 0) << r.err;
    }
    const fs::path db = out / "tamri.tdb";
    // Each run without a device name adds a device of its own. Had the second run replaced the
    // file, only Device_1 would be left.
    EXPECT_EQ(sql(db, "SELECT name FROM device ORDER BY id"), (std::vector<std::string>{"Device_1", "Device_2"}));
    const auto messages = last_run_messages(out / "tamri.log");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "opening database file: " + db.string() + " ...");
}

TEST(shell_run, read_and_export_of_the_events) {
    support::temp_dir dir("shell_export");
    serial_controller c(sample_controller());
    const std::string db = "--tdb-file=" + (dir.path() / "a.tdb").string();
    const fs::path out = dir.path() / "out";
    auto r = run_shell(c.args({db, "--device-name=K1", "--mode=read+export", "--data=events", "--format=csv",
                               "--output-dir=" + out.string()}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The log stays beside the database even though an output folder is given.
    auto messages = last_run_messages(dir.path() / "tamri.log");
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "done.");
    EXPECT_EQ(messages.back(), "exporting events ...");
    const std::string csv = read_file(out / "K1_events.csv");
    // Header, two events and the closing line end.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4) << csv;

    // A folder that cannot be made: the export fails, and so does the run.
    std::ofstream(dir.path() / "plain_file") << "x";
    r = run_shell(c.args({db, "--device-name=K1", "--mode=read+export", "--data=events",
                          "--output-dir=" + (dir.path() / "plain_file" / "out").string()}));
    // Reading succeeded this time as well; the failed export alone decides the exit status.
    EXPECT_EQ(r.status, 1);
    messages = last_run_messages(dir.path() / "tamri.log");
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[messages.size() - 3], "exporting events ...");
    // The reason with the folder that could not be made.
    EXPECT_EQ(messages[messages.size() - 2], " ****** Error: Не удалось создать папку " +
                                                 (dir.path() / "plain_file" / "out").string() +
                                                 "/: Not a directory *******");
    EXPECT_EQ(messages.back(), "events exporting failed.");
}

// Mode "stat": the statistics read and exported as pages built by the
// program's own stylesheet.
TEST(shell_run, statistics_read_and_exported_as_html) {
    support::temp_dir dir("shell_stat");
    // Built by hand because serial_controller accepts only an orvan18_image. The simulator comes
    // before the server that refers to it, so it outlives it.
    support::controller_sim sim(flow_controller().dump(), bus_address, comm::framing::serial);
    support::sim_server server(sim);
    server.start();
    const fs::path out = dir.path() / "out";
    const auto r = run_shell({"--serial=" + server.pty_path(), "--addr=5", "--mode=stat", "--format=html",
                              "--output-dir=" + out.string(), "--date=15.10.2024?m"});
    // Stopped ahead of the checks, since a failing ASSERT leaves the test at once.
    server.stop();
    EXPECT_EQ(r.status, 0) << r.err;
    const auto messages = last_run_messages(out / "tamri.log");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "exporting statistics data ...");
    std::vector<fs::path> html;
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().extension() == ".html") html.push_back(e.path());
    // Must hold before html[0] is read below.
    ASSERT_EQ(html.size(), 1u);
    EXPECT_NE(read_file(html[0]).find("<html"), std::string::npos);
}

// A log that takes no more (its folder full) loses nothing of the run: the
// rest of it goes to standard error.
TEST(shell_run, a_log_that_takes_no_more_is_followed_on_standard_error) {
    // /dev/full can be opened, but each write to it fails for want of space, which imitates a full
    // disk without filling one.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    support::temp_dir dir("shell_log_full");
    serial_controller c(sample_controller());
    const fs::path db = dir.path() / "a.tdb", log = dir.path() / "tamri.log";
    // An ordinary run first, so that the archive exists and the run under test opens it.
    ASSERT_EQ(run_shell(c.args({"--tdb-file=" + db.string(), "--device-name=K1", "--data=events"})).status, 0);
    fs::remove(log);
    fs::create_symlink("/dev/full", log);
    const auto r = run_shell(c.args({"--tdb-file=" + db.string(), "--device-name=K1", "--data=events"}));
    // Losing the log does not make the run itself a failure.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Could not write the log file: " + log.string() + " (No space left on device); the "
                         "messages of this run follow here.\n"),
              std::string::npos)
        << r.err;
    // This message comes at the start of the run, so finding it shows that the early messages are
    // passed on too, not just those after the failure was noticed.
    EXPECT_NE(r.err.find(" --> opening database file: " + db.string() + " ...\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" --> done.\n"), std::string::npos) << r.err;
    EXPECT_EQ(sql(db, "SELECT count(*) FROM event"), std::vector<std::string>{"2"});
}

TEST(shell_run, failures_before_reading) {
    support::temp_dir dir("shell_fail");

    // No folder can be made for the log: said on standard error.
    std::ofstream(dir.path() / "plain_file") << "x";
    // The log belongs beside the database, and here that folder would have to lie under a regular
    // file.
    auto r = run_shell({"--tdb-file=" + (dir.path() / "plain_file" / "a.tdb").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Could not open the log file"), std::string::npos) << r.err;

    // A file that is no archive.
    const fs::path bad = dir.path() / "bad.tdb";
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the program starts.
    std::ofstream(bad) << "not a database at all, not at all";
    r = run_shell({"--tdb-file=" + bad.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_run_messages(dir.path() / "tamri.log"),
              (std::vector<std::string>{"opening database file: " + bad.string() + " ...",
                                        " ****** Error: Неизвестный формат файла БД " + bad.string() +
                                            ": это не файл базы данных SQLite *******",
                                        "failed to open the database.", "could not create device. close."}));
    // A file that was not recognised must be left exactly as it was.
    EXPECT_EQ(read_file(bad), "not a database at all, not at all");

    // Export alone needs the name of a stored device.
    serial_controller c(sample_controller());
    const fs::path db = dir.path() / "a.tdb";
    // Stores a device under the default name, so the export below fails for the missing name and
    // not for an empty archive.
    ASSERT_EQ(run_shell(c.args({"--tdb-file=" + db.string(), "--data=events"})).status, 0);
    r = run_shell({"--mode=export", "--tdb-file=" + db.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_run_messages(dir.path() / "tamri.log"),
              (std::vector<std::string>{"opening database file: " + db.string() + " ...",
                                        "could not open database or device. close."}));
}

}  // namespace
