#pragma once
// Conversions between the system's local timestamp and Qt's date-time, for
// the places where a point in time is edited, shown or read from a document.

#include <QDateTime>

#include "common/timestamp.h"

// Local date-time to the millisecond; microseconds and below are dropped.
QDateTime timestamp_to_qdatetime(timestamp t);
// To the whole second: the date-time's milliseconds are dropped.
timestamp qdatetime_to_timestamp(const QDateTime& dt);
