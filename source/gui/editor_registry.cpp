/*
 * Keeps the registrations in a list built on first use, so static registrars can run in any order
 * across files.
 */
#include "gui/editor_registry.h"

std::list<editor_registration>& editor_registrations() {
    static std::list<editor_registration> list;
    return list;
}

editor_registrar::editor_registrar(editor_registration r)
    : entry_(editor_registrations().insert(editor_registrations().end(), std::move(r))) {}

editor_registrar::~editor_registrar() { editor_registrations().erase(entry_); }
