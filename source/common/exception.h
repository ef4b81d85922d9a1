#pragma once
// The system's own error base: a runtime error whose message is UTF-8 text,
// built from wide text or a wide printf-style format.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/text.h"

class exception : public std::runtime_error {
public:
    explicit exception(const std::wstring& text);
    explicit exception(const wchar_t* text);
    // Wide format with its arguments (Windows semantics: %s is a wide string).
    template <class A0, class... A>
    exception(const wchar_t* format, A0&& a0, A&&... args)
        : exception(wformat(format, std::forward<A0>(a0), std::forward<A>(args)...)) {}

    // Already UTF-8 text.
    struct utf8_tag {};
    exception(utf8_tag, const std::string& utf8) : std::runtime_error(utf8) {}

    // The message as wide text, as the front ends show it.
    std::wstring wide_what() const { return from_utf8(what()); }
};

// An error of the operating system: the system's text for an errno value.
class win32_exception : public exception {
public:
    explicit win32_exception(std::uint32_t code);
    std::uint32_t code() const noexcept { return code_; }

private:
    std::uint32_t code_;
};

// The system's message for an error code, or "Неизвестная ошибка: 0x%x".
std::wstring win32_error_text(std::uint32_t code);
