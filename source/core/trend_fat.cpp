// Reading the trend descriptions and the page tables (FAT) of a controller.

#include <cmath>
#include <fstream>
#include <unordered_set>

#include "common/text.h"
#include "core/configuration.h"
#include "core/device.h"
#include "core/encodings.h"
#include "core/protocol.h"
#include "core/translate.h"
#include "core/trend.h"
#include "core/trend_data.h"

namespace {

// Reads a controller's trend descriptions and page tables and turns them into trend records.
// trend_groups::read takes the header first, because its counts drive everything after it, then
// decodes each descriptor and keeps the active trends. For devices with the plain layout it calls
// read_fat for each of those, compares the tables for shared data pages and sorts them. The
// finished records replace the old ones only at the end, after which the groups are read.
// read_data then passes the records on to the page readers.
constexpr std::uint64_t address_space = 0x1'0000'0000ULL;
// Found in both last_row and last_entry, it marks a table that has no rows yet.
constexpr std::uint16_t no_row = 0xFFFF;

// A trend header whose counts lead outside the controller's memory.
exception bad_header(std::uint32_t count, std::int64_t size, std::int64_t address) {
    return exception(L"Ошибка заголовка трендов: %u описаний по %lld байт с адреса %lld выходят за пределы памяти",
                     count, static_cast<long long>(size), static_cast<long long>(address));
}

// Caps a count at the largest 32-bit number instead of letting it wrap to a small one.
unsigned progress_units(std::uint64_t n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(n); }

// Lets the readers report without testing for a hook each time; without one, the calls do nothing.
struct progress {
    process_hook* h;
    void total(std::uint64_t n) const {
        if (h) h->set_total(progress_units(n));
    }
    void advance(std::uint64_t n) const {
        if (h && n) h->advance(progress_units(n));
    }
    void status(const std::string& utf8) const {
        if (h) h->status(utf8);
    }
};

std::string trimmed_utf8(std::wstring text) {
    trim(text);
    return to_utf8(text);
}

// Index of the last sample that is not empty in a data page of packed 12-bit
// samples (two per three bytes); 0 when every sample is empty.
std::uint32_t last_sample_index(const byte_vector& page) {
    std::uint32_t last = 0;
    for (std::size_t t = 0; t + 3 <= page.size(); t += 3) {
        const std::uint8_t b0 = page[t], b1 = page[t + 1], b2 = page[t + 2];
        const unsigned s1 = b0 | (b1 & 0x0F) << 8;
        const unsigned s2 = b2 | (b1 & 0xF0) << 4;
        // Two samples per triple: if the last filled one is the second of the triple at byte 12,
        // the index is 12 / 3 * 2 + 1 = 9. Empty samples before it do not matter.
        const auto index = static_cast<std::uint32_t>(t / 3 * 2);
        if (s1 != 0xFFF) last = index;
        if (s2 != 0xFFF) last = index + 1;
    }
    return last;
}

timestamp decode_row_time(const device* d, const std::uint8_t* bytes) {
    return d ? d->decode_time(bytes) : decode_packed_time(bytes, 0);
}

// The trend dump text lies in the open archive's folder and is written only
// when the connection asks for it; empty when it is not to be written.
std::filesystem::path dump_path(const protocol& p, const trend::information& info) {
    // The folder comes from the installed store, so without one no text is written even when the
    // flag is set.
    if (!p.dump) return {};
    const trend_page_store* store = installed_trend_page_store();
    if (!store) return {};
    const std::filesystem::path folder = store->dump_folder();
    return folder.empty() ? std::filesystem::path() : trend_dump::file_name(folder, info);
}

// An empty path gives a closed stream, so callers test is_open before writing. The mode decides
// whether the trend's text starts anew or goes on.
std::ofstream open_dump(const std::filesystem::path& path, std::ios::openmode mode) {
    std::ofstream out;
    if (path.empty()) return out;
    out.open(path, std::ios::binary | mode);
    out.imbue(std::locale::classic());
    return out;
}

}  // namespace

// Relies on table_pages and first_data_page, which read has set from the header. Each return
// without an error has advanced the progress by exactly table_pages, however many pages were read.
trend::FAT trend_groups::read_fat(protocol& p, const trend::information& info) {
    const progress pr{p.hook()};
    pr.status(sformat(translate("models", "Reading the trend \"%s\" table").c_str(), trimmed_utf8(info.name)));

    trend::FAT fat;
    if ((info.last_row == no_row && info.last_entry == no_row) || (info.sect_cnt == 0 && info.last_row == 0)) {
        pr.advance(table_pages);
        return fat;
    }

    // sect_cnt is one less than the number of pages in the ring: 3 means pages 0 to 3.
    const std::uint32_t n = info.sect_cnt + 1u;
    const std::uint32_t page_size = p.page_size();
    // A row is a 4-byte time followed by a page number, of two bytes in a 6-byte row and four in a
    // row of 8 or more.
    const std::uint32_t row_size = owner ? owner->trend_table_row_size() : 6;
    // These limits keep the row pointers below inside the page buffer. As last_entry must be less
    // than sect_len, a sect_len of 0 is refused too, and sect_len - 1 cannot wrap.
    if (n > table_pages || info.sect_len > page_size / row_size || info.last_entry >= info.sect_len)
        throw trend::FAT::size_error(info.name, n, table_pages);
    // A newest row outside the ring names no table page: there is no end to
    // walk towards, so the table is treated as empty.
    if (info.last_row >= n) {
        pr.advance(table_pages);
        return fat;
    }
    // Each trend has table_pages table pages in a row: with 4 per trend, trend number 2 has pages
    // 8 to 11.
    const std::uint64_t base = static_cast<std::uint64_t>(info.num) * table_pages;
    if (info.num < 0 || base + table_pages > address_space) throw trend::FAT::size_error(info.name, n, table_pages);

    // Appends after the descriptor lines, which read wrote when it started the file anew.
    std::ofstream dump = open_dump(dump_path(p, info), std::ios::app);
    if (dump.is_open()) trend_dump::write_table_heading(dump);

    byte_vector buffer;
    // Rows from..to of table page r (an empty range when from > to).
    auto read_rows = [&](std::uint32_t r, std::uint32_t from, std::uint32_t to) {
        buffer.assign(page_size, 0);
        p.read_page(static_cast<std::uint32_t>(base + r), buffer);
        // Checked after the read, because the rows are taken from the buffer as read_page leaves
        // it.
        if (buffer.size() < static_cast<std::size_t>(info.sect_len) * row_size)
            throw trend::FAT::size_error(info.name, n, table_pages);
        if (dump.is_open()) trend_dump::write_table_page(dump, static_cast<std::uint32_t>(base + r));
        for (std::uint32_t row = from; row <= to; ++row) {
            const std::uint8_t* b = buffer.data() + static_cast<std::size_t>(row) * row_size;
            std::uint64_t page = b[4] | b[5] << 8;
            if (row_size >= 8) page |= static_cast<std::uint64_t>(b[6]) << 16 | static_cast<std::uint64_t>(b[7]) << 24;
            // Row numbers count from the first data page: the bytes 10 02 are 528, and with
            // first_data_page 64 the entry gets 592. The sum is kept in 64 bits so that the range
            // test below can see an overflow.
            page += first_data_page;
            const timestamp time = decode_row_time(owner, b);
            if (dump.is_open())
                trend_dump::write_table_row(dump, row, time, static_cast<std::uint32_t>(page), b, row_size);
            // A row whose first byte is 0xFF holds no time. It appears in the dump but gives no
            // entry, and it is skipped before the range test, since an erased page number could
            // otherwise raise an error.
            if (b[0] == 0xFF) continue;
            if (page >= address_space) throw trend::FAT::size_error(info.name, n, table_pages);
            fat.entries.push_back({time, static_cast<std::uint32_t>(page)});
        }
    };

    // Oldest rows first: the page after the newest one, the whole pages in
    // between, then the newest page up to its newest row.
    std::uint64_t done = 0;
    // With 4 pages of 64 rows, last_row 1 and last_entry 5, this reads rows 6 to 63 of page 2,
    // then come pages 3 and 0 whole, then rows 0 to 5 of page 1. When last_entry is the final row,
    // the range here is empty.
    read_rows((info.last_row + 1u) % n, info.last_entry + 1u, info.sect_len - 1u);
    pr.advance(1);
    done += 1;
    // Rounded down, so the steps never exceed table_pages; what is left is added after the newest
    // page.
    const std::uint32_t step = (table_pages - 1) / n;
    for (std::uint32_t r = (info.last_row + 2u) % n; r != info.last_row; r = (r + 1) % n) {
        read_rows(r, 0, info.sect_len - 1u);
        pr.advance(step);
        done += step;
    }
    read_rows(info.last_row, 0, info.last_entry);
    if (done < table_pages) pr.advance(table_pages - done);

    // The rows were gathered from oldest to newest, so the last entry names the newest data page.
    // Its last filled sample gives the end of the trend: index 9 with a period of 10 s lies 90 s
    // after the page's start. A page without samples gives its own start time.
    if (!fat.entries.empty()) {
        const trend::FAT::entry& last = fat.entries.back();
        buffer.assign(page_size, 0);
        p.read_page(last.page, buffer);
        const std::uint32_t k = last_sample_index(buffer);
        const auto offset = static_cast<std::int64_t>(static_cast<double>(k) * static_cast<double>(info.period.ticks()));
        fat.last_time = last.time + duration(offset);
    }
    return fat;
}

void trend_groups::describe(trend::information& info, const byte_vector& bytes) {
    decode_descriptor(info, bytes);
    // Must follow the decoding, which fills in the discrete flag and the limits replaced here.
    if (info.discrete) {
        info.low = 0;
        info.high = 1;
    }
}

// Shared data pages are returned to the caller and do not stop the read; a bad header or table
// throws. An exception before the swap at the end leaves the old records in place.
std::vector<trend::FAT::crossover_error> trend_groups::read(protocol& p) {
    const progress pr{p.hook()};
    std::vector<trend::FAT::crossover_error> conflicts;

    if (owner)
        if (auto config = owner->get_configuration()) config->read_units(p);

    pr.status(translate("models", "Reading trends info"));
    // Cleared before the header is read, so counts from an earlier read cannot survive when there
    // is no header to parse.
    trend_count = table_pages = first_data_page = 0;
    before_read(p);
    const std::int32_t header_at = header_address(), header_bytes = header_size();
    if (header_at > 0 && header_bytes > 0) {
        byte_vector header(static_cast<std::size_t>(header_bytes));
        p.read_memory(static_cast<std::uint32_t>(header_at), header.data(), static_cast<std::uint32_t>(header_bytes),
                      false);
        parse_header(header);
    }

    // Every descriptor must lie inside the address space before any is read.
    const std::int64_t descr_at = descriptors_address(), descr_size = descriptor_size();
    if (trend_count > 0 &&
        (descr_at < 0 || descr_size <= 0 ||
         static_cast<std::uint64_t>(descr_at) + static_cast<std::uint64_t>(trend_count) * descr_size > address_space))
        throw bad_header(trend_count, descr_size, descr_at);

    pr.total((static_cast<std::uint64_t>(table_pages) + 1) * trend_count);
    std::vector<trend::information> active;
    std::vector<byte_vector> descriptors;  // of the active trends
    byte_vector bytes(static_cast<std::size_t>(trend_count > 0 ? descr_size : 0));
    for (std::uint32_t i = 0; i < trend_count; ++i) {
        pr.status(sformat(translate("models", "Reading the configuration of the %uth trend").c_str(), i + 1));
        p.read_memory(static_cast<std::uint32_t>(descr_at + i * descr_size), bytes.data(),
                      static_cast<std::uint32_t>(descr_size), false);
        // The decoder may look at the trend's number; an unused slot it
        // clears gets the number back.
        trend::information info;
        info.num = static_cast<std::int32_t>(i);
        describe(info, bytes);
        info.num = static_cast<std::int32_t>(i);
        read_table_position(p, info);
        // Unnamed trends get a name from their number, counted from 1.
        if (info.name.empty()) info.name = wformat(L"Тренд %u", i + 1);
        if (info.active) {
            // Each read starts the trend's dump text anew.
            if (std::ofstream dump = open_dump(dump_path(p, info), std::ios::trunc); dump.is_open())
                trend_dump::write_descriptor(dump, info);
            active.push_back(std::move(info));
            descriptors.push_back(bytes);
        }
        pr.advance(1);
    }

    const std::uint64_t a = active.size();
    pr.total((static_cast<std::uint64_t>(table_pages) + 1) * a);
    pr.advance(a);

    // The same test chooses the reader in read_trend_data. Records of the other layout keep an
    // empty page table.
    const bool page_tables = !owner || owner->plain_trend_layout();
    item_list<trend_record> made;
    std::vector<std::unordered_set<std::uint32_t>> pages_of;  // per record made, for the cross-over test
    for (std::uint32_t k = 0; k < trend_count; ++k) {
        if (k >= a) {
            pr.advance(table_pages);
            continue;
        }
        trend_record r(owner, 0);
        r.info = active[k];
        r.descriptor = std::move(descriptors[k]);
        if (page_tables) {
            r.fat = read_fat(p, r.info);
            // Compares with every record made so far and stops at the first shared page, so a pair
            // of trends gives at most one conflict. The set of pages makes each look-up quick.
            for (std::size_t j = 0; j < made.size(); ++j) {
                for (const auto& e : r.fat.entries) {
                    if (pages_of[j].count(e.page)) {
                        conflicts.emplace_back(r.info.name, made[j].info.name, e.page);
                        break;
                    }
                }
            }
            // The page readers find their time range by binary search, so the table must be in
            // time order before the record is kept.
            r.fat.sort();
            std::unordered_set<std::uint32_t> pages;
            for (const auto& e : r.fat.entries) pages.insert(e.page);
            pages_of.push_back(std::move(pages));
        }
        made.items.push_back(std::move(r));
    }

    // When no active trend was found, the old records stay. The groups are read after the swap, so
    // that they meet the new records.
    if (!made.empty()) {
        records.items.swap(made.items);
        read_groups(p);
    }
    return conflicts;
}

// Uses the installed store and throws no_trend_store when there is none.
void trend_groups::read_data(protocol& p, std::vector<trend_selection> selection) {
    read_trend_data(*this, p, std::move(selection));
}
