#pragma once
// Helpers of the export tests: a temporary folder, and independent readers
// of workbooks (python3-openpyxl, python3's zipfile).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/file_facts.h"

namespace export_test {

namespace fs = std::filesystem;

using ::read_file;

// One sheet as a spreadsheet program sees it: its title and its cells by
// reference ("B1"), with the cell's type letter ("s" for text).
struct read_sheet {
    std::string title;
    std::map<std::string, std::string> text;
    std::map<std::string, std::string> type;

    std::string operator[](const std::string& ref) const {
        auto it = text.find(ref);
        return it == text.end() ? std::string() : it->second;
    }
};

// Reads the workbook with openpyxl; a failure to read fails the test.
inline std::vector<read_sheet> read_workbook(const fs::path& file) {
    static const char* const script =
        "import json, sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "out = []\n"
        "for ws in wb.worksheets:\n"
        "    cells = {}\n"
        "    for row in ws.iter_rows():\n"
        "        for c in row:\n"
        "            if c.value is not None:\n"
        "                cells[c.coordinate] = [str(c.value), c.data_type]\n"
        "    out.append({'title': ws.title, 'cells': cells})\n"
        "print(json.dumps(out))\n";
    const fs::path script_file = fs::path(file).concat(".read.py");
    std::ofstream(script_file) << script;
    // Debian's interpreter, where python3-openpyxl is installed.
    const std::string command = "/usr/bin/python3 '" + script_file.string() + "' '" + file.string() + "' 2>&1";
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        EXPECT_EQ(::pclose(f), 0) << out;
    }
    fs::remove(script_file);
    std::vector<read_sheet> sheets;
    const nlohmann::json doc = nlohmann::json::parse(out, nullptr, false);
    if (doc.is_discarded()) {
        ADD_FAILURE() << "workbook not readable: " << out;
        return sheets;
    }
    for (const auto& s : doc) {
        read_sheet r;
        r.title = s["title"].get<std::string>();
        for (const auto& [ref, cell] : s["cells"].items()) {
            r.text[ref] = cell[0].get<std::string>();
            r.type[ref] = cell[1].get<std::string>();
        }
        sheets.push_back(std::move(r));
    }
    return sheets;
}

// Whether every part of the two workbooks is alike but the creation time.
inline bool same_parts(const fs::path& a, const fs::path& b) {
    const std::string command = "/usr/bin/python3 -c 'import sys, zipfile\n"
                                "x, y = (zipfile.ZipFile(f) for f in sys.argv[1:])\n"
                                "names = [n for n in x.namelist() if n != \"docProps/core.xml\"]\n"
                                "sys.exit(0 if names == [n for n in y.namelist() if n != \"docProps/core.xml\"] "
                                "and all(x.read(n) == y.read(n) for n in names) else 1)' '" +
                                a.string() + "' '" + b.string() + "'";
    return std::system(command.c_str()) == 0;
}

}  // namespace export_test
