#include "shell/stat_workbook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QDate>
#include <QTime>
#include <QLocale>
#include <QStringList>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include "common/platform/work_folder.h"


namespace {

// Copies the bytes of the open file over `to` (created when missing); 0 or
// the errno of the step that failed, so a full disk is reported as such.
int copy_contents(int in, const std::string& to) {
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return errno;
    int error = 0;
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(in, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        at += n;
        for (ssize_t done = 0; done < n && error == 0;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno != EINTR) error = errno;
            if (w > 0) done += w;
        }
        if (error != 0) break;
    }
    if (::close(out) != 0 && error == 0) error = errno;
    return error;
}

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The whole file; false when it cannot be read.
bool read_whole(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

// A folder of its own for the library's part files, inside the folder
// given, removed with whatever is in it when the save is over and by a stop:
// the library makes each part file and removes it at once, and a signal
// between the two would leave it where the workbook goes. One that a killed
// program left is known by its mark and removed by the next save there
// (".tamri-xlsx-parts-XXXXXX", work_folder.h). Where no
// folder can be made, the library gets the one given (and its own
// fallbacks for a missing one), as the path() is empty then.
constexpr char parts_prefix[] = "xlsx-parts-";

// ---- the check of the written file -----------------------------------------
//
// The library writes each part to a temporary file and zips it from there,
// but does not look at those writes: a part folder that fills gives a
// workbook whose parts are empty or cut, and the library reports success.
// So the file is read back: every member must inflate to its recorded size
// and checksum, and every XML part must be a complete document. Each member
// is inflated once, in pieces, and an XML part parsed from those pieces as
// they come: a large workbook is never held inflated, nor as a tree.

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Whether an XML part's text is one complete document, checked as it comes
// in pieces: a SAX parse that builds nothing and ends at the first error, as
// strict as a parse into a tree.
class xml_check {
public:
    explicit xml_check(const std::string& name) {
        xmlSAXHandler nothing {};
        nothing.initialized = XML_SAX2_MAGIC;
        nothing.serror = [](void*, xmlErrorPtr) {};
        context_ = xmlCreatePushParserCtxt(&nothing, nullptr, nullptr, 0, name.c_str());
        if (context_ != nullptr)
            xmlCtxtUseOptions(context_, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    }
    ~xml_check() {
        if (context_ == nullptr) return;
        if (context_->myDoc != nullptr) xmlFreeDoc(context_->myDoc);
        xmlFreeParserCtxt(context_);
    }
    xml_check(const xml_check&) = delete;
    xml_check& operator=(const xml_check&) = delete;

    // false from the first error on.
    bool take(const char* text, std::size_t n) {
        return context_ != nullptr && xmlParseChunk(context_, text, static_cast<int>(n), 0) == 0 &&
               context_->wellFormed;
    }
    // Whether the text taken ends the document.
    bool complete() {
        return context_ != nullptr && xmlParseChunk(context_, nullptr, 0, 1) == 0 && context_->wellFormed;
    }

private:
    xmlParserCtxtPtr context_ = nullptr;
};

constexpr std::size_t piece_size = 1 << 16;

// Hands the member's bytes, as stored (method 0) or deflated (8), to `take`
// piece by piece; whether they are `size` bytes with the checksum `crc` and
// `take` accepted every piece.
template <class Take>
bool unpack(const char* data, std::size_t packed, unsigned method, std::size_t size, std::uint32_t crc, Take take) {
    uLong sum = crc32(0, nullptr, 0);
    const auto piece = [&](const char* bytes, std::size_t n) {
        sum = crc32(sum, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(n));
        return take(bytes, n);
    };
    if (method == 0) {
        if (packed != size) return false;
        for (std::size_t at = 0; at < size; at += piece_size)
            if (!piece(data + at, std::min(piece_size, size - at))) return false;
        return sum == crc;
    }
    if (method != 8) return false;
    z_stream z {};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(packed);
    char out[piece_size];
    std::size_t total = 0;
    int r = Z_OK;
    bool taken = true;
    while (r == Z_OK && taken) {
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) break;
        const std::size_t n = sizeof out - z.avail_out;
        total += n;
        // More than the recorded size is as wrong as less.
        taken = total <= size && (n == 0 || piece(out, n));
    }
    inflateEnd(&z);
    return taken && r == Z_STREAM_END && total == size && sum == crc;
}

bool ends_with(const std::string& text, const char* end) {
    const std::size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// rel at or below the single-precision epsilon counts as no valid data.
constexpr float rel_epsilon = 1.1920929e-7f;
constexpr int max_title_length = 31;

QString tr(const char* text) { return QCoreApplication::translate("main_core", text); }

QString qutf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

int child_node_count(xml::node e) {
    int n = 0;
    for (xmlNodePtr c = e.raw()->children; c != nullptr; c = c->next) ++n;
    return n;
}

// Groups and period elements have more than one child node; the value
// children ("time", "val" ...) hold just their text.
std::vector<xml::node> structure_children(xml::node e) {
    std::vector<xml::node> out;
    for (const xml::node& c : e.children())
        if (child_node_count(c) > 1) out.push_back(c);
    return out;
}

// The text of a value child: exactly one child node and some text.
std::string value_child_text(xml::node e, const char* name) {
    const xml::node c = e.first_child(name);
    if (!c || child_node_count(c) != 1) return {};
    // A lone text node is read in place, without the copy the general read makes.
    const xmlNode* t = c.raw()->children;
    if (t->type == XML_TEXT_NODE && t->content != nullptr) return reinterpret_cast<const char*>(t->content);
    return c.text();
}

const QLocale& russian() {
    static const QLocale locale(QLocale::Russian, QLocale::Russia);
    return locale;
}

bool refused_title_character(char32_t c) {
    return c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\';
}

}  // namespace

std::optional<std::string> broken_workbook_part(const std::string& zip) {
    constexpr std::size_t end_record = 22;
    if (zip.size() < end_record) return std::string();
    std::size_t end = zip.size() - end_record;
    const std::size_t lowest = zip.size() > end_record + 0xFFFF ? zip.size() - end_record - 0xFFFF : 0;
    while (le(zip, end, 4) != 0x06054b50) {
        if (end == lowest) return std::string();
        --end;
    }
    const std::size_t count = le(zip, end + 10, 2);
    if (count == 0) return std::string();
    std::size_t at = le(zip, end + 16, 4);
    for (std::size_t k = 0; k < count; ++k) {
        if (at + 46 > zip.size() || le(zip, at, 4) != 0x02014b50) return std::string();
        const unsigned method = le(zip, at + 10, 2);
        const std::uint32_t crc = le(zip, at + 16, 4);
        const std::size_t packed = le(zip, at + 20, 4), size = le(zip, at + 24, 4);
        const std::size_t name_length = le(zip, at + 28, 2);
        const std::size_t local = le(zip, at + 42, 4);
        const std::size_t next = at + 46 + name_length + le(zip, at + 30, 2) + le(zip, at + 32, 2);
        if (next > zip.size()) return std::string();
        const std::string name = zip.substr(at + 46, name_length);
        at = next;
        if (local + 30 > zip.size() || le(zip, local, 4) != 0x04034b50) return name;
        const std::size_t data = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
        if (data + packed > zip.size()) return name;
        const char* bytes = zip.data() + data;
        if (ends_with(name, ".xml") || ends_with(name, ".rels")) {
            // Inflated once, and parsed as it inflates.
            xml_check xml(name);
            if (!unpack(bytes, packed, method, size, crc, [&](const char* text, std::size_t n) { return xml.take(text, n); }) ||
                !xml.complete())
                return name;
        } else if (!unpack(bytes, packed, method, size, crc, [](const char*, std::size_t) { return true; })) {
            return name;
        }
    }
    return std::nullopt;
}

// ---- text_workbook -------------------------------------------------------

text_workbook::invalid_sheet_title::invalid_sheet_title(const std::string& title)
    : exception(L"Недопустимое имя листа: %s", qutf8(title).toStdWString()) {}

void text_workbook::sheet::set(char column, std::uint32_t row, const QString& text) {
    set(column, row, text.toUtf8().constData());
}

void text_workbook::sheet::set(char column, std::uint32_t row, const std::string& utf8) {
    set(column, row, utf8.c_str());
}

void text_workbook::sheet::set(char column, std::uint32_t row, const char* utf8) {
    if (worksheet_write_string(ws_, row - 1, static_cast<lxw_col_t>(column - 'A'), utf8, nullptr) != LXW_NO_ERROR &&
        failed_)
        *failed_ = true;
}

text_workbook::text_workbook() = default;

text_workbook::~text_workbook() {
    if (book_ && !closed_) lxw_workbook_free(book_);
    if (written_ >= 0) ::close(written_);
}

// The library takes the file's path at its creation, before the path is
// known: save() gives it the real one before the library writes anything.
lxw_workbook* text_workbook::open_book() {
    if (book_) return book_;
    book_ = workbook_new("workbook.xlsx");
    if (book_ == nullptr) throw exception(L"Не удалось создать книгу XLSX");
    return book_;
}

bool text_workbook::valid_title(const std::string& title) const {
    const QString t = qutf8(title);
    const QVector<uint> code_points = t.toUcs4();
    if (code_points.isEmpty() || code_points.size() > max_title_length) return false;
    for (uint c : code_points)
        if (refused_title_character(c)) return false;
    if (code_points.front() == '\'' || code_points.back() == '\'') return false;
    return folded_titles_.count(t.toCaseFolded()) == 0;
}

text_workbook::sheet& text_workbook::add_sheet(const std::string& title) {
    if (!valid_title(title)) throw invalid_sheet_title(title);
    return add_valid_sheet(title);
}

text_workbook::sheet& text_workbook::add_valid_sheet(const std::string& title) {
    if (closed_) throw exception(L"Книга XLSX уже записана");
    lxw_worksheet* ws = workbook_add_worksheet(open_book(), title.c_str());
    if (ws == nullptr) throw invalid_sheet_title(title);
    folded_titles_.insert(qutf8(title).toCaseFolded());
    sheets_.push_back(sheet(title, ws));
    sheets_.back().failed_ = &failed_;
    return sheets_.back();
}

text_workbook::sheet& text_workbook::add_sheet(const std::string& title, const std::string& designation) {
    if (valid_title(title)) return add_valid_sheet(title);
    // Two channels may fall back to the same designation: number the later ones.
    QVector<uint> base = qutf8(designation).toUcs4();
    for (uint& c : base)
        if (refused_title_character(c)) c = '_';
    if (!base.isEmpty() && base.front() == '\'') base.front() = '_';
    for (int n = 1; n <= 1000; ++n) {
        const QString suffix = n == 1 ? QStringLiteral("-chan") : QStringLiteral("-chan%1").arg(n);
        const QVector<uint> kept = base.mid(0, max_title_length - suffix.size());
        const QString candidate = QString::fromUcs4(kept.data(), kept.size()) + suffix;
        const std::string text = candidate.toUtf8().toStdString();
        if (valid_title(text)) return add_valid_sheet(text);
    }
    throw invalid_sheet_title(title);
}

bool text_workbook::save(const std::string& path, const std::string& parts_folder) {
    failure_.clear();
    if (sheets_.empty()) return true;
    namespace fs = std::filesystem;
    std::error_code ec;
    // The caller's target is its own temporary file, or a device it writes
    // directly: it is never removed here. errno tells the caller why.
    if (fs::is_directory(fs::path(path), ec)) {
        errno = EISDIR;
        return false;
    }
    if (closed_) {
        if (written_ < 0) return false;
        // Later saves copy the file the first one wrote.
        const int error = copy_contents(written_, path);
        if (error == 0) return true;
        errno = error;
        return false;
    }
    // A path that takes no file leaves the workbook for a later save.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    // Closing frees the workbook whatever happened; it writes the file,
    // straight to the path, and the parts in the folder given, else the
    // file's own: where the file must fit anyway, and where a failure is
    // the file's.
    closed_ = true;
    const std::string folder = parts_folder.empty() ? folder_of(path) : parts_folder;
    std::optional<platform::work_folder> own(std::in_place, folder, parts_prefix);
    char* name = ::strdup(path.c_str());
    char* parts = ::strdup(own->path().empty() ? folder.c_str() : own->path().c_str());
    if (name == nullptr || parts == nullptr) {
        std::free(name);
        std::free(parts);
        lxw_workbook_free(book_);
        book_ = nullptr;
        errno = ENOMEM;
        return false;
    }
    std::free(book_->filename);
    book_->filename = name;
    // Made without options, the library holds no folder of its own yet; it
    // frees this one with the workbook.
    book_->options.tmpdir = parts;
    lxw_error closed = LXW_NO_ERROR;
    {
        // The library tells a failure on standard error in English lines of
        // its own; the export says why in its own words.
        std::FILE* const console = stderr;
        std::FILE* const nowhere = std::fopen("/dev/null", "we");
        if (nowhere != nullptr) stderr = nowhere;
        closed = workbook_close(book_);
        const int error = errno;
        stderr = console;
        if (nowhere != nullptr) std::fclose(nowhere);
        errno = error;
    }
    book_ = nullptr;
    own.reset();
    if (closed != LXW_NO_ERROR || failed_) return false;
    // A device cannot be read back: what the library said stands.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    std::string zip;
    if (!read_whole(path, zip)) return false;
    if (const std::optional<std::string> part = broken_workbook_part(zip)) {
        // Writes that fail unseen are those of a full disk (or quota).
        const std::wstring what = part->empty() ? std::wstring(L"книга XLSX") : L"часть " + qutf8(*part).toStdWString() + L" книги XLSX";
        failure_ = what + L", собранная в папке " + qutf8(folder).toStdWString() + L", записана не целиком: " +
                   win32_error_text(ENOSPC);
        errno = ENOSPC;
        return false;
    }
    written_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return true;
}

// ---- the statistics sheet --------------------------------------------------

namespace {

// Two or four decimal digits at the position; -1 when they are not digits.
int digits_at(const std::string& text, std::size_t at, std::size_t count) {
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

}  // namespace

// Read by hand: Qt's date parser and local-time conversions cost more than
// the rest of a sheet together.
timestamp read_time_text(const std::string& text) {
    if (text.size() != 10 && text.size() != 19) return {};
    if (text[2] != '.' || text[5] != '.') return {};
    const int day = digits_at(text, 0, 2), month = digits_at(text, 3, 2), year = digits_at(text, 6, 4);
    if (!QDate::isValid(year, month, day)) return {};
    if (text.size() == 10) return timestamp(year, month, day);
    if (text[10] != ' ' || text[13] != ':' || text[16] != ':') return {};
    const int hour = digits_at(text, 11, 2), minute = digits_at(text, 14, 2), second = digits_at(text, 17, 2);
    if (!QTime::isValid(hour, minute, second)) return {};
    return timestamp(year, month, day, hour, minute, second);
}

timestamp read_time_element(xml::node element) { return read_time_text(value_child_text(element, "time")); }

stat_value_record::stat_value_record(xml::node element) {
    time = read_time_element(element);
    min = value_child_text(element, "min");
    max = value_child_text(element, "max");
    val = value_child_text(element, "val");
    const std::string r = value_child_text(element, "rel");
    if (!r.empty()) rel = QString::fromStdString(r).toFloat();
}

namespace {

const std::string no_value = "----";

const std::string& value_text(const stat_value_record& r) { return r.rel > rel_epsilon ? r.val : no_value; }

}  // namespace

QString stat_value_text(const stat_value_record& r) { return qutf8(value_text(r)); }

QString stat_confidence_text(float rel) {
    // The writers give whole per cents ("0.950000"); 0.95f x 100 must stay 95.
    return QStringLiteral("%1%").arg(static_cast<long long>(std::trunc(static_cast<double>(rel) * 100.0 + 1e-4)));
}

QString month_name(int n) {
    static const QStringList names = {tr("January"), tr("February"), tr("March"),     tr("April"),
                                      tr("May"),     tr("June"),     tr("July"),      tr("August"),
                                      tr("September"), tr("October"), tr("November"), tr("December")};
    return n >= 1 && n <= 12 ? names[n - 1] : QString();
}

QString stat_period_label(timestamp time, const QString& element_name) {
    if (!time) return {};
    const timestamp::date d = time.to_date();
    const QDate date(d.year, d.month, d.day);
    if (element_name == QLatin1String("hour")) {
        const timestamp::time t = time.to_time();
        return QTime(t.hour, t.minute, t.second).toString(QStringLiteral("hh:mm:ss"));
    }
    if (element_name == QLatin1String("day")) return QStringLiteral("%1 %2").arg(d.day).arg(month_name(d.month));
    if (element_name == QLatin1String("month")) {
        // The same twelve names on every sheet of a year, made once.
        static const std::array<QString, 12> names = [] {
            std::array<QString, 12> n;
            for (int m = 1; m <= 12; ++m) n[m - 1] = russian().toString(QDate(2000, m, 1), QStringLiteral("MMMM"));
            return n;
        }();
        if (d.month >= 1 && d.month <= 12) return names[static_cast<std::size_t>(d.month - 1)];
        return russian().toString(date, QStringLiteral("MMMM"));
    }
    if (element_name == QLatin1String("stat_day")) return russian().toString(date, QLocale::LongFormat);
    if (element_name == QLatin1String("stat_month")) return russian().toString(date, QStringLiteral("MMMM yyyy"));
    if (element_name == QLatin1String("stat_year")) return russian().toString(date, QStringLiteral("yyyy"));
    return {};
}

stat_sheet_texts::stat_sheet_texts()
    : statistics(tr("Statistics")),
      aggregate(tr("aggregate")),
      average(tr("average")),
      increasing(tr("increasing")),
      for_period(tr("for")),
      minimum(tr("Minimum").toStdString()),
      maximum(tr("Maximum").toStdString()),
      total(tr("Total").toStdString()),
      confidence(tr("Confidence").toStdString()),
      shift(tr("Shift").toStdString()),
      decade(tr("Decade").toStdString()),
      month(tr("Month").toStdString()),
      quarter(tr("Quarter").toStdString()) {
    for (int m = 1; m <= 12; ++m) {
        month_labels[static_cast<std::size_t>(m - 1)] =
            stat_period_label(timestamp(2000, m, 1), QStringLiteral("month")).toStdString();
        day_months[static_cast<std::size_t>(m - 1)] = month_name(m).toStdString();
    }
}

namespace {

// "Shift 1", "Quarter 4" in UTF-8; empty for an element that is no group.
std::string group_label(const stat_sheet_texts& texts, const std::string& name, const std::string& number) {
    const std::string* word = name == "shift"    ? &texts.shift
                              : name == "decade" ? &texts.decade
                              : name == "month"  ? &texts.month
                              : name == "quart"  ? &texts.quarter
                                                 : nullptr;
    return word != nullptr ? *word + ' ' + number : std::string();
}

// The label of a period row as stat_period_label gives it, in UTF-8, the
// month names taken from the workbook's texts: a month's sheet has 31 rows.
std::string row_label(const stat_sheet_texts& texts, timestamp time, const std::string& name) {
    if (!time) return {};
    if (name == "hour") {
        const timestamp::time t = time.to_time();
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
        return text;
    }
    const timestamp::date d = time.to_date();
    const auto month = static_cast<std::size_t>(d.month - 1);
    if (name == "day") return std::to_string(d.day) + ' ' + texts.day_months[month];
    if (name == "month") return texts.month_labels[month];
    return stat_period_label(time, qutf8(name)).toStdString();
}

}  // namespace

QString stat_group_label(xml::node group) {
    return qutf8(group_label(stat_sheet_texts(), group.name(), group.attribute("number").value_or(std::string())));
}

QString stat_sheet_header(const stat_page& page) { return stat_sheet_header(page, stat_sheet_texts()); }

QString stat_sheet_header(const stat_page& page, const stat_sheet_texts& texts) {
    const std::string& type = page.type;
    const QString word = type == "SUM"    ? texts.aggregate
                         : type == "AVG"  ? texts.average
                         : type == "KEEP" ? texts.increasing
                                          : QString();
    const QString label = stat_period_label(read_time_text(page.total.time), qutf8(page.total.name));
    return QStringLiteral("%1 (%2): %3 - %4 %5 %6")
        .arg(texts.statistics, word, qutf8(page.channel), qutf8(page.name), texts.for_period, label);
}

namespace {

// The page's value of a document element.
stat_page_value page_value(xml::node element) {
    stat_page_value v;
    v.name = element.name();
    v.number = element.attribute("number").value_or(std::string());
    v.time = value_child_text(element, "time");
    const stat_value_record r(element);
    v.rel = r.rel;
    v.val = r.val;
    v.min = r.min;
    v.max = r.max;
    return v;
}

}  // namespace

stat_page read_stat_page(const xml::document& doc) {
    stat_page page;
    const xml::node root = doc.root();
    if (!root) return page;
    page.total = page_value(root);
    page.channel = root.attribute("channel").value_or(std::string());
    page.name = root.attribute("name").value_or(std::string());
    page.eu = root.attribute("eu").value_or(std::string());
    page.type = root.attribute("type").value_or(std::string());
    page.bounds = !page.total.min.empty() || !page.total.max.empty();
    for (const xml::node& group : structure_children(root)) {
        stat_page_group& g = page.groups.emplace_back();
        g.value = page_value(group);
        for (const xml::node& period : structure_children(group)) g.rows.push_back(page_value(period));
    }
    return page;
}

void write_stat_sheet(text_workbook::sheet& sheet, const xml::document& doc) {
    write_stat_sheet(sheet, read_stat_page(doc));
}

void write_stat_sheet(text_workbook::sheet& sheet, const stat_page& page) {
    write_stat_sheet(sheet, page, stat_sheet_texts());
}

void write_stat_sheet(text_workbook::sheet& sheet, const stat_page& page, const stat_sheet_texts& texts) {
    if (page.empty()) return;
    sheet.set('B', 1, stat_sheet_header(page, texts));
    const stat_page_value& total = page.total;
    const auto shown = [](const stat_page_value& v) -> const std::string& {
        return v.rel > rel_epsilon ? v.val : no_value;
    };
    std::uint32_t r = 3;
    for (const stat_page_group& group : page.groups) {
        for (const stat_page_value& period : group.rows) {
            sheet.set('B', r, row_label(texts, read_time_text(period.time), period.name));
            sheet.set('D', r, shown(period));
            ++r;
        }
        sheet.set('F', r, group_label(texts, group.value.name, group.value.number));
        sheet.set('G', r, shown(group.value));
        ++r;
    }
    const bool valid = total.rel > rel_epsilon;
    if (!total.min.empty()) {
        sheet.set('A', r, texts.minimum);
        sheet.set('C', r, valid ? total.min : no_value);
    }
    if (!total.max.empty()) {
        sheet.set('A', r + 1, texts.maximum);
        sheet.set('C', r + 1, valid ? total.max : no_value);
    }
    sheet.set('A', r + 2, texts.total);
    sheet.set('C', r + 2, shown(total));
    sheet.set('A', r + 3, texts.confidence);
    sheet.set('C', r + 3, stat_confidence_text(total.rel));
}
