/*
 * Walks from one separator to the next and keeps only stretches holding at least one character, so
 * empty text gives no pieces.
 */
#include "core/split_string.h"

std::vector<std::string> split_string(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}
