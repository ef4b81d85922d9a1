// The trends view's CSV table, PNG image and printed page.
// The trend store first: its member named "slots" meets Qt's macro otherwise.
#include "database/trend_store.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QPixmap>
#include <QPrinter>
#include <QProgressDialog>
#include <QTextDocument>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <list>
#include <memory>
#include <vector>

#include "gui/export_file.h"
#include "core/qt_time.h"
#include "core/trend.h"
#include "core/trend_data.h"
#include "database/database.h"
#include "database/read_snapshot.h"
#include "gui/print_preview.h"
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

QString trend_name(const trend_record& r) { return QString::fromStdWString(r.caption()); }

const QString chart_resource = QStringLiteral("ChartPixmap");

}  // namespace

std::pair<timestamp, timestamp> trends_editor::visible_range() const {
    const timestamp begin = chart_->visible_begin();
    return {begin, begin + chart_->visible_duration()};
}

bool trends_editor::export_csv(QTextStream& out, timestamp begin, timestamp end) {
    std::exception_ptr failure;
    bool written = false;
    try {
        // Every trend's rows from one state of the archive.
        const read_snapshot snapshot(database::instance());
        // The trends the columns are made of, from the same.
        std::vector<const device*> owners;
        for (const trend_serie& s : series_.series)
            if (s.shown && s.record && s.record->owner && std::ranges::find(owners, s.record->owner) == owners.end())
                owners.push_back(s.record->owner);
        for (const device* owner : owners) snapshot.require_as_loaded(*owner, database::trend_list);
        written = write_csv(out, begin, end);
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

bool trends_editor::write_csv(QTextStream& out, timestamp begin, timestamp end) {
    out.setGenerateByteOrderMark(true);
    out << tr("Date,Time");
    std::list<database::trend_iterator> iterators;
    std::vector<const trend_record*> records;
    for (const trend_serie& s : series_.series) {
        if (!s.shown || !s.record) continue;
        out << ',' << csv_field(trend_name(*s.record));
        iterators.emplace_back(*s.record, database::instance(), begin, end, 1u);
        records.push_back(s.record);
    }
    out << "\r\n";

    const std::int64_t step = series_.min_interval().ticks();
    // Without a grid (no shown series, or a zero interval) the header is all.
    if (step <= 0) return out.status() == QTextStream::Ok;
    const std::int64_t t0 = grid_time(begin.ticks(), step);
    const std::int64_t count = end.ticks() < t0 ? 0 : (end.ticks() - t0) / step;

    QProgressDialog progress(tr("Exporting"), tr("Cancel"), 0, static_cast<int>(std::min<std::int64_t>(count, INT32_MAX)),
                             this);
    progress.setWindowTitle(tr("Exporting to CSV file"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setWindowFlags(progress.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    progress.resize(350, 100);
    progress.show();

    int row = 0;
    for (std::int64_t t = t0; t <= end.ticks(); t += step) {
        const QDateTime when = timestamp_to_qdatetime(timestamp(t));
        out << when.toString(QStringLiteral("dd.MM.yyyy")) << ',' << when.toString(QStringLiteral("hh:mm:ss.zzz"));
        std::size_t i = 0;
        for (auto& it : iterators) {
            out << ',';
            const trend_record& r = *records[i++];
            while (it.valid() && grid_time(it->time.ticks(), step) < t) ++it;
            // The first sample of a grid time is written; the others are skipped above.
            if (it.valid() && grid_time(it->time.ticks(), step) == t) {
                out << format_trend_value(it->value, false, r.info.discrete);
                ++it;
            }
        }
        out << "\r\n";
        if (out.status() != QTextStream::Ok) return false;
        if (progress.wasCanceled()) break;
        progress.setValue(row);
        ++row;
    }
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
