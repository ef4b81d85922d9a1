#include "gui/editor.h"

#include <QMainWindow>

#include "core/device.h"
#include "database/database.h"
#include "gui/application.h"

QMainWindow* find_main_window(QObject* object) {
    for (QObject* o = object; o; o = o->parent())
        if (auto* w = qobject_cast<QMainWindow*>(o)) return w;
    return nullptr;
}

QString read_failure_text(const QString& sentence, const device& d, const std::exception& e) {
    return sentence.arg(QString::fromStdWString(d.name()),
                        QString::fromStdString(database::instance().file_name().string()), exception_text(e));
}

unit_changed_emitter::unit_changed_emitter(QWidget* parent) {
    // By name: whichever main window is found answers, without a compile-time
    // dependency on it.
    if (QMainWindow* w = find_main_window(parent)) {
        connect(this, SIGNAL(unit_changed(unit const&)), w, SLOT(on_unit_changed(unit const&)));
        connect(this, SIGNAL(unit_pasted(unit const&)), w, SLOT(on_unit_pasted(unit const&)));
    }
}

editor::editor(QWidget* parent) : emitter_(parent) {}

void editor::set_unit(const unit* u) {
    unit_ = u;
    show_unit(u);
}

const device* editor::current_device() const { return unit_ ? device_of(unit_) : nullptr; }
