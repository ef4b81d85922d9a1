/*
 * Compares two descriptions of a trend and words the first difference found as a translated
 * was/become text. The checks run in a fixed order: period, registration, kind, then the scale
 * limits. Later differences go unmentioned, and an empty string means that none of these checks
 * found one.
 */
#include "core/trend_change.h"

#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QString>

namespace {

QString was_become(const char* english, const QString& was, const QString& become) {
    // Passing both values in one arg call keeps a "%2" inside the first value from being replaced.
    return QCoreApplication::translate("QApplication", english).arg(was, become);
}

QString kind_text(bool discrete) {
    return discrete ? QCoreApplication::translate("QApplication", "discrete")
                    : QCoreApplication::translate("QApplication", "analog");
}

// The general format with the default precision, never the locale's.
QString limit_text(float v) { return QString::number(static_cast<double>(v), 'g', 6); }

// The tolerance is absolute, about 1.2e-7. From 2 upwards neighbouring floats lie farther apart
// than that, so any difference counts there.
bool limits_differ(float a, float b) {
    const float difference = a - b;
    return std::fabs(difference) > std::numeric_limits<float>::epsilon();
}

}  // namespace

std::string describe_trend_changes(const trend::information& s, const trend::information& r) {
    QString text;
    if (s.period != r.period)
        text = was_become("period\n\twas \"%1\"\n\tbecome \"%2\"", QString::fromStdWString(s.interval_text()),
                          QString::fromStdWString(r.interval_text()));
    else if (s.s_type != r.s_type || s.s_int != r.s_int)
        text = was_become("data registration\n\twas \"%1\"\n\tbecome \"%2\"",
                          QString::fromStdWString(s.sample_type_text()), QString::fromStdWString(r.sample_type_text()));
    else if (s.discrete != r.discrete)
        text = was_become("trend type\n\twas \"%1\"\n\tbecome \"%2\"", kind_text(s.discrete), kind_text(r.discrete));
    else if (s.discrete)
        return {};
    else if (limits_differ(s.low, r.low))
        text = was_become("lower scale limit\n\twas \"%1\"\n\tbecome \"%2\"", limit_text(s.low), limit_text(r.low));
    else if (limits_differ(s.high, r.high))
        text = was_become("higher scale limit\n\twas \"%1\"\n\tbecome \"%2\"", limit_text(s.high), limit_text(r.high));
    return text.toStdString();
}
