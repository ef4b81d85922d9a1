/*
 * Exports a device's event log to one file and holds the folder, file name and publishing helpers
 * for exports. run_events_export skips devices without a log and calls export_events, which picks
 * format and path, takes a read snapshot and streams the events through a writer into a temporary
 * file. publish_export gives that file its name as the last step, after checking that the database
 * has not changed. A false result means there was nothing that could be written, while failures to
 * write travel as export_failure.
 */
#include "shell/export_events.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "common/platform/output_file.h"
#include "common/platform/system_error.h"
#include "core/device.h"
#include "database/database.h"
#include "database/event_store.h"
#include "database/events_export.h"
#include "database/read_snapshot.h"
#include "shell/export_failure.h"

namespace {

// An empty folder stays empty: adding a separator would turn "no folder" into the root directory.
QString folder_with_separator(QString folder) {
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

bool refused_file_name_character(QChar c) {
    return c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c);
}

}  // namespace

std::filesystem::path utf8_path(const QString& path) {
    const QByteArray bytes = path.toUtf8();
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(bytes.constData()),
                                               static_cast<std::size_t>(bytes.size())));
}

void publish_export(output_file& out) {
    // Read from a file that changed meanwhile, it may mix the file's old and
    // new states.
    read_snapshot::require_unchanged(database::instance());
    out.commit();
}

void publish_export(output_batch& out) {
    read_snapshot::require_unchanged(database::instance());
    out.commit();
}

// Replaces character by character, so the length is kept: "P1/2: a" becomes "P1_2_ a".
QString safe_file_name(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (refused_file_name_character(c)) c = QLatin1Char('_');
    return out;
}

bool is_safe_file_name(const QString& text) {
    // "." and ".." consist of accepted characters but name folders, so they need their own test.
    return !text.isEmpty() && text != QLatin1String(".") && text != QLatin1String("..") &&
           std::none_of(text.begin(), text.end(), refused_file_name_character);
}

std::optional<QString> export_folder(const run_parameters& p) {
    QString folder;
    if (!p.output_file.isEmpty()) {
        folder = QFileInfo(p.output_file).absolutePath();
    } else if (!p.output_dir.isEmpty()) {
        folder = p.output_dir;
    } else {
        const std::filesystem::path& db = database::instance().file_name();
        if (!db.empty()) {
            // Made absolute first, because a bare "x.tdb" has an empty parent path and its folder
            // would be lost.
            const std::filesystem::path parent = std::filesystem::absolute(db).parent_path();
            const std::u8string text = parent.u8string();
            folder = QString::fromUtf8(reinterpret_cast<const char*>(text.data()), static_cast<int>(text.size()));
        }
    }
    folder = folder_with_separator(folder);
    // Still empty when no output path is given and no database file is open; there is nothing to
    // create, and the file name is then relative to the current directory.
    if (folder.isEmpty()) return folder;
    std::error_code ec;
    std::filesystem::create_directories(utf8_path(folder), ec);
    // Covers a path where something other than a folder stands, so that it is reported here with a
    // reason and not later as a failed file.
    if (!ec && !std::filesystem::is_directory(utf8_path(folder), ec))
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) throw export_failure::folder(folder, ec.value());
    return folder;
}

bool export_events(const device* d, const run_parameters& p, const export_log& log) {
    if (d == nullptr) return false;
    events_format format;
    QString extension;
    switch (p.format) {
    case export_format::xml: format = events_format::xml; extension = QStringLiteral("xml"); break;
    case export_format::html: format = events_format::html; extension = QStringLiteral("html"); break;
    case export_format::csv: format = events_format::csv; extension = QStringLiteral("csv"); break;
    default: return false;  // events have no workbook form
    }

    const QString base = p.device_name.isEmpty() ? QString::fromStdWString(d->name()) : p.device_name;
    // A given file name is used as it stands. A name built from the device is cleaned, since
    // device names may hold separators: "P1/2" gives a name starting with "P1_2".
    const QString name = !p.output_file.isEmpty()
                             ? QFileInfo(p.output_file).fileName()
                             : safe_file_name(base) + QCoreApplication::translate("QApplication", "_events.") + extension;
    const std::optional<QString> folder = export_folder(p);
    if (!folder) return false;

    const QString path = *folder + name;
    const std::filesystem::path target = utf8_path(path);
    // The whole file from one state of the archive, the device's as well.
    const read_snapshot snapshot(database::instance());
    snapshot.require_as_loaded(*d, database::device_row);
    // Declared outside the try block so that the handler can still ask it for the error of a
    // failed write.
    QFile file;
    try {
        // Written beside the target and renamed into place once whole: a
        // failed export leaves no truncated file, and an older one stands.
        output_file out(target.string(), output_file::temp_kind::anonymous);
        const int fd = ::open(out.temp_path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) throw win32_exception(static_cast<std::uint32_t>(errno));
        // On success the QFile owns the descriptor and closes it; on failure ownership was not
        // taken, so it is closed by hand.
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw exception(L"%s", file.errorString().toStdWString());
        }
        database::event_cursor events(database::instance(), *d, false);
        events_file_writer writer(file, format, events.subsecond());
        std::string text;
        while (events.next()) {
            text = events.text();
            // A damaged row costs its bad bytes, not the rest of the archive.
            if (repair_utf8(text) && log)
                log(QStringLiteral("event %1: invalid UTF-8 in its text, written with U+FFFD in place of the bad bytes")
                        .arg(events.id()));
            writer.add(events.id(), events.time(), text);
        }
        writer.finish();
        // Closing flushes what QFile still buffers, so a full disk may show up only here. The
        // error is therefore checked after the close and before publishing, or a truncated file
        // could take the target's name.
        file.close();
        if (file.error() != QFileDevice::NoError) throw exception(L"%s", file.errorString().toStdWString());
        publish_export(out);
    } catch (const win32_exception& e) {
        throw export_failure(path, static_cast<int>(e.code()));
    } catch (const exception& e) {
        // A write the disk did not take is said as the other refusals are.
        if (const int error = platform::refusal_of(file)) throw export_failure(path, error);
        throw export_failure(path, e.wide_what());
    }
    return true;
}

// A device without an event log counts as success, so it does not fail the run. The log must hold
// a callable here, since it is called without the test that export_events makes. Exceptions from
// export_events pass through to the caller; the failure line is for a false result, as with the
// xlsx format.
bool run_events_export(const device& d, const run_parameters& p, const export_log& log) {
    if (!d.get_event_log()) {
        log(QStringLiteral("device has not any events."));
        return true;
    }
    log(QStringLiteral("exporting events ..."));
    if (export_events(&d, p, log)) return true;
    log(QStringLiteral("events exporting failed."));
    return false;
}
