/*
 * Writes parent pointers down the object tree, link_child and link_children calling each other
 * until a node has no children, and climbs those pointers to find a node's index or device.
 */
#include "core/unit.h"

#include "core/device.h"

void unit::link_child(std::size_t i) {
    unit& c = child(i);
    c.parent = this;
    c.link_children();
}

void unit::link_children() {
    for (std::size_t j = 0, n = child_count(); j < n; ++j) link_child(j);
}

std::int32_t unit::index_in_parent() const {
    if (!parent) return -1;
    const unit& p = *parent;
    for (std::size_t i = 0, n = p.child_count(); i < n; ++i)
        if (&p.child(i) == this) return static_cast<std::int32_t>(i);
    return -1;
}

const device* device_of(const unit* u) {
    // Stops at the nearest device; a root that is none gives null.
    while (u && u->parent) {
        if (dynamic_cast<const device*>(u)) break;
        u = u->parent;
    }
    return dynamic_cast<const device*>(u);
}

device* device_of(unit* u) { return const_cast<device*>(device_of(static_cast<const unit*>(u))); }
