#pragma once
// The project tree's nodes by what they hold, for the desktop tests.

#include <QModelIndex>

#include "core/unit.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"

// The child of the kind of the device's node (row `device`); for a channel
// (5), the first channel of the statistics node.
inline QModelIndex node_of(main_window& w, int device, int kind) {
    const project_model& m = *w.model();
    const QModelIndex d = m.index(device, 0);
    for (int row = 0; row < m.rowCount(d); ++row) {
        const QModelIndex child = m.index(row, 0, d);
        const int k = m.unit_of(child)->kind();
        if (k == kind) return child;
        if (k == 4 && kind == 5) return m.index(0, 0, child);
    }
    return {};
}

// The device node of that name; invalid when the tree has none.
inline QModelIndex device_node(const main_window& w, const QString& name) {
    for (int row = 0; row < w.model()->rowCount(); ++row) {
        const QModelIndex index = w.model()->index(row, 0);
        if (index.data().toString() == name) return index;
    }
    return {};
}
