/*
 * Presents a live tree of units to Qt views, with each unit's address as the internal pointer of
 * its index, so rows and names are read from the tree on demand. The root stands behind the
 * invalid index, and its children are the top-level rows. Begin and end calls bracket a change to
 * the tree: they tell the attached views first, then pass the news on as signals. The last
 * functions commit an editor's value and swap the model under a view.
 */
#include "gui/unit_model.h"

#include <QAbstractItemView>
#include <QImage>
#include <QItemSelectionModel>
#include <QMainWindow>

#include "core/device.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "gui/editor.h"

unit_model::unit_model(QObject* parent, unit* root, bool connect_window)
    : QAbstractItemModel(parent), root_(root) {
    if (!connect_window) return;
    // These connections are matched by text at run time, so renaming a slot or changing its
    // parameters still compiles but leaves it unconnected.
    if (QMainWindow* w = find_main_window(parent)) {
        connect(this, SIGNAL(unit_begin_resize(bool, unit const&, int, int)), w,
                SLOT(on_unit_begin_resize(bool, unit const&, int, int)));
        connect(this, SIGNAL(unit_end_resize(bool, unit const&)), w, SLOT(on_unit_end_resize(bool, unit const&)));
        connect(this, SIGNAL(begin_reset_model()), w, SLOT(on_begin_reset_model()));
        connect(this, SIGNAL(end_reset_model()), w, SLOT(on_end_reset_model()));
    }
}

unit* unit_model::unit_of(const QModelIndex& index) const {
    return index.isValid() ? static_cast<unit*>(index.internalPointer()) : root_;
}

QModelIndex unit_model::index(int row, int column, const QModelIndex& parent) const {
    // hasIndex checks row and column against rowCount and columnCount, so child() is reached only
    // with a row in range.
    if (!hasIndex(row, column, parent)) return {};
    const unit& p = *unit_of(parent);
    return createIndex(row, column, const_cast<unit*>(&p.child(static_cast<std::size_t>(row))));
}

QModelIndex unit_model::parent(const QModelIndex& index) const {
    const unit* u = unit_of(index);
    // For a top-level unit this yields the root, which index_of turns into the invalid index Qt
    // expects there.
    const unit* p = u->parent ? u->parent : root_;
    return index_of(p);
}

int unit_model::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children. The invalid index has column -1 and so passes, giving the root's
    // child count.
    if (parent.column() > 0) return 0;
    return static_cast<int>(unit_of(parent)->child_count());
}

int unit_model::columnCount(const QModelIndex& parent) const { return parent.column() <= 0 ? 1 : 0; }

QVariant unit_model::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const unit* u = unit_of(index);
    if (role == Qt::DisplayRole) return QString::fromStdWString(u->name());
    if (role != Qt::DecorationRole || index.column() != 0) return {};
    // Tested from the most to the least specific type a unit can be.
    const char* image = nullptr;
    if (dynamic_cast<const device*>(u))
        image = ":/images/device.png";
    else if (dynamic_cast<const trend_groups*>(u))
        image = ":/images/trend_groups.png";
    else if (dynamic_cast<const trend_group*>(u))
        image = ":/images/trend_group.png";
    else if (dynamic_cast<const trend_unit*>(u))
        image = ":/images/trend.png";
    else if (dynamic_cast<const statistics*>(u))
        image = ":/images/statistics.png";
    else if (dynamic_cast<const stat_channel*>(u))
        image = ":/images/statistic.png";
    if (!image) return {};
    return QImage(QString::fromLatin1(image));
}

Qt::ItemFlags unit_model::flags(const QModelIndex& index) const { return QAbstractItemModel::flags(index); }

QModelIndex unit_model::index_of(const unit* u) const {
    if (!u || u == root_ || !u->parent) return {};
    unit* p = u->parent;
    const std::size_t n = p->child_count();
    // A unit doesn't know its row, so its siblings are searched by address: the third child gets
    // row 2. The cost grows with their number.
    for (std::size_t i = 0; i < n; ++i)
        if (&p->child(i) == u) return createIndex(static_cast<int>(i), 0, const_cast<unit*>(u));
    return {};
}

void unit_model::begin_insert_rows(const QModelIndex& parent, int first, int last) {
    // Both ends are inclusive and count rows as they will be after the insertion: two units
    // appended to three give first 3, last 4.
    beginInsertRows(parent, first, last);
    emit unit_begin_resize(true, *root_, first, last);
}

void unit_model::begin_remove_rows(const QModelIndex& parent, int first, int last) {
    beginRemoveRows(parent, first, last);
    emit unit_begin_resize(false, *root_, first, last);
}

void unit_model::end_insert_rows() {
    endInsertRows();
    emit unit_end_resize(true, *root_);
}

void unit_model::end_remove_rows() {
    endRemoveRows();
    emit unit_end_resize(false, *root_);
}

void unit_model::begin_reset() {
    // Indexes hold raw unit pointers, so a reset makes views drop theirs when units are replaced
    // wholesale.
    beginResetModel();
    emit begin_reset_model();
}

void unit_model::end_reset() {
    endResetModel();
    emit end_reset_model();
}

// A negative row turns into a huge unsigned number, fails the range test and is refused by the
// base class.
QModelIndex project_model::index(int row, int column, const QModelIndex& parent) const {
    // Top-level rows are made for any column.
    if (!parent.isValid() && static_cast<unsigned>(row) < root()->child_count())
        return createIndex(row, column, &root()->child(static_cast<std::size_t>(row)));
    return unit_model::index(row, column, parent);
}

int project_model::rowCount(const QModelIndex& parent) const { return unit_model::rowCount(parent); }

void delegate::item_activated(int) {
    // The sender is the editor whose signal called this slot. Its value is committed before
    // model_changed is announced.
    emit commitData(qobject_cast<QWidget*>(sender()));
    emit model_changed();
}

void replace_model(QAbstractItemView* view, QAbstractItemModel* model) {
    // Without this return, the model just set would be deleted below as the old one.
    if (view->model() == model) return;
    QAbstractItemDelegate* kept_delegate = view->itemDelegate();
    const bool created = view->testAttribute(Qt::WA_WState_Created);
    view->setAttribute(Qt::WA_WState_Created, false);
    view->hide();
    auto* temporary = new delegate(view);
    view->setItemDelegate(temporary);

    // Qt reports a view without a model of its own as having none (null).
    QItemSelectionModel* old_selection = view->selectionModel();
    // Both old pointers are taken before setModel, which installs a new selection model and
    // deletes neither old object.
    QAbstractItemModel* old_model = view->model();
    view->setModel(model);
    delete old_selection;
    delete old_model;

    // The kept delegate must be back in place before the temporary one is deleted.
    view->setItemDelegate(kept_delegate);
    view->setAttribute(Qt::WA_WState_Created, created);
    view->show();
    delete temporary;
}
