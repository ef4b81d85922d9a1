#pragma once
// The object tree shown in the project tree: devices, their trend groups and
// trends, their statistics channels. A node never owns its parent.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/exception.h"

class device;

class unit {
public:
    // Thrown by a progress reporter to abandon a long operation at the user's request.
    class interrupt_exception : public exception {
    public:
        explicit interrupt_exception(const std::string& utf8) : exception(utf8_tag{}, utf8) {}
    };

    unit() = default;
    // A copy is not linked anywhere yet; its own children are relinked by its list.
    unit(const unit&) : parent(nullptr) {}
    // Assigning keeps the node where it is in its own tree.
    unit& operator=(const unit&) { return *this; }
    virtual ~unit() = default;

    // 0 device, 1 trend_groups, 2 trend_group, 3 trend_unit, 4 statistics,
    // 5 stat_channel, 6 lists.
    virtual std::int32_t kind() const { return 6; }
    virtual std::size_t child_count() const = 0;
    virtual const unit& child(std::size_t i) const = 0;
    virtual unit& child(std::size_t i) = 0;
    virtual std::wstring name() const = 0;
    // Makes this node the parent of child i and relinks that child's subtree.
    virtual void link_child(std::size_t i);

    // Position among the parent's children; -1 without a parent or when the
    // parent does not list this node.
    std::int32_t index_in_parent() const;

    // Links every child (and their subtrees) to this node.
    void link_children();

    unit* parent = nullptr;
};

// A node without children.
class leaf_unit : public unit {
public:
    std::size_t child_count() const override { return 0; }
    const unit& child(std::size_t) const override { throw std::out_of_range("leaf unit"); }
    unit& child(std::size_t) override { throw std::out_of_range("leaf unit"); }
};

// Elements held by value in a deque: appending never moves the elements held,
// so parent pointers into them stay valid while a list grows. find() looks
// elements up through a free function item_key(const T&), found by overload.
template <class T>
class item_list {
public:
    using container = std::deque<T>;
    using iterator = typename container::iterator;
    using const_iterator = typename container::const_iterator;

    iterator begin() { return items.begin(); }
    iterator end() { return items.end(); }
    const_iterator begin() const { return items.begin(); }
    const_iterator end() const { return items.end(); }
    std::size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    T& operator[](std::size_t i) { return items[i]; }
    const T& operator[](std::size_t i) const { return items[i]; }

    void remove(std::size_t index) {
        if (index >= items.size()) throw std::out_of_range("item_list::remove");
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    }

    // The first element whose key matches, or null.
    template <class Key>
    T* find(const Key& key) {
        for (auto& i : items)
            if (item_key(i) == key) return &i;
        return nullptr;
    }
    template <class Key>
    const T* find(const Key& key) const {
        for (auto& i : items)
            if (item_key(i) == key) return &i;
        return nullptr;
    }

    bool operator==(const item_list& o) const { return items == o.items; }

    container items;
};

// A node whose children are exactly the list's elements, in list order.
template <class T, class Base = unit>
class unit_list : public Base, public item_list<T> {
public:
    unit_list() = default;
    unit_list(const unit_list& o) : Base(o), item_list<T>(o) { relink(); }
    // Moving a deque keeps its elements where they are; only their parent changes.
    unit_list(unit_list&& o) : Base(o), item_list<T>(std::move(o)) { relink(); }
    unit_list& operator=(const unit_list& o) {
        if (this != &o) {
            // Copy-construct the new elements first: assigning element by
            // element could fail half-way and leave a mixed list.
            typename item_list<T>::container fresh(o.items);
            Base::operator=(o);
            this->items.swap(fresh);
            relink();
        }
        return *this;
    }
    unit_list& operator=(unit_list&& o) noexcept {
        if (this != &o) {
            Base::operator=(o);
            this->items.swap(o.items);
            o.items.clear();
            relink();
        }
        return *this;
    }

    std::size_t child_count() const override { return this->items.size(); }
    const unit& child(std::size_t i) const override { return this->items[i]; }
    unit& child(std::size_t i) override { return this->items[i]; }

    void relink() {
        for (std::size_t i = 0; i < this->items.size(); ++i) this->link_child(i);
    }

    bool operator==(const unit_list& o) const { return item_list<T>::operator==(o); }
};

// The device that holds the node (the node itself when it is a device), or null.
device* device_of(unit* u);
const device* device_of(const unit* u);
