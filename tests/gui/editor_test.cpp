// The editor base: the unit it shows, its device, and the emitter's link to
// the first main window above it; the same link of a connecting unit model.
#include <QMainWindow>
#include <QStackedWidget>
#include <QTest>

#include "core/device.h"
#include "core/trend.h"
#include "database/database.h"
#include "gui/editor.h"
#include "gui/unit_model.h"
#include "harness/archive.h"
#include "harness/gui_test.h"

namespace {

// A main window with the slots the emitter and the model connect to by name.
class slot_window : public QMainWindow {
    Q_OBJECT
public:
    // The begin and end slots of a pair share one counter, so a complete resize or reset adds 2.
    int changed = 0, pasted = 0, resized = 0, reset = 0;
    // This holds the address of the unit last passed to a changed or pasted slot, so a test can
    // tell that the very same object arrived and not a copy.
    const unit* last = nullptr;

public slots:
    void on_unit_changed(unit const& u) {
        ++changed;
        last = &u;
    }
    void on_unit_pasted(unit const& u) {
        ++pasted;
        last = &u;
    }
    void on_unit_begin_resize(bool, unit const&, int, int) { ++resized; }
    void on_unit_end_resize(bool, unit const&) { ++resized; }
    void on_begin_reset_model() { ++reset; }
    void on_end_reset_model() { ++reset; }
};

// A view that notes what it was asked to show and what the base held then.
class recording_view : public QWidget, public view_editor {
public:
    // The parent goes to both bases: QWidget places the view in the widget tree, and view_editor
    // receives the widget from which the main window is looked for.
    explicit recording_view(QWidget* parent) : QWidget(parent), view_editor(parent) {}
    QWidget* widget() override { return this; }
    std::vector<const unit*> shown;
    // Taken inside show_unit, this tells whether the base had already stored the new unit when it
    // made the call.
    const unit* held_while_shown = nullptr;

protected:
    void show_unit(const unit* u) override {
        shown.push_back(u);
        held_while_shown = current_unit();
    }
};

}  // namespace

class editor_test : public QObject {
    Q_OBJECT
private slots:
    void emitter_reaches_the_first_main_window_above() {
        slot_window outer, inner;
        // Both windows are QMainWindows with the same slots, one inside the other, so the signal
        // has two possible receivers and the nearer one must get it.
        inner.setParent(&outer);
        auto* stack = new QStackedWidget(&inner);
        // The view is a local with a parent, so it has to be declared after the windows: it is
        // then destroyed first and its parent doesn't delete it a second time.
        recording_view view(stack);
        device d;
        emit view.emitter().unit_changed(d);
        emit view.emitter().unit_pasted(d);
        QCOMPARE(inner.changed, 1);
        QCOMPARE(inner.pasted, 1);
        // The cast turns the device pointer into the base pointer that the slot recorded, so both
        // sides have the same type.
        QCOMPARE(inner.last, static_cast<const unit*>(&d));
        QCOMPARE(outer.changed + outer.pasted, 0);
        QCOMPARE(find_main_window(stack), static_cast<QMainWindow*>(&inner));
    }

    void two_views_connect_separately() {
        slot_window w;
        recording_view a(&w), b(&w);
        device d;
        emit a.emitter().unit_changed(d);
        emit b.emitter().unit_changed(d);
        // Each emitter delivers once. If either signal also arrived through the other view's
        // connection, the count would be higher than 2.
        QCOMPARE(w.changed, 2);
    }

    void without_a_main_window_nothing_is_connected() {
        // This window exists but isn't above either view, so a search through all open windows
        // instead of the parents would be caught.
        slot_window bystander;
        QWidget plain;
        recording_view on_plain(&plain), on_nothing(nullptr);
        device d;
        emit on_plain.emitter().unit_changed(d);
        emit on_nothing.emitter().unit_pasted(d);
        QCOMPARE(bystander.changed + bystander.pasted, 0);
        QCOMPARE(find_main_window(&plain), nullptr);
        QCOMPARE(find_main_window(nullptr), nullptr);
    }

    void set_unit_stores_before_it_shows() {
        recording_view view(nullptr);
        QCOMPARE(view.current_unit(), nullptr);
        QCOMPARE(view.current_device(), nullptr);
        device d;
        view.set_unit(&d);
        // One call to set_unit shows once, and constructing the view shows nothing.
        QCOMPARE(view.shown.size(), std::size_t{1});
        QCOMPARE(view.held_while_shown, static_cast<const unit*>(&d));
        // Null is a valid unit to set: it clears the current unit, and the device goes with it.
        view.set_unit(nullptr);
        QCOMPARE(view.current_unit(), nullptr);
        QCOMPARE(view.current_device(), nullptr);
    }

    void current_device_walks_up_to_the_device() {
        test_folder folder;
        build_archive(folder / "a.tdb", {{L"Котёл", 1, 0, 1}});
        database::instance().open(folder / "a.tdb", nullptr);
        device& d = database::instance().devices()[0];
        const unit& trends = d.child(0);
        // The trend lies three levels below the device, so finding the device takes several steps
        // up through the parents.
        const unit& trend = trends.child(0).child(1);
        recording_view view(nullptr);
        view.set_unit(&trend);
        QCOMPARE(view.current_device(), &d);
        view.set_unit(&d.child(1));
        QCOMPARE(view.current_device(), &d);
        // A device counts as its own device, so the walk starts at the unit itself and not at its
        // parent.
        view.set_unit(&d);
        QCOMPARE(view.current_device(), &d);
        // The list of devices lies below no device.
        view.set_unit(&database::instance().devices());
        QCOMPARE(view.current_device(), nullptr);
        // The database is one instance shared by the whole program, so it is closed here for the
        // tests that follow. The references above point into it and aren't used afterwards.
        database::instance().close();
    }

    void empty_editor_shows_nothing() {
        QStackedWidget stack;
        empty_editor blank(&stack);
        QCOMPARE(blank.widget(), static_cast<QWidget*>(&blank));
        device d;
        // Both a real unit and null must be accepted by an editor that has nothing to display.
        blank.set_unit(&d);
        blank.set_unit(nullptr);
        QCOMPARE(blank.widget()->children().size(), blank.children().size());
    }

    void connecting_unit_model_reaches_the_window() {
        slot_window w;
        device_list root;
        // The third argument turns on the link to the window. The project model below is built
        // without it on the same window and list.
        unit_model connected(&w, &root, true);
        project_model quiet(&w, &root);
        connected.begin_reset();
        connected.end_reset();
        connected.begin_insert_rows({}, 0, 0);
        // The list grows between the begin and end calls, as Qt requires of a model whose rows
        // change. Rows 0 to 0 announce one new row.
        root.add(1);
        connected.end_insert_rows();
        QCOMPARE(w.reset, 2);
        QCOMPARE(w.resized, 2);
        quiet.begin_reset();
        quiet.end_reset();
        // The count is still 2 from the connected model, so the quiet model's reset didn't reach
        // the window.
        QCOMPARE(w.reset, 2);
    }
};

TAMRI_GUI_TEST("editor_test", editor_test);
#include "editor_test.moc"
