#pragma once
// The console's events export, and what both console exports share: the run's
// log line callback, the output folder and safe file names.

#include <filesystem>
#include <functional>
#include <optional>

#include <QString>

#include "shell/run_parameters.h"

class device;
class output_batch;
class output_file;

// Receives one English log line of an export step; the run hands in its own
// log, e.g. [&](const QString& line) { core.log(line); }.
using export_log = std::function<void(const QString& line)>;

// The folder an export writes to, ending in a separator: the folder of the
// output file when one is given, else the output folder, else the folder of
// the open database file. A missing folder is created with its parents; when
// that fails, export_failure names the folder and the reason.
std::optional<QString> export_folder(const run_parameters& parameters);

// The text with path separators and the characters Windows refuses in file
// names (\/:*?"<>| and control characters) replaced by "_", so a name made of
// it never leaves the folder it is put in.
QString safe_file_name(const QString& text);
// Whether the file system of either platform takes the text as a file name.
bool is_safe_file_name(const QString& text);

// A path from UTF-8 text, independent of the process locale.
std::filesystem::path utf8_path(const QString& path);

// Gives an export file written aside its name, once the open archive it was
// read from is known not to have changed meanwhile: database::file_changed
// when it did, and the file is not published.
void publish_export(output_file& out);
// The same of the files of a batch, all of them or none.
void publish_export(output_batch& out);

// Writes the device's ordinary event log, as stored in the open database, to
// one XML, HTML or CSV file: the output file when one is given, else
// "<device name>_events.<xml|html|csv>" in the export folder. The events are
// read and written a chunk at a time, and the file appears only when written
// whole. false when there is nothing to write (no device, the workbook
// format); a folder or file that cannot be written gives export_failure with
// the path and the reason; database errors pass as exceptions. An event text
// that is not valid UTF-8 is written with U+FFFD in place of the bad bytes
// and logged by its number.
bool export_events(const device* d, const run_parameters& parameters, const export_log& log = {});

// The run's events step with its log lines: "exporting events ..." and, on
// failure, "events exporting failed."; "device has not any events." for a
// device without an event log. false when the export failed.
bool run_events_export(const device& d, const run_parameters& parameters, const export_log& log);
