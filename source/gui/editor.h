#pragma once
// The base of every data view shown in the main window's central stack, and
// the channel through which a view tells the main window that a unit changed.

#include <QObject>
#include <QScrollArea>

class QSettings;
class QMainWindow;
class QWidget;
class device;
class unit;

// The first QMainWindow among the widget and its ancestors, or null.
QMainWindow* find_main_window(QObject* object);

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
    // The units at and below the node (every unit when null) are about to be
    // released, or already were when null: the view drops what it keeps of
    // them, without reading the units when null.
    virtual void forget_units(const unit* /*below*/) {}
    virtual void save_settings(QSettings&) {}
    virtual void load_settings(QSettings&) {}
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
