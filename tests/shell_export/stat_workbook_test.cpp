// The statistics workbook: sheet titles, the sheet layout, and the file as
// an independent reader sees it.

#include "shell/stat_workbook.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include <QDate>
#include <QLocale>

#include "database/db_fixture.h"
#include "export_fixture.h"
#include "support/small_disk.h"

namespace {

using export_test::read_workbook;
namespace fs = std::filesystem;

TEST(text_workbook, title_rules) {
    text_workbook book;
    book.add_sheet("Давление");
    const struct {
        const char* title;
        bool valid;
    } cases[] = {
        {"P02-secnd calc-среднее", true},
        {"1234567890123456789012345678901", true},    // 31 characters
        {"12345678901234567890123456789012", false},  // 32
        {"ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ", true},    // 31 letters, 62 bytes
        {"", false},
        {"a[b", false}, {"a]b", false}, {"a:b", false}, {"a*b", false},
        {"a?b", false}, {"a/b", false}, {"a\\b", false},
        {"'ab", false}, {"ab'", false}, {"a'b", true},
        {"ДАВЛЕНИЕ", false},  // another sheet's title in other letter case
        {"давление", false},
        {"Sheet1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(book.valid_title(c.title), c.valid);
    }
    EXPECT_THROW(book.add_sheet("a/b"), text_workbook::invalid_sheet_title);
}

TEST(text_workbook, refused_titles_fall_back_to_unique_channel_titles) {
    text_workbook book;
    EXPECT_EQ(book.add_sheet("P02-calc-среднее", "P02").title, "P02-calc-среднее");
    EXPECT_EQ(book.add_sheet("P02-a/b-среднее", "P02").title, "P02-chan");
    // A second channel falling back to the same designation keeps the workbook.
    EXPECT_EQ(book.add_sheet("P02-c:d-сумма, ч", "P02").title, "P02-chan2");
    EXPECT_EQ(book.add_sheet("P02-calc-среднее", "P02").title, "P02-chan3");
    // A long or odd designation is cleaned and cut to fit.
    const std::string longest(40, 'X');
    EXPECT_EQ(book.add_sheet(longest + "-x-y", longest).title, std::string(26, 'X') + "-chan");
    EXPECT_EQ(book.add_sheet("'P[1]-x-y'", "'P[1]").title, "_P_1_-chan");
}

struct temp_dir : db_test::temp_folder {};

// A day of two 12-hour shifts of an averaging channel.
std::string day_text(const char* root_rel = "0.950000", bool bounds = true) {
    auto value = [](const char* name, const std::string& time, const char* rel, const std::string& val) {
        return std::string("<") + name + "><time>" + time + "</time><rel>" + rel + "</rel><val>" + val + "</val></" +
               name + ">";
    };
    std::string shifts;
    for (int s = 0; s < 2; ++s) {
        std::string hours;
        for (int h = 0; h < 12; ++h) {
            char t[40];
            std::snprintf(t, sizeof t, "05.04.2024 %02d:00:00", 8 + 12 * s + h - (s == 1 && h >= 4 ? 24 : 0));
            hours += value("hour", t, s == 0 && h == 1 ? "0.000000" : "1.000000", std::to_string(100 * s + h));
        }
        shifts += std::string("<shift number=\"") + std::to_string(s + 1) + "\"><time>05.04.2024 0" +
                  (s == 0 ? "8" : "0") + ":00:00</time><rel>1.000000</rel><val>S" + std::to_string(s + 1) + "</val>" +
                  hours + "</shift>";
    }
    return std::string("<stat_day channel=\"P02\" name=\"secnd calc\" type=\"") + (bounds ? "AVG" : "SUM") +
           "\"><time>05.04.2024</time><rel>" + root_rel + "</rel><val>55.5</val>" +
           (bounds ? "<min>1.25</min><max>9.75</max>" : "") + shifts + "</stat_day>";
}

TEST(stat_workbook, day_sheet_layout_read_back) {
    temp_dir dir;
    text_workbook book;
    write_stat_sheet(book.add_sheet("P02-secnd calc-среднее", "P02"), xml::document::parse(day_text()));
    write_stat_sheet(book.add_sheet("P03"), xml::document::parse(day_text("0.000000")));
    const fs::path file = dir / "w.xlsx";
    ASSERT_TRUE(book.save(file.string()));
    const auto sheets = read_workbook(file);
    ASSERT_EQ(sheets.size(), 2u);  // no default "Sheet1"
    const auto& s = sheets[0];
    EXPECT_EQ(s.title, "P02-secnd calc-среднее");
    const QString long_date = QLocale(QLocale::Russian).toString(QDate(2024, 4, 5), QLocale::LongFormat);
    EXPECT_EQ(s["B1"], "Statistics (average): P02 - secnd calc for " + long_date.toStdString());
    EXPECT_NE(long_date.indexOf(QStringLiteral("апреля")), -1);
    // Hours 3-14, first shift 15, hours 16-27, second shift 28, footer from 29.
    EXPECT_EQ(s["B3"], "08:00:00");
    EXPECT_EQ(s["D3"], "0");
    EXPECT_EQ(s["D4"], "----");  // rel 0
    EXPECT_EQ(s["B14"], "19:00:00");
    EXPECT_EQ(s["F15"], "Shift 1");
    EXPECT_EQ(s["G15"], "S1");
    EXPECT_EQ(s["B16"], "20:00:00");
    EXPECT_EQ(s["D27"], "111");
    EXPECT_EQ(s["F28"], "Shift 2");
    EXPECT_EQ(s["A29"], "Minimum");
    EXPECT_EQ(s["C29"], "1.25");
    EXPECT_EQ(s["A30"], "Maximum");
    EXPECT_EQ(s["C30"], "9.75");
    EXPECT_EQ(s["A31"], "Total");
    EXPECT_EQ(s["C31"], "55.5");
    EXPECT_EQ(s["A32"], "Confidence");
    EXPECT_EQ(s["C32"], "95%");
    EXPECT_EQ(s.text.size(), 1u + 24 * 2 + 2 * 2 + 4 * 2);
    for (const auto& [ref, type] : s.type) EXPECT_EQ(type, "s") << ref;
    // No valid data in the whole day.
    const auto& z = sheets[1];
    EXPECT_EQ(z.title, "P03");
    EXPECT_EQ(z["C29"], "----");
    EXPECT_EQ(z["C30"], "----");
    EXPECT_EQ(z["C31"], "----");
    EXPECT_EQ(z["C32"], "0%");
}

TEST(stat_workbook, footer_without_bounds_keeps_its_places) {
    temp_dir dir;
    text_workbook book;
    text_workbook::sheet& s = book.add_sheet("x");
    write_stat_sheet(s, xml::document::parse(day_text("1.000000", false)));
    ASSERT_TRUE(book.save((dir / "f.xlsx").string()));
    const auto sheets = read_workbook(dir / "f.xlsx");
    ASSERT_EQ(sheets.size(), 1u);
    auto cells = sheets[0].text;
    EXPECT_EQ(cells.count("A29"), 0u);
    EXPECT_EQ(cells.count("A30"), 0u);
    EXPECT_EQ(cells["A31"], "Total");
    EXPECT_EQ(cells["C32"], "100%");
    EXPECT_EQ(cells["B1"].rfind("Statistics (aggregate): P02 - secnd calc for ", 0), 0u);
}

TEST(stat_workbook, confidence_is_cut_to_whole_per_cents) {
    const struct {
        float rel;
        const char* text;
    } cases[] = {{0.987f, "98%"}, {0.95f, "95%"}, {0.29f, "29%"}, {0.0f, "0%"}, {1.0f, "100%"}, {0.999f, "99%"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(stat_confidence_text(c.rel).toStdString(), c.text);
    }
}

TEST(stat_workbook, period_and_group_labels) {
    const timestamp t(2024, 4, 5, 7, 30, 0);
    const QDate date(2024, 4, 5);
    EXPECT_EQ(stat_period_label(t, "hour").toStdString(), "07:30:00");
    EXPECT_EQ(stat_period_label(t, "day").toStdString(), "5 April");
    EXPECT_EQ(stat_period_label(t, "stat_year").toStdString(), "2024");
    EXPECT_EQ(stat_period_label(t, "month"), QLocale(QLocale::Russian).toString(date, QStringLiteral("MMMM")));
    EXPECT_EQ(stat_period_label(t, "stat_month"), QLocale(QLocale::Russian).toString(date, QStringLiteral("MMMM yyyy")));
    EXPECT_EQ(stat_period_label(t, "other"), QString());
    EXPECT_EQ(stat_period_label(timestamp(), "hour"), QString());
    EXPECT_EQ(month_name(12).toStdString(), "December");
    EXPECT_EQ(month_name(0), QString());
    EXPECT_EQ(month_name(13), QString());

    const xml::document groups = xml::document::parse(
        "<r><shift number=\"2\"/><decade number=\"3\"/><quart number=\"4\"/><month/><hour number=\"1\"/></r>");
    const auto g = groups.root().children();
    EXPECT_EQ(stat_group_label(g[0]).toStdString(), "Shift 2");
    EXPECT_EQ(stat_group_label(g[1]).toStdString(), "Decade 3");
    EXPECT_EQ(stat_group_label(g[2]).toStdString(), "Quarter 4");
    EXPECT_EQ(stat_group_label(g[3]).toStdString(), "Month ");
    EXPECT_EQ(stat_group_label(g[4]), QString());
}

// The period rows of a sheet are labelled as stat_period_label labels them:
// hours, days and months through a leap year, a row without a time, and a
// row of another element.
TEST(stat_workbook, row_labels_are_the_period_labels) {
    stat_page page;
    page.total.name = "stat_year";
    page.total.time = "01.01.2024";
    page.channel = "P01";
    page.type = "AVG";
    stat_page_group& group = page.groups.emplace_back();
    group.value.name = "quart";
    group.value.number = "1";
    std::vector<std::pair<timestamp, std::string>> rows;
    for (int h = 0; h < 24; ++h) rows.emplace_back(timestamp(2024, 2, 29, h, 7, 5), "hour");
    for (int m = 1; m <= 12; ++m) {
        rows.emplace_back(timestamp(2024, m, 1), "month");
        rows.emplace_back(timestamp(2024, m, m + 18), "day");
    }
    rows.emplace_back(timestamp(2024, 2, 29), "day");
    rows.emplace_back(timestamp(2024, 3, 5), "stat_month");
    rows.emplace_back(timestamp(), "day");
    std::vector<std::string> expected;
    for (const auto& [t, name] : rows) {
        stat_page_value& v = group.rows.emplace_back();
        v.name = name;
        if (t) {
            const timestamp::date d = t.to_date();
            const timestamp::time tm = t.to_time();
            char text[32];
            std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", d.day, d.month, d.year, tm.hour,
                          tm.minute, tm.second);
            v.time = text;
        }
        expected.push_back(stat_period_label(read_time_text(v.time), QString::fromStdString(name)).toStdString());
    }
    temp_dir dir;
    text_workbook book;
    write_stat_sheet(book.add_sheet("labels"), page);
    ASSERT_TRUE(book.save((dir / "l.xlsx").string()));
    const auto sheets = read_workbook(dir / "l.xlsx");
    ASSERT_EQ(sheets.size(), 1u);
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(sheets[0]["B" + std::to_string(3 + k)], expected[k]) << rows[k].second << " row " << k;
    EXPECT_EQ(expected[0], "00:07:05");
    EXPECT_EQ(expected[48], "29 February");
    EXPECT_EQ(expected[50], "");
}

TEST(stat_workbook, time_element_by_length) {
    const xml::document d = xml::document::parse(
        "<r><a><time>05.04.2024</time></a><b><time>05.04.2024 13:14:15</time></b><c><time>5.4.2024</time></c>"
        "<d><time></time></d><e/><f><time>31.02.2024</time></f><g><time>05.04.2024 24:00:00</time></g>"
        "<h><time>05.04.2024T13:14:15</time></h></r>");
    const auto e = d.root().children();
    EXPECT_EQ(read_time_element(e[0]), timestamp(2024, 4, 5));
    EXPECT_EQ(read_time_element(e[1]), timestamp(2024, 4, 5, 13, 14, 15));
    for (std::size_t i = 2; i < e.size(); ++i) EXPECT_FALSE(read_time_element(e[i])) << i;
    EXPECT_FALSE(stat_value_record(e[2]).time);
}

TEST(text_workbook, save_failures_and_empty_workbook) {
    temp_dir dir;
    text_workbook empty;
    EXPECT_TRUE(empty.save((dir / "none.xlsx").string()));
    EXPECT_FALSE(fs::exists(dir / "none.xlsx"));
    text_workbook book;
    book.add_sheet("a").set('A', 1, QStringLiteral("x"));
    EXPECT_FALSE(book.save((dir / "missing" / "w.xlsx").string()));
    EXPECT_TRUE(book.save((dir / "Отчёт.xlsx").string()));
    const auto sheets = read_workbook(dir / "Отчёт.xlsx");
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]["A1"], "x");
}

// The library writes the parts to temporary files before zipping them: a
// TMPDIR naming a folder that does not exist, or one that does, still gives
// the same workbook.
TEST(text_workbook, parts_folder_never_fails_the_save) {
    temp_dir dir;
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old != nullptr ? old : "";
    struct restore {
        bool had;
        const std::string& value;
        ~restore() {
            if (had)
                ::setenv("TMPDIR", value.c_str(), 1);
            else
                ::unsetenv("TMPDIR");
        }
    } restore_tmpdir{old != nullptr, saved};
    fs::create_directory(dir / "parts");
    for (const fs::path& parts : {dir / "missing" / "deeper", dir / "parts"}) {
        ::setenv("TMPDIR", parts.c_str(), 1);
        text_workbook book;
        book.add_sheet("a").set('A', 1, QStringLiteral("x"));
        const fs::path out = dir / (parts.filename().string() + ".xlsx");
        ASSERT_TRUE(book.save(out.string())) << parts;
        const auto sheets = read_workbook(out);
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0]["A1"], "x");
        // Nothing is left behind where the parts were written.
        EXPECT_TRUE(fs::is_empty(dir / "parts"));
    }
}

// A save in a child whose parts folder is a small file system of its own
// with `room` bytes left; the failure text, "" for a save that succeeded, or
// nothing when no such file system can be made here.
std::optional<std::string> save_with_parts_in(const fs::path& parts, off_t room, const fs::path& target) {
    return support::in_small_disk(parts, "64k", [&]() -> std::string {
        if (!support::fill_leaving(parts, room)) ::_exit(77);
        text_workbook book;
        text_workbook::sheet& sheet = book.add_sheet("a");
        for (std::uint32_t row = 1; row <= 300; ++row) sheet.set('A', row, "row " + std::to_string(row));
        if (book.save(target.string(), parts.string())) return {};
        return "failed: " + QString::fromStdWString(book.failure()).toStdString();
    });
}

// The library does not check its writes of the parts: a parts folder that
// is full, or fills with the larger parts, gives cut parts in a zip it calls
// good. The file read back fails the save, naming the part and the folder;
// a parts folder that is missing leaves the library its own and gives the
// whole workbook.
TEST(text_workbook, a_part_not_written_whole_fails_the_save_with_its_folder) {
    temp_dir dir;
    const struct {
        const char* name;
        off_t room;  // -1: the folder is missing
        bool saved;
    } cases[] = {{"full", 0, false}, {"4 KiB free", 4096, false}, {"missing", -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path parts = dir / "parts";
        const fs::path target = dir / "w.xlsx";
        fs::remove_all(parts);
        fs::remove(target);
        std::optional<std::string> failure;
        if (c.room < 0) {
            text_workbook book;
            book.add_sheet("a").set('A', 1, QStringLiteral("x"));
            const bool saved = book.save(target.string(), (parts / "deeper").string());
            failure = saved ? std::string() : "failed";
        } else {
            fs::create_directory(parts);
            failure = save_with_parts_in(parts, c.room, target);
            if (!failure) GTEST_SKIP() << "no file system of its own can be made here";
        }
        if (c.saved) {
            EXPECT_EQ(*failure, "");
            const auto sheets = read_workbook(target);
            ASSERT_EQ(sheets.size(), 1u);
            EXPECT_EQ(sheets[0]["A1"], "x");
            continue;
        }
        EXPECT_EQ(failure->rfind("failed: часть ", 0), 0u) << *failure;
        EXPECT_NE(failure->find(" книги XLSX, собранная в папке " + parts.string() +
                                ", записана не целиком: No space left on device"),
                  std::string::npos)
            << *failure;
    }
}

// ---- the read-back of a written workbook

// A workbook written whole, then zipped again by python3's zipfile with one
// member changed (its text, or how it is stored), or with the zip's own
// records changed after: each a file the read-back must find wanting, and
// name the member (empty: the zip's records), or pass as whole.
struct damaged_workbook {
    const char* name;
    const char* member;
    const char* damage;
    std::optional<std::string> broken;
    // Rows of each sheet: with many, the members are larger than the pieces
    // they are read in (64 KiB), and the member damaged has a tag, or for
    // the shared strings also a UTF-8 sequence, split between two pieces.
    std::uint32_t rows = 200;
};

void PrintTo(const damaged_workbook& c, std::ostream* os) { *os << c.name; }

class workbook_read_back : public ::testing::TestWithParam<damaged_workbook> {};

const char* const sheet = "xl/worksheets/sheet1.xml";
const char* const strings = "xl/sharedStrings.xml";

INSTANTIATE_TEST_SUITE_P(
    every_damage, workbook_read_back,
    ::testing::Values(
        damaged_workbook{"zipped_again", sheet, "none", std::nullopt},
        damaged_workbook{"stored_whole", sheet, "stored", std::nullopt},
        // The zip is sound; only the parse of the text sees these.
        damaged_workbook{"sheet_cut_short", sheet, "cut", sheet},
        damaged_workbook{"sheet_empty", sheet, "empty", sheet},
        damaged_workbook{"end_tag_of_another_element", sheet, "mismatched", sheet},
        damaged_workbook{"element_after_the_root", sheet, "after_root", sheet},
        damaged_workbook{"text_not_utf8", strings, "bad_utf8", strings},
        damaged_workbook{"relations_cut_short", "_rels/.rels", "cut", "_rels/.rels"},
        damaged_workbook{"stored_sheet_cut_short", sheet, "stored_cut", sheet},
        // The text is sound; the zip's records or bytes are not.
        damaged_workbook{"checksum_not_the_texts", sheet, "crc", sheet},
        damaged_workbook{"size_larger_than_the_text", sheet, "size_up", sheet},
        damaged_workbook{"size_smaller_than_the_text", sheet, "size_down", sheet},
        damaged_workbook{"deflated_bytes_changed", strings, "deflated_byte", strings},
        damaged_workbook{"end_record_cut", sheet, "end_cut", std::string()},
        // Members of a few hundred KiB, whole or cut only near their end.
        damaged_workbook{"large_strings_whole", strings, "none", std::nullopt, 10000},
        damaged_workbook{"large_sheet_cut_late", sheet, "cut_late", sheet, 4000},
        damaged_workbook{"large_stored_strings_cut_late", strings, "stored_cut_late", strings, 10000}),
    [](const ::testing::TestParamInfo<damaged_workbook>& info) { return std::string(info.param.name); });

TEST_P(workbook_read_back, names_the_first_member_not_whole) {
    const damaged_workbook& c = GetParam();
    temp_dir dir;
    const fs::path whole = dir / "whole.xlsx", damaged = dir / "damaged.xlsx";
    {
        text_workbook book;
        for (const char* title : {"Давление", "Расход"}) {
            text_workbook::sheet& s = book.add_sheet(title);
            for (std::uint32_t row = 1; row <= c.rows; ++row) {
                s.set('A', row, "Строка " + std::to_string(row) + (c.rows > 200 ? " книги о давлении и расходе" : ""));
                s.set('B', row, std::to_string(row * 7 % 1000) + ".125");
            }
        }
        ASSERT_TRUE(book.save(whole.string()));
    }
    static const char* const script =
        "import struct, sys, zipfile\n"
        "src, dst, member, damage = sys.argv[1:5]\n"
        "method = zipfile.ZIP_STORED if damage.startswith('stored') else zipfile.ZIP_DEFLATED\n"
        "with zipfile.ZipFile(src) as z, zipfile.ZipFile(dst, 'w', method) as out:\n"
        "    for info in z.infolist():\n"
        "        data = z.read(info.filename)\n"
        "        if info.filename == member:\n"
        "            cuts = range(1 << 16, len(data), 1 << 16)\n"
        "            tag = any(data.rfind(b'<', 0, k) > data.rfind(b'>', 0, k) for k in cuts)\n"
        "            utf8 = any(0x80 <= data[k] <= 0xBF for k in cuts)\n"
        "            open(dst + '.splits', 'w').write(('tag ' if tag else '') + ('utf8' if utf8 else ''))\n"
        "            if damage.endswith('cut'): data = data[:len(data) // 2]\n"
        "            elif damage.endswith('cut_late'): data = data[:len(data) - 5]\n"
        "            elif damage == 'empty': data = b''\n"
        "            elif damage == 'mismatched': data = data.replace(b'</row>', b'</rows>', 1)\n"
        "            elif damage == 'after_root': data += b'<extra/>'\n"
        "            elif damage == 'bad_utf8': data = data.replace(b'<t>', b'<t>\\xff', 1)\n"
        "        out.writestr(info.filename, data)\n"
        "b = bytearray(open(dst, 'rb').read())\n"
        "end = b.rfind(b'PK\\x05\\x06')\n"
        "at = struct.unpack_from('<I', b, end + 16)[0]\n"
        "while b[at + 46:at + 46 + struct.unpack_from('<H', b, at + 28)[0]].decode() != member:\n"
        "    at += 46 + sum(struct.unpack_from('<HHH', b, at + 28))\n"
        "crc, packed, size = struct.unpack_from('<III', b, at + 16)\n"
        "if damage == 'crc': struct.pack_into('<I', b, at + 16, crc ^ 1)\n"
        "if damage == 'size_up': struct.pack_into('<I', b, at + 24, size + 1)\n"
        "if damage == 'size_down': struct.pack_into('<I', b, at + 24, size - 1)\n"
        "if damage == 'deflated_byte':\n"
        "    local = struct.unpack_from('<I', b, at + 42)[0]\n"
        "    data = local + 30 + sum(struct.unpack_from('<HH', b, local + 26))\n"
        "    b[data + packed // 2] ^= 0x55\n"
        "if damage == 'end_cut': b = b[:-10]\n"
        "open(dst, 'wb').write(b)\n";
    const fs::path script_file = dir / "damage.py";
    std::ofstream(script_file) << script;
    const std::string command = "/usr/bin/python3 '" + script_file.string() + "' '" + whole.string() + "' '" +
                                damaged.string() + "' '" + c.member + "' " + c.damage;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const std::string bytes = export_test::read_file(damaged);
    ASSERT_FALSE(bytes.empty());
    if (c.rows > 200) {
        // The reader meets the splits it is there for.
        const std::string splits = export_test::read_file(fs::path(damaged).concat(".splits"));
        EXPECT_NE(splits.find("tag"), std::string::npos);
        if (std::string(c.member) == strings) {
            EXPECT_NE(splits.find("utf8"), std::string::npos);
        }
    }
    EXPECT_EQ(broken_workbook_part(bytes), c.broken);
    // The file as written passes.
    EXPECT_EQ(broken_workbook_part(export_test::read_file(whole)), std::nullopt);
}

}  // namespace
