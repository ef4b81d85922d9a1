/*
 * Shows colour differences as rows with two check boxes that act as a pair, and hands the choice
 * back through the dialog's result code and a map of colours. The constructor builds the widgets
 * and then fills the tree, with the trends of a group under a group row and the others at the top
 * level. A click on one box sets the other to the opposite. Apply records one colour per row,
 * which the caller fetches with selected_color after the dialog closes; the other two buttons
 * record nothing.
 */
#include "gui/colors_conflict_dlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <stdexcept>

#include "core/device.h"
#include "core/split_string.h"
#include "core/trend.h"

namespace {

constexpr int key_role = Qt::UserRole;

// The key of a group row. It has one part fewer than the key of a trend in a group, "/groups/2"
// against "/groups/2/5", so the two never match.
QString group_key(int g) { return QStringLiteral("/groups/%1").arg(g); }

// The row text of a key; empty when the key names no trend of the device.
QString row_text(const trend_groups& trends, const std::vector<std::string>& parts, int& group) {
    group = -1;
    if (parts.size() == 3 && parts[0] == "groups") {
        // For the parts "groups", "2", "5" this finds trend 5 of group 2. Text that is no number
        // makes stoi throw and an index past the end makes at() throw; fill catches both and drops
        // the key. Negative numbers are refused before the cast to size_t would turn them into
        // huge ones.
        const int g = std::stoi(parts[1]);
        const int i = std::stoi(parts[2]);
        if (g < 0 || i < 0) return {};
        const trend_group& tg = trends.groups.items.at(static_cast<std::size_t>(g));
        const trend_unit& t = tg.items.at(static_cast<std::size_t>(i));
        group = g;
        return QString::fromStdWString(t.name());
    }
    if (parts.size() == 2 && parts[0] == "trends") {
        const trend_record* r = trends.find_record(std::stoi(parts[1]));
        if (!r) return {};
        return QString::fromStdWString(r->descr.empty() ? r->info.name : r->descr);
    }
    return {};
}

}  // namespace

colors_conflict_dlg::colors_conflict_dlg(QWidget* parent, const device& d, const color_conflicts& conflicts)
    : QDialog(parent), device_(d) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("colors_conflict_dlg"));
    resize(490, 402);
    setWindowOpacity(1);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("Selecting color of the trend display"));

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    colors_tree = new QTreeWidget(this);
    colors_tree->setObjectName(QStringLiteral("colors_tree"));
    colors_tree->setExpandsOnDoubleClick(true);
    colors_tree->setAlternatingRowColors(true);
    layout->addWidget(colors_tree);
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    keep_button = new QPushButton(tr("Keep saved colors"), this);
    keep_button->setObjectName(QStringLiteral("keep_button"));
    use_device_button = new QPushButton(tr("Use device colors"), this);
    use_device_button->setObjectName(QStringLiteral("use_device_button"));
    ok_button = new QPushButton(tr("Apply"), this);
    ok_button->setObjectName(QStringLiteral("ok_button"));
    for (QPushButton* b : {keep_button, use_device_button, ok_button}) {
        b->setAutoDefault(true);
        buttons->addWidget(b);
    }
    // Enter keeps the archive's colours unless another button has the focus.
    keep_button->setDefault(true);
    layout->addLayout(buttons);

    colors_tree->setHeaderLabels({tr("Group / Trend"), tr("Color in base"), tr("Color in device")});
    colors_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    colors_tree->header()->setStretchLastSection(false);

    connect(keep_button, &QPushButton::clicked, this, &colors_conflict_dlg::keep_db_colors);
    connect(use_device_button, &QPushButton::clicked, this, &colors_conflict_dlg::use_device_colors);
    connect(ok_button, &QPushButton::clicked, this, &colors_conflict_dlg::apply_colors);
    connect(colors_tree, &QTreeWidget::clicked, this, &colors_conflict_dlg::item_clicked);
    fill(conflicts);
}

void colors_conflict_dlg::fill(const color_conflicts& conflicts) {
    const auto trends = device_.get_trend_groups();
    if (!trends) return;
    colors_tree->clear();
    // The map is ordered as text, so a row of group 10 comes before one of group 2.
    for (const auto& [key, pair] : conflicts) {
        QString text;
        int group = -1;
        try {
            text = row_text(*trends, split_string(key, '/'), group);
        } catch (const std::exception&) {
            continue;  // a key that names no place in the scheme
        }
        if (text.isEmpty()) continue;
        auto* item = new QTreeWidgetItem;
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setText(0, text);
        // The archive's colour starts as the choice, so Apply without a click records the
        // archive's colours.
        item->setCheckState(1, Qt::Checked);
        item->setBackground(1, QBrush(QColor(QString::fromStdString(pair.first))));
        item->setCheckState(2, Qt::Unchecked);
        item->setBackground(2, QBrush(QColor(QString::fromStdString(pair.second))));
        item->setData(0, key_role, QString::fromStdString(key));
        if (group < 0) {
            colors_tree->addTopLevelItem(item);
            continue;
        }
        QTreeWidgetItem* parent = find_group_item(group_key(group));
        if (!parent) {
            parent = new QTreeWidgetItem;
            parent->setFlags(Qt::ItemIsEnabled);
            parent->setText(0, QString::fromStdWString(trends->groups[static_cast<std::size_t>(group)].name()));
            parent->setData(0, key_role, group_key(group));
            colors_tree->addTopLevelItem(parent);
            // Works only once the item is in the tree, since the view holds the expanded state.
            parent->setExpanded(true);
        }
        parent->addChild(item);
    }
}

QTreeWidgetItem* colors_conflict_dlg::find_group_item(const QString& key) const {
    for (int i = 0; i < colors_tree->topLevelItemCount(); ++i)
        if (colors_tree->topLevelItem(i)->data(0, key_role).toString() == key) return colors_tree->topLevelItem(i);
    return nullptr;
}

void colors_conflict_dlg::item_clicked(const QModelIndex& index) {
    // Only leaf rows carry choices; a group row is left alone, as is a click on the name column.
    if (!index.isValid() || (index.column() != 1 && index.column() != 2) || !index.model() ||
        index.model()->hasChildren(index))
        return;
    QTreeWidgetItem* item = index.parent().isValid()
                                ? colors_tree->topLevelItem(index.parent().row())->child(index.row())
                                : colors_tree->topLevelItem(index.row());
    if (!item) return;
    const int other = index.column() == 1 ? 2 : 1;
    // A click on the box of column 2 has already checked it when this runs, so column 1 is
    // unchecked. A click beside the box changes no state, and the other column is set to the value
    // it already has.
    item->setCheckState(other, item->checkState(index.column()) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void colors_conflict_dlg::apply_colors() {
    colors.clear();
    auto visit = [this](QTreeWidgetItem* item) {
        const QString key = item->data(0, key_role).toString();
        if (key.isEmpty()) return;
        const int column = item->checkState(1) == Qt::Checked ? 1 : 2;
        // name() gives the form "#rrggbb", so a colour stored as "red" is recorded as "#ff0000".
        colors[key.toStdString()] = item->background(column).color().name().toStdString();
    };
    for (int i = 0; i < colors_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = colors_tree->topLevelItem(i);
        // A top row without children is a trend outside the groups; group rows are made only
        // together with a child.
        if (top->childCount() == 0) {
            visit(top);
            continue;
        }
        for (int c = 0; c < top->childCount(); ++c) visit(top->child(c));
    }
    done(apply);
}

// keep is 0, the code QDialog also returns when it is closed by Escape or the window's close
// button, so closing it leaves the stored colours too.
void colors_conflict_dlg::keep_db_colors() { done(keep); }

void colors_conflict_dlg::use_device_colors() { done(device_colors); }

std::string colors_conflict_dlg::selected_color(const std::string& key) const {
    const auto it = colors.find(key);
    return it == colors.end() ? std::string() : it->second;
}
