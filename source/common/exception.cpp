/*
 * Turns wide text and system error codes into the UTF-8 message that std::runtime_error holds.
 */
#include "common/exception.h"

#include "common/platform/system_error.h"

exception::exception(const std::wstring& text) : std::runtime_error(to_utf8(text)) {}

exception::exception(const wchar_t* text) : std::runtime_error(to_utf8(text ? text : L"")) {}

win32_exception::win32_exception(std::uint32_t code) : exception(win32_error_text(code)), code_(code) {}

std::wstring win32_error_text(std::uint32_t code) {
    if (auto text = platform::system_error_text(code)) return from_utf8(*text);
    // Reached when the platform has no text; code 4096 ends as 0x1000.
    return wformat(L"Неизвестная ошибка: 0x%x", code);
}
