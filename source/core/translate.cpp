/*
 * Looks up translations through Qt and trims wide strings in place. Both trims rest on
 * is_white_space, trim_right by way of the header's rtrim_end, so they agree on what counts as a
 * space.
 */
#include "core/translate.h"

#include <QCoreApplication>
#include <QString>

std::string translate(const char* context, const char* english) {
    return QCoreApplication::translate(context, english).toUtf8().toStdString();
}

bool is_white_space(wchar_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        // The remaining spaces form one unbroken range; the zero-width space 0x200B lies just
        // outside it and is kept.
        return c >= 0x2000 && c <= 0x200A;
    }
}

void trim_left(std::wstring& text) {
    auto it = std::find_if(text.begin(), text.end(), [](wchar_t c) { return !is_white_space(c); });
    text.erase(text.begin(), it);
}

void trim_right(std::wstring& text) {
    if (auto nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
    text.erase(rtrim_end(text.begin(), text.end()), text.end());
}

void trim(std::wstring& text) {
    trim_right(text);
    trim_left(text);
}
