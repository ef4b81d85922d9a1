#pragma once
// The offscreen platform never frees its screens (nor the cursor each one
// owns). Held here, in a plain array with external linkage that the compiler
// keeps and no destructor empties before the leak check at exit, they stay
// reachable, and the leak check needs no whole allocation stacks to tell
// them from a leak of ours. Called once the application object exists.

#include <QGuiApplication>
#include <QScreen>

inline const void* held_screens[16];

inline void hold_screens() {
    int held = 0;
    for (QScreen* s : QGuiApplication::screens()) {
        if (held + 2 > 16) break;
        held_screens[held++] = s;
        held_screens[held++] = s->handle();
    }
}
