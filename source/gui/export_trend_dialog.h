#pragma once
// Asks for a time range: the trends view's time filter and the trends export
// use it, each with its own title. It does not check the order of the ends:
// the callers handle a begin after the end.

#include <QDialog>

#include <utility>

#include "common/timestamp.h"

class QDateTimeEdit;

class export_trend_dialog : public QDialog {
    Q_OBJECT
public:
    // "dd.MM.yyyy H:mm:ss": whole seconds only, so OK drops the sub-second part.
    static const QString display_format;

    export_trend_dialog(QWidget* parent, const std::pair<timestamp, timestamp>& range);

    QDateTimeEdit* begin_edit() const { return begin_edit_; }
    QDateTimeEdit* end_edit() const { return end_edit_; }

    // The result: the caller's range until OK replaces it with the edits' values.
    timestamp begin_time;
    timestamp end_time;

public slots:
    void on_ok();
    void on_cancel();

private:
    QDateTimeEdit* begin_edit_ = nullptr;
    QDateTimeEdit* end_edit_ = nullptr;
};
