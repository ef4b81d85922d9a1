#include "gui/property_dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

#include "core/trend.h"

namespace {

// The common frame: a form above OK and Cancel, without the help button.
QFormLayout* make_frame(QDialog& dialog, const QString& title) {
    dialog.setWindowTitle(title);
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    QObject::connect(buttons, SIGNAL(accepted()), &dialog, SLOT(on_ok()));
    QObject::connect(buttons, SIGNAL(rejected()), &dialog, SLOT(on_cancel()));
    return form;
}

// Row 2·i: the label and its field; row 2·i+1: a spacer that spreads the rows.
QLineEdit* add_row(QFormLayout& form, QWidget* owner, const QString& label, const QString& value, bool enabled) {
    const int row = form.rowCount();
    auto* text = new QLabel(label, owner);
    auto* field = new QLineEdit(value, owner);
    field->setEnabled(enabled);
    // Wide enough for what it shows (within reason), and showing its beginning.
    const int wanted = field->fontMetrics().horizontalAdvance(value) + 2 * field->fontMetrics().averageCharWidth() + 8;
    field->setMinimumWidth(std::clamp(wanted, 150, 400));
    field->setCursorPosition(0);
    text->setBuddy(field);
    form.setWidget(row, QFormLayout::LabelRole, text);
    form.setWidget(row, QFormLayout::FieldRole, field);
    form.setItem(row + 1, QFormLayout::FieldRole, new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    return field;
}

// The rows of a tree dialog: the first is the editable description field.
QLineEdit* add_rows(QFormLayout& form, QWidget* owner, const std::vector<std::pair<QString, QString>>& rows) {
    QLineEdit* first = nullptr;
    for (const auto& [label, value] : rows) {
        QLineEdit* field = add_row(form, owner, label, value, !first);
        if (!first) first = field;
    }
    return first;
}

QString scale_text(float limit) { return QStringLiteral("%1").arg(static_cast<double>(limit), 0, 'g'); }

}  // namespace

QString shown_description(const std::wstring& descr, const std::wstring& name) {
    return QString::fromStdWString(descr.empty() ? name : descr);
}

device_prop_dialog::device_prop_dialog(QWidget* parent) : QDialog(parent) {
    QFormLayout* form = make_frame(*this, tr("Device parameters"));
    name_ = add_row(*form, this, tr("&Name"), QString(), true);
    model_ = add_row(*form, this, tr("&Type"), tr("Unknown"), false);
}

void device_prop_dialog::set_values(const std::pair<QString, QString>& values) {
    name_->setText(values.first);
    model_->setText(values.second);
}

std::pair<QString, QString> device_prop_dialog::values() const { return {name_->text(), model_->text()}; }

void device_prop_dialog::on_ok() { accept(); }
void device_prop_dialog::on_cancel() { reject(); }

trend_group_prop_dialog::trend_group_prop_dialog(QWidget* parent, const trend_group& group) : QDialog(parent) {
    QFormLayout* form = make_frame(*this, tr("Trends group parameters"));
    description_ = add_rows(*form, this,
                            {{tr("Desription"), shown_description(group.descr, group.group_name)},
                             {tr("Name"), QString::fromStdWString(group.group_name)}});
}

QString trend_group_prop_dialog::description() const { return description_->text(); }
void trend_group_prop_dialog::on_ok() { accept(); }
void trend_group_prop_dialog::on_cancel() { reject(); }

trend_prop_dialog::trend_prop_dialog(QWidget* parent, const trend_record& trend) : QDialog(parent) {
    QFormLayout* form = make_frame(*this, tr("Trend parameters"));
    const trend::information& info = trend.info;
    description_ = add_rows(*form, this,
                            {{tr("Desription"), shown_description(trend.descr, info.name)},
                             {tr("Name"), QString::fromStdWString(info.name)},
                             {tr("Measure"), QString::fromStdWString(info.eu)},
                             {tr("Channel"), QString::fromStdWString(trend_source_text(trend))},
                             {tr("Low Scale"), scale_text(info.low)},
                             {tr("High Scale"), scale_text(info.high)},
                             {tr("Period"), QString::fromStdWString(info.interval_text())},
                             {tr("Length"), QString::fromStdWString(info.length_text())},
                             {tr("Sample"), QString::fromStdWString(info.sample_type_text())}});
}

QString trend_prop_dialog::description() const { return description_->text(); }
void trend_prop_dialog::on_ok() { accept(); }
void trend_prop_dialog::on_cancel() { reject(); }
