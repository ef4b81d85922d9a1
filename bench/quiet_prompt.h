#pragma once
// The desktop benches' answers: every question No, every dialog refused, the
// texts of questions and boxes noted, and the file to save the one the bench
// names (none by default).

#include <QColor>
#include <QMessageBox>
#include <QString>

#include <utility>

#include "gui/prompt.h"

namespace bench_gui {

class quiet_prompt : public prompt {
public:
    explicit quiet_prompt(QString save_as = {}) : save_as_(std::move(save_as)) {}
    QString open_file_name(QWidget*, const QString&, const QString&, const QString&, QString*) override { return {}; }
    QString save_file_name(QWidget*, const QString&, const QString&, const QString&, QString*) override {
        return save_as_;
    }
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString& text, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override {
        asked = text;
        return QMessageBox::No;
    }
    void message(QWidget*, QMessageBox::Icon, const QString&, const QString& text) override { said = text; }
    QColor color(QWidget*, const QColor&, const QString&) override { return {}; }
    int exec(QDialog&) override { return QDialog::Rejected; }

    QString asked;
    QString said;

private:
    QString save_as_;
};

}  // namespace bench_gui
