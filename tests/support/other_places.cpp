/*
 * Runs a test's work in a forked child for which writing is refused, and carries the resulting
 * text back through a pipe. The folder functions prepare what they can in the parent, then hand
 * over a setup step that changes the child's identity or mounts a file system. Setup runs before
 * the body, and its failure becomes an empty result, so a test can tell an unavailable environment
 * from a failed body.
 */
#include "support/other_places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "support/folder_listing.h"
#include "support/full_disk.h"
#include "support/other_user.h"
#include "support/small_disk.h"

namespace support {

bool become_other_user() { return become_user(65534); }

std::optional<std::string> child_report(const std::function<bool()>& setup, const std::function<std::string()>& body) {
    int report[2];
    // Close-on-exec keeps programs started by the body from holding the write end open, which
    // would delay the parent's end of file.
    if (::pipe2(report, O_CLOEXEC) != 0) return std::nullopt;
    // Text still buffered here would be copied into the child and could be printed twice.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(report[0]);
        // The child leaves through _exit throughout, so it never returns into its copy of the test
        // or runs the parent's exit handlers. Status 77 is kept for a failed setup.
        if (!setup()) ::_exit(77);
        std::string text;
        // An exception must not unwind into the child's copy of the caller; it becomes status 79,
        // which the parent turns into an exception of its own.
        try {
            text = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "thrown in the child: %s\n", e.what());
            ::_exit(79);
        }
        const bool sent = ::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(sent ? 0 : 78);
    }
    ::close(report[1]);
    // Reading to end of file comes before waitpid: a text larger than the pipe's buffer blocks the
    // child until it is read, so waiting first could hang both.
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    // Anything else that went wrong in the child is the test's failure, not a skip.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the child ended with status " + std::to_string(status));
    return text;
}

std::optional<std::string> in_read_only_place(read_only_place kind, const std::filesystem::path& folder,
                                              const std::map<std::string, std::filesystem::path>& files,
                                              const std::function<std::string()>& body) {
    namespace fs = std::filesystem;
    const auto copy = [&] {
        for (const auto& [name, from] : files)
            if (!fs::copy_file(from, folder / name)) return false;
        return true;
    };
    const auto in_place = [&] {
        const auto before = folder_listing(folder);
        const std::string outcome = body();
        return outcome + (folder_listing(folder) == before ? "\nas it was" : "\nchanged");
    };
    // The other user needs search permission on the parent folder to reach the one inside it.
    fs::permissions(folder.parent_path(), fs::perms(0755));
    fs::create_directory(folder);
    if (kind == read_only_place::read_only_mount) {
        // The copies go in between mounting and remounting: earlier they would be hidden under the
        // mount, later they would be refused.
        return child_report(
            [&] { return mount_small_disk(folder.c_str(), "16m") && copy() && remount_read_only(folder.c_str()); },
            in_place);
    }
    fs::permissions(folder, fs::perms(0755));
    copy();
    // copy_file carries over the source's mode, so the mode is set afresh, and the owner changed
    // while this process still has the right to do so.
    for (const auto& e : fs::directory_iterator(folder)) {
        fs::permissions(e.path(), fs::perms(0644));
        if (::chown(e.path().c_str(), 65534, 65534) != 0) throw std::runtime_error("chown " + e.path().string());
    }
    return child_report(become_other_user, in_place);
}

std::optional<std::string> in_refusing_folder(refusal kind, const std::filesystem::path& folder,
                                              const std::function<std::string()>& body) {
    namespace fs = std::filesystem;
    fs::permissions(folder.parent_path(), fs::perms(0755));
    fs::create_directory(folder);
    switch (kind) {
        case refusal::no_access:
            fs::permissions(folder, fs::perms(0555));
            return child_report(become_other_user, body);
        case refusal::no_room:
            // The filling depends on the mount having succeeded; otherwise it would fill the disk
            // beneath the folder.
            return child_report([&] { return mount_small_disk(folder.c_str(), "64k") && fill_leaving(folder, 0); },
                                body);
        case refusal::read_only:
            return child_report(
                [&] { return mount_small_disk(folder.c_str(), "64k") && remount_read_only(folder.c_str()); }, body);
    }
    return std::nullopt;
}

}  // namespace support
