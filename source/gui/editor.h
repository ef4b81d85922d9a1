#pragma once
// The base of every data view shown in the main window's central stack, and
// the channel through which a view tells the main window that a unit changed.

#include <QObject>
#include <QScrollArea>
#include <QString>

#include <exception>

class QLabel;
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
// neither what was read nor where. SQLite's failures get the program's
// Russian reason for their code.
QString read_failure_text(const QString& sentence, const device& d, const std::exception& e);
// The reason alone: the Russian one for a SQLite failure, else the exception's text.
QString read_failure_reason(const std::exception& e);

// Connected to the first main window above the widget it was built for.
class unit_changed_emitter : public QObject {
    Q_OBJECT
public:
    explicit unit_changed_emitter(QWidget* parent);

signals:
    void unit_changed(const unit& u);
    void unit_pasted(const unit& u);
    // The view failed to read what it shows, or shows it again after a failure.
    void failure_changed();
};

// A view whose read of the current unit's data fails shows nothing of it
// (and nothing of the unit shown before), says why in its own area and
// records the failure; the main window then offers no export or print of it.
// One box tells the user: the view's own for a failure of its own commands;
// for a failure while a node is selected, the main window's, once the view
// is on screen.
class editor {
public:
    explicit editor(QWidget* parent);
    virtual ~editor() = default;
    editor(const editor&) = delete;
    editor& operator=(const editor&) = delete;

    // Stores the unit first, so the view finds it through the base while it
    // shows it; a failure recorded for the unit before is forgotten.
    void set_unit(const unit* u);
    const unit* current_unit() const { return unit_; }
    // The device that holds the current unit; null without one.
    const device* current_device() const;
    unit_changed_emitter& emitter() { return emitter_; }

    // The sentence of the read that failed; empty while the view shows its unit.
    const QString& failure() const { return failure_; }
    // While a holder lives, the view only records its failures: the main
    // window reports them when the view is on screen.
    class holder {
    public:
        explicit holder(editor& e) : editor_(e), was_(e.holding_) { e.holding_ = true; }
        ~holder() { editor_.holding_ = was_; }
        holder(const holder&) = delete;
        holder& operator=(const holder&) = delete;

    private:
        editor& editor_;
        bool was_;
    };

protected:
    // A view shows the kinds it knows and ignores the others.
    virtual void show_unit(const unit* u) = 0;
    // Records the failed read and, unless held, shows its box; the main
    // window hears of the change.
    void report_failure(const QString& text);
    // The view shows its unit again after a failure.
    void clear_failure();
    // Asked after each read a view makes on its own once its node is shown:
    // true when the archive, read without locks, changed on disk since its
    // open. What the view read then, or keeps from before, may mix the
    // file's old and new pages and is not shown (a failure of that read was
    // the change's: no box); the main window, once the current event is
    // done, opens the archive anew and says so.
    bool reopen_if_changed();

private:
    // The boxes' parent: the widget the view was built for.
    QWidget* parent_;
    const unit* unit_ = nullptr;
    unit_changed_emitter emitter_;
    QString failure_;
    bool holding_ = false;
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

// The blank page shown when no node is current, or when a view failed to
// show the selected node and could not be trusted to show nothing of the
// node before: then with the failure in a line of text.
class empty_editor : public QScrollArea, public view_editor {
    Q_OBJECT
public:
    explicit empty_editor(QWidget* parent);
    QWidget* widget() override { return this; }
    // Shows the failure in the page and records it.
    void show_failure(const QString& text);
    QLabel* reason_label() const { return reason_; }

protected:
    void show_unit(const unit*) override;

private:
    QLabel* reason_ = nullptr;
};
