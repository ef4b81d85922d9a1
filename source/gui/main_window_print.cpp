// The main window's Print, Export and Help commands: HTML pages printed
// through a print preview with page numbers (an event list a page at a
// time), and the events and statistics files written from what the views
// show.
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMap>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTextStream>
#include <QTreeView>
#include <QUrl>

#include <functional>
#include <memory>

#include "common/text.h"
#include "core/device.h"
#include "core/unit.h"
#include "database/database.h"
#include "database/events_export.h"
#include "gui/main_window.h"
#include "gui/events_print.h"
#include "gui/export_file.h"
#include "gui/export_trend_dialog.h"
#include "gui/print_preview.h"
#include "gui/prompt.h"
#include "gui/unit_model.h"
#include "gui/views/event_log_editor.h"
#include "gui/views/stat_editor.h"
#include "gui/views/trends_editor.h"

namespace {

// Unit kinds of the project tree's nodes.
constexpr int device_kind = 0;
constexpr int trend_groups_kind = 1;
constexpr int trend_group_kind = 2;
constexpr int trend_unit_kind = 3;
constexpr int stat_channel_kind = 5;


bool is_trend_node(int kind) {
    return kind == trend_groups_kind || kind == trend_group_kind || kind == trend_unit_kind;
}

QString export_folder() {
    const auto& name = database::instance().file_name();
    if (name.empty()) return QDir::homePath();
    return QFileInfo(QString::fromStdString(name.string())).absolutePath();
}

// A device's or channel's name made fit for a proposed file name.
QString file_name_part(QString text) {
    for (QChar& c : text)
        if (QStringLiteral("\\/:*?\"<>|").contains(c) || c.unicode() < 0x20) c = QLatin1Char('_');
    return text;
}

// The name with the chosen filter's extension, unless it already ends with
// the extension of one of the offered formats: a typed "st.xml" is the XML
// file, whichever filter was left selected, as a typed ".CSV" is the CSV one.
// The format is then told by the name's ending.
QString with_extension(const QString& name, const QMap<QString, QString>& filters, const QString& selected) {
    const QString ext = filters.value(selected);
    if (ext.isEmpty()) return name;
    for (const QString& offered : filters)
        if (name.endsWith(offered, Qt::CaseInsensitive)) return name;
    return name + ext;
}

// A file not written, or written but not known to be on the disk, is told in a box.
void tell_export(QWidget* parent, const QString& name, const export_result& result,
                 const QString& title = main_window::tr("Export")) {
    if (!result.failure.isEmpty())
        show_critical(parent, title,
                      main_window::tr("Cannot write the file %1: %2").arg(name, result.failure));
    else if (!result.unconfirmed.isEmpty())
        prompts().message(parent, QMessageBox::Warning, title, result.unconfirmed);
}

// Writes the file whole or not at all; what became of it is told.
template <class Write>
void write_export(QWidget* parent, const QString& name, Write write) {
    tell_export(parent, name, write_export_file(name, [&](QFile& out) {
                    write(out);
                    return true;
                }));
}

void write_text(QIODevice& out, const std::string& text) {
    std::string all = text;
    all += "\r\n";
    // As with a flush: what a short write left unwritten fails with the reason.
    for (qint64 done = 0, n = 0; done < static_cast<qint64>(all.size()); done += n)
        if ((n = out.write(all.data() + done, static_cast<qint64>(all.size()) - done)) <= 0)
            throw std::runtime_error(out.errorString().toStdString());
}

void draw_footer(QPainter& painter, const QRectF& body, double f, int p, int n) {
    const QRectF footer(body.left(), body.bottom(), body.width(), f);
    painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, QApplication::tr("Page %1/%2").arg(p + 1).arg(n));
}

// Paints the printer's page range of the n pages (draw paints one, from 0,
// into the body, each with its number, and gives the count of pages then
// known, or -1 when it was stopped). Seven pages and more go with a box of
// the pages done, whose button (stop) ends the printing; the window goes on
// meanwhile. False when stopped.
bool print_pages(QPrinter* printer, QPainter& painter, int n, const QRectF& body, double f, QWidget* preview,
                 const QString& stop, const std::function<int(int)>& draw) {
    int from = printer->fromPage();
    int to = printer->toPage();
    const bool all = from == 0 && to == 0;
    if (all) from = 1;
    const int first = std::max(from, 1);
    int last = std::min(all ? n : to, n);
    if (last < first) return true;

    std::unique_ptr<QProgressDialog> progress;
    if (last - first >= 6) {
        progress = std::make_unique<QProgressDialog>(main_window::tr("Pages"), stop, first, last, preview);
        progress->setWindowTitle(main_window::tr("Preparing pages"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setWindowFlags(progress->windowFlags() & ~Qt::WindowContextHelpButtonHint);
        progress->resize(350, 100);
        progress->show();
    }
    for (int i = first; i <= last; ++i) {
        if (progress) {
            QCoreApplication::processEvents();
            if (progress->wasCanceled()) return false;
            progress->setValue(i);
        }
        n = draw(i - 1);
        if (n < 0) return false;
        last = std::min(all ? n : to, n);
        if (progress) progress->setMaximum(last);
        draw_footer(painter, body, f, i - 1, n);
        if (i >= last) break;
        if (!printer->newPage()) break;
    }
    return true;
}

// Thrown past a print to a file that is not whole: its temporary file goes.
struct print_not_whole {
    bool stopped = false;
};

// Paints a print through paint, which is given the printer's painter and
// says whether it painted every page (false when the user stopped it). A
// print to a PDF file is written beside the file and put in its place once
// whole, as an export is: a stopped print removes only the file it made,
// leaves a file of that name as it was, and says so; a file that cannot be
// written is told.
void print_through(QPrinter* printer, QWidget* parent, const std::function<bool(QPainter&)>& paint) {
    const QString file = printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName() : QString();
    if (file.isEmpty()) {
        // The preview and a printer keep nothing of a stopped print.
        QPainter painter(printer);
        paint(painter);
        return;
    }
    try {
        tell_export(parent, file,
                    write_export_file(file,
                                      [&](QFile& out) {
                                          // The printer opens the temporary file by its name.
                                          printer->setOutputFileName(out.fileName());
                                          const auto restore =
                                              qScopeGuard([&] { printer->setOutputFileName(file); });
                                          QPainter painter(printer);
                                          // A printer that could not begin has written nothing.
                                          if (!painter.isActive()) throw print_not_whole{};
                                          if (!paint(painter)) throw print_not_whole{true};
                                          // The file's last bytes written and the file closed.
                                          painter.end();
                                          return true;
                                      }),
                    main_window::tr("Print"));
    } catch (const print_not_whole& e) {
        if (e.stopped) tell_print_stopped(parent, file);
    }
}

// A box that says how many pages of an event list are laid out, with a
// button that interrupts it; shown at its first use.
class layout_box {
public:
    explicit layout_box(QWidget* parent) : parent_(parent) {}

    // The pages laid out so far shown; false once interrupted.
    bool operator()(int done) {
        if (!box_) {
            box_ = std::make_unique<QProgressDialog>(main_window::tr("Pages"), main_window::tr("Interrupt"), 0, 0,
                                                     parent_);
            box_->setWindowTitle(main_window::tr("Preparing pages"));
            box_->setWindowModality(Qt::WindowModal);
            box_->setWindowFlags(box_->windowFlags() & ~Qt::WindowContextHelpButtonHint);
            box_->setMinimumDuration(0);
            box_->resize(350, 100);
            box_->show();
        }
        if (done > 0) box_->setLabelText(main_window::tr("Pages: %1").arg(done));
        QCoreApplication::processEvents();
        return !box_->wasCanceled();
    }

private:
    QWidget* parent_;
    std::unique_ptr<QProgressDialog> box_;
};

// Lays out an event list whose page breaks are not known without it, in a
// box that says how many pages are done; false when interrupted.
bool plan_pages(events_pages& pages, QWidget* parent) {
    layout_box box(parent);
    return box(0) && pages.plan([&box](int done) { return box(done); });
}

// Paints the event list's pages on the printer, page by page. Pages laid
// out again as they are drawn go with the box of the planned layout.
void print_events_pages(QPrinter* printer, events_pages& pages, QWidget* preview) {
    print_through(printer, preview, [&](QPainter& painter) {
        const double f = painter.fontMetrics().height();
        const QRectF body = print_body(*printer, f);
        pages.set_body(body.size());
        if (!pages.planned() && !plan_pages(pages, preview)) return false;
        layout_box again(preview);
        return print_pages(printer, painter, pages.page_count(), body, f, preview, main_window::tr("Interrupt"),
                           [&](int p) {
                               if (!pages.draw(painter, p, body, [&again](int done) { return again(done); }))
                                   return -1;
                               return pages.page_count();
                           });
    });
}

// Prints the events the view shows: through the preview, or, for more pages
// than it should hold, after the user agreed, straight to the printer.
void print_events(main_window* window, event_log_editor& view) {
    // A read going on is waited for; one that failed said so: nothing of
    // the log to print.
    if (!view.wait_for_loading(window) || !view.failure().isEmpty()) return;
    events_pages pages(view.printed_rows());
    QPrinter printer(QPrinter::ScreenResolution);
    set_print_page(printer);
    pages.set_body(print_body(printer, QFontMetrics(QApplication::font(), &printer).height()).size());
    if (!pages.planned() && !plan_pages(pages, window)) return;
    const int n = pages.page_count();
    const auto paint = [&pages](QPrinter* p) { print_events_pages(p, pages, QApplication::activeModalWidget()); };
    if (n <= events_pages::preview_at_most) {
        run_print_preview(paint);
        return;
    }
    if (prompts().question(window, main_window::tr("Print"),
                           main_window::tr("The events take %1 pages, too many for the preview. Print them?").arg(n),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    QPrintDialog dialog(&printer, window);
    if (prompts().exec(dialog) == QDialog::Accepted) paint(&printer);
}

// Asks for the export file; the name with the chosen filter's extension, or
// empty when cancelled.
QString ask_export_name(QWidget* parent, const QString& caption, const QString& proposed,
                        const QMap<QString, QString>& filters) {
    QString selected;
    const QString name = prompts().save_file_name(parent, caption, proposed,
                                                  filters.keys().join(QStringLiteral(";;")), &selected);
    return name.isEmpty() ? name : with_extension(name, filters, selected);
}

}  // namespace

// ---- dispatch

void main_window::on_export() {
    const QModelIndex index = tree_->currentIndex();
    // A view that failed to read the node has nothing of it to write.
    if (!index.isValid() || !model_ || !shown_view()->failure().isEmpty()) return;
    unit* u = model_->unit_of(index);
    if (!u) return;
    const int kind = u->kind();
    if (kind == device_kind)
        export_events(static_cast<device*>(u));
    else if (is_trend_node(kind))
        export_trends(u);
    else if (kind == stat_channel_kind)
        export_statistics(u);
}

void main_window::on_print() {
    const QModelIndex index = tree_->currentIndex();
    if (!index.isValid() || !model_ || !shown_view()->failure().isEmpty()) return;
    const unit* u = model_->unit_of(index);
    if (!u) return;
    const int kind = u->kind();
    QWidget* page = stack_->currentWidget();
    if (kind == device_kind) {
        if (auto* events = dynamic_cast<event_log_editor*>(page)) print_events(this, *events);
    } else if (is_trend_node(kind)) {
        if (auto* trends = dynamic_cast<trends_editor*>(page)) trends->print();
    } else if (kind == stat_channel_kind) {
        if (auto* stat = dynamic_cast<stat_editor*>(page)) print_html(QString::fromStdString(stat->html_text()));
    }
}

// ---- HTML printing

void main_window::print_html(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    run_print_preview([&document](QPrinter* p) { print_document(p, &document, QApplication::activeModalWidget()); });
}

void main_window::print_document(QPrinter* printer, QTextDocument* document, QWidget* preview) {
    print_through(printer, preview, [&](QPainter& painter) {
        const double f = painter.fontMetrics().height();
        const QRectF body = print_body(*printer, f);
        document->setPageSize(body.size());
        const int n = document->pageCount();
        return print_pages(printer, painter, n, body, f, preview, tr("Cancel"), [&](int p) {
            draw_document_page(painter, *document, p, body);
            return n;
        });
    });
}

void main_window::draw_page(QPrinter*, int p, int n, QPainter& painter, QTextDocument& document,
                            const QRectF& body, double f) {
    draw_document_page(painter, document, p, body);
    draw_footer(painter, body, f, p, n);
}

// ---- events and statistics files

void main_window::export_events(device* d) {
    if (!d) return;
    QMap<QString, QString> filters;
    filters.insert(tr("CSV files (*.csv)"), QStringLiteral(".csv"));
    filters.insert(tr("HTML files (*.html)"), QStringLiteral(".html"));
    filters.insert(tr("XML files (*.xml)"), QStringLiteral(".xml"));
    const QString proposed =
        export_folder() + QLatin1Char('/') + file_name_part(QString::fromStdWString(d->name())) + tr(" events archive");
    const QString name = ask_export_name(this, tr("Save the events to file"), proposed, filters);
    if (name.isEmpty()) return;

    auto* view = dynamic_cast<event_log_editor*>(stack_->currentWidget());
    if (!view) return;
    events_format format = events_format::csv;
    if (name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
        format = events_format::xml;
    else if (name.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive))
        format = events_format::html;
    else if (!name.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        return;
    // A read going on is waited for, in a box that may give up the export.
    if (!view->wait_for_loading(this)) return;
    // A read it waited for failed, and said so: nothing of the log to write.
    if (!view->failure().isEmpty()) return;
    // The rows the view holds, in its order: no copy of the events.
    const printed_events shown = view->printed_rows();
    tell_export(this, name,
                write_export_file_aside(this, tr("Export"), QStringLiteral("Запись событий в файл"), shown.order.size(),
                                        name, [&shown, format](QFile& out, export_steps& steps) {
                                            const event_rows& rows = *shown.rows;
                                            events_file_writer writer(out, format, rows.subsecond);
                                            for (const std::int32_t i : shown.order) {
                                                const event_record e = rows.record(static_cast<std::size_t>(i));
                                                writer.add(e.id, e.time, to_utf8(e.text));
                                                steps.step();
                                            }
                                            writer.finish();
                                            return true;
                                        }));
}

void main_window::export_statistics(unit* u) {
    const device* d = device_of(u);
    if (!d) return;
    QMap<QString, QString> filters;
    filters.insert(tr("HTML files (*.html)"), QStringLiteral(".html"));
    filters.insert(tr("XML files (*.xml)"), QStringLiteral(".xml"));
    const QString proposed = export_folder() + QLatin1Char('/') +
                             file_name_part(QString::fromStdWString(d->name()) + tr(" statistics ") +
                                            QString::fromStdWString(u->name()));
    const QString name = ask_export_name(this, tr("Save the statistics to file"), proposed, filters);
    if (name.isEmpty()) return;

    // Checked before the file is created: the placeholder has nothing to write.
    auto* view = dynamic_cast<stat_editor*>(stack_->currentWidget());
    const bool xml = name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive);
    const bool html = name.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive);
    if (!view || (!xml && !html)) return;
    const std::string& text = xml ? view->xml_text() : view->html_text();
    if (text.empty()) {
        prompts().message(this, QMessageBox::Information, tr("Export"),
                          tr("The statistics view shows no page: nothing was written."));
        return;
    }
    write_export(this, name, [&](QIODevice& out) { write_text(out, text); });
}

// ---- help

QString main_window::help_file() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tamri_help.html"));
}

void main_window::help() {
    const QString file = help_file();
    if (!QFileInfo::exists(file)) {
        show_critical(this, tr("Help"), tr("The help file %1 is missing.").arg(QDir::toNativeSeparators(file)));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void main_window::open_file_url(const QUrl& url) {
    const QString file = QDir::toNativeSeparators(url.toLocalFile());
    const auto no_viewer = [this, file] {
        show_critical(this, tr("Help"),
                      QStringLiteral("Не удалось открыть файл %1: не найдена программа для его просмотра").arg(file));
    };
    // The desktop's own opener says that it found no program to show the
    // file (no browser) only on its standard error: its exit status tells.
    auto* opener = new QProcess(this);
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(opener, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [opener, no_viewer](int code, QProcess::ExitStatus status) {
                opener->deleteLater();
                if (status != QProcess::NormalExit || code != 0) no_viewer();
            });
    // Without that opener, Qt looks for a browser itself.
    connect(opener, &QProcess::errorOccurred, this, [this, opener, url, no_viewer](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        opener->deleteLater();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        const bool opened = QDesktopServices::openUrl(url);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open_file_url");
        if (!opened) no_viewer();
    });
    opener->start(QStringLiteral("xdg-open"), {url.toLocalFile()});
}

// ---- trends files

void main_window::export_trends(unit* u) {
    const device* d = device_of(u);
    if (!d || !d->get_trend_groups()) return;
    QMap<QString, QString> filters;
    filters.insert(tr("CSV files (*.csv)"), QStringLiteral(".csv"));
    filters.insert(tr("PNG files (*.png)"), QStringLiteral(".png"));
    const QString what = u->kind() == trend_unit_kind ? tr("trend") : tr("trends");
    const QString node = u->kind() == trend_groups_kind ? QString() : QString::fromStdWString(u->name()).trimmed();
    const QString text = QStringLiteral("%1 %2 %3").arg(QString::fromStdWString(d->name()), what, node).trimmed();
    const QString name = ask_export_name(this, tr("Save trends data to file"),
                                         export_folder() + QLatin1Char('/') + file_name_part(text), filters);
    if (name.isEmpty()) return;

    auto* view = dynamic_cast<trends_editor*>(stack_->currentWidget());
    if (!view) return;
    if (name.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        // The range is asked first: Cancel leaves an existing file as it was.
        export_trend_dialog range(this, view->visible_range());
        range.setWindowTitle(tr("Export time range"));
        if (prompts().exec(range) != QDialog::Accepted) return;
        tell_export(this, name, view->export_csv_file(name, range.begin_time, range.end_time));
    } else if (name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
        tell_export(this, name, view->export_png(name));
    }
}
