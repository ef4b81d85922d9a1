#include "gui/events_model.h"

#include <QDate>
#include <QRegExp>
#include <QTime>

#include <cstdint>
#include <string>

namespace {

enum column { number_column, date_column, time_column, text_column, column_count };

// The calendar day and the time of day of a timestamp as numbers that order
// like the date and the time column (the same unsigned walk as
// timestamp::to_date and to_time).
std::uint64_t day_key(timestamp t) {
    return static_cast<std::uint64_t>(t.ticks()) / static_cast<std::uint64_t>(duration::ticks_per_day);
}
std::uint64_t time_key(timestamp t, bool subsecond) {
    const auto ticks = static_cast<std::uint64_t>(t.ticks());
    const std::uint64_t seconds = ticks / 10'000'000u % 86'400u;
    return seconds * 10u + (subsecond ? ticks % 10'000'000u / 1'000'000u : 0u);
}

// Writes the number's last n decimal digits.
void put_digits(QChar* out, int value, int n) {
    for (int i = n - 1; i >= 0; --i, value /= 10) out[i] = QLatin1Char(static_cast<char>('0' + value % 10));
}

// The date as QDate's ISO text ("2024-03-05"), for years 1 to 9999 as the
// archive's times are.
QString iso_date_text(timestamp t) {
    const timestamp::date d = t.to_date();
    if (d.year < 1 || d.year > 9999) return QDate(d.year, d.month, d.day).toString(Qt::ISODate);
    QChar text[10];
    put_digits(text, d.year, 4);
    text[4] = QLatin1Char('-');
    put_digits(text + 5, d.month, 2);
    text[7] = QLatin1Char('-');
    put_digits(text + 8, d.day, 2);
    return QString(text, 10);
}

// The UTF-16 code units of a wide string one at a time, as QString holds
// them: code points above the BMP as surrogate pairs, impossible ones as the
// replacement character.
class utf16_units {
public:
    explicit utf16_units(const std::wstring& s) : s_(s) {}
    // -1 at the end.
    int next() {
        if (pending_ >= 0) {
            const int u = pending_;
            pending_ = -1;
            return u;
        }
        if (i_ == s_.size()) return -1;
        const auto c = static_cast<std::uint32_t>(s_[i_++]);
        if (c < 0x10000u) return static_cast<int>(c);
        if (c > 0x10FFFFu) return 0xFFFD;
        pending_ = static_cast<int>(0xDC00u + ((c - 0x10000u) & 0x3FFu));
        return static_cast<int>(0xD800u + ((c - 0x10000u) >> 10));
    }

private:
    const std::wstring& s_;
    std::size_t i_ = 0;
    int pending_ = -1;
};

// QString's order (code unit by code unit) without making the QStrings.
int compare_utf16(const std::wstring& a, const std::wstring& b) {
    utf16_units x(a), y(b);
    for (;;) {
        const int u = x.next(), v = y.next();
        if (u != v) return u < v ? -1 : 1;
        if (u < 0) return 0;
    }
}

}  // namespace

// ---- events_model ----------------------------------------------------------

events_model::events_model(QObject* parent) : QAbstractTableModel(parent) {}

void events_model::set_events(const event_list& events) { set_events(event_list(events)); }

void events_model::set_events(event_list&& events) {
    beginResetModel();
    events_ = std::move(events);
    endResetModel();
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
    put_digits(text + 9, t.to_fraction().millisecond / 100, 1);
    return QString(text, 10);
}

int events_model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(events_.size());
}

int events_model::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : column_count; }

QVariant events_model::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const event_record& e = event_at(index.row());
    if (role == code_role) return static_cast<int>(e.category);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case number_column: return e.id;
    case date_column: {
        const timestamp::date d = e.time.to_date();
        return QDate(d.year, d.month, d.day);
    }
    case time_column: return time_text(e.time, events_.subsecond);
    case text_column: return QString::fromStdWString(e.text);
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

void events_proxy_model::setFilterCodes(QByteArray codes, bool invalidate) {
    codes_ = std::move(codes);
    if (invalidate) invalidateFilter();
}

bool events_proxy_model::code_passes(int source_row) const {
    if (codes_.isEmpty()) return true;
    int code;
    if (auto* events = qobject_cast<const events_model*>(sourceModel()))
        code = events->event_at(source_row).category;
    else
        code = sourceModel()->data(sourceModel()->index(source_row, 0), events_model::code_role).toInt();
    return codes_.contains(static_cast<char>(code));
}

QString events_proxy_model::filter_text(int source_row, int column) const {
    if (auto* events = qobject_cast<const events_model*>(sourceModel())) {
        // The texts QVariant would give the display values, without the variants.
        const event_record& e = events->event_at(source_row);
        switch (column) {
        case number_column: return QString::number(e.id);
        case date_column: return iso_date_text(e.time);
        case time_column: return events_model::time_text(e.time, events->subsecond());
        default: return QString::fromStdWString(e.text);
        }
    }
    return sourceModel()->data(sourceModel()->index(source_row, column)).toString();
}

bool events_proxy_model::filterAcceptsRow(int source_row, const QModelIndex&) const {
    if (!code_passes(source_row)) return false;
    const QRegExp re = filterRegExp();
    // An empty expression matches every text.
    if (re.isEmpty()) return true;
    // indexIn is contains without a copy of the expression per text.
    for (int column = 0; column < column_count; ++column)
        if (re.indexIn(filter_text(source_row, column)) >= 0) return true;
    return false;
}

bool events_proxy_model::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const int column = left.column();
    if (auto* events = qobject_cast<const events_model*>(sourceModel())) {
        // The order of the display values, read from the records themselves.
        const event_record& l = events->event_at(left.row());
        const event_record& r = events->event_at(right.row());
        int c = 0;
        switch (column) {
        case number_column: return l.id < r.id;
        case date_column: {
            const std::uint64_t a = day_key(l.time), b = day_key(r.time);
            c = a == b ? 0 : a < b ? -1 : 1;
            break;
        }
        case time_column: {
            const bool sub = events->subsecond();
            const std::uint64_t a = time_key(l.time, sub), b = time_key(r.time, sub);
            c = a == b ? 0 : a < b ? -1 : 1;
            break;
        }
        case text_column: c = compare_utf16(l.text, r.text); break;
        default: return false;
        }
        return c == 0 ? l.id < r.id : c < 0;
    }

    const QVariant a = sourceModel()->data(left), b = sourceModel()->data(right);
    if (column != number_column && a == b) {
        const QModelIndex l = sourceModel()->index(left.row(), number_column);
        const QModelIndex r = sourceModel()->index(right.row(), number_column);
        if (!l.isValid() || !r.isValid()) return false;
        return sourceModel()->data(l).toInt() < sourceModel()->data(r).toInt();
    }
    switch (column) {
    case number_column: return a.toInt() < b.toInt();
    case date_column: return a.toDate() < b.toDate();
    case time_column:
        return QTime::fromString(a.toString(), Qt::ISODate) < QTime::fromString(b.toString(), Qt::ISODate);
    case text_column: return a.toString() < b.toString();
    default: return false;
    }
}
