#pragma once
// An output file that appears under its name only when it was written whole.
//
// Writers write to temp_path() (a file created exclusively beside the target,
// so the final rename never crosses a file system); commit() flushes it to
// disk and renames it over the target. Destroyed without commit, the
// temporary file is removed and the target is left as it was: a failed export
// never leaves a truncated or empty file behind.
//
// A target that is a symbolic link is written where the link leads. A target
// that exists but is no regular file (a device such as /dev/stdout, a pipe)
// is written directly: temp_path() is the target and commit() renames nothing.

#include <string>

class output_file {
public:
    // Creates the temporary file beside `target` (a UTF-8 path). Throws
    // win32_exception with the system's reason when the folder refuses it.
    explicit output_file(const std::string& target);
    ~output_file();

    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    const std::string& target() const noexcept { return target_; }
    const std::string& temp_path() const noexcept { return temp_; }

    // Syncs the written file and renames it into place. Throws
    // win32_exception when either fails; the temporary file is then removed.
    void commit();
    bool committed() const noexcept { return committed_; }

private:
    std::string target_;
    std::string temp_;
    bool committed_ = false;
    bool direct_ = false;
};
