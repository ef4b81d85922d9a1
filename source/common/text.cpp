#include "common/text.h"

#include <array>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include <locale.h>

namespace {

constexpr char32_t replacement = 0xFFFD;

// Appends one code point in UTF-8. Every value that fits in four bytes keeps its
// standard bit layout, a surrogate that is not half of a pair included, so that
// from_utf8 gives back the same text; larger values have no form and are dropped.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp >= 0x200000) return;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::size_t narrow_length(const char* text, std::ptrdiff_t length) {
    if (!text) return 0;
    return length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
}

std::size_t wide_length(const wchar_t* text, std::ptrdiff_t length) {
    if (!text) return 0;
    return length < 0 ? std::wcslen(text) : static_cast<std::size_t>(length);
}

// Windows-1251, bytes 0x80..0xFF. 0x98 has no character in the code page and
// maps to the C1 control of the same value, as the system's converter does.
constexpr std::array<char16_t, 128> cp1251_high = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

char to_cp1251(wchar_t c) {
    const auto cp = static_cast<std::uint32_t>(c);
    if (cp < 0x80) return static_cast<char>(cp);
    if (cp >= 0x0410 && cp <= 0x044F) return static_cast<char>(cp - 0x0410 + 0xC0);
    for (std::size_t i = 0; i < cp1251_high.size(); ++i)
        if (cp1251_high[i] == cp) return static_cast<char>(0x80 + i);
    return '?';
}

// Runs a conversion into a string reserved for n units; when memory runs out
// the text converted so far is the result.
template <class Out, class Body>
Out converted(std::size_t n, Body body) {
    Out out;
    try {
        out.reserve(n);
        body(out);
    } catch (const std::bad_alloc&) {
    }
    return out;
}

}  // namespace

std::wstring from_utf8(const std::string& text) {
    return from_utf8(text.data(), static_cast<std::ptrdiff_t>(text.size()));
}

std::wstring from_utf8(const char* text, std::ptrdiff_t length) {
    const std::size_t n = narrow_length(text, length);
    return converted<std::wstring>(n, [&](std::wstring& out) {
        const auto* p = reinterpret_cast<const unsigned char*>(text);
        std::size_t i = 0;
        while (i < n) {
            const unsigned char lead = p[i];
            std::size_t size;
            std::uint32_t cp;
            if (lead < 0x80) { size = 1; cp = lead; }
            else if (lead < 0xE0) { size = 2; cp = lead & 0x1F; }
            else if (lead < 0xF0) { size = 3; cp = lead & 0x0F; }
            else if (lead < 0xF8) { size = 4; cp = lead & 0x07; }
            else {  // no such lead byte
                out += static_cast<wchar_t>(replacement);
                ++i;
                continue;
            }
            if (size > n - i) {  // the text ends inside a sequence
                out += static_cast<wchar_t>(replacement);
                break;
            }
            // Continuation bytes are taken as they come, without validation.
            for (std::size_t k = 1; k < size; ++k) cp = (cp << 6) | (p[i + k] & 0x7F);
            i += size;
            out += static_cast<wchar_t>(cp > 0x10FFFF ? replacement : cp);
        }
    });
}

std::string to_utf8(const std::wstring& text) {
    return to_utf8(text.data(), static_cast<std::ptrdiff_t>(text.size()));
}

std::string to_utf8(const wchar_t* text, std::ptrdiff_t length) {
    const std::size_t n = wide_length(text, length);
    return converted<std::string>(n, [&](std::string& out) {
        for (std::size_t i = 0; i < n; ++i) {
            auto cp = static_cast<std::uint32_t>(text[i]);
            // Text that came from UTF-16 may still hold a surrogate pair.
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n) {
                const auto low = static_cast<std::uint32_t>(text[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = (cp - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
                    ++i;
                }
            }
            append_utf8(out, cp);
        }
    });
}

std::wstring ansi_to_wide(const char* text, std::ptrdiff_t length) {
    const std::size_t n = narrow_length(text, length);
    return converted<std::wstring>(n, [&](std::wstring& out) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            out += static_cast<wchar_t>(b < 0x80 ? b : cp1251_high[b - 0x80]);
        }
    });
}

std::string to_ansi(const std::wstring& text) {
    return converted<std::string>(text.size(), [&](std::string& out) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto cp = static_cast<std::uint32_t>(text[i]);
            // A surrogate pair is one character, and none of them exists in the code page.
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() &&
                static_cast<std::uint32_t>(text[i + 1]) >= 0xDC00 &&
                static_cast<std::uint32_t>(text[i + 1]) <= 0xDFFF)
                ++i;
            out += to_cp1251(text[i]);
        }
    });
}

std::string utf8_to_ansi(const std::string& utf8) { return to_ansi(from_utf8(utf8)); }

std::wstring plural_text(std::int64_t n, const plural_forms& forms) {
    const std::int64_t r100 = n % 100;
    const std::int64_t r10 = n % 10;
    const wchar_t* word = forms.many;
    if (r100 < 11 || r100 > 14) {
        if (r10 == 1) word = forms.one;
        else if (r10 >= 2 && r10 <= 4) word = forms.few;
    }
    return std::to_wstring(n) + L" " + word;
}
