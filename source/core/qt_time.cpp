/*
 * Converts by copying calendar and clock fields one for one, without zone arithmetic; the
 * QDateTime built here is marked as local time.
 */
#include "core/qt_time.h"

QDateTime timestamp_to_qdatetime(timestamp t) {
    const timestamp::date d = t.to_date();
    const timestamp::time tm = t.to_time();
    const timestamp::fraction f = t.to_fraction();
    return QDateTime(QDate(d.year, d.month, d.day), QTime(tm.hour, tm.minute, tm.second, f.millisecond),
                     Qt::LocalTime);
}

timestamp qdatetime_to_timestamp(const QDateTime& dt) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    return timestamp(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}
