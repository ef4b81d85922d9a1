#include "common/platform/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/exception.h"
#include "scratch.h"
#include "support/failing_folder_sync.h"
#include "support/file_facts.h"
#include "support/folder_listing.h"
#include "support/work_folder_marks.h"

namespace fs = std::filesystem;

namespace {

}  // namespace

TEST(output_file, appears_only_on_commit_and_replaces_the_old_file) {
    scratch s("output_file_test");
    const auto target = (s.dir / "out.csv").string();
    std::ofstream(target) << "old";
    {
        output_file f(target);
        std::ofstream(f.temp_path()) << "new";
        EXPECT_EQ(read_file(target), "old");
        f.commit();
    }
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(s.entries(), 1u);
}

TEST(output_file, abandoned_output_leaves_nothing_behind) {
    scratch s("output_file_test");
    const auto target = (s.dir / "out.html").string();
    {
        output_file f(target);
        std::ofstream(f.temp_path()) << "half";
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(s.entries(), 0u);
}

TEST(output_file, missing_folder_is_the_systems_error) {
    EXPECT_THROW(output_file("/nonexistent-folder-of-test/out.xml"), win32_exception);
}

TEST(output_file, a_link_is_written_where_it_leads_and_stays_a_link) {
    scratch s("output_file_test");
    fs::create_directory(s.dir / "real");
    const fs::path real = s.dir / "real" / "out.xml";
    std::ofstream(real) << "old";
    const fs::path link = s.dir / "link.xml";
    fs::create_symlink(real, link);
    {
        output_file f(link.string());
        EXPECT_EQ(fs::path(f.temp_path()).parent_path(), s.dir / "real");
        std::ofstream(f.temp_path()) << "new";
        f.commit();
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(real), "new");
    EXPECT_EQ(s.entries(), 2u);
}

TEST(output_file, a_device_is_written_as_it_stands_and_never_replaced) {
    for (const char* device : {"/dev/null", "/dev/full"}) {
        {
            output_file f(device);
            EXPECT_EQ(f.temp_path(), device);
            f.commit();
        }
        {
            output_file abandoned(device);
        }
        EXPECT_TRUE(fs::is_character_file(device)) << device;
    }
}

namespace {

// Whether the folder's file system makes files without a name (O_TMPFILE).
bool takes_anonymous_files(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

// Until commit the anonymous file has no name in the folder: nothing there
// but the old target, whether the output is published or abandoned. The
// published file has the mode a named one gets.
TEST(output_file, an_anonymous_file_has_no_name_until_it_is_published) {
    scratch s("output_file_test");
    if (!takes_anonymous_files(s.dir)) GTEST_SKIP() << s.dir << " makes no files without a name";
    const auto target = (s.dir / "out.csv").string();
    std::ofstream(target) << "old";
    {
        output_file f(target, output_file::temp_kind::anonymous);
        EXPECT_EQ(f.temp_path().rfind("/proc/self/fd/", 0), 0u) << f.temp_path();
        EXPECT_EQ(f.folder(), s.dir.string());
        std::ofstream(f.temp_path()) << "new";
        EXPECT_EQ(s.entries(), 1u);
        EXPECT_EQ(read_file(target), "old");
        f.commit();
    }
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(s.entries(), 1u);
    {
        output_file abandoned(target, output_file::temp_kind::anonymous);
        std::ofstream(abandoned.temp_path()) << "half";
    }
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(s.entries(), 1u);

    const auto named = (s.dir / "named.csv").string();
    {
        output_file f(named);
        f.commit();
    }
    EXPECT_EQ(mode_of(target), mode_of(named));
}

// A device is written directly in either kind; a missing folder is the
// system's error in either.
TEST(output_file, anonymous_kind_keeps_the_devices_and_the_errors) {
    {
        output_file f("/dev/null", output_file::temp_kind::anonymous);
        EXPECT_EQ(f.temp_path(), "/dev/null");
        EXPECT_EQ(f.folder(), "");
        f.commit();
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_THROW(output_file("/nonexistent-folder-of-test/out.xml", output_file::temp_kind::anonymous),
                 win32_exception);
}

// ---- how the file is published

namespace {

// The umask calls of this test program, forwarded to the kernel as they
// are and counted (its folder syncs fail when a test asks, see
// failing_folder_sync.h).
std::atomic<int> umask_calls{0};

}  // namespace

extern "C" mode_t umask(mode_t mask) {
    ++umask_calls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace {

// The names the folder saw made, moved and removed while `body` ran, as
// inotify reports them: "+name", "moved name", "-name".
template <class Body>
std::vector<std::string> folder_events(const fs::path& folder, Body body) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE);
    body();
    std::vector<std::string> events;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            std::string name = e->len > 0 ? e->name : "";
            // A temporary name's letters differ from run to run, a work
            // folder's too.
            if (const auto part = name.find(".part-"); part != std::string::npos) name = name.substr(0, part + 6) + "*";
            if (name.rfind(".tamri-", 0) == 0 && name.size() > 6) name = name.substr(0, name.size() - 6) + "*";
            events.push_back(((e->mask & IN_CREATE) ? "+" : (e->mask & IN_MOVED_TO) ? "moved " : "-") + name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    ::close(watch);
    return events;
}

struct publishing {
    const char* name;
    output_file::temp_kind kind;
    bool target_exists;
    std::vector<std::string> events;
};

void PrintTo(const publishing& p, std::ostream* os) { *os << p.name; }

class output_file_publishing : public ::testing::TestWithParam<publishing> {};

INSTANTIATE_TEST_SUITE_P(
    kinds_and_targets, output_file_publishing,
    ::testing::Values(
        // No name but the target's ever shows, and nothing is renamed.
        publishing{"anonymous_new_target", output_file::temp_kind::anonymous, false, {"+out.csv"}},
        // A link cannot replace a file: a name of its own, renamed over it,
        // given in a work folder of the program's own.
        publishing{"anonymous_over_a_file", output_file::temp_kind::anonymous, true,
                   {"+.tamri-part-*", "moved out.csv", "-.tamri-part-*"}},
        publishing{"named_new_target", output_file::temp_kind::named, false, {"+out.csv.part-*", "moved out.csv"}},
        publishing{"named_over_a_file", output_file::temp_kind::named, true, {"+out.csv.part-*", "moved out.csv"}}),
    [](const ::testing::TestParamInfo<publishing>& info) { return std::string(info.param.name); });

}  // namespace

// How each kind of file reaches the target's name; the file has the mode
// the umask gives (here 027), which is read nowhere by the program: it
// never changes the process's umask, which another thread's files would
// meet meanwhile.
TEST_P(output_file_publishing, the_target_gets_its_name_as_the_kind_allows) {
    const publishing& p = GetParam();
    scratch s("output_file_test");
    if (p.kind == output_file::temp_kind::anonymous && !takes_anonymous_files(s.dir))
        GTEST_SKIP() << s.dir << " makes no files without a name";
    const fs::path target = s.dir / "out.csv";
    if (p.target_exists) std::ofstream(target) << "old";
    const mode_t before = ::umask(027);
    umask_calls = 0;
    const auto events = folder_events(s.dir, [&] {
        output_file f(target.string(), p.kind);
        std::ofstream(f.temp_path()) << "new";
        f.commit();
    });
    EXPECT_EQ(umask_calls.load(), 0);
    ::umask(before);
    EXPECT_EQ(events, p.events);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(s.entries(), 1u);
}

// What a kill left between an anonymous file's name of its own and its
// rename over the target (a whole copy, in its marked work folder) goes
// with the next such rename in the folder; a user's folder of a like name,
// unmarked, stays with what it holds.
TEST(output_file, a_killed_renames_copy_goes_with_the_next_rename_there) {
    scratch s("output_file_test");
    if (!takes_anonymous_files(s.dir)) GTEST_SKIP() << s.dir << " makes no files without a name";
    const fs::path left = s.dir / ".tamri-part-Kil001", users = s.dir / "part-202401";
    fs::create_directory(left);
    std::ofstream(left / support::dead_maker()).flush();
    std::ofstream(left / "out.csv") << "a whole copy";
    fs::create_directory(users);
    std::ofstream(users / "out.csv") << "the user's";
    std::ofstream(s.dir / "out.csv") << "old";
    {
        output_file f((s.dir / "out.csv").string(), output_file::temp_kind::anonymous);
        std::ofstream(f.temp_path()) << "new";
        f.commit();
    }
    EXPECT_EQ(support::names_in(s.dir), (std::vector<std::string>{"out.csv", "part-202401"}));
    EXPECT_EQ(read_file(s.dir / "out.csv"), "new");
    EXPECT_EQ(read_file(users / "out.csv"), "the user's");
}

// A folder whose sync fails fails the commit with the system's reason (the
// file is in place by then); a file system that cannot sync folders
// (EINVAL) does not.
TEST(output_file, a_failed_sync_of_the_folder_fails_the_commit) {
    const struct {
        int error;
        bool fails;
    } cases[] = {{EIO, true}, {ENOSPC, true}, {EINVAL, false}};
    for (const auto& c : cases) {
        for (const auto kind : {output_file::temp_kind::named, output_file::temp_kind::anonymous}) {
            SCOPED_TRACE(std::string(std::strerror(c.error)) +
                         (kind == output_file::temp_kind::named ? ", named" : ", anonymous"));
            scratch s("output_file_test");
            const fs::path target = s.dir / "out.csv";
            output_file f(target.string(), kind);
            std::ofstream(f.temp_path()) << "new";
            support::folder_sync_error = c.error;
            std::optional<std::uint32_t> code;
            try {
                f.commit();
            } catch (const win32_exception& e) {
                code = e.code();
            }
            support::folder_sync_error = 0;
            if (c.fails) {
                EXPECT_EQ(code, static_cast<std::uint32_t>(c.error));
            } else {
                EXPECT_EQ(code, std::nullopt);
            }
            EXPECT_EQ(read_file(target), "new");
            EXPECT_EQ(s.entries(), 1u);
        }
    }
}

// While a report lives, a commit whose folder's sync fails is no failure:
// the file is in place (an older one replaced), and the report hears of the
// target and the system's error; the innermost report of the thread hears
// it, and once the reports are gone such a commit fails again.
TEST(output_file, a_report_takes_the_failed_sync_of_the_folder) {
    for (const auto kind : {output_file::temp_kind::named, output_file::temp_kind::anonymous}) {
        SCOPED_TRACE(kind == output_file::temp_kind::named ? "named" : "anonymous");
        scratch s("output_file_test");
        const fs::path target = s.dir / "out.csv";
        std::ofstream(target) << "old";
        std::vector<std::string> outer_heard, inner_heard;
        const auto commit_new = [&](const char* text) {
            output_file f(target.string(), kind);
            std::ofstream(f.temp_path()) << text;
            support::folder_sync_error = EIO;
            try {
                f.commit();
            } catch (...) {
                support::folder_sync_error = 0;
                throw;
            }
            support::folder_sync_error = 0;
        };
        {
            const output_file::unconfirmed_report outer([&](const std::string& t, int error) {
                outer_heard.push_back(t + " " + std::to_string(error));
            });
            {
                const output_file::unconfirmed_report inner([&](const std::string& t, int error) {
                    inner_heard.push_back(t + " " + std::to_string(error));
                });
                EXPECT_NO_THROW(commit_new("new"));
            }
            EXPECT_EQ(read_file(target), "new");
            EXPECT_NO_THROW(commit_new("newer"));
        }
        EXPECT_EQ(read_file(target), "newer");
        const std::string heard = target.string() + " " + std::to_string(EIO);
        EXPECT_EQ(inner_heard, std::vector<std::string>{heard});
        EXPECT_EQ(outer_heard, std::vector<std::string>{heard});
        EXPECT_THROW(commit_new("newest"), win32_exception);
        EXPECT_EQ(read_file(target), "newest");
        EXPECT_EQ(s.entries(), 1u);
    }
}

// ---- output_batch

namespace {

void write_text(const std::string& path, const char* text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

// Until the commit the folder shows an older file of one of the names as it
// was and a work folder of the batch's, none of the new files; then all of
// them, and nothing else.
TEST(output_batch, the_files_appear_together_on_commit) {
    scratch s("output_file_test");
    write_text((s.dir / "b.xml").string(), "old");
    output_batch batch("batch-");
    for (const char* name : {"a.xml", "b.xml", "c.xml"})
        batch.add((s.dir / name).string(), [&](const std::string& path) { write_text(path, name); });
    const std::vector<std::string> writing = support::names_in(s.dir);
    ASSERT_EQ(writing.size(), 2u);
    EXPECT_EQ(writing[0].rfind(".tamri-batch-", 0), 0u);
    EXPECT_EQ(writing[1], "b.xml");
    EXPECT_EQ(read_file(s.dir / "b.xml"), "old");
    batch.commit();
    EXPECT_EQ(support::names_in(s.dir), (std::vector<std::string>{"a.xml", "b.xml", "c.xml"}));
    for (const char* name : {"a.xml", "b.xml", "c.xml"}) EXPECT_EQ(read_file(s.dir / name), name);
}

// A batch given up (a writer that threw, then no commit) leaves nothing, and
// the older file as it was; a name the file system refuses is refused as
// its file is made, and the batch goes on without it.
TEST(output_batch, a_batch_given_up_leaves_nothing) {
    scratch s("output_file_test");
    write_text((s.dir / "b.xml").string(), "old");
    {
        output_batch batch("batch-");
        batch.add((s.dir / "a.xml").string(), [](const std::string& path) { write_text(path, "a"); });
        EXPECT_THROW(batch.add((s.dir / "b.xml").string(),
                               [](const std::string& path) {
                                   write_text(path, "half");
                                   throw std::runtime_error("the writer failed");
                               }),
                     std::runtime_error);
        std::optional<std::uint32_t> code;
        try {
            batch.add((s.dir / std::string(300, 'x')).string(), [](const std::string&) {});
        } catch (const win32_exception& e) {
            code = e.code();
        }
        EXPECT_EQ(code, static_cast<std::uint32_t>(ENAMETOOLONG));
    }
    EXPECT_EQ(support::names_in(s.dir), std::vector<std::string>{"b.xml"});
    EXPECT_EQ(read_file(s.dir / "b.xml"), "old");
}

// The folder is synced once for all the files; a failure of that sync is
// told for each file of the folder, as a single file's commit tells it, or
// is the commit's failure without a report; the files are in place either way.
TEST(output_batch, a_failed_sync_of_the_folder_is_told_for_each_file) {
    for (const bool reported : {true, false}) {
        SCOPED_TRACE(reported ? "with a report" : "without one");
        scratch s("output_file_test");
        std::vector<std::string> heard;
        std::optional<output_file::unconfirmed_report> report;
        if (reported)
            report.emplace([&](const std::string& t, int error) { heard.push_back(t + " " + std::to_string(error)); });
        output_batch batch("batch-");
        for (const char* name : {"a.xml", "b.xml"})
            batch.add((s.dir / name).string(), [&](const std::string& path) { write_text(path, name); });
        support::folder_sync_error = EIO;
        std::optional<std::uint32_t> code;
        try {
            batch.commit();
        } catch (const win32_exception& e) {
            code = e.code();
        }
        support::folder_sync_error = 0;
        if (reported) {
            EXPECT_EQ(code, std::nullopt);
            EXPECT_EQ(heard, (std::vector<std::string>{(s.dir / "a.xml").string() + " " + std::to_string(EIO),
                                                       (s.dir / "b.xml").string() + " " + std::to_string(EIO)}));
        } else {
            EXPECT_EQ(code, static_cast<std::uint32_t>(EIO));
            EXPECT_EQ(batch.failed_target(), (s.dir / "a.xml").string());
        }
        EXPECT_EQ(support::names_in(s.dir), (std::vector<std::string>{"a.xml", "b.xml"}));
    }
}

// ---- links in a folder users share

namespace {

constexpr unsigned other_user = 65534;

struct shared_link {
    const char* name;
    mode_t folder_mode;
    unsigned folder_owner;  // 0: this user (the superuser)
    unsigned link_owner;
    bool followed;  // as the system follows it (fs.protected_symlinks)
};

void PrintTo(const shared_link& c, std::ostream* os) { *os << c.name; }

class link_in_a_shared_folder : public ::testing::TestWithParam<shared_link> {};

INSTANTIATE_TEST_SUITE_P(
    owners_and_modes, link_in_a_shared_folder,
    ::testing::Values(shared_link{"another_users_link_in_a_sticky_folder", 01777, 0, other_user, false},
                      shared_link{"another_users_link_in_a_folder_without_the_sticky_bit", 0777, 0, other_user, true},
                      shared_link{"own_link_in_a_sticky_folder", 01777, 0, 0, true},
                      shared_link{"the_folder_owners_link_in_its_sticky_folder", 01777, other_user, other_user, true}),
    [](const ::testing::TestParamInfo<shared_link>& info) { return std::string(info.param.name); });

}  // namespace

// A link named as the output file, in a folder anyone may write, leading to
// a private file elsewhere: written through where the system would follow
// it, else refused naming the link, the private file and both folders as
// they were. Neither a single file nor a batch's makes a work folder where
// the link leads.
TEST_P(link_in_a_shared_folder, is_followed_only_where_the_system_would) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another user can only be made by the superuser";
    const shared_link& c = GetParam();
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "a batch's file" : "a single file");
        scratch s("output_file_test");
        const fs::path shared = s.dir / "shared", docs = s.dir / "docs";
        fs::create_directory(shared);
        fs::create_directory(docs);
        ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
        ASSERT_EQ(::chmod(docs.c_str(), 0700), 0);
        write_text((docs / "notes.xml").string(), "private notes");
        const fs::path link = shared / "K1-chan.xml";
        fs::create_symlink(docs / "notes.xml", link);
        ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
        const auto shared_before = support::folder_listing(shared);
        const auto docs_before = support::folder_listing(docs);

        std::string refused;
        try {
            if (batched) {
                output_batch batch("stat-files-");
                batch.add(link.string(), [](const std::string& path) { write_text(path, "exported"); });
                EXPECT_EQ(support::names_in(docs), std::vector<std::string>{"notes.xml"});
                batch.commit();
            } else {
                output_file f(link.string(), output_file::temp_kind::anonymous);
                write_text(f.temp_path(), "exported");
                f.commit();
            }
        } catch (const foreign_link& e) {
            refused = e.what();
        }
        EXPECT_EQ(support::folder_listing(shared), shared_before);
        if (c.followed) {
            EXPECT_EQ(refused, "");
            EXPECT_EQ(support::names_in(docs), std::vector<std::string>{"notes.xml"});
            EXPECT_EQ(read_file(docs / "notes.xml"), "exported");
        } else {
            EXPECT_EQ(refused, "по ссылке " + link.string() + " другого пользователя в общей папке файлы не записываются");
            EXPECT_EQ(support::folder_listing(docs), docs_before);
        }
    }
}
