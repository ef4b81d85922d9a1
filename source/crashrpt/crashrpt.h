#pragma once
// The crash reporter: handlers that turn a failure of the desktop program into
// a crash log, a dump and a zip archive the user can send or save.
//
// A crash signal writes the log and the dump from the handler itself and then
// starts the report program (by default this program again, with
// "--crash-report <folder>") to show the dialogs; main() passes that argument
// on to run_crash_report_mode().

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "crashrpt/crash_files.h"

namespace crashrpt {

// Stores the reporter's settings and, unless a debugger traces the process,
// installs the signal handlers (on an alternate stack) and the terminate handler.
void install_handlers();

// The program a crash signal starts to show the report: PATH with ARGS, then
// the report folder (and "--no-dialog" when the crashed process had no
// application object). Defaults to this program with {"--crash-report"}.
void set_report_program(std::string path, std::vector<std::string> args);

// For main's catch blocks: a report of a caught standard exception.
void report_exception(const std::exception* error);
// Builds the report (capturing the current place when CONTEXT is null), shows
// the dialogs and delivers the archive. Never throws.
void run_report(const crash_context* context, const std::exception* error) noexcept;
// The std::terminate handler: a report, then exit code -1 (255).
[[noreturn]] void terminate_handler();

// True when ARGV asks for the report of a crashed process.
bool is_crash_report_mode(int argc, char** argv);
// Shows the report of a crashed process whose files are in the folder given
// after "--crash-report"; creates the application object when none exists.
int run_crash_report_mode(int argc, char** argv);

// The private report folder: "<name>-<uid>" in $TMPDIR (else /tmp), mode 0700.
std::filesystem::path temp_folder();
// "conf.ocf300" in the report folder; attached when it is a file of our own.
std::filesystem::path config_file_path();

// The settings install_handlers stores.
const std::string& application_name();
const std::string& report_recipient();
const std::string& mail_subject();

// One report: the files written for it (path -> description, UTF-8) and the archive.
class crash_report {
public:
    // Deletes a stale archive, writes the dump and the log for CONTEXT and
    // ERROR (either may be null) and looks for the configuration file.
    crash_report(const std::string& application, const crash_context* context, const std::exception* error);
    // The report a signal handler already wrote into FOLDER.
    static crash_report adopt(const std::string& application, const std::filesystem::path& folder);

    const std::string& application() const { return application_; }
    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& archive_path() const { return archive_; }
    const std::map<std::filesystem::path, std::string>& files() const { return files_; }
    // Why the report folder was not used (then nothing was kept), and that
    // reason as the user reads it (UTF-8; empty when the folder was used).
    folder_refusal refusal() const { return refusal_; }
    std::string refusal_text() const;

    void write_minidump(const crash_context* context);
    void write_crash_log(const crash_context* context, const std::exception* error);
    // Creates the archive with every listed file under its bare name; false
    // when no archive could be made (a refused folder, or it cannot be opened).
    bool pack() const;

    std::filesystem::path dump_path() const;
    std::filesystem::path log_path() const;

private:
    crash_report(const std::string& application, const std::filesystem::path& folder);
    void add_config_file();

    std::string application_;
    std::filesystem::path folder_;
    std::filesystem::path archive_;
    bool folder_ok() const { return refusal_ == folder_refusal::none; }

    std::map<std::filesystem::path, std::string> files_;
    folder_refusal refusal_ = folder_refusal::none;
    int refusal_error_ = 0;
};

}  // namespace crashrpt
