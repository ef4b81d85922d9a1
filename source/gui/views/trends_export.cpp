// The trends view's CSV table, PNG image and printed page.
// The trend store first: its member named "slots" meets Qt's macro otherwise.
#include "database/trend_store.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QPixmap>
#include <QPrinter>
#include <QScopedValueRollback>
#include <QTextDocument>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "gui/export_file.h"
#include "core/qt_time.h"
#include "core/trend.h"
#include "core/trend_data.h"
#include "database/database.h"
#include "database/read_snapshot.h"
#include "gui/print_preview.h"
#include "gui/prompt.h"
#include "gui/views/trends_editor.h"

namespace {

// The smallest multiple of step (counted from tick 0) not before t.
std::int64_t grid_time(std::int64_t t, std::int64_t step) {
    std::int64_t q = t / step;
    if (q * step < t) ++q;
    return q * step;
}

// A CSV field, quoted only where it holds a comma, a quote or a line break.
QString csv_field(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The date and time columns of the grid's rows, as the local date-time Qt
// makes of a timestamp prints them ("dd.MM.yyyy" and "hh:mm:ss.zzz"; both
// empty for a time the clocks skip). Qt asks the C library for each such
// date-time, which looks at the zone's file again every time (most of a
// row's cost); here the zone is asked at the ends of each hour of grid
// times, and the rows of an hour whose two ends are on the same clock are
// printed from the timestamp's own fields. An hour in which the clocks
// change is printed row by row as Qt prints it. (Two changes within one
// hour that cancel out would pass for none: no zone has them.)
class grid_times {
public:
    void append(QString& row, timestamp t) {
        const std::int64_t hour = t.ticks() / hour_ticks;
        if (hour != hour_) {
            plain_ = plain(hour);
            hour_ = hour;
        }
        const timestamp::date d = t.to_date();
        if (!plain_ || d.year < 1 || d.year > 9999) {
            const QDateTime when = timestamp_to_qdatetime(t);
            row += when.toString(QStringLiteral("dd.MM.yyyy"));
            row += QLatin1Char(',');
            row += when.toString(QStringLiteral("hh:mm:ss.zzz"));
            return;
        }
        const timestamp::time h = t.to_time();
        const int ms = t.to_fraction().millisecond;
        char text[] = "dd.MM.yyyy,hh:mm:ss.zzz";
        put(text, 2, d.day);
        put(text + 3, 2, d.month);
        put(text + 6, 4, d.year);
        put(text + 11, 2, h.hour);
        put(text + 14, 2, h.minute);
        put(text + 17, 2, h.second);
        put(text + 20, 3, ms);
        row += QLatin1String(text, sizeof text - 1);
    }

private:
    static constexpr std::int64_t hour_ticks = 3600 * duration::ticks_per_second;

    static void put(char* at, int digits, int value) {
        for (int i = digits - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
    }
    // The hour's start and its end are both on the clock, with one offset.
    bool plain(std::int64_t hour) {
        const QDateTime start = hour == end_hour_ ? end_ : timestamp_to_qdatetime(timestamp(hour * hour_ticks));
        end_ = timestamp_to_qdatetime(timestamp((hour + 1) * hour_ticks));
        end_hour_ = hour + 1;
        return start.isValid() && end_.isValid() && start.offsetFromUtc() == end_.offsetFromUtc();
    }

    std::int64_t hour_ = -1;
    bool plain_ = false;
    // The last hour's end, the next one's start.
    std::int64_t end_hour_ = -1;
    QDateTime end_;
};

QString trend_name(const trend_record& r) { return QString::fromStdWString(r.caption()); }

const QString chart_resource = QStringLiteral("ChartPixmap");

}  // namespace

std::pair<timestamp, timestamp> trends_editor::visible_range() const {
    const timestamp begin = chart_->visible_begin();
    return {begin, begin + chart_->visible_duration()};
}

trends_editor::csv_table trends_editor::csv_table_of(const read_snapshot& snapshot, timestamp begin,
                                                     timestamp end) const {
    csv_table table;
    table.begin = begin;
    table.end = end;
    table.header = tr("Date,Time");
    // The trends the columns are made of, from the state the rows are read from.
    std::vector<const device*> owners;
    for (const trend_serie& s : series_.series) {
        if (!s.shown || !s.record) continue;
        table.header += QLatin1Char(',') + csv_field(trend_name(*s.record));
        table.records.push_back(s.record);
        if (s.record->owner && std::ranges::find(owners, s.record->owner) == owners.end())
            owners.push_back(s.record->owner);
    }
    for (const device* owner : owners) snapshot.require_as_loaded(*owner, database::trend_list);
    table.step = series_.min_interval().ticks();
    // Without a grid (no shown series, or a zero interval) the header is all.
    if (table.step > 0) table.first = grid_time(begin.ticks(), table.step);
    return table;
}

std::size_t trends_editor::csv_table::rows() const {
    if (step <= 0 || end.ticks() < first) return 0;
    return static_cast<std::size_t>((end.ticks() - first) / step) + 1;
}

bool trends_editor::export_csv(QTextStream& out, timestamp begin, timestamp end) {
    std::exception_ptr failure;
    bool written = false;
    try {
        // Every trend's rows from one state of the archive.
        const read_snapshot snapshot(database::instance());
        written = write_csv(out, csv_table_of(snapshot, begin, end), nullptr);
        snapshot.require_unchanged();
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    // Rows read from a file that changed while it was read without locks may
    // mix its old and new states, and whatever that reading met was the
    // change's: the change is said, and the window opens the file anew.
    if (reopen_if_changed()) database::instance().require_unchanged();
    if (failure) std::rethrow_exception(failure);
    return written;
}

export_result trends_editor::export_csv_file(const QString& name, timestamp begin, timestamp end) {
    export_result result;
    try {
        const QScopedValueRollback<bool> exporting(exporting_, true);
        // Every trend's rows from one state of the archive, read on the
        // writer's thread through the window's connection: the window reads
        // nothing else of the archive meanwhile but what its chart may redraw,
        // within the same state.
        const read_snapshot snapshot(database::instance());
        const csv_table table = csv_table_of(snapshot, begin, end);
        result = write_export_file_aside(
            this, tr("Exporting to CSV file"), tr("Exporting"), table.rows(), name,
            [&](QFile& file, export_steps& steps) {
                QTextStream out(&file);
                out.setCodec("UTF-8");
                if (!write_csv(out, table, &steps)) return false;
                // Rows of a file that changed while it was read without locks
                // are not published.
                snapshot.require_unchanged();
                return true;
            });
    } catch (const std::exception& e) {
        result.failure = QString::fromUtf8(e.what());
    }
    // A change the reading met is said, and the window opens the file anew.
    reopen_if_changed();
    if (result.stopped)
        prompts().message(this, QMessageBox::Information, QStringLiteral("Экспорт"),
                          QStringLiteral("Экспорт прерван: файл %1 не записан.").arg(name));
    return result;
}

bool trends_editor::write_csv(QTextStream& out, const csv_table& table, export_steps* steps) {
    out.setGenerateByteOrderMark(true);
    out << table.header << "\r\n";
    std::vector<database::trend_iterator> iterators;
    iterators.reserve(table.records.size());
    for (const trend_record* r : table.records)
        iterators.emplace_back(*r, database::instance(), table.begin, table.end, 1u);

    const std::int64_t step = table.step;
    const std::size_t rows = table.rows();
    grid_times times;
    // Rows go to the stream some kilobytes at a time.
    constexpr qsizetype chunk_size = 1 << 15;
    QString chunk;
    chunk.reserve(chunk_size + 1024);
    std::int64_t t = table.first;
    for (std::size_t row = 0; row < rows; ++row, t += step) {
        times.append(chunk, timestamp(t));
        for (std::size_t i = 0; i < iterators.size(); ++i) {
            chunk += QLatin1Char(',');
            database::trend_iterator& it = iterators[i];
            while (it.valid() && grid_time(it->time.ticks(), step) < t) ++it;
            // The first sample of a grid time is written; the others are skipped above.
            if (it.valid() && grid_time(it->time.ticks(), step) == t) {
                chunk += format_trend_value(it->value, false, table.records[i]->info.discrete);
                ++it;
            }
        }
        chunk += QLatin1String("\r\n");
        if (chunk.size() >= chunk_size) {
            out << chunk;
            chunk.clear();
            if (out.status() != QTextStream::Ok) return false;
        }
        if (steps) steps->step();
    }
    out << chunk;
    out.flush();
    return out.status() == QTextStream::Ok;
}

export_result trends_editor::export_png(const QString& file_name) {
    const QPixmap image = chart_->viewport()->grab();
    return write_export_file(file_name, [&](QFile& out) { return image.save(&out, "PNG"); });
}

QString trends_editor::legend_html() const {
    QString html;
    QTextStream s(&html);
    s << "<html>\n  <head><style>\n"
         "    th    { font-weight: bold; border-style : solid; padding-left: 5px; padding-right: 5px;}\n"
         "    td    { padding-top: 5px; padding-left: 5px; padding-right: 5px; }\n"
         "    h1    { font-size: 12pt; }\n"
         "    table { font-size: 10pt; border-style : none; padding-top : 0px; }\n"
         "  </style></head>\n  <body>\n";
    s << QStringLiteral("    <h2>%1</h2><br>\n    <img src=\"ChartPixmap\"/>    <h2>%2</h2>\n"
                        "    <table width=\"100%\" cellpadding = \"0\" cellspacing = \"0\">\n      <thead>\n")
             .arg(tr("Chart"), tr("Legend"));
    s << QStringLiteral("        <tr><th>%1</th><th>%2</th><th>%3</th><th>%4</th></tr>\n      </thead>\n      <tbody>\n")
             .arg(tr("Name"), tr("Color"), tr("Scale"), tr("Measure"));
    int n = 0;
    for (const trend_serie& serie : series_.series) {
        if (!serie.shown || !serie.record) continue;
        ++n;
        const trend_record& r = *serie.record;
        const QColor c = serie.color();
        const QString color = QStringLiteral("#%1%2%3")
                                  .arg(c.red(), 2, 16, QLatin1Char('0'))
                                  .arg(c.green(), 2, 16, QLatin1Char('0'))
                                  .arg(c.blue(), 2, 16, QLatin1Char('0'))
                                  .toUpper();
        s << "        " << (n % 2 ? QStringLiteral("<tr>") : QStringLiteral("<tr bgcolor=\"#EBEDF2\">"));
        s << QStringLiteral("<td>%1</td><td bgcolor=\"%2\"/><td>%3 .. %4</td><td>%5</td></tr>\n")
                 .arg(trend_name(r).toHtmlEscaped(), color, QString::number(r.info.low, 'g'),
                      QString::number(r.info.high, 'g'), QString::fromStdWString(r.info.eu).toHtmlEscaped());
    }
    s << "      </tbody>\n    </table>\n  </body>\n</html>\n";
    s.flush();
    return html;
}

void trends_editor::print_page(QPrinter* printer, const QPixmap& image, std::map<QString, QPixmap>& cache,
                               QTextDocument& document) {
    printer->setPageMargins(QMarginsF(2, 2, 2, 2), QPageLayout::Millimeter);
    const QSizeF page = printer->pageRect(QPrinter::DevicePixel).size();
    const QString key = QStringLiteral("%1x%2").arg(page.width()).arg(page.height());
    auto found = cache.find(key);
    if (found == cache.end()) {
        // The line height of the font a painter on this printer would use,
        // measured without starting a print job.
        const double h = QFontMetricsF(QApplication::font(), printer).lineSpacing();
        const double kx = image.width() / page.width();
        const double ky = image.height() / (page.height() - 5 * h);
        const double k = std::max(kx, ky);
        const QPixmap scaled = k > 0 ? image.scaled(static_cast<int>(image.width() / k),
                                                    static_cast<int>(image.height() / k), Qt::IgnoreAspectRatio,
                                                    Qt::SmoothTransformation)
                                     : image;
        found = cache.emplace(key, scaled).first;
    }
    document.addResource(QTextDocument::ImageResource, QUrl(chart_resource), found->second);
    document.setPageSize(page);
    document.print(printer);
}

void trends_editor::print() {
    const QPixmap image = chart_->viewport()->grab();
    std::map<QString, QPixmap> cache;
    QTextDocument document;
    document.setHtml(legend_html());
    run_print_preview([&](QPrinter* p) { print_page(p, image, cache, document); });
}
