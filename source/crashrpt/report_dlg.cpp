/*
 * Puts a crash report in front of the user and gets its archive out of the program.
 * show_and_deliver drives it: the first dialog offers the report, accepting it packs the archive,
 * and the archive then goes to the mail program or, failing that, to a copy the user places. A
 * second dialog, opened from the first, lists the report's files and renders the clicked one as
 * text or hex. Both dialogs keep a bare pointer to the report, so it must outlive them. The
 * catalogue's texts appear once install_translator has run with an application object in place.
 */
#include "crashrpt/report_dlg.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QTranslator>
#include <QTreeView>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "crashrpt/crashrpt.h"

// Resources of a static library are registered by hand, outside any namespace.
static void init_crashrpt_resources() { Q_INIT_RESOURCE(crashrpt_translations); }

namespace crashrpt {

namespace {

namespace fs = std::filesystem;

// The context is part of the lookup key, so it must match the one in the QT_TRANSLATE_NOOP marks
// at the callers; a text without an entry comes back as it was passed.
QString tr_report(const char* text) { return QCoreApplication::translate("report_dlg", text); }
QString native(const fs::path& p) { return QFile::decodeName(p.c_str()); }
// The inverse of native(): both go through Qt's file name encoding, so a path survives the trip
// into the save dialog and back.
fs::path from_native(const QString& s) { return fs::path(QFile::encodeName(s).toStdString()); }

// Sets the colour for each group, so that it does not change when the window loses focus or the
// widget is disabled.
void set_all_groups(QPalette& palette, QPalette::ColorRole role, const QColor& color) {
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) palette.setColor(group, role, color);
}

// Holds the one function save_report asks for a file name. It is returned by reference because
// set_save_prompt assigns to it.
save_prompt& prompt() {
    static save_prompt p = [](QWidget* parent, const QString& caption, const QString& start) {
        return QFileDialog::getSaveFileName(parent, caption, start, QString());
    };
    return p;
}

// The label's text when the report folder was refused: what the form says
// of the failure, then why no report exists instead of the offer to send it.
QString refused_report_text(const QString& reason) {
    // Escapes the text before wrapping it in markup, so a reason containing "<" or "&" shows as
    // written instead of being read as HTML.
    const auto paragraph = [](const QString& text, bool bold) {
        const QString escaped = text.toHtmlEscaped();
        return QStringLiteral("<p style=\" margin:0px;\">%1</p>\n")
            .arg(bold ? QStringLiteral("<span style=\" font-weight:600;\">%1</span>").arg(escaped) : escaped);
    };
    const QString empty = QStringLiteral("<p style=\"-qt-paragraph-type:empty; margin:0px;\"><br /></p>\n");
    return QStringLiteral("<html><head><meta name=\"qrichtext\" content=\"1\" /></head>"
                          "<body style=\" font-family:'MS Shell Dlg 2'; font-size:8pt; font-weight:400; "
                          "font-style:normal;\">\n") +
           paragraph(tr_report(QT_TRANSLATE_NOOP("report_dlg", "Orvan configuration error occured.")), true) +
           paragraph(tr_report(QT_TRANSLATE_NOOP("report_dlg", "The application have closed.")), true) +
           paragraph(tr_report(QT_TRANSLATE_NOOP("report_dlg", "Sorry.")), true) + empty +
           paragraph(tr_report(QT_TRANSLATE_NOOP("report_dlg", "Unsaved data may be lost.")), false) + empty +
           paragraph(tr_report(QT_TRANSLATE_NOOP("report_dlg", "No error report was kept: there is nothing to send.")),
                     true) +
           paragraph(tr_report(QT_TRANSLATE_NOOP("report_dlg", "The reason: %1.")).arg(reason), false) + empty +
           QStringLiteral("</body></html>");
}

void warn(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, tr_crash(QT_TRANSLATE_NOOP("crash_report", "Save error report")), text);
}

}  // namespace

// --- report_dlg ---

report_dlg::report_dlg(const crash_report* report, QWidget* parent) : QDialog(parent), report_(report) {
    setObjectName(QStringLiteral("report_dlg"));
    resize(577, 235);
    setModal(true);
    // Replaces the whole set of flags: a title and a system menu are requested, a close button is
    // not, which leaves the dialog's own buttons as the plain way out.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    setWindowTitle(tr_report(QT_TRANSLATE_NOOP("report_dlg", "Application error occured")));

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    // The dialog's width less the two side margins: 577 - 2 * 11 = 555. Change the three numbers
    // together.
    label->setFixedWidth(555);
    QPalette palette = label->palette();
    set_all_groups(palette, QPalette::Window, Qt::white);
    label->setPalette(palette);
    // A label does not paint its background by default; without this the white set in the palette
    // would not show.
    label->setAutoFillBackground(true);
    QFont font = label->font();
    font.setBold(true);
    font.setWeight(75);
    label->setFont(font);
    label->setTextFormat(Qt::RichText);
    // The entire HTML string is the translation key. Any edit to it, even to a space or a line
    // break, loses the catalogue's entry until that is changed too.
    label->setText(tr_report(QT_TRANSLATE_NOOP(
        "report_dlg",
        "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
        "p, li { white-space: pre-wrap; }\n"
        "</style></head><body style=\" font-family:'MS Shell Dlg 2'; font-size:8pt; font-weight:400; "
        "font-style:normal;\">\n"
        "<p style=\" margin:0px;\"><span style=\" font-weight:600;\">Orvan configuration error occured.</span></p>\n"
        "<p style=\" margin:0px;\"><span style=\" font-weight:600;\">The application have closed.</span></p>\n"
        "<p style=\" margin:0px;\"><span style=\" font-weight:600;\">Sorry.</span></p>\n"
        "<p style=\"-qt-paragraph-type:empty; margin:0px;\"><br /></p>\n"
        "<p style=\" margin:0px;\">Unsaved data may be lost.</p>\n"
        "<p style=\"-qt-paragraph-type:empty; margin:0px;\"><br /></p>\n"
        "<p style=\" margin:0px;\"><span style=\" font-weight:600;\">Send a report to Quelmar</span></p>\n"
        "<p style=\"-qt-paragraph-type:empty; margin:0px;\"><br /></p>\n"
        "<p style=\" margin:0px;\">The report have created. </p>\n"
        "<p style=\" margin:0px;\">It is ananymous.</p>\n"
        "<p style=\"-qt-paragraph-type:empty; margin:0px;\"><br /></p></body></html>")));
    layout->addWidget(label);

    // Made without a parent; addLayout below hands it to the dialog's layout. The buttons
    // themselves are children of the dialog.
    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setSpacing(6);
    // TEXT arrives untranslated, only marked for extraction, and is translated here. Buttons stand
    // from left to right in the order of the calls.
    auto button = [&](const char* name, const char* text) {
        auto* b = new QPushButton(tr_report(text), this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    QPushButton* show = button("showreport", QT_TRANSLATE_NOOP("report_dlg", "Show Report"));
    QPushButton* send = button("send_", QT_TRANSLATE_NOOP("report_dlg", "Send dump"));
    QPushButton* cancel = button("cancel_", QT_TRANSLATE_NOOP("report_dlg", "Cancel"));
    layout->addLayout(buttons);

    // Overrides the text set above and leaves Cancel as the one enabled button. show_and_deliver
    // tests the refusal again, so delivery does not depend on the button state alone.
    if (report_ && report_->refusal() != folder_refusal::none) {
        // Nothing was written: nothing to show, pack or send.
        label->setText(refused_report_text(QString::fromStdString(report_->refusal_text())));
        show->setEnabled(false);
        send->setEnabled(false);
    }

    connect(show, &QPushButton::clicked, this, &report_dlg::show_report);
    // Accepting only ends exec(); packing and sending happen afterwards in show_and_deliver, which
    // reads the result.
    connect(send, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void report_dlg::show_report() {
    // Built anew for each opening, so the file sizes are read again each time. exec() blocks until
    // the window closes, which lets the object live on the stack.
    report_details_dlg details(report_, this);
    details.exec();
}

// --- report_details_dlg ---

report_details_dlg::report_details_dlg(const crash_report* report, QWidget* parent) : QDialog(parent), report_(report) {
    setObjectName(QStringLiteral("report_details_dlg"));
    resize(545, 592);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QCoreApplication::translate("report_details_dlg", "Error report's content"));

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    view_ = new QTreeView(this);
    view_->setObjectName(QStringLiteral("dump_view"));
    view_->setRootIsDecorated(false);
    view_->setExpandsOnDoubleClick(true);
    // Stretch factors 1 here and 5 for the text below: spare height is shared one part to five.
    layout->addWidget(view_, 1);

    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName(QStringLiteral("dump_edit"));
    QFont courier(QStringLiteral("Courier"));
    // If Courier is not installed, the hint steers Qt to another typewriter face, which the
    // columns of the hex dump need to line up.
    courier.setStyleHint(QFont::TypeWriter);
    edit_->setFont(courier);
    QPalette palette = edit_->palette();
    set_all_groups(palette, QPalette::Base, QColor(236, 233, 216));
    edit_->setPalette(palette);
    layout->addWidget(edit_, 5);

    auto* bottom = new QHBoxLayout();
    bottom->setObjectName(QStringLiteral("horizontalLayout"));
    bottom->setSpacing(6);
    // Takes up the free width and so pushes Close to the right edge.
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* close = new QPushButton(QCoreApplication::translate("report_details_dlg", "Close"), this);
    close->setObjectName(QStringLiteral("close"));
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // The model lives as long as the report dialog, as each opening builds its own.
    model_ = new QStandardItemModel(0, 3, parent ? static_cast<QObject*>(parent) : this);
    // These labels use a context with the namespace in it, unlike the title and the button above;
    // the two contexts are separate keys in a catalogue.
    model_->setHorizontalHeaderLabels({
        QCoreApplication::translate("crashrpt::report_details_dlg", "Filename"),
        QCoreApplication::translate("crashrpt::report_details_dlg", "Description"),
        QCoreApplication::translate("crashrpt::report_details_dlg", "Size, bytes"),
    });
    if (report_) {
        for (const auto& [path, description] : report_->files()) {
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(path, ec);
            // Inserting at the top reverses the map's path order: files "a" and "b" are listed as
            // "b", "a". The new row is therefore row 0 in the setItem calls below.
            model_->insertRow(0);
            auto* name = new QStandardItem(native(path));
            // on_clicked opens the file from this value, not from the text in the cell.
            name->setData(QByteArray(path.c_str()), Qt::UserRole);
            model_->setItem(0, 0, name);
            model_->setItem(0, 1, new QStandardItem(QString::fromStdString(description)));
            auto* bytes = new QStandardItem();
            // A file whose size cannot be read is listed with 0 instead of being left out. The
            // value is stored as a number, not as text.
            bytes->setData(static_cast<qulonglong>(ec ? 0 : size), Qt::DisplayRole);
            model_->setItem(0, 2, bytes);
        }
    }
    view_->setModel(model_);

    connect(view_, &QTreeView::clicked, this, &report_details_dlg::on_clicked);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void report_details_dlg::on_clicked(const QModelIndex& index) {
    // Cleared before anything can fail, so the previous file's content is not left standing under
    // a new selection.
    edit_->clear();
    if (!index.isValid()) return;
    // The path is kept in column 0, so a click on the description or the size must be led back to
    // that column.
    const QStandardItem* item = model_->item(index.row(), 0);
    if (!item) return;
    const QByteArray path = item->data(Qt::UserRole).toByteArray();
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly)) {
        edit_->insertPlainText(
            QCoreApplication::translate("crash_report", "The file cannot be read: %1").arg(file.errorString()));
        return;
    }
    const QByteArray data = file.readAll();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const auto size = static_cast<std::size_t>(data.size());
    // Latin-1 turns each byte into one character, so no byte sequence can be rejected. The hex
    // dump is plain ASCII and passes through unchanged.
    if (looks_like_text(bytes, size)) edit_->insertPlainText(QString::fromLatin1(data));
    else edit_->insertPlainText(QString::fromLatin1(QByteArray::fromStdString(hex_dump(bytes, size))));
}

// --- text and hex ---

bool looks_like_text(const unsigned char* data, std::size_t size) {
    // Counts over the whole buffer and stops at the sixth hit: five zero bytes still pass as text,
    // six do not. Bytes from 127 up do not count, and an empty file is text.
    int control = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        if (c <= 8 || (c >= 14 && c <= 31)) {
            if (++control > 5) return false;
        }
    }
    return true;
}

std::string hex_dump(const unsigned char* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    // Rounds up: 17 bytes give 17 / 16 + 1 = 2 lines, 16 bytes give 1, and none give an empty
    // string.
    const std::size_t lines = size / 16 + (size % 16 ? 1 : 0);
    std::string out;
    // A line has a fixed length: 2 + 8 + 2 for the offset, 4 * 9 for the groups, 16 characters and
    // CR LF make 66.
    out.reserve(lines * 66);
    // Writes eight digits from the highest down, keeping leading zeros: 16 becomes 00000010.
    auto hex = [&](std::uint32_t v) {
        for (int i = 7; i >= 0; --i) out.push_back(digits[(v >> (4 * i)) & 0xF]);
    };
    for (std::size_t line = 0; line < lines; ++line) {
        // Zero-filled, so a short last line keeps its full width; the padding shows as zeros and
        // dots and looks like real zero bytes.
        unsigned char b[16] = {};
        const std::size_t base = line * 16;
        for (std::size_t i = 0; i < 16 && base + i < size; ++i) b[i] = data[base + i];
        out += "0x";
        hex(static_cast<std::uint32_t>(base));
        out += ": ";
        for (int g = 0; g < 4; ++g) {
            // The first byte is the lowest: 01 02 03 04 in the file is printed as 04030201.
            hex(static_cast<std::uint32_t>(b[4 * g]) | static_cast<std::uint32_t>(b[4 * g + 1]) << 8 |
                static_cast<std::uint32_t>(b[4 * g + 2]) << 16 | static_cast<std::uint32_t>(b[4 * g + 3]) << 24);
            out.push_back(' ');
        }
        for (unsigned char c : b) out.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.');
        out += "\r\n";
    }
    return out;
}

// --- delivery ---

bool send_by_mail(const crash_report& report, const std::string& recipient, const std::string& subject) {
    // The arguments go to the program as a list without a shell, so quotes or spaces in the
    // subject or the path need no escaping.
    QStringList args{QStringLiteral("--subject"), QString::fromStdString(subject), QStringLiteral("--body"),
                     tr_crash(QT_TRANSLATE_NOOP("crash_report", "Please describe your error\n"))};
    const QString archive = native(report.archive_path());
    if (archive.size() > 1) args << QStringLiteral("--attach") << archive;
    args << QString::fromStdString(recipient);
    // Waits for xdg-email to end. Qt reports a program that cannot be started or that crashes with
    // a negative value, so this also gives false and the caller falls back to saving.
    return QProcess::execute(QStringLiteral("xdg-email"), args) == 0;
}

void save_report(const crash_report& report, QWidget* parent) {
    const fs::path& archive = report.archive_path();
    const QString chosen =
        prompt()(parent, tr_crash(QT_TRANSLATE_NOOP("crash_report", "Save error report")), native(archive));
    // An empty name means the user cancelled, which is not an error and gets no message.
    if (chosen.isEmpty()) return;
    const fs::path target = from_native(chosen);
    // The prompt starts at the archive's own path. Keeping that name means the file is already
    // where the user wants it.
    if (target == archive) return;
    std::error_code ec;
    if (!fs::is_regular_file(archive, ec)) {
        warn(parent,
             tr_crash(QT_TRANSLATE_NOOP("crash_report", "The error report %1 does not exist.")).arg(native(archive)));
        return;
    }
    // Catches the same file under another spelling, such as a link to it, which must not be copied
    // onto itself. A target that does not exist yet may set ec here, hence the clear.
    if (fs::equivalent(target, archive, ec)) return;
    ec.clear();
    fs::copy_file(archive, target, fs::copy_options::overwrite_existing, ec);
    // Both values go into one arg() call, so a "%2" inside the chosen name is not taken for a
    // place to fill.
    if (ec)
        warn(parent, tr_crash(QT_TRANSLATE_NOOP("crash_report", "The error report could not be saved to %1: %2"))
                         .arg(chosen, QString::fromLocal8Bit(ec.message().c_str())));
}

// Applies to later save_report calls. The function must not be empty, as calling an empty
// std::function throws.
void set_save_prompt(save_prompt p) { prompt() = std::move(p); }

void show_and_deliver(crash_report& report) {
    // Stays alive after exec() returns, as save_report uses it as the parent of its windows.
    report_dlg dlg(&report, nullptr);
    if (dlg.exec() != QDialog::Accepted || report.refusal() != folder_refusal::none) return;
    dlg.setCursor(Qt::WaitCursor);
    const bool packed = report.pack();
    dlg.unsetCursor();
    // A mail program may take a missing attachment without a word: an archive
    // that could not be packed goes to the save step, which says so.
    const std::string& recipient = report_recipient();
    // Tested from left to right: the mail program is started only with a recipient and a packed
    // archive, and its failure also leads to the save step.
    if (recipient.empty() || !packed || !send_by_mail(report, recipient, mail_subject()))
        save_report(report, &dlg);
}

QString tr_crash(const char* text) { return QCoreApplication::translate("crash_report", text); }

void install_translator() {
    static bool installed = false;
    // Without an application object the flag stays unset, so a later call can still do the work.
    if (installed || !QCoreApplication::instance()) return;
    // Set before loading, so a failed load is not tried again.
    installed = true;
    init_crashrpt_resources();
    // The application owns the translator, which must stay alive while installed; one that fails
    // to load is deleted at once.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral(":/crashrpt/crashrpt_ru.qm"))) QCoreApplication::installTranslator(translator);
    else delete translator;
}

}  // namespace crashrpt
