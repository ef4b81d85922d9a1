#pragma once
// The small text helpers the readers share: the translation of progress and
// status texts, and trimming of texts taken from controller memory.

#include <algorithm>
#include <string>

// The English source text translated through the application's catalogue in
// the given context, as UTF-8. Without a catalogue the source text itself.
std::string translate(const char* context, const char* english);

// White space as the readers understand it (the usual Unicode spaces),
// independent of the process locale.
bool is_white_space(wchar_t c);

// Erases leading white space in place.
void trim_left(std::wstring& text);
// Erases trailing white space in place. A text taken from controller memory may
// carry a NUL terminator followed by garbage: it is cut at its first NUL first.
void trim_right(std::wstring& text);
// Both of the above.
void trim(std::wstring& text);

// The position after the last character that is not white space.
template <class It>
It rtrim_end(It first, It last) {
    while (last != first) {
        It prev = last;
        --prev;
        if (!is_white_space(static_cast<wchar_t>(*prev))) break;
        last = prev;
    }
    return last;
}
