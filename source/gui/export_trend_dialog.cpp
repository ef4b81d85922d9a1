/*
 * Builds a small modal-style form of two date-time edits filled from the caller's range, and hands
 * the range back through two public fields. The fields start as that range and change only on OK,
 * so after Cancel the caller still finds its own values there.
 */
#include "gui/export_trend_dialog.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "core/qt_time.h"

const QString export_trend_dialog::display_format = QStringLiteral("dd.MM.yyyy H:mm:ss");

namespace {

// The context must be the one given to QT_TRANSLATE_NOOP below: with another, the lookup finds
// nothing and the label stays in its source text.
QString tr(const char* text) { return QCoreApplication::translate("export_trend_dialog", text); }

// Takes two form rows, the edit's and a stretching spacer's under it, so calls step by two: rows 0
// and 1, then 2 and 3.
QDateTimeEdit* add_row(QWidget* parent, QFormLayout* form, int row, const char* label, timestamp t) {
    auto* edit = new QDateTimeEdit(parent);
    edit->setDisplayFormat(export_trend_dialog::display_format);
    edit->setAutoFillBackground(true);
    edit->setDateTime(timestamp_to_qdatetime(t));
    auto* text = new QLabel(tr(label), parent);
    // The label's "&" letter moves the focus to its buddy.
    text->setBuddy(edit);
    form->setWidget(row, QFormLayout::LabelRole, text);
    form->setWidget(row, QFormLayout::FieldRole, edit);
    form->setItem(row + 1, QFormLayout::FieldRole, new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    return edit;
}

}  // namespace

export_trend_dialog::export_trend_dialog(QWidget* parent, const std::pair<timestamp, timestamp>& range)
    : QDialog(parent), begin_time(range.first), end_time(range.second) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(300, 100);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    begin_edit_ = add_row(this, form, 0, QT_TRANSLATE_NOOP("export_trend_dialog", "&Begin"), range.first);
    end_edit_ = add_row(this, form, 2, QT_TRANSLATE_NOOP("export_trend_dialog", "&End"), range.second);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName("buttonBox");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &export_trend_dialog::on_ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &export_trend_dialog::on_cancel);
}

void export_trend_dialog::on_ok() {
    // Both ends are stored before accept(), whose signals may already lead to their being read.
    begin_time = qdatetime_to_timestamp(begin_edit_->dateTime());
    end_time = qdatetime_to_timestamp(end_edit_->dateTime());
    accept();
}

void export_trend_dialog::on_cancel() { reject(); }
