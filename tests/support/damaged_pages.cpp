#include "support/damaged_pages.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/old_archives.h"

namespace damaged_pages {

std::vector<std::int64_t> leaves(const std::filesystem::path& file, const std::string& name) {
    std::istringstream lines(old_archives::query(
        file, "SELECT pageno FROM dbstat WHERE name = '" + name + "' AND pagetype = 'leaf' ORDER BY path;"));
    std::vector<std::int64_t> pages;
    for (std::string line; std::getline(lines, line);) pages.push_back(std::stoll(line));
    if (pages.empty()) throw std::logic_error("no leaf page of " + name + " in " + file.string());
    return pages;
}

void damage(const std::filesystem::path& file, std::int64_t page) {
    const std::int64_t page_size = std::stoll(old_archives::query(file, "PRAGMA page_size;"));
    // The b-tree header of page 1 follows the file's header.
    const std::int64_t header = (page - 1) * page_size + (page == 1 ? 100 : 0);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(header);
    f.put(0x07);
    if (!f.flush()) throw std::runtime_error("cannot damage " + file.string());
}

}  // namespace damaged_pages
