#pragma once
// A folder of a test's own under /tmp, removed with what it holds.

#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>

struct scratch {
    std::filesystem::path dir;
    explicit scratch(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        dir = ::mkdtemp(pattern.data());
    }
    ~scratch() { std::filesystem::remove_all(dir); }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;

    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
    }
};
