// An events export into a folder the system refuses to write in: the reason
// is said in the program's words, naming the folder, as the archive's own
// writes say it, and no file is left there.

#include "shell/export_events.h"
#include "shell/export_failure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "database/database.h"
#include "database/db_fixture.h"
#include "database/schema.h"
#include "support/old_archives.h"
#include "support/other_places.h"

namespace {

namespace fs = std::filesystem;

// Each case makes a folder refuse writes in its own way, exports an archive into it as CSV, and
// compares the failure's full text with one expected sentence. The work runs in a callback given
// to support::in_refusing_folder, which asserts nothing itself: it hands its outcome back as text,
// and the test body checks that text. The callback also lists the folder after the export, so the
// one string tells both the reason given and what was left behind.
struct refusal_case {
    const char* name;
    support::refusal kind;
    const char* reason;  // %s: the folder
};

const refusal_case cases[] = {
    {"EACCES_0555_folder_of_another_user", support::refusal::no_access, "нет доступа на запись к папке %s"},
    {"ENOSPC_full_disk", support::refusal::no_room, "в папке %s нет места"},
    {"EROFS_read_only_file_system", support::refusal::read_only, "папка %s на файловой системе только для чтения"},
};

// GoogleTest finds this overload by argument lookup and prints a failing parameter by its name
// instead of as raw bytes.
void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

class export_refusal : public ::testing::TestWithParam<refusal_case> {};

TEST_P(export_refusal, the_reason_names_the_folder_that_refused) {
    const refusal_case& c = GetParam();
    db_test::temp_folder dir;
    const fs::path file = dir.path() / "a.tdb", out = dir.path() / "out";
    old_archives::build(file, current_schema_version, 3);
    const auto report = support::in_refusing_folder(c.kind, out, [&] {
        database& db = database::instance();
        db.open(file, nullptr);
        run_parameters p;
        p.mode = run_mode::export_;
        p.format = export_format::csv;
        p.output_dir = QString::fromStdString(out.string());
        std::string seen;
        try {
            export_events(&db.devices()[0], p);
            seen = "exported";
        } catch (const export_failure& e) {
            seen = e.what();
        }
        db.close();
        // A file called filler is allowed to stay; any other name is added to the text, so a
        // leftover breaks the comparison even when the message is right.
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.path().filename() != "filler") seen += "\nleft " + entry.path().filename().string();
        return seen;
    });
    if (!report) GTEST_SKIP() << "no other identity or file system of its own to be had here";
    // With the folder /t/out and no room, this gives "… /t/out/K1_events.csv: в папке /t/out нет
    // места". Each reason must hold %s: without it find returns npos and replace throws.
    std::string expected = "Не удалось записать файл " + (out / "K1_events.csv").string() + ": " + c.reason;
    expected.replace(expected.find("%s"), 2, out.string());
    EXPECT_EQ(*report, expected);
}

INSTANTIATE_TEST_SUITE_P(refusals, export_refusal, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
