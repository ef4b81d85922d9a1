/*
 * Builds the about box in code: a picture beside a title, then the version line, the notice and an
 * OK button. The constructor first sets plain texts and then puts the picture and the program's
 * real version in their place. A click on the link in the notice reaches on_open_url, while OK
 * closes the box.
 */
#include "gui/about_dlg.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

#include "common/module.h"

about_dlg::about_dlg(QWidget* parent) : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint) {
    if (objectName().isEmpty()) setObjectName("about_dlg");
    resize(411, 122);
    setSizeGripEnabled(false);
    // Makes the box block the program's other windows even when it is opened with show() instead
    // of exec().
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    auto* top = new QHBoxLayout();
    top->setObjectName("horizontalLayout");
    icon_ = new QLabel(this);
    icon_->setObjectName("icon");
    head_ = new QLabel(this);
    head_->setObjectName("head");
    head_->setTextFormat(Qt::RichText);
    head_->setScaledContents(false);
    head_->setAlignment(Qt::AlignCenter);
    head_->setWordWrap(true);
    // The stretch factors share the row one to nine, so the title gets most of the width.
    top->addWidget(icon_, 1);
    top->addWidget(head_, 9);
    layout->addLayout(top);

    version_ = new QLabel(this);
    version_->setObjectName("version");
    version_->setAlignment(Qt::AlignCenter);
    layout->addWidget(version_);

    notice_ = new QLabel(this);
    notice_->setObjectName("notice");
    notice_->setScaledContents(false);
    notice_->setAlignment(Qt::AlignCenter);
    layout->addWidget(notice_);

    auto* bottom = new QHBoxLayout();
    bottom->setObjectName("horizontalLayout_2");
    bottom->setSizeConstraint(QLayout::SetMaximumSize);
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    buttons->setObjectName("buttonBox");
    buttons->setCenterButtons(true);
    bottom->addWidget(buttons);
    // A stretch of 20 for the spacer against 1 for the buttons pushes OK towards the right edge.
    bottom->setStretch(0, 20);
    bottom->setStretch(1, 1);
    layout->addLayout(bottom);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setWindowTitle(tr("About"));
    icon_->setText(tr("Icon"));
    head_->setText(tr("ORVAN archive reader"));
    version_->setText(tr("Version"));
    notice_->setText(tr("<html><head/><body style=\"font-family:'MS Shell Dlg 2'; font-size:8pt;\">"
                        "<p style=\"margin:0;\">&#169; Example Automation, 2009-2026</p>"
                        "<p style=\"margin:0;\"><a href=\"https://www.orvan.example/\">"
                        "<span style=\"text-decoration: underline; color:#0000ff;\">www.orvan.example</span>"
                        "</a></p></body></html>"));

    // A label shows either text or a picture, so this replaces the word set above.
    icon_->setPixmap(QPixmap(":/images/tamri_qt.png"));
    version_->setText(tr("Version %1").arg(QString::fromStdString(file_version_info().version_text())));
    // QLabel sends linkActivated only while it does not open external links itself, which is its
    // default; turning that on would bypass the slot.
    connect(notice_, &QLabel::linkActivated, this, &about_dlg::on_open_url);
}

void about_dlg::on_open_url(const QString& link) { QDesktopServices::openUrl(QUrl(link)); }
