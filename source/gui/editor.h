#pragma once
// The base of every data view shown in the main window's central stack, and
// the channel through which a view tells the main window that a unit changed.

#include <QObject>
#include <QScrollArea>
#include <QString>

#include <exception>

class QSettings;
class QMainWindow;
class QWidget;
class device;
class unit;

// The first QMainWindow among the widget and its ancestors, or null.
QMainWindow* find_main_window(QObject* object);

// What a view says when the open archive fails it while it reads a device's
// data: `sentence` (translated: %1 the device's name, %2 the archive's file,
// %3 the reason) filled in. A bare "database disk image is malformed" says
// neither what was read nor where.
QString read_failure_text(const QString& sentence, const device& d, const std::exception& e);

// Connected to the first main window above the widget it was built for.
class unit_changed_emitter : public QObject {
    Q_OBJECT
public:
    explicit unit_changed_emitter(QWidget* parent);

signals:
    void unit_changed(const unit& u);
    void unit_pasted(const unit& u);
};

class editor {
public:
    explicit editor(QWidget* parent);
    virtual ~editor() = default;
    editor(const editor&) = delete;
    editor& operator=(const editor&) = delete;

    // Stores the unit first, so the view finds it through the base while it shows it.
    void set_unit(const unit* u);
    const unit* current_unit() const { return unit_; }
    // The device that holds the current unit; null without one.
    const device* current_device() const;
    unit_changed_emitter& emitter() { return emitter_; }

protected:
    // A view shows the kinds it knows and ignores the others.
    virtual void show_unit(const unit* u) = 0;

private:
    const unit* unit_ = nullptr;
    unit_changed_emitter emitter_;
};

// A view as the main window hosts it: a page of the stack that takes part in
// the window's settings.
class view_editor : public editor {
public:
    using editor::editor;
    virtual QWidget* widget() = 0;
    virtual void save_settings(QSettings&) {}
    virtual void load_settings(QSettings&) {}
    // Drops what the view keeps about the unit (null: about every unit) and,
    // with recursive set, about the units below it. Called before those units
    // are released, so that no view keeps a pointer into a released tree.
    virtual void remove_unit(const unit* /*u*/, bool /*recursive*/) {}
};

// The blank page shown when no node is current.
class empty_editor : public QScrollArea, public view_editor {
    Q_OBJECT
public:
    explicit empty_editor(QWidget* parent) : QScrollArea(parent), view_editor(parent) {}
    QWidget* widget() override { return this; }

protected:
    void show_unit(const unit*) override {}
};
