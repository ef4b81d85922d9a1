/*
 * Serves packed event rows as a table and filters them. A table row becomes an index into the rows
 * by way of order_, which set_rows() and sort() replace; an empty order_ means the rows' own
 * order. The proxy leaves sorting to the model when it sits on an events_model, and accepts a row
 * by its code, then by a ready row_filter, then by its regular expression. filter_rows() tests
 * rows through row_matches() too, so a filter worked out beforehand and one tried here read the
 * same texts.
 */
#include "gui/events_model.h"

#include <QDate>
#include <QRegExp>
#include <QTime>

#include <cstdint>
#include <memory>
#include <string>

#include "gui/events_filtering.h"

namespace {

// Writes the number's last n decimal digits.
void put_digits(QChar* out, int value, int n) {
    // Fills from the right, so a short number gets leading zeros: 5 with n = 2 gives "05".
    for (int i = n - 1; i >= 0; --i, value /= 10) out[i] = QLatin1Char(static_cast<char>('0' + value % 10));
}

// The date as QDate's ISO text ("2024-03-05"), for years 1 to 9999 as the
// archive's times are.
QString iso_date_text(timestamp t) {
    const timestamp::date d = t.to_date();
    // Other years go to QDate, since four places would cut 12024 down to 2024.
    if (d.year < 1 || d.year > 9999) return QDate(d.year, d.month, d.day).toString(Qt::ISODate);
    QChar text[10];
    put_digits(text, d.year, 4);
    text[4] = QLatin1Char('-');
    put_digits(text + 5, d.month, 2);
    text[7] = QLatin1Char('-');
    put_digits(text + 8, d.day, 2);
    return QString(text, 10);
}

// One shared empty list stands in for null, so that rows_ can be dereferenced without a check.
const std::shared_ptr<const event_rows>& no_rows() {
    static const auto none = std::make_shared<const event_rows>();
    return none;
}

}  // namespace

// For the text column the string only points into the rows' own characters, so it must not be kept
// longer than the rows; the other columns build a string of their own.
QString event_column_text(const event_rows& rows, std::size_t i, int column) {
    // The texts QVariant would give the display values, without the variants.
    switch (column) {
    case number_column: return QString::number(rows.number(i));
    case date_column: return iso_date_text(rows.time(i));
    case time_column: return events_model::time_text(rows.time(i), rows.subsecond);
    default: {
        // The rows outlive the text: no copy.
        const std::u16string_view text = rows.text(i);
        return QString::fromRawData(reinterpret_cast<const QChar*>(text.data()), static_cast<int>(text.size()));
    }
    }
}

// The columns are tried one by one and the first hit ends the search, so an expression cannot
// match across two columns.
bool row_matches(const event_rows& rows, std::size_t i, const QRegExp& re) {
    // indexIn is contains without a copy of the expression per text.
    for (int column = 0; column < event_column_count; ++column)
        if (re.indexIn(event_column_text(rows, i, column)) >= 0) return true;
    return false;
}

// ---- events_model ----------------------------------------------------------

events_model::events_model(QObject* parent) : QAbstractTableModel(parent), rows_(no_rows()) {}

// No order comes with the list, so set_rows() sorts it whenever a sort column is set.
void events_model::set_events(const event_list& events) { set_rows(std::make_shared<const event_rows>(events)); }

// A ready order is taken over unchecked, but only when its column and direction are the model's
// own; it must index these very rows. If the model sorts by date descending and the order was made
// for date ascending, the rows are sorted again here.
void events_model::set_rows(std::shared_ptr<const event_rows> rows, std::vector<std::int32_t> order,
                            int sorted_column, Qt::SortOrder sorted_order) {
    // A reset drops the persistent indexes, so nothing has to be carried over as in sort().
    beginResetModel();
    rows_ = rows ? std::move(rows) : no_rows();
    if (sort_column_ < 0)
        order_.clear();
    else if (sorted_column == sort_column_ && sorted_order == sort_order_)
        order_ = std::move(order);
    else
        order_ = sorted_rows(*rows_, sort_column_, sort_order_ == Qt::DescendingOrder);
    endResetModel();
}

// Replaces order_ and leaves the rows alone. Persistent indexes, such as a view's selection, must
// follow their events: each row is turned into an event by the old order, and the event into a row
// by the new one. With order_ {2, 0, 1}, row 0 holds event 2; once the order is {0, 1, 2}, that
// index moves to row 2.
void events_model::sort(int column, Qt::SortOrder order) {
    if (column < 0) column = -1;
    // Without a sort column the direction means nothing, so a change of it alone is ignored.
    if (column == sort_column_ && (column < 0 || order == sort_order_)) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, since a proxy or view may create persistent indexes in answer to it.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::size_t> events;
    events.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& i : before) events.push_back(event_index(i.row()));
    order_ = column < 0 ? std::vector<std::int32_t>() : sorted_rows(*rows_, column, order == Qt::DescendingOrder);
    sort_column_ = column;
    sort_order_ = order;
    // The inverse of order_ takes an entry per row, so it is built only when there are indexes to
    // move.
    if (!before.isEmpty()) {
        // Where each event stands now.
        std::vector<std::int32_t> row_of(rows_->size());
        for (int row = 0; row < rowCount(); ++row) row_of[event_index(row)] = row;
        QModelIndexList after;
        after.reserve(before.size());
        for (int k = 0; k < before.size(); ++k)
            after << index(row_of[events[static_cast<std::size_t>(k)]], before[k].column());
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString events_model::time_text(timestamp t, bool subsecond) {
    // By hand, as QTime's text form "hh:mm:ss" with the tenths after it: the
    // time format's "z" would give milliseconds. The filter makes one per row.
    const timestamp::time tm = t.to_time();
    QChar text[10];
    put_digits(text, tm.hour, 2);
    text[2] = QLatin1Char(':');
    put_digits(text + 3, tm.minute, 2);
    text[5] = QLatin1Char(':');
    put_digits(text + 6, tm.second, 2);
    if (!subsecond) return QString(text, 8);
    text[8] = QLatin1Char('.');
    // Whole division cuts off the rest: 680 milliseconds give 6, shown as ".6".
    put_digits(text + 9, t.to_fraction().millisecond / 100, 1);
    return QString(text, 10);
}

int events_model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_->size());
}

int events_model::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : event_column_count; }

QVariant events_model::data(const QModelIndex& index, int role) const {
    // event_index() does not check its row, so a row past the end has to be turned away first.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const std::size_t i = event_index(index.row());
    if (role == code_role) return static_cast<int>(rows_->code(i));
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case number_column: return rows_->number(i);
    case date_column: {
        const timestamp::date d = rows_->time(i).to_date();
        // A QDate leaves the form of the date to the view; the text filter goes by the ISO form
        // all the same.
        return QDate(d.year, d.month, d.day);
    }
    case time_column: return time_text(rows_->time(i), rows_->subsecond);
    case text_column: {
        const std::u16string_view text = rows_->text(i);
        // A copy, unlike in event_column_text(): the value may be kept after the model has been
        // given other rows.
        return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<int>(text.size()));
    }
    default: return {};
    }
}

bool events_model::setData(const QModelIndex&, const QVariant&, int) { return false; }

QVariant events_model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case number_column: return tr("Num");
        case date_column: return tr("Date");
        case time_column: return tr("Time");
        case text_column: return tr("Event");
        default: break;
        }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool events_model::insertRows(int, int, const QModelIndex&) { return true; }

bool events_model::removeRows(int, int, const QModelIndex&) { return true; }

Qt::ItemFlags events_model::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
}

// ---- events_proxy_model ----------------------------------------------------

events_proxy_model::events_proxy_model(QObject* parent) : QSortFilterProxyModel(parent) {}

// Over an events_model the proxy's own sort column is set back to -1, which makes it follow the
// source's order. The column in force is then the model's sort_column(), not the proxy's
// sortColumn().
void events_proxy_model::sort(int column, Qt::SortOrder order) {
    if (auto* events = qobject_cast<events_model*>(sourceModel())) {
        // By arrays, not QModelIndex by QModelIndex: on millions of rows
        // that took seconds.
        if (sortColumn() != -1) QSortFilterProxyModel::sort(-1, order);
        events->sort(column, order);
        // As after the proxy's own sort, the rows are mapped from here on:
        // codes stored without invalidation wait for the next one.
        (void)rowCount();
        return;
    }
    QSortFilterProxyModel::sort(column, order);
}

void events_proxy_model::setSourceModel(QAbstractItemModel* source) {
    const int column = sortColumn();
    const Qt::SortOrder order = sortOrder();
    QSortFilterProxyModel::setSourceModel(source);
    // A sort asked for before the events came is theirs to keep.
    if (column != -1 && qobject_cast<events_model*>(source)) sort(column, order);
}

void events_proxy_model::setFilterCodes(QByteArray codes, bool invalidate) {
    codes_ = std::move(codes);
    // A caller that changes several filters can pass false for all but the last, and the rows are
    // filtered once.
    if (invalidate) invalidateFilter();
}

bool events_proxy_model::code_passes(int source_row) const {
    if (codes_.isEmpty()) return true;
    int code;
    if (auto* events = qobject_cast<const events_model*>(sourceModel()))
        code = events->rows().code(events->event_index(source_row));
    else
        code = sourceModel()->data(sourceModel()->index(source_row, 0), events_model::code_role).toInt();
    // One byte per code: 200 is compared as the byte 0xC8, whether or not char is signed.
    return codes_.contains(static_cast<char>(code));
}

void events_proxy_model::set_row_filter(std::shared_ptr<const row_filter> filter, bool invalidate) {
    row_filter_ = std::move(filter);
    // The parameter hides the method of the same name, hence this->.
    if (invalidate) this->invalidate();
}

// Needs a non-null row_filter_, which filterAcceptsRow() checks before the call.
bool events_proxy_model::row_filter_passes(const events_model& events, int source_row) const {
    const std::size_t i = events.event_index(source_row);
    // The filter keeps its rows alive, so their address cannot pass to another list and an equal
    // pointer does mean the same rows. The flags stand in the rows' own order, hence the index
    // from event_index() and not the table row.
    if (row_filter_->rows.get() == &events.rows()) return row_filter_->passes_row(i);
    if (row_filter_->text.isEmpty()) return true;
    return row_matches(events.rows(), i, events_filter_expression(row_filter_->text));
}

// The code test comes first because it builds no text. The filters add up: a row has to pass each
// one that is set.
bool events_proxy_model::filterAcceptsRow(int source_row, const QModelIndex&) const {
    if (!code_passes(source_row)) return false;
    const auto* events = qobject_cast<const events_model*>(sourceModel());
    if (events && row_filter_ && !row_filter_passes(*events, source_row)) return false;
    const QRegExp re = filterRegExp();
    // An empty expression matches every text.
    if (re.isEmpty()) return true;
    if (events) return row_matches(events->rows(), events->event_index(source_row), re);
    // indexIn is contains without a copy of the expression per text.
    for (int column = 0; column < event_column_count; ++column)
        if (re.indexIn(sourceModel()->data(sourceModel()->index(source_row, column)).toString()) >= 0) return true;
    return false;
}

// Equal values are ordered by event number: of two events on one date, 7 comes before 12. Qt swaps
// the two sides for a descending sort, so there 12 comes first.
bool events_proxy_model::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // Over an events_model the model sorts; this is the order over another model.
    const int column = left.column();
    const QVariant a = sourceModel()->data(left), b = sourceModel()->data(right);
    if (column != number_column && a == b) {
        const QModelIndex l = sourceModel()->index(left.row(), number_column);
        const QModelIndex r = sourceModel()->index(right.row(), number_column);
        // Without a number to go by the two count as equal, which takes false both ways round.
        if (!l.isValid() || !r.isValid()) return false;
        return sourceModel()->data(l).toInt() < sourceModel()->data(r).toInt();
    }
    switch (column) {
    case number_column: return a.toInt() < b.toInt();
    case date_column: return a.toDate() < b.toDate();
    case time_column:
        // The column is read as text and parsed back, so that times are compared and not strings.
        return QTime::fromString(a.toString(), Qt::ISODate) < QTime::fromString(b.toString(), Qt::ISODate);
    case text_column: return a.toString() < b.toString();
    default: return false;
    }
}
