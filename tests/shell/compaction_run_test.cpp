// A console read into an archive of some megabytes whose compaction after
// the trends cannot use the system's temporary folder (a full TMPDIR) or
// finds no room for its copy beside the archive: the read goes on to its
// statistics, ends successfully, and a lack of room is logged as a warning
// naming the full folder. The small disks are file systems of a child
// process of their own (support/full_disk.h).

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <functional>

#include "shell_rig.h"
#include "support/dump_files.h"
#include "support/full_disk.h"
#include "support/small_disk.h"
#include "support/orvan_kumr_image.h"
#include "support/sim_server.h"

namespace {

using namespace shell_test;

// Runs F in a child process whose FOLDER is a file system of its own of SIZE;
// F's exit status, or nothing when no such file system can be made.
std::optional<int> in_child(const fs::path& folder, const std::string& size, const std::function<int()>& f) {
    const auto text = support::in_small_disk(folder, size.c_str(), [&] { return std::to_string(f()); });
    if (!text) return std::nullopt;
    return std::stoi(*text);
}

// Takes the folder's free room down to about LEFT bytes.
void fill(const fs::path& folder, std::uintmax_t left) {
    std::ofstream out(folder / "filler", std::ios::binary);
    const std::string block(4096, '\0');
    for (;;) {
        struct statvfs st {};
        ::statvfs(folder.c_str(), &st);
        if (static_cast<std::uintmax_t>(st.f_bavail) * st.f_frsize <= left + block.size()) break;
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        out.flush();
        if (!out) break;
    }
}

class compaction_run : public testing::Test {
protected:
    void SetUp() override {
        server.start();
        // A first read makes the archive; a second device's events make it
        // some megabytes, more than SQLite holds a temporary copy of in memory.
        const auto r = run_shell(args(archive));
        ASSERT_EQ(r.status, 0) << r.err;
        exec_sql(archive,
                 "INSERT INTO device(id, name, mod, shift_len, shift_off) VALUES(2, 'K2', x'86', 0, 0);"
                 "INSERT INTO device_conn(device_id, type, address, serial_port) VALUES(2, 1, 6, 'COM3');"
                 "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 100000) "
                 "INSERT INTO event(device_id, num, time, str, code) SELECT 2, i, i, "
                 "'Событие ' || i || ': датчик давления вне диапазона', 0 FROM k;");
    }
    void TearDown() override { server.stop(); }

    std::vector<std::string> args(const fs::path& db) const {
        return {"--serial=" + server.pty_path(), "--addr=5", "--tdb-file=" + db.string(), "--device-name=K"};
    }
    std::vector<std::string> steps() const {
        return read_steps("Protocol communication params:\n\t--type=ORVBUS\n\t--port=" + server.pty_path() +
                          "\n\t--addr=5");
    }
    // Every kind of data read is in the file, and the file is whole.
    static void expect_read(const fs::path& db) {
        EXPECT_EQ(sql(db, "SELECT count(*) FROM stat_data"), std::vector<std::string>{"336"});
        EXPECT_EQ(sql(db, "SELECT count(DISTINCT trend_id) FROM trend_data"), std::vector<std::string>{"2"});
        EXPECT_EQ(sql(db, "SELECT count(*) FROM event"), std::vector<std::string>{"100003"});
        EXPECT_EQ(sql(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(sql(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    }

    orvan_kumr_image image = orvan_kumr_image::sample(0, 'A');
    support::controller_sim sim{image.dump(), 5, comm::framing::serial};
    support::sim_server server{sim};
    support::temp_dir dir{"shell_compaction"};
    fs::path archive = dir.path() / "a.tdb";
};

TEST_F(compaction_run, a_full_temporary_folder_is_not_where_the_copy_is_built) {
    const fs::path tmp = dir.path() / "tmp";
    fs::create_directory(tmp);
    const auto status = in_child(tmp, "4k", [&] {
        fill(tmp, 0);
        ::unsetenv("SQLITE_TMPDIR");
        ::setenv("TMPDIR", tmp.c_str(), 1);
        return run_shell(args(archive)).status;
    });
    if (!status) GTEST_SKIP() << "no file system of its own can be made here";
    EXPECT_EQ(*status, 0);
    auto messages = last_run_messages(dir.path() / "tamri.log");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end()), steps());
    expect_read(archive);
    EXPECT_EQ(sql(archive, "PRAGMA freelist_count"), std::vector<std::string>{"0"});
}

// The warning shows on the console too (--show-console), on a line of its own.
TEST_F(compaction_run, no_room_for_the_copy_is_a_warning_and_the_statistics_are_read) {
    const fs::path small = dir.path() / "small";
    fs::create_directory(small);
    const fs::path db = small / "a.tdb", result = dir.path() / "result";
    fs::create_directory(result);
    const std::uintmax_t size = fs::file_size(archive);
    std::vector<std::string> shown = args(db);
    shown.push_back("--show-console");
    const auto status = in_child(small, std::to_string(size * 3 / 1024) + "k", [&] {
        fs::copy_file(archive, db);
        fill(small, size / 2);
        const run_result r = run_shell(shown);
        for (const auto& name : names_in(small))
            if (name != "filler") fs::copy_file(small / name, result / name);
        std::ofstream(result / "console") << r.out;
        return r.status;
    });
    if (!status) GTEST_SKIP() << "no file system of its own can be made here";
    EXPECT_EQ(*status, 0);
    auto messages = last_run_messages(result / "tamri.log");
    ASSERT_FALSE(messages.empty());
    const std::string warning = " ****** Warning: Изменения сохранены, но файл БД " + db.string() +
                                " не сжат: в папке " + small.string() + " нет места *******";
    std::vector<std::string> expected = steps();
    expected.insert(expected.end() - 2, warning);
    EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end()), expected);
    expect_read(result / "a.tdb");
    const std::string console = read_file(result / "console");
    EXPECT_NE(console.find("%\n" + warning + "\n"), std::string::npos) << console;
}

}  // namespace
