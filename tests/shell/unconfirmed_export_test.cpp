// An export whose file is in place when the sync of its folder fails (the
// new directory entry not known to be on the disk): the run is made in this
// process, whose folder syncs a test makes fail.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "database/database.h"
#include "shell/main_core.h"
#include "shell_rig.h"
#include "support/dump_files.h"
#include "support/failing_folder_sync.h"

namespace {

using namespace shell_test;

// The events export over an older file: the run succeeds, the file is the
// new one, and the log and the console say it is written but not known to
// be on the disk, and why in the program's words.
TEST(shell_unconfirmed_export, a_failed_sync_of_the_folder_is_told_as_a_warning) {
    support::temp_dir dir("shell_unconfirmed");
    const fs::path db = dir.path() / "a.tdb", out = dir.path() / "out", console = dir.path() / "console";
    read_archive(sample_controller().dump(), db);
    fs::create_directory(out);
    const fs::path file = out / "K1_events.csv";
    std::ofstream(file) << "older";
    run_parameters p;
    p.mode = run_mode::export_;
    p.data = run_data::events;
    p.format = export_format::csv;
    p.database_path = QString::fromStdString(db.string());
    p.device_name = QStringLiteral("K1");
    p.output_dir = QString::fromStdString(out.string());

    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int shown = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(shown, STDOUT_FILENO);
    ::close(shown);
    support::folder_sync_error = EIO;
    bool ok = false;
    {
        main_core core;
        ok = core.run(p);
    }
    support::folder_sync_error = 0;
    database::instance().close();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);

    EXPECT_TRUE(ok);
    EXPECT_NE(read_file(file), "older");
    EXPECT_NE(read_file(file).find("\r\n"), std::string::npos);
    const std::string warning = " ****** Warning: Файл " + file.string() +
                                " записан, но его запись на диск не подтверждена: ошибка записи на диск в папке " +
                                out.string() + " *******";
    EXPECT_EQ(last_run_messages(dir.path() / "tamri.log"),
              (std::vector<std::string>{"opening database file: " + db.string() + " ...", "exporting events ...",
                                        warning}));
    EXPECT_EQ(read_file(console), warning + "\n");
    EXPECT_EQ(names_in(out), std::vector<std::string>{"K1_events.csv"});
}

}  // namespace
