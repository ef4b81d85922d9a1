#pragma once
// The desktop tests: QtTest classes, all in one executable. Each file
// registers its classes under its own name (the file's name without .cpp);
// CTest runs every name as its own process:
//
//   tamri_tests_gui main_window_test [QtTest arguments]
//
// The process runs on the offscreen platform with fresh, empty settings and
// runtime folders, inside the program's own application object.

#include <QObject>

#include <functional>

class gui_test_registration {
public:
    gui_test_registration(const char* name, std::function<QObject*()> make);
};

#define TAMRI_GUI_TEST(file_name, test_class)                                                   \
    static const gui_test_registration registration_of_##test_class(file_name, [] { \
        return static_cast<QObject*>(new test_class);                                 \
    })
