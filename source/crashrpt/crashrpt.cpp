/*
 * Reports crashes and exceptions by writing a dump and a log into a per-user folder, then showing
 * or packing them. A signal goes through unhandled_exception_filter, which writes the files and
 * starts a report program; run_crash_report_mode in that process picks them up with
 * crash_report::adopt. Exceptions and terminate go through run_report, which builds the
 * crash_report in the failing process. Both ways share settings(), which prepare_paths has to fill
 * before a signal arrives, and reporter, which lets one thread report at a time.
 */
#include "crashrpt/crashrpt.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTranslator>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <typeinfo>

#include "crashrpt/report_dlg.h"
#include "crashrpt/zip_writer.h"

namespace crashrpt {

namespace {

namespace fs = std::filesystem;

// Settings and everything the signal handler needs, prepared before any crash
// so that the handler itself never allocates.
struct settings_t {
    std::string application = "tamri_qt";
    std::string recipient = "crash-reports@quelmar.example";
    std::string subject;
    std::string folder, dump, log, archive;
    std::string program;
    std::vector<std::string> program_args{"--crash-report"};
    std::vector<std::string> argv_dialog, argv_quiet;
    // Point into the strings of argv_dialog and argv_quiet and end with null, as execv wants.
    // Changing those strings without rebuilding these leaves them dangling. An empty exec_dialog
    // means prepare_paths has not run.
    std::vector<char*> exec_dialog, exec_quiet;
};

settings_t& settings() {
    // Built on first use. install_handlers reaches it through prepare_paths, so the handler finds
    // it ready.
    static settings_t s = [] {
        settings_t t;
        // The source text: the handlers are installed before any translator exists,
        // and the report program must mail the same subject.
        t.subject = QT_TRANSLATE_NOOP("crash_report", "[tamri_qt] Application error report");
        return t;
    }();
    return s;
}

// The thread that is reporting; a report runs once per process.
std::atomic<pid_t> reporter{0};

// Claims the report for this thread. A failure inside the report itself ends
// the process at once; another thread failing meanwhile waits for the end.
void claim_report() {
    // The kernel's thread id is asked for directly and compared with the one stored in reporter.
    const pid_t me = static_cast<pid_t>(::syscall(SYS_gettid));
    pid_t none = 0;
    // On failure the exchange puts the current holder into none. With holder 501, thread 501
    // failing again exits at the next line, while thread 502 goes on to pause.
    if (reporter.compare_exchange_strong(none, me)) return;
    if (none == me) _exit(255);
    for (;;) ::pause();
}

// Lets a later failure be reported when the program goes on after report_exception.
void release_report() { reporter.store(0); }

// Gives the handler room to run when the normal stack is used up.
alignas(16) char alternate_stack[128 * 1024];
// Static because it holds the registers and 64 frames, and so takes no room on the handler's
// stack.
crash_context signal_context;

std::string suffixed(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// The result is valid only while the strings in v are neither changed nor moved.
std::vector<char*> pointers(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

std::string own_executable() {
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, its own path still works for execv.
    return ec ? std::string("/proc/self/exe") : p.string();
}

// Works out every path and argument list again, so it has to follow any change of program or
// program_args.
void prepare_paths() {
    settings_t& s = settings();
    s.folder = temp_folder().string();
    s.dump = suffixed(s.folder, s.application + "-crash.dmp");
    s.log = suffixed(s.folder, s.application + "-crash.log");
    s.archive = suffixed(s.folder, s.application + "-crashreport.zip");
    // A program set through set_report_program is kept; an empty one means this executable.
    if (s.program.empty()) s.program = own_executable();
    s.argv_dialog = {s.program};
    s.argv_dialog.insert(s.argv_dialog.end(), s.program_args.begin(), s.program_args.end());
    s.argv_dialog.push_back(s.folder);
    // With the default arguments the quiet list reads: program, --crash-report, folder,
    // --no-dialog.
    s.argv_quiet = s.argv_dialog;
    s.argv_quiet.push_back("--no-dialog");
    // Taken last, once both lists have their final strings.
    s.exec_dialog = pointers(s.argv_dialog);
    s.exec_quiet = pointers(s.argv_quiet);
}

bool debugger_attached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // "TracerPid:" is 10 characters long, so atoi starts right behind it and skips the tab:
    // "TracerPid:\t0" gives 0, no debugger. A file that cannot be read counts as no debugger too.
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
    return false;
}

// Starts the report program for the files in the report folder and waits for it.
void spawn_reporter(bool dialog) {
    settings_t& s = settings();
    if (s.exec_dialog.empty()) return;
    char* const* argv = dialog ? s.exec_dialog.data() : s.exec_quiet.data();
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
    const pid_t child = ::_Fork();  // no atfork handlers: safe inside a signal handler
#else
    const pid_t child = ::fork();
#endif
    if (child == 0) {
        // The signal being handled is blocked here, and execv would hand that mask on to the
        // report program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], argv);
        // Reached only when execv fails. _exit keeps the child from running the parent's exit
        // handlers or flushing its copied stdio buffers.
        _exit(127);
    }
    if (child < 0) return;
    int status = 0;
    // Waits until the report program has ended, starting again when a signal breaks the wait. The
    // status is not looked at.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Uses the paths prepared earlier. A file that was not written and closed without error is
// removed, so adopt does not list half a dump or log.
void write_signal_files(const crash_context& c) {
    settings_t& s = settings();
    if (!ensure_private_folder(s.folder.c_str())) return;
    ::unlink(s.archive.c_str());
    int fd = create_private_file(s.dump.c_str());
    if (fd >= 0) {
        const bool ok = write_dump(fd, c, s.application.c_str());
        if (::close(fd) != 0 || !ok) ::unlink(s.dump.c_str());
    }
    fd = create_private_file(s.log.c_str());
    if (fd >= 0) {
        const bool ok = write_exception_block(fd, c);
        if (::close(fd) != 0 || !ok) ::unlink(s.log.c_str());
    }
}

// True once the application object is whole. One that failed while being
// built (no display to connect to) exists already, but cannot show a dialog,
// and neither could a report program started in its place.
bool application_ready() { return QCoreApplication::instance() != nullptr && !QCoreApplication::startingUp(); }

// The handler of every crash signal: the files, then the report program, then the end.
void unhandled_exception_filter(int signal, siginfo_t* info, void* ucontext) {
    // Claimed before signal_context is filled, since that context is shared by all threads.
    claim_report();
    context_from_signal(signal_context, signal, info, ucontext);
    write_signal_files(signal_context);
    // The files have to be complete by now, because the report program reads them from the folder.
    spawn_reporter(application_ready());
    _exit(255);
}

// Turns "St13runtime_error" into "std::runtime_error"; a name that cannot be decoded is returned
// as it is. The buffer comes from malloc, hence std::free as deleter.
std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && d ? std::string(d.get()) : std::string(name);
}

std::string translated(const char* text) { return tr_crash(text).toStdString(); }

// Packs the archive for a report nobody sees and says where it is; or why there is none.
void pack_and_print(const crash_report& report) {
    const char* name = report.application().c_str();
    const bool packed = report.pack();
    // Looked at before the result of pack(), which is also false for a refused folder, so that the
    // real reason is printed.
    if (report.refusal() != folder_refusal::none)
        std::fprintf(stderr, "%s: no crash report was kept: %s\n", name, report.refusal_text().c_str());
    else if (packed)
        std::fprintf(stderr, "%s: crash report: %s\n", name, report.archive_path().c_str());
    else
        std::fprintf(stderr, "%s: the crash report %s could not be written\n", name, report.archive_path().c_str());
}

}  // namespace

// The paths are prepared even under a debugger, which then gets the signals without our handlers
// in the way.
void install_handlers() {
    prepare_paths();
    if (debugger_attached()) return;
    prepare_backtrace();

    // Registered for the calling thread. A stack overflow leaves no room for a handler on the
    // normal stack, so SA_ONSTACK moves it here.
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = unhandled_exception_filter;
    // SA_RESETHAND puts the default action back on entry, so the same signal coming again ends the
    // process instead of entering the handler twice.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) sigaction(sig, &action, nullptr);
    std::set_terminate(terminate_handler);
}

void set_report_program(std::string path, std::vector<std::string> args) {
    settings_t& s = settings();
    s.program = std::move(path);
    s.program_args = std::move(args);
    // Rebuilds the argument lists, so this may be called before or after install_handlers.
    prepare_paths();
}

const std::string& application_name() { return settings().application; }
const std::string& report_recipient() { return settings().recipient; }
const std::string& mail_subject() { return settings().subject; }

// A relative or empty TMPDIR is ignored. Without a usable one, user 1000 gets /tmp/tamri_qt-1000;
// the user id keeps the folders of different users apart.
fs::path temp_folder() {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = tmp && tmp[0] == '/' ? fs::path(tmp) : fs::path("/tmp");
    return base / (settings().application + "-" + std::to_string(::getuid()));
}

// The file name has to match the one add_config_file looks for.
fs::path config_file_path() { return temp_folder() / "conf.ocf300"; }

void report_exception(const std::exception* error) {
    claim_report();
    run_report(nullptr, error);
    release_report();
}

// Lets no exception out, since terminate_handler calls it too; a failure of the report becomes a
// line on stderr.
void run_report(const crash_context* context, const std::exception* error) noexcept {
    try {
        // Covers a report made before install_handlers or set_report_program was called.
        if (settings().exec_dialog.empty()) prepare_paths();
        crash_context captured;
        if (!context) {
            capture_context(captured);
            context = &captured;
        }
        // Null as well when the application object is not a QApplication, which cannot show
        // widgets.
        auto* app = application_ready() ? qobject_cast<QApplication*>(QCoreApplication::instance()) : nullptr;
        // Comes before the report is built, because its constructor already translates the file
        // descriptions.
        if (app) install_translator();
        // Writes the dump and log at once, so they are on disk whichever branch follows.
        crash_report report(application_name(), context, error);
        if (!app) {
            // Nothing can be shown without an application object: keep the archive and say where.
            pack_and_print(report);
        } else if (QThread::currentThread() != app->thread()) {
            // Widgets live on the main thread only; a report program shows them instead.
            spawn_reporter(true);
        } else {
            show_and_deliver(report);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: the crash report failed: %s\n", application_name().c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: the crash report failed\n", application_name().c_str());
    }
}

// The claim is not released, as the process ends here. The parent process sees -1 as status 255.
void terminate_handler() {
    claim_report();
    run_report(nullptr, nullptr);
    std::_Exit(-1);
}

bool is_crash_report_mode(int argc, char** argv) {
    // The last argument is not tried, because the option needs a folder after it.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--crash-report") == 0) return true;
    return false;
}

int run_crash_report_mode(int argc, char** argv) {
    fs::path folder;
    bool dialog = true;
    for (int i = 1; i < argc; ++i) {
        // Stepping over the folder keeps its name from being read as an option.
        if (std::strcmp(argv[i], "--crash-report") == 0 && i + 1 < argc) folder = argv[++i];
        else if (std::strcmp(argv[i], "--no-dialog") == 0) dialog = false;
    }
    if (folder.empty()) {
        std::fprintf(stderr, "%s: --crash-report needs the report folder\n", application_name().c_str());
        // Returns 2 for a missing folder, 1 for a failure below and 0 otherwise.
        return 2;
    }
    try {
        if (!dialog) {
            crash_report report = crash_report::adopt(application_name(), folder);
            pack_and_print(report);
            return 0;
        }
        // QApplication keeps references to both, so they have to outlive it. Only the program name
        // is passed on, which keeps the report options away from Qt.
        static int app_argc = 1;
        static char* app_argv[] = {argv[0], nullptr};
        std::unique_ptr<QApplication> own;
        if (!QCoreApplication::instance()) own = std::make_unique<QApplication>(app_argc, app_argv);
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        install_translator();
        // Qt's own texts (message box buttons), when the program carries their catalogue.
        auto* qt = new QTranslator(QCoreApplication::instance());
        if (qt->load(QStringLiteral(":/translations/qtbase_ru.qm"))) QCoreApplication::installTranslator(qt);
        else delete qt;
        // Built after the translators are installed, so that the descriptions come out translated.
        crash_report report = crash_report::adopt(application_name(), folder);
        show_and_deliver(report);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: the crash report failed: %s\n", application_name().c_str(), e.what());
        return 1;
    }
}

// --- crash_report ---

crash_report::crash_report(const std::string& application, const fs::path& folder)
    : application_(application), folder_(folder), archive_(folder / (application + "-crashreport.zip")) {
    // Decides whether the folder is used at all; the methods below test folder_ok() first. An old
    // archive is removed only from an accepted folder.
    refusal_ = check_private_folder(folder_.c_str(), refusal_error_);
    if (folder_ok()) ::unlink(archive_.c_str());
}

// The constructor it delegates to checks the folder before anything is written there.
crash_report::crash_report(const std::string& application, const crash_context* context, const std::exception* error)
    : crash_report(application, temp_folder()) {
    write_minidump(context);
    write_crash_log(context, error);
    add_config_file();
}

// Writes neither dump nor log; it lists those already in the folder. A missing one is left out.
crash_report crash_report::adopt(const std::string& application, const fs::path& folder) {
    crash_report r(application, folder);
    if (r.folder_ok()) {
        struct stat st {};
        const uid_t me = ::getuid();
        auto own_file = [&](const fs::path& p) {
            // lstat makes a link fail the S_ISREG test, so only a plain file of this user gets
            // into the archive.
            return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me;
        };
        if (own_file(r.dump_path()))
            r.files_[r.dump_path()] = translated(QT_TRANSLATE_NOOP("crash_report", "Crash minidump file"));
        if (own_file(r.log_path()))
            r.files_[r.log_path()] = translated(QT_TRANSLATE_NOOP("crash_report", "Crash log file"));
        r.add_config_file();
    }
    return r;
}

std::string crash_report::refusal_text() const {
    const QString folder = QFile::decodeName(folder_.c_str());
    const QString error = QString::fromLocal8Bit(std::strerror(refusal_error_));
    QString text;
    switch (refusal_) {
    case folder_refusal::none: return {};
    case folder_refusal::cannot_create:
        // Both values go into one arg call, which fills %1 and %2 in a single pass; with two calls
        // a "%2" inside the folder name would be replaced as well.
        text = tr_crash(QT_TRANSLATE_NOOP("crash_report", "the report folder %1 cannot be created: %2"))
                   .arg(folder, error);
        break;
    case folder_refusal::symbolic_link:
        text = tr_crash(QT_TRANSLATE_NOOP("crash_report", "the report folder %1 is a symbolic link")).arg(folder);
        break;
    case folder_refusal::not_a_folder:
        text = tr_crash(QT_TRANSLATE_NOOP("crash_report", "%1 is not a folder")).arg(folder);
        break;
    case folder_refusal::other_owner:
        text = tr_crash(QT_TRANSLATE_NOOP("crash_report", "the report folder %1 belongs to another user")).arg(folder);
        break;
    case folder_refusal::cannot_protect:
        text = tr_crash(QT_TRANSLATE_NOOP("crash_report", "other users can enter the report folder %1: %2"))
                   .arg(folder, error);
        break;
    }
    return text.toStdString();
}

fs::path crash_report::dump_path() const { return folder_ / (application_ + "-crash.dmp"); }
fs::path crash_report::log_path() const { return folder_ / (application_ + "-crash.log"); }

void crash_report::add_config_file() {
    if (!folder_ok()) return;
    const fs::path p = folder_ / "conf.ocf300";
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid())
        files_[p] = translated(QT_TRANSLATE_NOOP("crash_report", "Configuration file"));
}

void crash_report::write_minidump(const crash_context* context) {
    // Without a context there is nothing to dump, and the report goes on with the log alone.
    if (!folder_ok() || !context) return;
    const fs::path p = dump_path();
    const int fd = create_private_file(p.c_str());
    if (fd < 0) return;
    const bool ok = write_dump(fd, *context, application_.c_str());
    // Closed before it is listed, because a write error may show up only at close.
    if (::close(fd) == 0 && ok) files_[p] = translated(QT_TRANSLATE_NOOP("crash_report", "Crash minidump file"));
    else ::unlink(p.c_str());
}

// The exception's text comes first, then the block for the context. Either may be absent.
void crash_report::write_crash_log(const crash_context* context, const std::exception* error) {
    if (!folder_ok()) return;
    const fs::path p = log_path();
    const int fd = create_private_file(p.c_str());
    if (fd < 0) return;
    bool ok = true;
    if (error) {
        // typeid on the reference gives the thrown object's real class: runtime_error("x") becomes
        // "Unhandled exception std::runtime_error: x".
        const std::string block =
            "Unhandled exception " + demangled(typeid(*error).name()) + ": " + error->what() + "\n\n";
        // A short write counts as failure, and the log is then removed below.
        ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    }
    if (ok && context) ok = write_exception_block(fd, *context);
    if (::close(fd) == 0 && ok) files_[p] = translated(QT_TRANSLATE_NOOP("crash_report", "Crash log file"));
    else ::unlink(p.c_str());
}

// Starts anew each time, so a second call does not add to the archive of the first.
bool crash_report::pack() const {
    if (!folder_ok()) return false;
    ::unlink(archive_.c_str());
    zip_writer::handle zip = zip_writer::create(archive_);
    if (!zip) return false;
    // Entries carry the bare file name, so the archive does not show the folder's path.
    for (const auto& [path, description] : files_) zip_writer::add_file(zip.get(), path.filename().wstring(), path);
    zip_writer::close(std::move(zip));
    return true;
}

}  // namespace crashrpt
