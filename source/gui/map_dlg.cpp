/*
 * Edits the names of a device's channels in a table, working on a copy taken in the constructor.
 * fill_table draws the copy and apply_table writes typed names back; each table item carries the
 * position of its channel record, which links the two. Saving, opening a file and accepting all
 * run apply_table first, because until then an edit exists only in the table. Opening then hands
 * the copy to a file reader and draws the result.
 */
#include "gui/map_dlg.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>
#include <utility>
#include <vector>

#include "core/device.h"
#include "core/model.h"
#include "gui/application.h"
#include "gui/device_config_file.h"
#include "gui/prompt.h"
#include "models/orvan_velt/orvan_velt.h"

namespace {

// The file name as the file system takes it.
std::string file_path(const QString& name) { return QFile::encodeName(name).toStdString(); }

// (row, position) of the records an orvan_velt device shows: position 0,
// then its outputs by variant, position p on row p - 4.
std::vector<std::pair<int, std::size_t>> velt_rows(int variant, std::size_t count) {
    // Variants 0 and 4 give rows 0 to 3 for positions 0, 5, 6 and 7; variants 1 to 3 give rows 0
    // and 1 for positions 0 and 5. Another value, such as the -1 of an unknown submodel, leaves
    // position 0 alone.
    std::vector<std::size_t> positions{0};
    if (variant == 0 || variant == 4) positions.insert(positions.end(), {5, 6, 7});
    else if (variant >= 1 && variant <= 3) positions.push_back(5);
    std::vector<std::pair<int, std::size_t>> rows;
    // Positions ascend, so dropping those past the end of the list leaves no gap in the rows, and
    // fill_table can use the number of pairs as its row count. With 6 records, variant 0 yields
    // (0, 0) and (1, 5).
    for (std::size_t p : positions)
        if (p < count) rows.emplace_back(p == 0 ? 0 : static_cast<int>(p) - 4, p);
    return rows;
}

}  // namespace

// The device is held by reference for later file reads and saves, so it must outlive the dialog.
map_dlg::map_dlg(QWidget* parent, const device& dev) : QDialog(parent), device_(dev) {
    if (auto config = dev.get_configuration()) {
        channels = config->channels;
        if (dynamic_cast<const orvan_velt::configuration*>(config.get())) {
            try {
                velt_variant_ = static_cast<int>(orvan_velt::submodel(dev));
            } catch (const std::exception&) {
                // The optional still holds a value, so fill_table takes the orvan_velt path and
                // shows position 0 only, not every record.
                velt_variant_ = -1;
            }
        }
    }

    if (objectName().isEmpty()) setObjectName(QStringLiteral("map_dlg"));
    resize(612, 336);
    setWindowTitle(tr("Channels captions"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* vertical = new QVBoxLayout(this);
    vertical->setObjectName(QStringLiteral("verticalLayout"));
    auto* horizontal = new QHBoxLayout();
    horizontal->setObjectName(QStringLiteral("horizontalLayout"));
    vertical->addLayout(horizontal);

    inputs_list_ = new QTableWidget(this);
    inputs_list_->setObjectName(QStringLiteral("inputs_list"));
    horizontal->addWidget(inputs_list_);

    auto* buttons = new QVBoxLayout();
    buttons->setObjectName(QStringLiteral("verticalLayout_4"));
    horizontal->addLayout(buttons);
    auto add_button = [&](const char* name, const QString& text, void (map_dlg::*slot)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    add_button("open_button", tr("Open"), &map_dlg::on_open_map);
    add_button("save_button", tr("Save"), &map_dlg::on_save_map);
    QPushButton* conf = add_button("conf_button", tr("Configuration"), &map_dlg::on_open_cnf);
    buttons->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    box->setObjectName(QStringLiteral("buttonBox"));
    vertical->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &map_dlg::accept);
    connect(box, &QDialogButtonBox::rejected, this, &map_dlg::reject);

    // The columns must exist before the labels are set, since labels are applied only to existing
    // columns.
    inputs_list_->setColumnCount(2);
    inputs_list_->setHorizontalHeaderLabels({tr("Channel"), tr("Name")});
    inputs_list_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    inputs_list_->horizontalHeader()->setHighlightSections(false);
    inputs_list_->verticalHeader()->hide();
    inputs_list_->setShowGrid(false);
    inputs_list_->setSelectionBehavior(QAbstractItemView::SelectRows);

    // Configuration files exist for the orvan300 family only.
    conf->setEnabled(dev.mod_letter() == 'q');

    fill_table();
}

// A cell that already has an item gets new text only, and its stored position stays. This is
// correct because fill_table empties the table first for an orvan_velt device, and on other
// devices the row equals the position.
void map_dlg::set_cell(int row, int column, const std::wstring& text, std::size_t position) {
    if (QTableWidgetItem* item = inputs_list_->item(row, column)) {
        item->setText(QString::fromStdWString(text));
        return;
    }
    auto* item = new QTableWidgetItem(QString::fromStdWString(text));
    item->setData(Qt::UserRole, static_cast<qulonglong>(position));
    if (column == 0) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    inputs_list_->setItem(row, column, item);
}

void map_dlg::fill_table() {
    std::vector<std::pair<int, std::size_t>> rows;
    if (velt_variant_) {
        // Dropping the rows deletes their items, so set_cell builds new ones with their current
        // positions.
        inputs_list_->setRowCount(0);
        rows = velt_rows(*velt_variant_, channels.size());
    } else {
        for (std::size_t p = 0; p < channels.size(); ++p) rows.emplace_back(static_cast<int>(p), p);
    }
    inputs_list_->setRowCount(static_cast<int>(rows.size()));
    for (const auto& [row, position] : rows) {
        const configuration::channel& ch = channels[position];
        set_cell(row, 0, ch.descr, position);
        set_cell(row, 1, ch.name, position);
    }
}

void map_dlg::apply_table() {
    for (int row = 0; row < inputs_list_->rowCount(); ++row) {
        const QTableWidgetItem* item = inputs_list_->item(row, 1);
        if (!item) continue;
        // The position is read from the item because the row can differ from it: on an orvan_velt
        // device row 1 holds record 5. Records without a row keep their names.
        const qulonglong position = item->data(Qt::UserRole).toULongLong();
        if (position < channels.size()) channels[position].name = item->text().toStdWString();
    }
}

configuration::channel* map_dlg::find_channel_by_number(std::int32_t number) {
    // The leading :: is needed: the member of the same name hides the free function inside the
    // class.
    return ::find_channel_by_number(channels, number);
}

void map_dlg::read_section(channel_list& list, xml::node root, std::int32_t first, std::int32_t per_group,
                           const char* section, const char* group, const char* item) {
    read_config_section(list, root, {first, per_group, section, group, item});
}

void map_dlg::accept() {
    apply_table();
    QDialog::accept();
}

void map_dlg::on_save_map() {
    // Runs before the prompt, so typed names reach the copy even when no file is chosen.
    apply_table();
    const QString name =
        prompts().save_file_name(this, tr("Save the map as"), QStringLiteral("orvan_map"), tr("Channel alias map (*.cmp)"), nullptr);
    if (name.isEmpty()) return;
    try {
        save_channel_map(file_path(name), device_.model_name(), channels);
    } catch (const std::exception& e) {
        show_exception(this, e);
    }
}

void map_dlg::on_open_map() {
    open_file(tr("Open map file"), tr("Channel alias map (*.cmp)"), load_channel_map);
}

void map_dlg::on_open_cnf() {
    open_file(tr("Open configuration file"), tr("ORVAN configuration (*.ocf300)"), read_device_config_file);
}

void map_dlg::open_file(const QString& caption, const QString& filter, file_reader read) {
    // Names typed since the last save are kept: the table is refilled below.
    apply_table();
    const QString name = prompts().open_file_name(this, caption, QString(), filter, nullptr);
    if (!name.isEmpty()) {
        try {
            // The reader works directly on the dialog's copy, so after an exception the refill
            // below shows whatever the copy then holds.
            read(file_path(name), device_, channels);
        } catch (const std::exception& e) {
            show_exception(this, e);
        }
    }
    fill_table();
}
