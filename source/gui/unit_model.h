#pragma once
// The item models laid over the unit tree: every index carries the pointer of
// its unit; the model holds no copy. The tree is changed only by its owner,
// between the model's begin and end calls.

#include <QAbstractItemModel>
#include <QStyledItemDelegate>

class QAbstractItemView;
class unit;

class unit_model : public QAbstractItemModel {
    Q_OBJECT
public:
    // With connect_window set, the four signals go to the slots of the first
    // main window among the parent and its ancestors.
    unit_model(QObject* parent, unit* root, bool connect_window);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The index's unit; the root for the invalid index.
    unit* unit_of(const QModelIndex& index) const;
    // Invalid for the root, a unit without a parent, or one its parent does not list.
    QModelIndex index_of(const unit* u) const;
    unit* root() const { return root_; }

    void begin_insert_rows(const QModelIndex& parent, int first, int last);
    void begin_remove_rows(const QModelIndex& parent, int first, int last);
    void end_insert_rows();
    void end_remove_rows();
    void begin_reset();
    void end_reset();

signals:
    // The unit passed is always the root, whatever rows changed.
    void unit_begin_resize(bool grow, const unit& u, int start, int end);
    void unit_end_resize(bool grow, const unit& u);
    void begin_reset_model();
    void end_reset_model();

private:
    unit* root_;
};

// The project tree's model. It connects nothing: the main window's slots of
// those names drive this very model.
class project_model : public unit_model {
    Q_OBJECT
public:
    project_model(QObject* parent, unit* root) : unit_model(parent, root, false) {}
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
};

class delegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

signals:
    void model_changed();

public slots:
    void item_activated(int index = 0);
};

// Puts the model in the view and deletes the view's previous model and
// selection model (the caller owned the old model and must not use it again).
void replace_model(QAbstractItemView* view, QAbstractItemModel* model);
