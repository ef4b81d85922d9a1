#pragma once
// Conversions between the program's text forms: wide text (code points in
// std::wstring), UTF-8 and the controllers' Windows-1251 "ANSI" code page;
// wide printf-style formatting with Windows semantics; Russian plural forms.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

std::wstring from_utf8(const std::string& text);
std::wstring from_utf8(const char* text, std::ptrdiff_t length = -1);
std::string to_utf8(const std::wstring& text);
std::string to_utf8(const wchar_t* text, std::ptrdiff_t length = -1);

// Windows-1251 <-> wide, by a fixed table (never the host locale).
std::wstring ansi_to_wide(const char* text, std::ptrdiff_t length = -1);
inline std::wstring ansi_to_wide(const std::string& text) { return ansi_to_wide(text.data(), static_cast<std::ptrdiff_t>(text.size())); }
std::string to_ansi(const std::wstring& text);
std::string utf8_to_ansi(const std::string& utf8);

// "%d %s" with the singular, few or many form of the word for n.
struct plural_forms {
    const wchar_t* one;
    const wchar_t* few;
    const wchar_t* many;
};
std::wstring plural_text(std::int64_t n, const plural_forms& forms);

namespace detail {
std::wstring vwformat(const wchar_t* format, ...);
std::string vformat(const char* format, ...);

template <class T>
decltype(auto) printf_arg(T&& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, std::wstring>)
        return v.c_str();
    else if constexpr (std::is_same_v<D, std::string>)
        return v.c_str();
    else if constexpr (std::is_enum_v<D>)
        return static_cast<std::underlying_type_t<D>>(v);
    else
        return std::forward<T>(v);
}
}  // namespace detail

// printf-style wide formatting with the Windows meaning of the directives:
// %s takes a wide string, %S a narrow (UTF-8) one. std::wstring and
// std::string arguments are accepted directly. Numbers never follow the
// process locale.
template <class... A>
std::wstring wformat(const wchar_t* fmt, A&&... args) {
    return detail::vwformat(fmt, detail::printf_arg(std::forward<A>(args))...);
}

// printf-style narrow formatting in the classic locale; %s takes UTF-8 text.
template <class... A>
std::string sformat(const char* fmt, A&&... args) {
    return detail::vformat(fmt, detail::printf_arg(std::forward<A>(args))...);
}
