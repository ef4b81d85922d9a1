#pragma once
// The item models of the event log view: a flat table of one event list
// (number, date, time, text) and the proxy that sorts it column by column,
// ties broken by the event number, and filters it by event codes and a
// regular expression tried on every column, or by a filter of the rows
// worked out beforehand (row_filter). The table keeps the list packed
// (event_rows) and sorts it itself through an array of row indexes, as the
// proxy asks; over any other model the proxy sorts as Qt's proxy does.

#include <QAbstractTableModel>
#include <QByteArray>
#include <QSortFilterProxyModel>

#include <memory>
#include <vector>

#include "core/event_log.h"
#include "gui/event_rows.h"

class QRegExp;
struct row_filter;

// The row's column as the table shows it and the text filter reads it: the
// number, the date in ISO form, the time (see events_model::time_text), the text.
QString event_column_text(const event_rows& rows, std::size_t i, int column);
// The expression finds something in one of the row's columns.
bool row_matches(const event_rows& rows, std::size_t i, const QRegExp& re);

class events_model : public QAbstractTableModel {
    Q_OBJECT
public:
    // The role that gives an event's code (0..255), whatever the column.
    static constexpr int code_role = Qt::UserRole + 1;

    explicit events_model(QObject* parent = nullptr);

    // Holds the list's events with its sub-second flag.
    void set_events(const event_list& events);
    // Holds rows read elsewhere; `order` their order for `sorted` (a column,
    // or -1, and the direction) when known, as sorted_rows gives it. Rows in
    // another order than the model's are sorted here.
    void set_rows(std::shared_ptr<const event_rows> rows, std::vector<std::int32_t> order = {},
                  int sorted_column = -1, Qt::SortOrder sorted_order = Qt::AscendingOrder);
    // The row must be below the row count.
    event_record event_at(int row) const { return rows_->record(event_index(row)); }
    // Where the row's event stands in the rows held.
    std::size_t event_index(int row) const {
        return order_.empty() ? static_cast<std::size_t>(row) : static_cast<std::size_t>(order_[static_cast<std::size_t>(row)]);
    }
    const event_rows& rows() const { return *rows_; }
    // The same, kept while the caller holds it, whatever the model holds next.
    std::shared_ptr<const event_rows> shared_rows() const { return rows_; }
    // The times carry tenths of a second.
    bool subsecond() const { return rows_->subsecond; }

    // The rows in the order of the column (-1: the list's own order), ties
    // by the number, as the proxy's sort orders them.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sort_column() const { return sort_column_; }
    Qt::SortOrder sort_order() const { return sort_order_; }

    // The time of day as the time column shows it: "14:03:27", and with the
    // sub-second flag "14:03:27.6" (tenths, never rounded up).
    static QString time_text(timestamp t, bool subsecond);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The list is read-only: these answer success and change nothing.
    bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::shared_ptr<const event_rows> rows_;
    // Row -> index into rows_; empty: the rows' own order.
    std::vector<std::int32_t> order_;
    int sort_column_ = -1;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};

class events_proxy_model : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit events_proxy_model(QObject* parent = nullptr);

    const QByteArray& filter_codes() const { return codes_; }

    // Over an events_model: a text filter worked out elsewhere (on a thread,
    // see events_filtering), kept with the regular expression filter of
    // QSortFilterProxyModel, which stays empty beside it. With invalidate
    // the rows are mapped anew at once, as one change of layout: never row
    // range by row range, which on millions of rows took minutes. A filter
    // worked out for other rows than the model's is worked out again row by
    // row as they are mapped. Null: no such filter.
    void set_row_filter(std::shared_ptr<const row_filter> filter, bool invalidate = true);
    const std::shared_ptr<const row_filter>& current_row_filter() const { return row_filter_; }

    // Over an events_model the model orders its rows and the proxy keeps
    // them in that order; over another model the proxy sorts.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    void setSourceModel(QAbstractItemModel* source) override;

public slots:
    // Only events with one of these codes pass; empty: no code filter. Without
    // invalidate the rows are filtered anew only at the next invalidation.
    void setFilterCodes(QByteArray codes, bool invalidate = true);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    bool code_passes(int source_row) const;
    bool row_filter_passes(const events_model& events, int source_row) const;

    QByteArray codes_;
    std::shared_ptr<const row_filter> row_filter_;
};
