#include "shell/main_core.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ios>
#include <typeinfo>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include <boost/system/system_error.hpp>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTextCodec>

#include "common/exception.h"
#include "common/platform/output_file.h"
#include "common/platform/stop_undo.h"
#include "common/platform/system_error.h"
#include "core/configuration.h"
#include "core/device.h"
#include "core/event_log.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "core/trend_data.h"
#include "database/database.h"
#include "database/event_store.h"
#include "database/sqlite_reason.h"
#include "database/write_check.h"
#include "shell/console.h"
#include "shell/export_events.h"
#include "shell/export_failure.h"
#include "shell/export_stat.h"
#include "shell/progress.h"
#include "shell/trend_merge.h"

namespace {

const QString time_format = QStringLiteral("dd.MM.yyyy HH:mm:ss:zzz");

QString now_text() { return QLocale::c().toString(QDateTime::currentDateTime(), time_format); }

std::filesystem::path fs_path(const QString& path) { return std::filesystem::path(path.toStdString()); }

QString first_non_blank(const QStringList& candidates) {
    for (const QString& c : candidates)
        if (!c.trimmed().isEmpty()) return c;
    return {};
}

bool ends_with_separator(const QString& path) {
    return path.endsWith('/') || path.endsWith(QDir::separator());
}

// The archive a read opens or creates: the first candidate that is not
// blank. A path that names no .tdb file stands for its folder's "tamri.tdb":
// the folder itself when the path has no suffix, else the folder holding it.
QString read_archive_file(const QStringList& candidates) {
    const QString path = first_non_blank(candidates);
    if (path.isEmpty()) return {};
    const QFileInfo info(path);
    // An archive named on the command line is opened, and logged, as given.
    if (info.suffix() == QLatin1String("tdb")) return info.exists() ? path : info.absoluteFilePath();
    const QString folder =
        (ends_with_separator(path) || !info.suffix().isEmpty()) ? info.absolutePath() : info.absoluteFilePath();
    return folder + QStringLiteral("/tamri.tdb");
}

// What an export without a read names as its archive: the database path,
// whatever its suffix (only a .tdb file is opened, but whatever it names
// decides where the run may leave its log).
QString export_archive_file(const run_parameters& p) { return p.database_path; }

// Whether this user may write the archive FILE and make files beside it, as
// the open will find: the owner of a file without write permission is given
// it for the run. A file that is not there yet is made by this run (or the
// run fails trying). A folder is no archive: only its owner's run leaves a
// log beside it.
bool may_write_archive(const QString& file) {
    const QByteArray name = QFile::encodeName(file);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return errno != EACCES;
    if (S_ISDIR(st.st_mode)) return st.st_uid == ::geteuid();
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0) return false;
    if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) == 0) return true;
    return errno == EACCES && st.st_uid == ::geteuid();
}

// The failures of a read's writes that name the archive and why: its folder
// full, or another program holding its write lock past the busy time-out.
// (Failures of our own that carry those codes have their own words.)
bool named_write_failure(const sqlitepp::exception& e) {
    if (typeid(e) != typeid(sqlitepp::exception)) return false;
    const int code = e.code() & 0xFF;
    return code == SQLITE_FULL || code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// A step's own connection to the controller: a fresh reporter, an error hook
// that never repeats a failed transaction, and the protocol, which closes the
// port or connection when the step ends.
struct step_link {
    explicit step_link(const connection_settings& settings) : p(make_protocol(settings, &hook, &errors)) {
        if (!p) throw exception(L"Неизвестный тип соединения");
    }
    shell_progress_hook hook;
    silent_error_hook<protocol::error> errors;
    std::unique_ptr<protocol> p;
};

void end_progress_line() { console_write(QStringLiteral("\n")); }

void read_configuration_step(device& d) {
    const auto config = d.get_configuration();
    if (!config) return;
    step_link link(d.connection());
    config->read(*link.p);
    database::instance().write_configuration(*config);
}

void read_events_step(device& d, bool system) {
    const auto log = system ? d.get_system_event_log() : d.get_event_log();
    if (!log) return;
    step_link link(d.connection());
    const event_list events = log->read(*link.p);
    database::instance().write_events(d, events, system);
}

void read_statistics_step(device& d) {
    const auto stats = d.get_statistics();
    if (!stats) return;
    step_link link(d.connection());
    const std::vector<stat_value> values = stats->read(*link.p);
    database::instance().write_statistics(*stats, values);
    database::instance().checkpoint();
}

// Every trend, each from where its archive ends.
void read_all_trend_data(trend_groups& trends, protocol& p) {
    read_trend_data(trends, p, std::vector<trend_selection>(trends.records.size(), trend_selection{}));
}

device* create_device(const QString& name) {
    database& db = database::instance();
    if (!db.is_open()) return nullptr;
    try {
        return db.add_device(name.toStdWString());
    } catch (const sqlitepp::exception& e) {
        // A full folder or a file held by another program is said as such.
        if (named_write_failure(e)) throw;
        return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

QString numbered_device_name() {
    return QStringLiteral("Device_%1").arg(database::instance().devices().size() + 1);
}

// A new archive file with the console's progress output; made only where no
// file is, so that two runs never replace each other's archive.
void create_database_file(const QString& path) {
    shell_progress_hook hook;
    database::instance().create(fs_path(path), &hook, database::create_mode::new_only);
}

// The text of a caught error as the log shows it.
QString error_text(const std::exception& e) {
    if (const auto* failure = dynamic_cast<const std::ios_base::failure*>(&e))
        // The stream's message, byte by byte.
        return QString::fromLatin1(failure->code().message().c_str());
    if (const auto* system = dynamic_cast<const boost::system::system_error*>(&e))
        // The system's own text, UTF-8 here.
        return QString::fromStdString(system->code().message());
    if (const auto* schema = dynamic_cast<const database::invalid_schema*>(&e); schema && !schema->detail.empty())
        return QString::fromUtf8(e.what()) + QStringLiteral(": ") + QString::fromStdWString(schema->detail);
    return QString::fromUtf8(e.what());
}

QString error_line(const QString& text) { return QStringLiteral(" ****** Error: %1 *******").arg(text); }

}  // namespace

QString connection_text(const connection_settings& s) {
    QString text = QStringLiteral("Protocol communication params:\n");
    text += QStringLiteral("\t--type=%1\n").arg(s.type == protocol::bus ? QStringLiteral("ORVBUS") : QString());
    if (s.use_tcp)
        text += QStringLiteral("\t--use_tcp\n\t--tcp_host=%1").arg(QString::fromStdString(s.tcp_host));
    else
        text += QStringLiteral("\t--port=%1\n\t--addr=%2").arg(QString::fromStdString(s.serial_port)).arg(s.address);
    return text;
}

main_core::~main_core() = default;

bool main_core::open_log(const QStringList& candidates, log_file kind) {
    log_.close();
    log_target_.clear();
    log_error_.clear();
    log_to_console_ = false;
    const QString path = first_non_blank(candidates);
    if (path.isEmpty()) return false;
    const QString folder = ends_with_separator(path) ? path : QFileInfo(path).path();
    if (kind == log_file::create && !QDir().mkpath(folder)) {
        log_target_ = folder;
        return false;
    }
    log_.setFileName(QDir(folder).absolutePath() + QStringLiteral("/tamri.log"));
    log_target_ = log_.fileName();
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append;
    if (kind == log_file::existing) mode |= QIODevice::ExistingOnly;
    if (!log_.open(mode)) {
        log_error_ = log_.errorString();
        return false;
    }
    log_.write(QStringLiteral("\n%1\n\nLog started at %2 \n\n").arg(QString(47, '-'), now_text()).toUtf8());
    log_.flush();
    return log_.isOpen();
}

void main_core::log(const QString& message) {
    const QString entry = now_text() + QStringLiteral(" --> ") + message + '\n';
    if (log_to_console_) console_write(entry, stderr);
    if (!log_.isOpen()) return;
    log_.write(entry.toUtf8());
    if (log_.flush()) return;
    // A log that takes no more (its folder full, as the archive's may be):
    // the rest of the run, this entry too, goes to the console instead.
    console_write(QStringLiteral("Could not write the log file: %1 (%2); the messages of this run follow here.\n")
                      .arg(log_.fileName(), log_.errorString()),
                  stderr);
    console_write(entry, stderr);
    log_to_console_ = true;
    // A stop by a signal is told where the rest of the run goes.
    platform::stop_undo::note_to(STDERR_FILENO);
    log_.close();
}

void main_core::warn(const QString& text) {
    const QString line = QStringLiteral(" ****** Warning: %1 *******").arg(text);
    log(line);
    // The run succeeds all the same: whoever watches it (--show-console)
    // hears of it here, not only in the log.
    if (!log_to_console_) console_line(line);
}

void main_core::fail(const QString& message) {
    failed_ = true;
    log(message);
}

void main_core::fail_with(const QString& text) {
    const QString line = error_line(text);
    fail(line);
    // Whoever watches the run (--show-console) hears why it failed, not
    // only the log.
    if (!log_to_console_) console_line(line);
}

bool main_core::run(const run_parameters& p) {
    failed_ = false;
    const QStringList candidates{p.database_path, p.output_file, p.output_dir};
    // A run that may not write its archive leaves no file of its own beside
    // it: a log made there would be this user's, and its owner's runs could
    // neither write nor (in a sticky folder) remove it.
    const QString archive = (p.mode & run_mode::read) ? read_archive_file(candidates) : export_archive_file(p);
    const bool makes_log = archive.isEmpty() || may_write_archive(archive);
    if (!open_log(candidates, makes_log ? log_file::create : log_file::existing)) {
        if (log_error_.isEmpty()) {
            // Without its log a run would leave no trace at all.
            std::fprintf(stderr, "%s\n",
                         console_codec()->fromUnicode(QStringLiteral("Could not open the log file: ") + log_target_).constData());
            return false;
        }
        if (!makes_log && !QFileInfo::exists(log_target_)) {
            console_write(QStringLiteral("No log file is made beside an archive this user may not write (%1); the "
                                         "messages of this run follow here.\n")
                              .arg(log_target_),
                          stderr);
        } else {
            // A log this user may not write (another user's, in a shared
            // folder) does not stop the run: its entries go to the console instead.
            console_write(QStringLiteral("Could not open the log file: %1 (%2); the messages of this run follow here.\n")
                              .arg(log_target_, log_error_),
                          stderr);
        }
        log_to_console_ = true;
    }
    // What a stop by a signal has to leave as it was is said where this run's
    // messages go.
    platform::stop_undo::note_to(log_to_console_ ? STDERR_FILENO : log_.handle());

    std::unique_ptr<device> read_copy;
    try {
        if ((p.mode & run_mode::read) && !read_phase(p, read_copy)) return false;
        if (p.mode & run_mode::export_) export_phase(p, read_copy.get());
    } catch (const std::exception& e) {
        fail_with(error_text(e));
    } catch (...) {
        const int code = errno;
        fail(QStringLiteral(" ******* win32 Error: %1  ******** ")
                 .arg(QString::fromStdWString(win32_error_text(static_cast<std::uint32_t>(code)))));
    }
    return !failed_;
}

bool main_core::read_phase(const run_parameters& p, std::unique_ptr<device>& read_copy) {
    try {
        return read_steps(p, read_copy);
    } catch (const sqlitepp::exception& e) {
        // SQLite's "database or disk is full" names no place, and its
        // "database is locked" no file: the folder that is full, or the file
        // another program holds, is named, as the upgrade and the compaction
        // name them.
        if (!named_write_failure(e)) throw;
        const QString file = read_archive_file({p.database_path, p.output_file, p.output_dir});
        fail_with(QStringLiteral("Не удалось записать в файл БД %1: %2")
                      .arg(QDir::toNativeSeparators(file),
                           QString::fromStdWString(sqlite_reason(e.code(), e.what(), fs_path(file)))));
        return false;
    }
}

bool main_core::read_steps(const run_parameters& p, std::unique_ptr<device>& read_copy) {
    device* stored = open_or_create_database({p.database_path, p.output_file, p.output_dir}, p.device_name);
    if (!stored) {
        fail(QStringLiteral("could not create device. close."));
        return false;
    }
    stored->set_connection(p.connection);
    log(connection_text(stored->connection()));

    log(QStringLiteral("reading version..."));
    {
        step_link link(stored->connection());
        stored->set_mod(link.p->identify(), false);
    }
    read_copy = std::make_unique<device>(*stored);

    log(QStringLiteral("reading config ..."));
    read_configuration_step(*read_copy);

    // The stored device keeps its trend groups and colours: its own record is
    // written, then the configuration just read.
    log(QStringLiteral("saving device configuration ..."));
    database& db = database::instance();
    db.write_device(*stored);
    if (const auto config = read_copy->get_configuration()) db.write_configuration(*config);
    end_progress_line();

    if (p.data & run_data::events) {
        log(QStringLiteral("reading events archive ..."));
        read_events_step(*read_copy, false);
        log(QStringLiteral("reading system events archive ..."));
        read_events_step(*read_copy, true);
        end_progress_line();
    }
    if (p.data & run_data::trends) {
        log(QStringLiteral("reading trend data ..."));
        read_trends_step(*stored, *read_copy);
        end_progress_line();
    }
    if (p.data & run_data::stats) {
        log(QStringLiteral("reading statistics data ..."));
        read_statistics_step(*read_copy);
        end_progress_line();
    }
    log(QStringLiteral("done."));
    return true;
}

void main_core::export_phase(const run_parameters& p, device* read_copy) {
    device* d = read_copy ? read_copy : open_database_for_export(p.database_path, p.device_name);
    if (!d) {
        fail(QStringLiteral("could not open database or device. close."));
        return;
    }
    if (p.data & run_data::events) {
        if (d->get_event_log()) {
            log(QStringLiteral("exporting events ..."));
            if (!export_step([&] { return export_events(*d, p); })) fail(QStringLiteral("events exporting failed."));
        } else {
            log(QStringLiteral("device has not any events."));
        }
    }
    if (p.data & run_data::stats) {
        if (d->get_statistics()) {
            log(QStringLiteral("exporting statistics data ..."));
            if (!export_step([&] { return export_statistics(*d, p); }))
                fail(QStringLiteral("statistics export files not generated."));
        } else {
            log(QStringLiteral("Device has not any statistics."));
        }
    }
}

bool main_core::export_step(const std::function<bool()>& export_files) {
    // A file in place whose folder's sync failed is written: the run says
    // so, and that it is not known to be on the disk, without failing.
    std::vector<std::pair<QString, int>> unconfirmed;
    const output_file::unconfirmed_report report([&](const std::string& target, int error) {
        unconfirmed.emplace_back(QString::fromStdString(target), error);
    });
    const auto tell_unconfirmed = [&] {
        for (const auto& [target, error] : std::exchange(unconfirmed, {})) {
            warn(QString::fromStdString(platform::unconfirmed_write_text(target.toStdString(), error)));
        }
    };
    try {
        const bool done = export_files();
        tell_unconfirmed();
        return done;
    } catch (const export_failure& e) {
        tell_unconfirmed();
        // A file that could not be written fails this export only.
        fail_with(error_text(e));
        return false;
    } catch (const win32_exception& e) {
        tell_unconfirmed();
        fail_with(error_text(e));
        return false;
    } catch (...) {
        tell_unconfirmed();
        throw;
    }
}

bool main_core::open_archive(const QString& path) {
    database& db = database::instance();
    try {
        shell_progress_hook hook;
        db.open(fs_path(path), &hook);
        if (!db.open_warning().empty()) warn(QString::fromStdWString(db.open_warning()));
        return true;
    } catch (const std::exception& e) {
        // Shown on the console already.
        print_exception(e);
        fail(error_line(error_text(e)));
    }
    // An archive whose devices did not all load is not read into or exported
    // from as if it were whole.
    try {
        db.close();
    } catch (const std::exception&) {
        // The connection is dropped all the same.
    }
    fail(QStringLiteral("failed to open the database."));
    return false;
}

device* main_core::open_or_create_database(const QStringList& candidates, const QString& device_name) {
    const QString file = read_archive_file(candidates);
    if (file.isEmpty()) return nullptr;

    // An existing archive is opened, never replaced.
    const auto open_existing = [&]() -> device* {
        log(QStringLiteral("opening database file: %1 ...").arg(QDir::toNativeSeparators(file)));
        // A folder without room for the files SQLite makes beside the archive
        // before its first write: the open would fail naming nothing, and
        // leave them there. Named with the other failures of the read's writes.
        if (may_write_archive(file) && write_check::no_room_beside(fs_path(file)))
            throw sqlitepp::exception(SQLITE_FULL, "database or disk is full");
        if (!open_archive(file)) return nullptr;
        // A read stores what it reads: an archive this user may only read is
        // refused here, before a controller is asked anything.
        database& db = database::instance();
        if (db.read_only()) {
            fail_with(QString::fromStdWString(db.write_refusal()));
            return nullptr;
        }
        // So is one whose write lock another program holds past the busy
        // time-out.
        write_check::wait_for_write_lock(db);
        return find_device(device_name, true);
    };
    if (QFileInfo::exists(file)) return open_existing();

    log(QStringLiteral("creating database file: %1 ...").arg(QDir::toNativeSeparators(file)));
    try {
        create_database_file(file);
    } catch (const database::file_exists&) {
        // Another run made it a moment ago: it is used as it stands.
        return open_existing();
    }
    return create_device(device_name.isEmpty() ? numbered_device_name() : device_name);
}

device* main_core::open_database_for_export(const QString& path, const QString& device_name) {
    const QFileInfo info(path);
    if (!path.isEmpty() && info.suffix() != QLatin1String("tdb")) {
        // Only a .tdb file is an archive to export from: said, as the
        // command line of a read says it.
        fail_with(QStringLiteral("Файл базы данных должен иметь расширение .tdb"));
        return nullptr;
    }
    if (path.isEmpty() || !info.exists()) return nullptr;
    log(QStringLiteral("opening database file: %1 ...").arg(QDir::toNativeSeparators(path)));
    return open_archive(path) ? find_device(device_name, false) : nullptr;
}

device* main_core::find_device(const QString& device_name, bool create) {
    database& db = database::instance();
    if (!db.is_open()) return nullptr;
    if (!device_name.isEmpty()) {
        const std::wstring name = device_name.toStdWString();
        for (device& d : db.devices())
            if (d.name() == name) return &d;
    }
    if (!create) return nullptr;
    return create_device(device_name.isEmpty() ? numbered_device_name() : device_name);
}

void main_core::read_trends_step(device& stored, device& read_copy) {
    const auto stored_trends = stored.get_trend_groups();
    if (!stored_trends) return;
    const auto read_trends = read_copy.get_trend_groups();
    if (read_trends && read_trends->records.empty()) {
        step_link link(stored.connection());
        // Page-table conflicts are the data reader's concern, not the list's.
        read_trends->read(*link.p);
    } else if (read_trends && stored.mod_letter() == 'V') {
        read_trends->apply_configuration();
    }
    if (!read_trends || !merge_trend_list(stored, read_copy) || stored_trends->records.empty()) return;

    step_link link(stored.connection());
    read_all_trend_data(*stored_trends, *link.p);
    try {
        database::instance().vacuum();
    } catch (const database::vacuum_failed& e) {
        // The pages are stored: the run goes on to its next step.
        warn(error_text(e));
    }
}

bool main_core::export_events(device& d, const run_parameters& p) {
    return ::export_events(&d, p, [this](const QString& line) { log(line); });
}
bool main_core::export_statistics(device& d, const run_parameters& p) { return ::export_statistics(&d, p); }
