#pragma once
// How program values travel between variables and SQLite columns/parameters:
// into(v) reads a result column into v, use(v) binds v's value at each bind,
// use_value(v) binds a copy taken now.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "common/timestamp.h"
#include "database/sqlitepp.h"

// Up to N values followed by their count: the stored values of a trend page.
template <class T, std::size_t N>
struct array {
    std::array<T, N> values{};
    std::uint32_t count = 0;

    bool operator==(const array& o) const {
        if (count != o.count) return false;
        for (std::uint32_t i = 0; i < count; ++i)
            if (values[i] != o.values[i]) return false;
        return true;
    }
};

namespace sqlitepp {

// Wide text (code points) <-> UTF-8. Both throw std::runtime_error on text that
// has no proper encoding ("unicode: ...").
std::string wide_to_utf8(const std::wstring& text);
std::wstring utf8_to_wide(const std::string& text);
// A code point appended as UTF-16 code units (the form QString holds): one
// above the BMP as a surrogate pair, one past U+10FFFF as U+FFFD.
void append_utf16(std::uint32_t code_point, std::u16string& out);
// The code points utf8_to_wide gives, appended so. Throws as utf8_to_wide does.
void append_utf16(const std::string& text, std::u16string& out);

// The storage rule of each program type: bind(statement, parameter, value) and
// read(statement, column) -> value.
template <class T, class Enable = void>
struct value_traits;

template <class T>
struct value_traits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static void bind(statement& st, int p, T v) {
        if constexpr (sizeof(T) > 4)
            st.bind_int64(p, static_cast<std::int64_t>(v));
        else
            st.bind_int(p, static_cast<int>(v));
    }
    static T read(statement& st, int c) {
        if constexpr (sizeof(T) > 4)
            return static_cast<T>(st.column_int64(c));
        else
            return static_cast<T>(st.column_int(c));
    }
};

template <>
struct value_traits<bool> {
    static void bind(statement& st, int p, bool v) { st.bind_int(p, v ? 1 : 0); }
    static bool read(statement& st, int c) { return st.column_int(c) != 0; }
};

template <class T>
struct value_traits<T, std::enable_if_t<std::is_enum_v<T>>> {
    static void bind(statement& st, int p, T v) { st.bind_int(p, static_cast<int>(v)); }
    static T read(statement& st, int c) { return static_cast<T>(st.column_int(c)); }
};

template <class T>
struct value_traits<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static void bind(statement& st, int p, T v) { st.bind_double(p, static_cast<double>(v)); }
    static T read(statement& st, int c) { return static_cast<T>(st.column_double(c)); }
};

template <>
struct value_traits<timestamp> {
    static void bind(statement& st, int p, timestamp v) { st.bind_int64(p, v.ticks()); }
    static timestamp read(statement& st, int c) { return timestamp(st.column_int64(c)); }
};

template <>
struct value_traits<duration> {
    static void bind(statement& st, int p, duration v) { st.bind_int64(p, v.ticks()); }
    static duration read(statement& st, int c) { return duration(st.column_int64(c)); }
};

template <>
struct value_traits<std::string> {
    static void bind(statement& st, int p, const std::string& v) { st.bind_text(p, v, true); }
    static std::string read(statement& st, int c) { return st.column_text(c); }
};

// A literal: bound without a copy, so it must live as long as the program.
template <>
struct value_traits<const char*> {
    static void bind(statement& st, int p, const char* v) { st.bind_text(p, v); }
};

template <>
struct value_traits<std::wstring> {
    static void bind(statement& st, int p, const std::wstring& v) { st.bind_text(p, wide_to_utf8(v), true); }
    static std::wstring read(statement& st, int c) { return utf8_to_wide(st.column_text(c)); }
};

// Paths are stored as their UTF-8 text; on Linux a path's bytes are that text.
template <>
struct value_traits<std::filesystem::path> {
    static void bind(statement& st, int p, const std::filesystem::path& v) { st.bind_text(p, v.string(), true); }
    static std::filesystem::path read(statement& st, int c) { return std::filesystem::path(st.column_text(c)); }
};

template <>
struct value_traits<std::vector<unsigned char>> {
    static void bind(statement& st, int p, const std::vector<unsigned char>& v);
    static std::vector<unsigned char> read(statement& st, int c);
};

// One int per 4 bytes, little-endian; a short tail is ignored.
template <>
struct value_traits<std::vector<int>> {
    static std::vector<int> read(statement& st, int c);
};

// 16-byte image, bit i in bit (i mod 8) of byte (i div 8), trailing zero bytes
// cut off; an empty set is a zero-length BLOB, not NULL.
template <>
struct value_traits<std::bitset<128>> {
    static void bind(statement& st, int p, const std::bitset<128>& v);
    static std::bitset<128> read(statement& st, int c);
};

// count x 4 bytes, IEEE single precision little-endian; at most 128 values read.
template <>
struct value_traits<array<float, 128>> {
    static void bind(statement& st, int p, const array<float, 128>& v);
    static array<float, 128> read(statement& st, int c);
};

template <class T>
class into_pos_binder : public into_binder {
public:
    explicit into_pos_binder(T& target) : target_(&target) {}
    void set_pos(int column) override { pos_ = column; }
    void read(statement& st) override { *target_ = value_traits<T>::read(st, pos_); }

private:
    int pos_ = -1;
    T* target_;
};

template <class T>
class use_pos_binder : public use_binder {
public:
    explicit use_pos_binder(const T& source) : source_(&source) {}
    void bind(statement& st, int parameter) override { value_traits<T>::bind(st, parameter, *source_); }

private:
    const T* source_;
};

template <class T>
class use_pos_binder_const : public use_binder {
public:
    explicit use_pos_binder_const(T value) : value_(std::move(value)) {}
    void bind(statement& st, int parameter) override { value_traits<T>::bind(st, parameter, value_); }

private:
    T value_;
};

template <class T>
into_binder_ptr into(T& target) {
    return std::make_unique<into_pos_binder<T>>(target);
}

// The variable is read at every bind; it must outlive the statement's use.
template <class T>
use_binder_ptr use(const T& source) {
    return std::make_unique<use_pos_binder<T>>(source);
}
template <class T>
use_binder_ptr use(const T&& source) = delete;  // a temporary would be gone before the bind

template <class T>
use_binder_ptr use_value(T value) {
    return std::make_unique<use_pos_binder_const<std::decay_t<T>>>(std::move(value));
}

}  // namespace sqlitepp
