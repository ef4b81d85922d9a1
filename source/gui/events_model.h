#pragma once
// The item models of the event log view: a flat table of one event list
// (number, date, time, text) and the proxy that sorts it column by column,
// ties broken by the event number, and filters it by event codes and a
// regular expression tried on every column.

#include <QAbstractTableModel>
#include <QByteArray>
#include <QSortFilterProxyModel>

#include "core/event_log.h"

class events_model : public QAbstractTableModel {
    Q_OBJECT
public:
    // The role that gives an event's code (0..255), whatever the column.
    static constexpr int code_role = Qt::UserRole + 1;

    explicit events_model(QObject* parent = nullptr);

    // Holds a copy of the list (or takes it over) with its sub-second flag.
    void set_events(const event_list& events);
    void set_events(event_list&& events);
    // The row must be below the row count.
    const event_record& event_at(int row) const { return events_[static_cast<std::size_t>(row)]; }
    // The times carry tenths of a second.
    bool subsecond() const { return events_.subsecond; }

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
    event_list events_;
};

class events_proxy_model : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit events_proxy_model(QObject* parent = nullptr);

    const QByteArray& filter_codes() const { return codes_; }

public slots:
    // Only events with one of these codes pass; empty: no code filter. Without
    // invalidate the rows are filtered anew only at the next invalidation.
    void setFilterCodes(QByteArray codes, bool invalidate = true);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    bool code_passes(int source_row) const;
    // The display value of the column as the text filter sees it.
    QString filter_text(int source_row, int column) const;

    QByteArray codes_;
};
