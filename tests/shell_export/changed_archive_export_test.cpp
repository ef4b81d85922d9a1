// Another user's export of an archive whose owner changes it meanwhile: the
// archive is read without locks (no program of its owner has it open when the
// export begins), the owner's program deletes and compacts in the middle of
// the export's reading, and the export fails naming the change, publishing
// nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "database/database.h"
#include "database/schema.h"
#include "export_fixture.h"
#include "shell/export_events.h"
#include "support/dump_files.h"
#include "support/old_archives.h"
#include "support/other_places.h"
#include "support/owner_program.h"
#include "support/program_archive.h"

namespace {

namespace fs = std::filesystem;

constexpr int archive_events = 3000;

struct owner_step {
    const char* name;
    const char* sql;
};

std::string step_label(const ::testing::TestParamInfo<owner_step>& info) { return info.param.name; }

class ChangedArchiveExport : public ::testing::TestWithParam<owner_step> {};

// The export stops at its reading's first progress look until the owner's
// step is done; its failure is the change's, never a damage, and the export
// folder stays empty. The owner's file holds what the owner left.
TEST_P(ChangedArchiveExport, FailsNamingTheChangeAndPublishesNothing) {
    support::temp_dir dir("changed_export");
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path file = dir.path() / "a.tdb", out = dir.path() / "out";
    old_archives::build(file, current_schema_version, archive_events);
    fs::permissions(file, fs::perms(0644));
    fs::create_directory(out);
    fs::permissions(out, fs::perms(0777));

    support::owner_program owner(file, GetParam().sql);
    const auto report = support::child_report(support::become_other_user, [&] {
        db().open(file, nullptr);
        if (!db().read_only() || db().devices().size() != 1) return std::string("not read as another user's");
        run_parameters p;
        p.mode = run_mode::export_;
        p.data = run_data::events;
        p.format = export_format::csv;
        p.database_path = QString::fromStdString(file.string());
        p.output_dir = QString::fromStdString(out.string());
        owner.stop_at_first_look(db().session().handle());
        std::string outcome;
        try {
            export_events(&db().devices()[0], p);
            outcome = "exported";
        } catch (const database::file_changed& e) {
            outcome = e.what();
        } catch (const std::exception& e) {
            outcome = std::string("other failure: ") + e.what();
        }
        db().close();
        return outcome;
    });
    const bool stepped = owner.finish();
    if (!report) GTEST_SKIP() << "cannot take another user's identity (not root)";
    EXPECT_TRUE(stepped);
    EXPECT_EQ(*report, "Файл БД " + file.string() + " изменён другой программой во время чтения");
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_EQ(old_archives::query(file, "SELECT COUNT(*) FROM event; PRAGMA integrity_check;"),
              std::to_string(archive_events - archive_events / 3) + "\nok");
}

INSTANTIATE_TEST_SUITE_P(OwnerSteps, ChangedArchiveExport,
                         ::testing::Values(owner_step{"owner_deletes", "DELETE FROM event WHERE num % 3 = 0"},
                                           owner_step{"owner_deletes_and_compacts",
                                                      "DELETE FROM event WHERE num % 3 = 0; VACUUM"}),
                         step_label);

}  // namespace
