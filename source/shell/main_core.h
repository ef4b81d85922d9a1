#pragma once
// One console run: the log, then (read mode) the database, the device and
// the controller's archives step by step, then (export mode) the exports.

#include <functional>
#include <memory>

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include "shell/run_parameters.h"

class device;

class main_core : public QObject {
public:
    main_core() = default;
    ~main_core() override;

    // true when every step of the run succeeded. Never throws: a failure is
    // logged and ends the run.
    bool run(const run_parameters& parameters);

    // How open_log may come by its file.
    enum class log_file {
        create,    // a missing log (and its folder) is made
        existing,  // only a log that is there is written to
    };
    // The log "tamri.log" in the folder of the first candidate that is not
    // blank; true when it is open.
    bool open_log(const QStringList& candidates, log_file kind = log_file::create);
    // One time-stamped entry, flushed at once; nothing while no log is open,
    // on standard error when the run goes on without its log file.
    void log(const QString& message);
    QString log_path() const { return log_.fileName(); }

    device* open_or_create_database(const QStringList& candidates, const QString& device_name);
    device* open_database_for_export(const QString& path, const QString& device_name);
    // The first device of the open database named exactly so; with create a
    // missing one is added ("Device_<count + 1>" for an empty name).
    device* find_device(const QString& device_name, bool create);

    void read_trends_step(device& stored, device& read_copy);

    bool export_events(device& d, const run_parameters& parameters);
    bool export_statistics(device& d, const run_parameters& parameters);

private:
    // false when the run must end (already logged).
    bool read_phase(const run_parameters& parameters, std::unique_ptr<device>& read_copy);
    // The read phase's steps; what fails in them is thrown.
    bool read_steps(const run_parameters& parameters, std::unique_ptr<device>& read_copy);
    void export_phase(const run_parameters& parameters, device* read_copy);
    // Logs a failure; the run's outcome becomes "failed".
    void fail(const QString& message);
    // Logs TEXT as the run's error line and shows it on the console too.
    void fail_with(const QString& text);
    // Logs what the user must hear of though the run succeeds (a file left
    // uncompacted), and shows it on the console; the run's outcome stays as
    // it is.
    void warn(const QString& text);
    // Opens an existing archive; on any failure (a partial load too) logs the
    // reason and "failed to open the database." and leaves no archive open.
    bool open_archive(const QString& path);
    // One export: false when it failed; a file it could not write is logged
    // with its path and reason.
    bool export_step(const std::function<bool()>& export_files);

    QFile log_;
    // The log file, or the folder that could not be made, of the last open_log.
    QString log_target_;
    // Why the log file of the last open_log could not be opened in its folder.
    QString log_error_;
    // Entries go to standard error: the log file could not be opened, or
    // took no more.
    bool log_to_console_ = false;
    bool failed_ = false;
};

// The connection as the log shows it.
QString connection_text(const struct connection_settings& settings);
