#pragma once
// The statistics workbook: one worksheet of text cells per statistics channel,
// laid out from the channel's statistics XML document (day, month or year),
// kept in memory and written in one go as an XLSX file.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QString>

#include "common/exception.h"
#include "common/timestamp.h"
#include "database/stat_xml.h"
#include "database/xml.h"

struct lxw_workbook;
struct lxw_worksheet;

// A workbook whose cells all hold text. Sheet titles follow the spreadsheet
// rules, checked here so that every program that opens the file accepts it.
// Cells go straight into the XLSX library as they are set (it keeps them
// itself); save() has it write the file straight to the path, and reads the
// file back to see that every part of it was written whole.
class text_workbook {
public:
    // A title no spreadsheet accepts, or one that another sheet already has.
    class invalid_sheet_title : public exception {
    public:
        explicit invalid_sheet_title(const std::string& title);
    };

    class sheet {
    public:
        // row from 1, column letter 'A'..'Z', as a spreadsheet names cells.
        void set(char column, std::uint32_t row, const QString& text);
        void set(char column, std::uint32_t row, const std::string& utf8);
        void set(char column, std::uint32_t row, const char* utf8);  // NUL-terminated

        std::string title;  // UTF-8

    private:
        friend class text_workbook;
        sheet(std::string title, lxw_worksheet* ws) : title(std::move(title)), ws_(ws) {}
        lxw_worksheet* ws_;
        bool* failed_ = nullptr;
    };

    text_workbook();
    ~text_workbook();
    text_workbook(const text_workbook&) = delete;
    text_workbook& operator=(const text_workbook&) = delete;

    // 1 to 31 characters, none of []:*?/\, no apostrophe at either end, and no
    // sheet of this workbook with the same title in any letter case.
    bool valid_title(const std::string& title) const;

    // Appends a sheet; invalid_sheet_title when the title is not valid.
    sheet& add_sheet(const std::string& title);
    // Appends a sheet under the title, or, when that is refused, under
    // "<designation>-chan", then "-chan2", "-chan3" ... (the designation
    // cleared of the refused characters and cut to fit 31 characters).
    sheet& add_sheet(const std::string& title, const std::string& designation);

    const std::deque<sheet>& sheets() const { return sheets_; }
    bool empty() const { return sheets_.empty(); }

    // Writes the workbook to the file (path in UTF-8), its parts built first
    // in a folder of their own (".tamri-xlsx-parts-XXXXXX") inside parts_folder
    // (default: the file's own folder), removed with them when the save is
    // over and on a stop by a signal; false when the
    // library or the file system reports an error (errno says which), or
    // when a part did not reach the file whole (failure() says which, and
    // where). A workbook without sheets writes nothing and succeeds. The
    // workbook is complete after the first save that wrote it: later saves
    // copy that file.
    bool save(const std::string& path, const std::string& parts_folder = {});
    // Why the last save failed when the system gave no reason; empty otherwise.
    const std::wstring& failure() const { return failure_; }

private:
    lxw_workbook* open_book();
    // Appends a sheet under a title valid_title accepted.
    sheet& add_valid_sheet(const std::string& title);

    std::deque<sheet> sheets_;
    // The titles in case-folded form, for the duplicate check.
    std::set<QString> folded_titles_;
    lxw_workbook* book_ = nullptr;
    // The file the first save wrote, open for later saves to copy.
    int written_ = -1;
    std::wstring failure_;
    bool closed_ = false;
    bool failed_ = false;
};

// The first member of an XLSX file's bytes (a zip) that is not whole: that
// does not inflate to its recorded size and checksum, or, for an XML part
// (".xml", ".rels"), whose text is not one complete document. Its name
// ("xl/worksheets/sheet3.xml"), empty when the zip's own records are not
// whole, or nothing when every member is. What save() checks.
std::optional<std::string> broken_workbook_part(const std::string& zip);

// The values of one element of a statistics document, read from its children
// that hold exactly one node of non-empty text.
struct stat_value_record {
    explicit stat_value_record(xml::node element);

    timestamp time;  // null when absent or unreadable
    std::string min, max, val;
    float rel = 0;
};

// The element's "time" child as a local time ("dd.MM.yyyy" or
// "dd.MM.yyyy hh:mm:ss"); null for an absent, unreadable or other text.
timestamp read_time_element(xml::node element);
// The same of the text itself.
timestamp read_time_text(const std::string& text);
// The value, or "----" when the element holds no valid data.
QString stat_value_text(const stat_value_record& r);
// The share of valid data in whole per cent, cut: "98%".
QString stat_confidence_text(float rel);
// The label of a period element ("hour", "day", "month") or of a document
// root; empty for a null time.
QString stat_period_label(timestamp time, const QString& element_name);
// "Shift 1", "Decade 2", "Quarter 4" (translated).
QString stat_group_label(xml::node group);
// The words a statistics sheet shows, translated once for a whole workbook.
struct stat_sheet_texts {
    stat_sheet_texts();

    QString statistics, aggregate, average, increasing, for_period;
    // UTF-8.
    std::string minimum, maximum, total, confidence, shift, decade, month, quarter;
    // The labels of month rows ("month") and the month names of day rows
    // ("day"), in UTF-8.
    std::array<std::string, 12> month_labels, day_months;
};

// The heading of a sheet from the page.
QString stat_sheet_header(const stat_page& page);
QString stat_sheet_header(const stat_page& page, const stat_sheet_texts& texts);
// The month in the genitive (translated), 1 to 12; empty for other numbers.
QString month_name(int n);

// The page a statistics document shows: its groups are the root's children
// that hold more than their text, their rows those of the groups.
stat_page read_stat_page(const xml::document& doc);

// Lays the statistics page out on the sheet: the heading in B1, period rows
// from row 3 (labels in B, values in D), a summary row per group (F, G), then
// the minimum, maximum, total and confidence rows (A, C).
void write_stat_sheet(text_workbook::sheet& sheet, const stat_page& page);
void write_stat_sheet(text_workbook::sheet& sheet, const stat_page& page, const stat_sheet_texts& texts);
// The same of the page the document shows.
void write_stat_sheet(text_workbook::sheet& sheet, const xml::document& doc);
