#pragma once
// An output file that appears under its name only when it was written whole.
//
// Writers write to temp_path() (a file created exclusively beside the target,
// so the final rename never crosses a file system); commit() flushes it to
// disk and renames it over the target. Destroyed without commit, the
// temporary file is removed and the target is left as it was: a failed export
// never leaves a truncated or empty file behind. A program stopped by SIGINT,
// SIGTERM or SIGHUP removes it too (see stop_undo.h). Both kinds of file get
// the mode 0666 less the umask.
//
// An anonymous temporary file has no name in the folder until commit() (the
// file system's O_TMPFILE): a program killed outright leaves nothing there
// either. temp_path() then names it through /proc/self/fd, and stays valid
// until commit or destruction. commit() links it under the target's name
// where no file has that name yet, else under a name of its own that it
// renames over the target. Where the file system refuses such files, the
// named scheme is used.
//
// A target that is a symbolic link is written where the link leads, unless
// the system itself would not follow that link for this user: one on the
// way that lies in a folder anyone may write whose sticky bit keeps each
// user's files their own (/tmp), and is neither this user's (the effective
// id) nor the folder owner's (as fs.protected_symlinks rules). That target
// is refused (foreign_link). A target that exists but is no regular file (a
// device such as /dev/stdout, a pipe) is written directly: temp_path() is
// the target and commit() renames nothing.
//
// Where an anonymous file must be renamed over a file, its name of its own
// is given in a work folder ("part-", see work_folder.h) of the folder the
// target was named in: what a kill between the two leaves is known as the
// program's and removed by a later one there. A link leading to another
// file system, where no such name can be given, leaves the name beside
// where it leads ("<target>.part-XXXXXX").

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/exception.h"

namespace platform {
class work_folder;
}
class output_batch;

// A target refused for a link the system would not follow (see above); the
// reason names the link.
class foreign_link : public exception {
public:
    explicit foreign_link(const std::string& link);
};

class output_file {
public:
    enum class temp_kind { named, anonymous };

    // While one lives, a commit on its thread whose file is in place but
    // whose folder's sync failed tells it so (the target and the errno) and
    // succeeds: the file is written, only not known to be on the disk. Without
    // one such a commit fails, as below.
    class unconfirmed_report {
    public:
        using sink = std::function<void(const std::string& target, int error)>;
        explicit unconfirmed_report(sink s);
        ~unconfirmed_report();
        unconfirmed_report(const unconfirmed_report&) = delete;
        unconfirmed_report& operator=(const unconfirmed_report&) = delete;

    private:
        friend class output_file;
        sink sink_;
        unconfirmed_report* outer_;
    };

    // Creates the temporary file beside `target` (a UTF-8 path). Throws
    // win32_exception with the system's reason when the folder refuses it.
    explicit output_file(const std::string& target, temp_kind kind = temp_kind::named);
    ~output_file();

    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    const std::string& target() const noexcept { return target_; }
    const std::string& temp_path() const noexcept { return temp_; }
    // The folder the file is written in; empty for a target written directly.
    std::string folder() const;

    // Syncs the written file and puts it into place, then syncs the folder.
    // Throws win32_exception when a step fails; the temporary file is then
    // removed. A failed sync of the folder is the commit's failure too,
    // although the file is in place by then, unless an unconfirmed_report
    // takes it (a file system that cannot sync folders leaves that to the
    // system).
    void commit();
    bool committed() const noexcept { return committed_; }

private:
    friend class output_batch;
    // A file of the batch: written in the batch's work folder beside the
    // target, under the target's own name. One whose link leads out of the
    // folder it was named in is written beside where the link leads, as an
    // output_file of its own is.
    output_file(const std::string& target, output_batch& batch);
    // The target a link leads to; a target that is no regular file is
    // written directly. foreign_link for a link the system would not follow.
    void resolve();
    void create_named();
    bool create_anonymous();
    // Gives the anonymous file a name of its own, in `work` made in the
    // folder the target was named in, else beside the target; the errno
    // when it cannot.
    int link_anonymous(std::string& name, std::optional<platform::work_folder>& work);
    void sync_folder() const;
    static void tell_unconfirmed(const std::string& target, int error);
    // Syncs the written file to disk and puts it under its name; its folder
    // is not synced. win32_exception when a step fails.
    void place();

    std::string target_;
    // The folder the target was named in, which a link may lead out of.
    std::string named_in_;
    std::string temp_;
    int fd_ = -1;  // the anonymous file, until commit
    bool committed_ = false;
    bool direct_ = false;
    bool followed_ = false;  // target_ is where a link led
    bool synced_ = false;  // the written file is on the disk
};

// Files that appear under their names together, once all are written: an
// export of many files that fails, is refused or is stopped midway leaves
// none of them, and files of their names stand as they were. Each is
// written in a folder of the batch's own beside its target (a work folder,
// ".tamri-<prefix>XXXXXX", see work_folder.h) under the target's name, so that a
// name the file system refuses is refused as the file is made; commit()
// syncs them, puts them all into place with a stop held off, then syncs
// each folder once. A failed sync of a folder is told for each file of it
// as output_file::commit tells it.
class output_batch {
public:
    explicit output_batch(std::string prefix);
    ~output_batch();
    output_batch(const output_batch&) = delete;
    output_batch& operator=(const output_batch&) = delete;

    // Makes the file for the target (a UTF-8 path) and has `write` fill the
    // path it is written at. A failure of either leaves nothing of the file
    // in the batch: the making's as win32_exception, the writer's as it threw.
    void add(const std::string& target, const std::function<void(const std::string& path)>& write);
    // Puts every file into place. win32_exception when a step fails, naming
    // failed_target(); the files not in place by then are removed.
    void commit();
    const std::string& failed_target() const noexcept { return failed_; }

private:
    friend class output_file;
    // The work folder inside the folder, made at its first use.
    const std::string& work_folder_in(const std::string& folder);

    std::string prefix_;
    std::vector<std::pair<std::string, std::unique_ptr<platform::work_folder>>> folders_;
    std::vector<std::unique_ptr<output_file>> files_;  // removed before their folders
    std::string failed_;
};
