#pragma once
// The console's statistics export: per selected statistics channel of a
// device one XML file, one HTML page, or one sheet of a single workbook, for
// the day, month or year the date option names.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "common/platform/output_file.h"
#include "core/statistics.h"
#include "database/database.h"
#include "database/stat_store.h"
#include "database/stat_xml.h"
#include "database/xml.h"
#include "shell/command_line.h"
#include "shell/export_events.h"
#include "shell/stat_workbook.h"

class device;

// Where the export takes what it does not find in the run's parameters.
struct stat_export_sources {
    // The values of one channel for the statistics writers.
    std::function<stat_value_reader(const stat_channel&)> values;
    // The date and period of the date option.
    std::function<stat_date(const QString&)> date;
    // Optional: reads ahead, in one go, what the pages of these channels for
    // the date show, before the pages are laid out one by one. It may go on
    // beside the layout until read_done.
    std::function<void(const std::vector<const stat_channel*>&, const stat_date&)> read_ahead;
    // Optional: waits until what read_ahead started has ended, and throws
    // its failure. The export calls it before it ends, also when it fails.
    std::function<void()> read_done;
    // The page stylesheet of the HTML form.
    QString stylesheet;
};

// The open database's statistics store as the export's values, and the
// built-in stylesheet; no date rules.
// One lookup serves the whole export: the pages of all chosen channels are
// read on a thread of their own, while the first ones are laid out (a page
// not read ahead is read in one query at its first value).
stat_export_sources archive_stat_sources();

// The program's sources: the archive's, and the command line's date rules.
inline stat_export_sources program_stat_sources() {
    stat_export_sources s = archive_stat_sources();
    s.date = &parse_stat_date;
    return s;
}

// The statistics page of the channel for the day (period 2), month (3) or
// year (6) that holds the time; empty for any other period.
stat_page make_stat_page(const stat_channel& channel, timestamp time, std::int32_t period,
                         const stat_value_reader& values);
// Its document.
xml::document make_stat_document(const stat_channel& channel, timestamp time, std::int32_t period,
                                 const stat_value_reader& values);

// The text as a controller shows it: each character to the controller's
// one-byte character set (Cyrillic letters that look like Latin ones become
// Latin letters), then read back as controller text.
std::wstring to_controller_charset(const std::wstring& text);

// Builds and saves the output of one export run.
class stat_exporter {
public:
    // format: export_format::xml, html or xlsx.
    stat_exporter(std::uint32_t format, const stat_export_sources& sources);

    // XML: the channel's document; HTML: its page without links; workbook:
    // the channel's sheet (titled by the first name of file_names, or its
    // fallback when that is refused).
    void add_channel(const stat_channel& channel, timestamp time, std::int32_t period);

    // "<folder><designation>-<name>-<type text>.<ext>" (the name part left out
    // when empty), and "<folder><designation>-chan.<ext>" for when the first
    // cannot be used. A channel without a configuration channel is named by
    // its number ("Канал N").
    std::pair<QString, QString> file_names(const stat_channel& channel, const QString& folder,
                                           const QString& extension) const;

    // Writes the document or the workbook (path in UTF-8 as a QString);
    // false when it could not. A workbook without sheets writes nothing.
    // The file appears only when written whole.
    bool save(const QString& path) const;
    // The same; export_failure, with the path and the reason, when it could not.
    void write(const QString& path) const;
    // The same through the file made for the path beforehand (made here when
    // empty).
    void write(const QString& path, std::optional<output_file>& file) const;
    // The document as a file of the batch, published with the others.
    void write(const QString& path, output_batch& files) const;

    const std::optional<xml::document>& document() const { return document_; }
    const text_workbook* workbook() const { return workbook_.get(); }

private:
    std::uint32_t format_;
    const stat_export_sources& sources_;
    std::optional<xml::document> document_;
    std::unique_ptr<text_workbook> workbook_;
    std::optional<stat_sheet_texts> sheet_texts_;
};

// Exports the selected statistics channels of the device: every channel, or
// with a search text ("param") those whose designation or name contains it,
// as typed or as the controller would show it. XML and HTML give one file per
// channel in the export folder, under its first name or, when that cannot be
// written or an earlier channel took it, its second ("<designation>-chan",
// numbered "-chan2", "-chan3" ... when taken too); the workbook goes to the
// output file's name or "<device name>_statistics.xlsx". true when every
// output was saved (also when no channel was selected); false without
// statistics, for CSV, or without an export folder. The files of a run are
// published together once all are written: a file that cannot be written
// ends the export with export_failure, and an export that fails, is refused
// or is stopped leaves none of them (files of their names stand as they
// were); errors of the date option and of the database pass as exceptions.
bool export_statistics(const device* d, const run_parameters& parameters, const stat_export_sources& sources);
inline bool export_statistics(const device* d, const run_parameters& parameters) {
    return export_statistics(d, parameters, program_stat_sources());
}

// The run's statistics step with its log lines: "exporting statistics data
// ..." and, on failure, "statistics export files not generated."; "Device has
// not any statistics." for a device without statistics. false when the export
// failed; a file that cannot be written passes as export_failure.
bool run_statistics_export(const device& d, const run_parameters& parameters, const export_log& log,
                           const stat_export_sources& sources = program_stat_sources());
