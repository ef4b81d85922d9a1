#pragma once
// Splitting the JSON-pointer paths of the configuration and colour-scheme
// comparisons into their pieces.

#include <string>
#include <vector>

// The non-empty pieces between separators, in order: "/groups/3" gives
// "groups" and "3", "a//b" gives "a" and "b".
std::vector<std::string> split_string(const std::string& text, char separator);
