/*
 * Builds the property dialogs from one row helper: labelled line edits in a form, with OK and
 * Cancel beneath. A derived constructor turns its record into label and value pairs. The
 * description dialog adds them in order and keeps the first field as the editable one. Nothing is
 * written back to the record; after the dialog closes, the caller reads the text through an
 * accessor.
 */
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

// Row 2·i: the label and its field; row 2·i+1: a spacer that spreads the rows.
QLineEdit* add_row(QFormLayout& form, QWidget* owner, const QString& label, const QString& value, bool enabled) {
    // Each call fills two form rows, so the next one starts two further down: the first field
    // lands in row 0 with its spacer in row 1, the second field in row 2.
    const int row = form.rowCount();
    auto* text = new QLabel(label, owner);
    auto* field = new QLineEdit(value, owner);
    field->setEnabled(enabled);
    // Wide enough for what it shows (within reason), and showing its beginning.
    const int wanted = field->fontMetrics().horizontalAdvance(value) + 2 * field->fontMetrics().averageCharWidth() + 8;
    // A text 200 pixels wide with 7-pixel average characters wants 200 + 14 + 8 = 222. An empty
    // value wants 22 and gets 150; a very long one stops at 400 and scrolls.
    field->setMinimumWidth(std::clamp(wanted, 150, 400));
    field->setCursorPosition(0);
    text->setBuddy(field);
    form.setWidget(row, QFormLayout::LabelRole, text);
    form.setWidget(row, QFormLayout::FieldRole, field);
    form.setItem(row + 1, QFormLayout::FieldRole, new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    return field;
}

QString scale_text(float limit) { return QStringLiteral("%1").arg(static_cast<double>(limit), 0, 'g'); }

}  // namespace

QString shown_description(const std::wstring& descr, const std::wstring& name) {
    return QString::fromStdWString(descr.empty() ? name : descr);
}

prop_dialog::prop_dialog(QWidget* parent, const QString& title) : QDialog(parent) {
    setWindowTitle(title);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    layout_ = new QVBoxLayout(this);
    form_ = new QFormLayout;
    layout_->addLayout(form_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout_->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &prop_dialog::on_ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &prop_dialog::on_cancel);
}

void prop_dialog::show_only(const QString& reason) {
    for (QLineEdit* field : findChildren<QLineEdit*>()) {
        // Disabled fields already refuse input. The others become read-only rather than disabled,
        // so their text can still be selected and copied.
        if (!field->isEnabled()) continue;
        field->setReadOnly(true);
        field->setToolTip(reason);
    }
    auto* note = new QLabel(reason, this);
    note->setObjectName(QStringLiteral("read_only_reason"));
    note->setWordWrap(true);
    // One place after the form puts the note between the form and the buttons.
    layout_->insertWidget(layout_->indexOf(form_) + 1, note);
}

void prop_dialog::on_ok() { accept(); }
void prop_dialog::on_cancel() { reject(); }

device_prop_dialog::device_prop_dialog(QWidget* parent) : prop_dialog(parent, tr("Device parameters")) {
    name_ = add_row(*form_, this, tr("&Name"), QString(), true);
    model_ = add_row(*form_, this, tr("&Type"), tr("Unknown"), false);
}

void device_prop_dialog::set_values(const std::pair<QString, QString>& values) {
    name_->setText(values.first);
    // The field is disabled for the user only; setText() still changes it.
    model_->setText(values.second);
}

std::pair<QString, QString> device_prop_dialog::values() const { return {name_->text(), model_->text()}; }

description_dialog::description_dialog(QWidget* parent, const QString& title,
                                       const std::vector<std::pair<QString, QString>>& rows)
    : prop_dialog(parent, title) {
    // The first row is the one the user edits; the others are facts.
    for (const auto& [label, value] : rows) {
        // description_ is null only until the first row is added, so that row alone is enabled.
        // description() dereferences the pointer, so a derived dialog must pass at least one row.
        QLineEdit* field = add_row(*form_, this, label, value, !description_);
        if (!description_) description_ = field;
    }
}

QString description_dialog::description() const { return description_->text(); }

trend_group_prop_dialog::trend_group_prop_dialog(QWidget* parent, const trend_group& group)
    : description_dialog(parent, tr("Trends group parameters"),
                         {{tr("Desription"), shown_description(group.descr, group.group_name)},
                          {tr("Name"), QString::fromStdWString(group.group_name)}}) {}

namespace {

std::vector<std::pair<QString, QString>> trend_rows(const trend_record& trend) {
    // A free function has no tr() of its own. Going through the dialog class keeps these labels in
    // its translation context.
    const auto tr = [](const char* text) { return trend_prop_dialog::tr(text); };
    const trend::information& info = trend.info;
    return {{tr("Desription"), shown_description(trend.descr, info.name)},
            {tr("Name"), QString::fromStdWString(info.name)},
            {tr("Measure"), QString::fromStdWString(info.eu)},
            {tr("Channel"), QString::fromStdWString(trend_source_text(trend))},
            {tr("Low Scale"), scale_text(info.low)},
            {tr("High Scale"), scale_text(info.high)},
            {tr("Period"), QString::fromStdWString(info.interval_text())},
            {tr("Length"), QString::fromStdWString(info.length_text())},
            {tr("Sample"), QString::fromStdWString(info.sample_type_text())}};
}

}  // namespace

trend_prop_dialog::trend_prop_dialog(QWidget* parent, const trend_record& trend)
    : description_dialog(parent, tr("Trend parameters"), trend_rows(trend)) {}
