#pragma once
// How a data view joins the main window: each view's source file registers a
// factory and the exact unit types the view shows. The main window builds one
// view per registration, once, as a child of its editor stack. A unit of a
// family's own trend_groups or statistics class that no view names exactly
// goes to the view registered for the base class. For example:
//
//   const editor_registrar registered{{0, {typeid(device)}, [](QWidget* stack) {
//       return new event_log_editor(stack);
//   }}};

#include <functional>
#include <list>
#include <typeindex>
#include <vector>

class QWidget;
class view_editor;

struct editor_registration {
    // Views are added to the stack in this order.
    int order = 0;
    // Exact dynamic types of the units the view shows.
    std::vector<std::type_index> types;
    std::function<view_editor*(QWidget* stack)> make;
};

std::list<editor_registration>& editor_registrations();

// Registers for the object's lifetime: a view's file holds a static one.
class editor_registrar {
public:
    explicit editor_registrar(editor_registration r);
    ~editor_registrar();
    editor_registrar(const editor_registrar&) = delete;
    editor_registrar& operator=(const editor_registrar&) = delete;

private:
    std::list<editor_registration>::iterator entry_;
};
