#pragma once
// The report dialogs and the delivery of the archive (mail or a saved copy).

#include <QDialog>
#include <cstddef>
#include <functional>
#include <string>

class QLabel;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace crashrpt {

class crash_report;

// "Application error occured": Show Report, Send dump (accept), Cancel (reject).
class report_dlg : public QDialog {
    Q_OBJECT
public:
    report_dlg(const crash_report* report, QWidget* parent);

public slots:
    void show_report();

private:
    const crash_report* report_;
};

// The report's files, newest in the list first, each shown as text or as hex.
class report_details_dlg : public QDialog {
    Q_OBJECT
public:
    report_details_dlg(const crash_report* report, QWidget* parent);

public slots:
    void on_clicked(const QModelIndex& index);

private:
    const crash_report* report_;
    QStandardItemModel* model_;
    QTreeView* view_;
    QPlainTextEdit* edit_;
};

// True unless more than five bytes are control bytes other than \t \n \v \f \r.
bool looks_like_text(const unsigned char* data, std::size_t size);
// Lines of 16 bytes: "0x" offset ": ", four little-endian 32-bit groups, the
// bytes as characters (0x20..0x7E as themselves, "." otherwise), CR LF.
std::string hex_dump(const unsigned char* data, std::size_t size);

// Hands the archive to the desktop's mail program (xdg-email); true when it accepted.
bool send_by_mail(const crash_report& report, const std::string& recipient, const std::string& subject);
// Asks where to keep a copy of the archive and copies it there.
void save_report(const crash_report& report, QWidget* parent);
// How save_report asks for the file name: the save file dialog unless replaced.
using save_prompt = std::function<QString(QWidget* parent, const QString& caption, const QString& start)>;
void set_save_prompt(save_prompt prompt);

// The report dialog and, on "Send dump", packing and delivery.
void show_and_deliver(crash_report& report);
// Loads the reporter's Russian catalogue into the running application (once).
void install_translator();
// TEXT in the reporter's "crash_report" context, as the catalogue has it.
QString tr_crash(const char* text);

}  // namespace crashrpt
