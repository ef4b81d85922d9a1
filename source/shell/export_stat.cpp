#include "shell/export_stat.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QFileInfo>

#include "core/configuration.h"
#include "core/device.h"
#include "core/encodings.h"
#include "common/platform/output_file.h"
#include "database/read_snapshot.h"
#include "shell/export_failure.h"

namespace {

// How the export names a channel.
struct channel_names {
    QString designation, name, type;
    // Whether the channel has a configuration channel to match against.
    bool configured;
};

channel_names names_of(const stat_channel& channel) {
    const configuration::channel* c = channel.channel();
    return {QString::fromStdWString(c != nullptr ? c->descr : channel.name()),
            c != nullptr ? QString::fromStdWString(c->name) : QString(), QString::fromStdWString(channel.type_text()),
            c != nullptr};
}

// "<folder><designation>-<name>-<type text><ext>" and "<folder><designation>-chan<ext>".
std::pair<QString, QString> names_in(const channel_names& n, const QString& folder, const QString& extension) {
    const QString ext = extension.isEmpty() ? QString() : QStringLiteral(".%1").arg(extension);
    const QString name_part = n.name.isEmpty() ? QString() : n.name + QLatin1Char('-');
    return {folder + QStringLiteral("%1-%2%3").arg(n.designation, name_part, n.type) + ext,
            folder + QStringLiteral("%1-chan").arg(n.designation) + ext};
}

bool selected(const channel_names& n, const QString& typed, const QString& normalised) {
    if (typed.isEmpty()) return true;
    // Without a configuration channel there is nothing to match.
    if (!n.configured) return false;
    return n.designation.contains(typed) || n.name.contains(typed) || n.designation.contains(normalised) ||
           n.name.contains(normalised);
}

// Controller bytes of the Windows-1251 letters А..я (U+0410..U+044F).
constexpr std::array<std::uint8_t, 64> letter_bytes = {
    0x41, 0x80, 0x42, 0x81, 0x82, 0x45, 0x83, 0x84, 0x85, 0x86, 0x4B, 0x87, 0x4D, 0x48, 0x4F, 0x88,
    0x50, 0x43, 0x54, 0x89, 0x8A, 0x58, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94,
    0x61, 0x95, 0x96, 0x97, 0x98, 0x65, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0x6F, 0xA2,
    0x70, 0x63, 0xA3, 0x79, 0xA4, 0x78, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE,
};

std::uint8_t controller_byte(wchar_t c) {
    switch (c) {
    case L'\u00B0': return 0xB8;
    case L'\u00B2': return 0xB1;
    case L'\u00B3': return 0xB2;
    case L'\u0401': return 0x45;
    case L'\u0451': return 0x99;
    case L'\u2116': return 0x4E;
    case L'\u2190': return 0xBC;
    case L'\u2191': return 0xB9;
    case L'\u2192': return 0xBD;
    case L'\u2193': return 0xBA;
    case L'\u0402': return 0x80;  // Windows-1251 0x80
    default: break;
    }
    if (c >= 0x20 && c < 0x80) return static_cast<std::uint8_t>(c);
    if (c >= 0x410 && c <= 0x44F) return letter_bytes[static_cast<std::size_t>(c - 0x410)];
    return 0x20;
}

// The folder a statistics export's files are written in before they are
// published, beside them: ".tamri-stat-files-XXXXXX" (work_folder.h).
constexpr char stat_files_prefix[] = "stat-files-";

// A link at the export file's name that the system would not follow: the
// export is refused, under no other name either.
struct refused_link : export_failure {
    using export_failure::export_failure;
};

// The file-system step, its system error given with the export file's path.
template <class Step>
void step_of(const QString& path, Step step) {
    try {
        step();
    } catch (const win32_exception& e) {
        throw export_failure(path, static_cast<int>(e.code()));
    } catch (const foreign_link& e) {
        throw refused_link(path, e.wide_what());
    }
}

// A disk that is full, read-only or failing refuses every name alike: the
// file is reported under the name it was being written as, not tried again
// under the name kept for names the file system refuses.
bool refuses_every_name(const export_failure& e) {
    switch (e.error) {
    case ENOSPC:
    case EDQUOT:
    case EIO:
    case EROFS:
    case EFBIG: return true;
    default: return false;
    }
}

// Writes the bytes to the file at `written`; export_failure, naming the
// export's path, says why not.
void write_bytes(const std::string& written, const QString& path, const std::string& bytes) {
    const int fd = ::open(written.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw export_failure(path, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            throw export_failure(path, error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) throw export_failure(path, errno);
}

// Writes the bytes to the file whole or not at all (a failed export leaves
// no truncated or empty file); export_failure says why not. With a batch
// the file is one of the batch's, published with the others.
void write_whole_file(const QString& path, const std::string& bytes, output_batch* batch) {
    if (batch) {
        step_of(path, [&] {
            batch->add(path.toStdString(), [&](const std::string& written) { write_bytes(written, path, bytes); });
        });
        return;
    }
    std::optional<output_file> out;
    step_of(path, [&] { out.emplace(path.toStdString(), output_file::temp_kind::anonymous); });
    write_bytes(out->temp_path(), path, bytes);
    step_of(path, [&] { publish_export(*out); });
}

// The file's text in UTF-8, as every export file is.
void save_document(const xml::document& doc, const QString& path, output_batch* batch) {
    std::string text;
    try {
        text = doc.dump("UTF-8");
    } catch (const xml::error& e) {
        throw export_failure(path, from_utf8(e.what()));
    }
    write_whole_file(path, text, batch);
}

// The workbook's parts are built beside its file, where the file must fit
// anyway and a lack of room is the file's: in the folder it was named in,
// never where a link at its name leads. A device written directly has no
// such folder: TMPDIR's then, or /tmp.
std::string parts_folder(const output_file& out, const QString& path) {
    if (!out.folder().empty()) return QFileInfo(path).absolutePath().toStdString();
    const char* named = std::getenv("TMPDIR");
    return named != nullptr && *named != '\0' ? named : "/tmp";
}

// `out` is the file made for the path beforehand, or empty.
void save_workbook(text_workbook& book, const QString& path, std::optional<output_file>& out) {
    // No sheet, no file.
    if (book.empty()) return;
    if (!out) step_of(path, [&] { out.emplace(path.toStdString(), output_file::temp_kind::anonymous); });
    errno = 0;
    if (!book.save(out->temp_path(), parts_folder(*out, path))) {
        // A part that did not reach the file whole is named with its folder;
        // else the library says no more than that it failed, and the system
        // error, when it left one, is the reason.
        const int error = errno;
        if (!book.failure().empty()) throw export_failure(path, book.failure());
        throw export_failure(path, error != 0 ? export_failure::reason(path, error)
                                              : std::wstring(L"ошибка записи книги XLSX"));
    }
    step_of(path, [&] { publish_export(*out); });
}

// The names a run's files take, compared as a file system that ignores
// letter case would: two channels never write to the same file.
class used_names {
public:
    bool has(const QString& name) const { return names_.count(name.toCaseFolded()) != 0; }
    void add(const QString& name) { names_.insert(name.toCaseFolded()); }

    // The fallback name, numbered from its second use on: "P04-chan.xml",
    // "P04-chan2.xml", ...
    QString numbered(const QString& second, const QString& extension) const {
        const QString dot_extension = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
        const QString stem = second.left(second.size() - dot_extension.size());
        QString candidate = second;
        for (int n = 2; has(candidate); ++n) candidate = stem + QString::number(n) + dot_extension;
        return candidate;
    }

private:
    std::set<QString> names_;
};

}  // namespace

stat_page make_stat_page(const stat_channel& channel, timestamp time, std::int32_t period,
                         const stat_value_reader& values) {
    const timestamp::date d = time.to_date();
    switch (period) {
    case statistics::day: return stat_day_page(channel, false, d.year, d.month, d.day, values);
    case statistics::month: return stat_month_page(channel, false, d.year, d.month, values);
    case statistics::year: return stat_year_page(channel, false, d.year, values);
    default: return {};
    }
}

xml::document make_stat_document(const stat_channel& channel, timestamp time, std::int32_t period,
                                 const stat_value_reader& values) {
    xml::document doc;
    write_stat_page(doc, make_stat_page(channel, time, period, values));
    return doc;
}

std::wstring to_controller_charset(const std::wstring& text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size());
    for (wchar_t c : text) bytes.push_back(controller_byte(c));
    return decode_device_text(true, bytes.data(), bytes.size());
}

stat_export_sources archive_stat_sources() {
    stat_export_sources s;
    auto lookup = std::make_shared<database::stat_value_lookup>(database::instance());
    s.values = [lookup](const stat_channel& channel) -> stat_value_reader {
        // A page's first read is its own period: the values the page shows
        // are read then in one query.
        return [lookup, &channel, first = true](timestamp time, statistics::period_t period) mutable {
            if (first) lookup->fetch_page(channel, time, period);
            first = false;
            return lookup->read(channel, time, period, true);
        };
    };
    s.read_ahead = [lookup](const std::vector<const stat_channel*>& channels, const stat_date& date) {
        lookup->fetch_pages_ahead(channels, date.time, date.period);
    };
    s.read_done = [lookup] { lookup->finish_fetch(); };
    s.stylesheet = QStringLiteral(":/xsl/stat_html.xsl");
    return s;
}

// ---- stat_exporter ---------------------------------------------------------

stat_exporter::stat_exporter(std::uint32_t format, const stat_export_sources& sources)
    : format_(format), sources_(sources) {
    if (format_ == export_format::xml || format_ == export_format::html) document_.emplace();
    if (format_ == export_format::xlsx) {
        workbook_ = std::make_unique<text_workbook>();
        sheet_texts_.emplace();
    }
}

void stat_exporter::add_channel(const stat_channel& channel, timestamp time, std::int32_t period) {
    const stat_value_reader values = sources_.values(channel);
    if (format_ == export_format::xml) {
        document_ = make_stat_document(channel, time, period, values);
    } else if (format_ == export_format::html) {
        const xml::document doc = make_stat_document(channel, time, period, values);
        const xml::stylesheet page = load_stylesheet(sources_.stylesheet);
        document_ = page.apply(doc);
        // The links only serve the desktop's statistics view.
        document_->root().remove_attribute_recursive("href");
    } else if (format_ == export_format::xlsx) {
        // The sheet is laid out from the page itself: no document to build and read back.
        const stat_page page = make_stat_page(channel, time, period, values);
        const channel_names names = names_of(channel);
        text_workbook::sheet& sheet = workbook_->add_sheet(names_in(names, QString(), QString()).first.toStdString(),
                                                           names.designation.toStdString());
        write_stat_sheet(sheet, page, *sheet_texts_);
    }
}

std::pair<QString, QString> stat_exporter::file_names(const stat_channel& channel, const QString& folder,
                                                      const QString& extension) const {
    return names_in(names_of(channel), folder, extension);
}

bool stat_exporter::save(const QString& path) const {
    try {
        write(path);
        return true;
    } catch (const export_failure&) {
        return false;
    }
}

void stat_exporter::write(const QString& path) const {
    std::optional<output_file> file;
    write(path, file);
}

void stat_exporter::write(const QString& path, std::optional<output_file>& file) const {
    if (workbook_) return save_workbook(*workbook_, path, file);
    if (!document_) throw export_failure(path, std::wstring(L"нет документа"));
    save_document(*document_, path, nullptr);
}

void stat_exporter::write(const QString& path, output_batch& files) const {
    if (!document_) throw export_failure(path, std::wstring(L"нет документа"));
    save_document(*document_, path, &files);
}

// ---- the driver --------------------------------------------------------------

bool export_statistics(const device* d, const run_parameters& p, const stat_export_sources& sources) {
    const std::shared_ptr<statistics> stats = d != nullptr ? d->get_statistics() : nullptr;
    if (!stats) return false;
    QString extension;
    switch (p.format) {
    case export_format::xml: extension = QStringLiteral("xml"); break;
    case export_format::html: extension = QStringLiteral("html"); break;
    case export_format::xlsx: break;
    default: return false;
    }

    const QString typed = p.param;
    const QString normalised = QString::fromStdWString(to_controller_charset(typed.toStdWString()));
    const std::optional<QString> folder = export_folder(p);
    if (!folder) return false;

    // Every page, read ahead or here, from one state of the archive, and
    // the channels and calendar they are laid out by from the same; it ends
    // after the reading ahead has (declared first, it goes last).
    const read_snapshot snapshot(database::instance());
    snapshot.require_as_loaded(*d, database::statistics_lists);
    std::vector<const stat_channel*> chosen;
    for (const stat_channel& channel : stats->items)
        if (selected(names_of(channel), typed, normalised)) chosen.push_back(&channel);
    // What is read ahead may go on beside the layout: the export does not end
    // before it has (its failure, when the export fails anyway, is the lesser one).
    struct reads_end {
        const stat_export_sources& sources;
        ~reads_end() {
            if (!sources.read_done) return;
            try {
                sources.read_done();
            } catch (...) {
            }
        }
    } reads_end{sources};
    const auto reads_done = [&sources] {
        if (sources.read_done) sources.read_done();
    };
    // The workbook's file, named before the pages are laid out.
    QString workbook_path;
    if (p.format == export_format::xlsx) {
        const QString base = p.device_name.isEmpty() ? QString::fromStdWString(d->name()) : p.device_name;
        const QString file = !p.output_file.isEmpty() ? QFileInfo(p.output_file).fileName()
                                                      : safe_file_name(base) + QCoreApplication::translate(
                                                                                   "QApplication", "_statistics.xlsx");
        workbook_path = *folder + file;
    }
    // The date is read for each channel; the first channel's reading also
    // serves the read ahead.
    std::optional<stat_date> date;
    std::optional<output_file> workbook_file;
    if (!chosen.empty()) {
        date = sources.date(p.date);
        // The values of all the chosen channels' pages, in one go, first:
        // what follows is done while they are read.
        if (sources.read_ahead) sources.read_ahead(chosen, *date);
        if (p.format == export_format::xlsx)
            step_of(workbook_path, [&] {
                workbook_file.emplace(workbook_path.toStdString(), output_file::temp_kind::anonymous);
            });
    }
    stat_exporter exporter(p.format, sources);
    // The channels' files, published together once all are written.
    output_batch files(stat_files_prefix);
    used_names used;
    bool first = true;
    for (const stat_channel* c : chosen) {
        const stat_channel& channel = *c;
        if (!std::exchange(first, false)) date = sources.date(p.date);
        exporter.add_channel(channel, date->time, date->period);
        if (p.format == export_format::xlsx) continue;
        const auto names = exporter.file_names(channel, QString(), extension);
        // A name Windows would refuse is not tried here either: it could
        // name a file outside the folder. A name an earlier channel of this
        // run took is not used again: that file would be overwritten.
        if (is_safe_file_name(names.first) && !used.has(names.first)) {
            try {
                exporter.write(*folder + names.first, files);
                used.add(names.first);
                continue;
            } catch (const refused_link&) {
                throw;
            } catch (const export_failure& e) {
                if (refuses_every_name(e)) throw;
            }
        }
        const QString second = used.numbered(safe_file_name(names.second), extension);
        exporter.write(*folder + second, files);
        used.add(second);
    }

    reads_done();
    if (p.format != export_format::xlsx) {
        try {
            publish_export(files);
        } catch (const win32_exception& e) {
            throw export_failure(QString::fromStdString(files.failed_target()), static_cast<int>(e.code()));
        }
        return true;
    }
    exporter.write(workbook_path, workbook_file);
    return true;
}

bool run_statistics_export(const device& d, const run_parameters& p, const export_log& log,
                           const stat_export_sources& sources) {
    if (!d.get_statistics()) {
        log(QStringLiteral("Device has not any statistics."));
        return true;
    }
    log(QStringLiteral("exporting statistics data ..."));
    if (export_statistics(&d, p, sources)) return true;
    log(QStringLiteral("statistics export files not generated."));
    return false;
}
