#pragma once
// The main window's commands on a real archive, for the desktop tests that
// run them: SQL on the archive the window has open, the test archive's
// data, the tree's nodes by path and the property dialogs' answers.

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QList>
#include <QModelIndex>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <sqlite3.h>

#include <functional>
#include <vector>

#include "core/device.h"
#include "core/event_log.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "core/trend_data.h"
#include "database/database.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "harness/archive.h"
#include "support/program_archive.h"

// The archive "plant.tdb" in the folder, made anew; its name. Котёл: trends
// 1 and 2 in a group, trend 3 alone, two statistics channels; Насос: one
// trend; Щит: one statistics channel, no trends (an empty trends node).
inline QString build_plant(const test_folder& folder) {
    build_archive(folder / "plant.tdb", {{L"Котёл", 1, 1, 2}, {L"Насос", 0, 1, 0}, {L"Щит", 0, 0, 1}});
    return QString::fromStdString((folder / "plant.tdb").string());
}

inline sqlite3* handle() { return db().session().handle(); }

// One integer or text from the open archive.
inline qint64 sql_int(const QString& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(handle(), sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK) return -1;
    const qint64 v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return v;
}

inline QString sql_text(const QString& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(handle(), sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK) return {};
    QString v;
    if (sqlite3_step(s) == SQLITE_ROW) v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return v;
}

inline void sql_run(const QString& sql) {
    QCOMPARE(sqlite3_exec(handle(), sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
}

// The tree's node at the rows' path from the top.
inline QModelIndex at(main_window& w, const QList<int>& path) {
    QModelIndex index;
    for (int row : path) index = w.model()->index(row, 0, index);
    return index;
}

// Events, trend pages and statistics values for every device of the open archive.
inline void fill_archive() {
    const timestamp day(2024, 3, 1);
    for (device& d : db().devices()) {
        event_list events;
        for (int i = 0; i < 3; ++i) {
            event_record e;
            e.time = day + duration(0, i, 0, 0);
            e.text = L"Событие " + std::to_wstring(i + 1);
            events.push_back(e);
        }
        db().write_events(d, events, false);
        for (trend_record& r : d.get_trend_groups()->records) {
            std::vector<trend_sample> samples;
            for (int i = 0; i < 300; ++i) samples.push_back({day + duration(0, 0, 0, 10 * i), float(i)});
            db().write_trend_page(r, samples.data(), static_cast<int>(samples.size()));
        }
        auto stats = d.get_statistics();
        std::vector<stat_value> values;
        for (stat_channel& c : *stats)
            for (int h = 0; h < 2; ++h) values.push_back({c.id, day + duration(0, h, 0, 0), statistics::hour, 1, 0, 2, 1});
        if (!values.empty()) db().write_statistics(*stats, values);
    }
}

inline qint64 trend_rows(int device_id, int num) {
    return sql_int(QStringLiteral("SELECT count(*) FROM trend_data WHERE trend_id = "
                                  "(SELECT id FROM trend WHERE device_id = %1 AND num = %2)")
                       .arg(device_id)
                       .arg(num));
}

inline qint64 stat_rows(int device_id, int num) {
    return sql_int(QStringLiteral("SELECT count(*) FROM stat_data WHERE stat_channel_id IN "
                                  "(SELECT id FROM stat_channel WHERE device_id = %1 AND channel_num = %2)")
                       .arg(device_id)
                       .arg(num));
}

inline qint64 event_row_count(int device_id) {
    return sql_int(QStringLiteral("SELECT count(*) FROM event WHERE device_id = %1").arg(device_id));
}

// A dialog script: puts the text into the first enabled line edit (a null
// text leaves it) and closes the dialog with the button; the dialog's result.
inline std::function<int(QDialog&)> answer(QString text, QDialogButtonBox::StandardButton button,
                                    QStringList* seen = nullptr) {
    return [=](QDialog& d) {
        QLineEdit* first = nullptr;
        for (QLineEdit* e : d.findChildren<QLineEdit*>()) {
            if (seen) seen->push_back(e->text());
            if (!first && e->isEnabled()) first = e;
        }
        if (!text.isNull()) first->setText(text);
        d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(button)->click();
        return d.result();
    };
}
