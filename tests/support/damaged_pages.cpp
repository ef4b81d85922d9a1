/*
 * Finds b-tree leaf pages through the sqlite3 tool and spoils chosen ones by overwriting a single
 * byte directly in the file. Damaging by condition pairs two listings, rows per leaf and rows in
 * rowid order, to learn which leaves hold nothing but matching rows.
 */
#include "support/damaged_pages.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/old_archives.h"

namespace damaged_pages {

// Throws when nothing is listed, so a mistyped name cannot pass for a table without damage to do.
std::vector<std::int64_t> leaves(const std::filesystem::path& file, const std::string& name) {
    std::istringstream lines(old_archives::query(
        file, "SELECT pageno FROM dbstat WHERE name = '" + name + "' AND pagetype = 'leaf' ORDER BY path;"));
    std::vector<std::int64_t> pages;
    for (std::string line; std::getline(lines, line);) pages.push_back(std::stoll(line));
    if (pages.empty()) throw std::logic_error("no leaf page of " + name + " in " + file.string());
    return pages;
}

// Pages count from 1: with pages of 16384 bytes, page 3 starts at byte 32768, while the byte
// changed for page 1 is at 100.
void damage(const std::filesystem::path& file, std::int64_t page) {
    const std::int64_t page_size = std::stoll(old_archives::query(file, "PRAGMA page_size;"));
    // The b-tree header of page 1 follows the file's header.
    const std::int64_t header = (page - 1) * page_size + (page == 1 ? 100 : 0);
    // Opening for both reading and writing keeps the existing contents.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(header);
    f.put(0x07);
    // A failed open or seek leaves the stream failed, so this one check covers them too.
    if (!f.flush()) throw std::runtime_error("cannot damage " + file.string());
}

int damage_rows(const std::filesystem::path& file, const std::string& table, const std::string& condition) {
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    // The leaves in key (rowid) order with their counts of rows, and whether each row meets the condition.
    const std::vector<std::string> cells = lines(old_archives::query(
        file, "SELECT ncell FROM dbstat WHERE name = '" + table + "' AND pagetype = 'leaf' ORDER BY path;"));
    // All lists are read before the first damage, since a scan of the table would fail on a
    // damaged leaf.
    const std::vector<std::int64_t> pages = leaves(file, table);
    const std::vector<std::string> meets =
        lines(old_archives::query(file, "SELECT (" + condition + ") FROM " + table + " ORDER BY rowid;"));
    if (cells.size() != pages.size()) throw std::logic_error("the leaves of " + table + " changed while listed");
    std::size_t row = 0;
    int damaged = 0;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const std::size_t count = std::stoul(cells[k]);
        bool only = count > 0;
        // With leaves of 3 and 2 rows and results 1, 1, 0, 1, 1, only the second leaf is damaged.
        // A NULL condition prints as an empty line and counts as not met.
        for (std::size_t i = row; i < row + count && only; ++i) only = i < meets.size() && meets[i] == "1";
        row += count;
        if (!only) continue;
        damage(file, pages[k]);
        ++damaged;
    }
    if (row != meets.size()) throw std::logic_error("the rows of " + table + " changed while listed");
    return damaged;
}

}  // namespace damaged_pages
