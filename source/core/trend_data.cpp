// Reading trend data pages from a controller into the archive, page by page.

#include "core/trend_data.h"

#include <algorithm>
#include <array>
#include <bit>
#include <fstream>
#include <iomanip>
#include <limits>
#include <locale>

#include "common/text.h"
#include "core/device.h"
#include "core/encodings.h"
#include "core/translate.h"

namespace {

// Copies trend data pages from a controller into a trend_page_store and, when the dump flag is
// set, into a text file. read_trend_data sets the progress total, brackets the work with
// begin_read and end_read, and hands the records one after another to a single reader. The reader
// either follows a record's page table forward in time or walks a ring of pages back from the
// newest. Both paths decode a page into one reused trend_run, pass it to the store and then reach
// a commit point. The overload without a store uses the pointer kept here, so a store must be
// installed before it is called.
trend_page_store* installed_store = nullptr;

// Added to ring page numbers for read_page_ext and taken off again for status and dump texts: ring
// page 10 is read as 2058 but shown as 10.
constexpr std::uint32_t ring_page_base = 2048;

// The first four bytes hold the page's time, so four 0xFF bytes mean that no time was written. A
// page too short to hold a time counts as empty too, which keeps the time decoder from reading
// past its end.
bool empty_ring_page(const byte_vector& page) {
    return page.size() < 4 || (page[0] == 0xFF && page[1] == 0xFF && page[2] == 0xFF && page[3] == 0xFF);
}

// The two 12-bit samples of the triple b0 b1 b2.
struct sample_pair {
    unsigned first, second;
};
// The middle byte is shared: its low half tops the first sample, its high half the second. The
// bytes 34 A2 5C give 0x234 and 0xA5C.
sample_pair unpack_12bit(const std::uint8_t* triple) {
    return {triple[0] | (triple[1] & 0x0Fu) << 8, triple[2] | (triple[1] & 0xF0u) << 4};
}

// The index counts empty samples too, since an empty place still takes one period.
timestamp sample_time(timestamp first, const trend::information& info, std::uint64_t index) {
    return first + duration(info.period.ticks() * static_cast<std::int64_t>(index));
}

// period x samples per page, in double precision truncated, then doubled the same way.
duration two_pages(const trend::information& info, std::uint32_t samples) {
    // With 512-byte pages of 12-bit samples and a period of one second, a page spans 340 s and the
    // result is 680 s.
    const auto one = static_cast<std::int64_t>(static_cast<double>(info.period.ticks()) * samples);
    return duration(static_cast<std::int64_t>(2.0 * static_cast<double>(one)));
}

// Works on a copy, so the record's caption keeps its blanks.
std::string caption_utf8(const trend_record& r) {
    std::wstring c = r.caption();
    trim(c);
    return to_utf8(c);
}

// The page numbers of a page table to read for a time range, as [first, end).
struct bounds {
    std::size_t first = 0;
    std::size_t end = 0;
    std::size_t count() const { return end > first ? end - first : 0; }
};

// A binary search, so the entries must be in ascending time. Returns the number of entries when
// all of them start before t.
std::size_t first_not_before(const trend::FAT& fat, timestamp t) {
    auto it = std::lower_bound(fat.entries.begin(), fat.entries.end(), t,
                               [](const trend::FAT::entry& e, timestamp v) { return e.time < v; });
    return static_cast<std::size_t>(it - fat.entries.begin());
}

// With pages starting at 10:00, 11:00 and 12:00, a start of 11:30 first finds the 12:00 page and
// steps back to the 11:00 one, whose samples cover it. A null start takes the table from its first
// page.
std::size_t start_bound(const trend::FAT& fat, timestamp from) {
    const std::size_t n = fat.entries.size();
    if (from.is_null() || n == 1) return 0;
    std::size_t i = first_not_before(fat, from);
    // The page before holds `from` when this one starts after it.
    if (i > 0 && i < n && fat.entries[i].time > from) --i;
    return i;
}

// The result is exclusive. With pages at 10:00, 11:00 and 12:00, an end of 11:30 gives 2, so the
// first two pages are read. An end of exactly 11:00 also gives 2, because the step forward keeps
// the page that starts at that moment.
std::size_t end_bound(const trend::FAT& fat, timestamp to) {
    const std::size_t n = fat.entries.size();
    if (to.is_null() || n == 1) return n;
    std::size_t i = first_not_before(fat, to);
    if (i > 0 && i < n && fat.entries[i].time == to) ++i;
    return i;
}

// Serves both the progress total and the read itself; the two must count pages alike or the
// progress would not add up.
bounds fat_bounds(const trend::FAT& fat, const trend_selection& s) {
    return {start_bound(fat, s.from), end_bound(fat, s.to)};
}

// Keeps references to the groups, the protocol and the store, so all three must outlive it. One
// reader serves every record of a read, which lets the run's buffers be reused across trends.
class reader {
public:
    reader(trend_groups& part, protocol& p, trend_page_store& store)
        : part_(part), p_(p), store_(store), hook_(p.hook()) {}

    // The status is reported for unselected trends as well. The dump file belongs to one trend and
    // is closed before the next one opens its own.
    void read(trend_record& r, const trend_selection& s, bool page_tables) {
        status(sformat(translate("models", "Trend \"%s\" data reading").c_str(), caption_utf8(r)));
        if (!s.selected) return;
        open_dump(r.info);
        if (page_tables)
            read_page_table(r, s);
        else
            read_ring(r, s);
        dump_.close();
    }

private:
    void status(const std::string& text) {
        if (hook_) hook_->status(text);
    }
    void advance(std::uint64_t n) {
        if (hook_ && n) hook_->advance(static_cast<unsigned>(std::min<std::uint64_t>(n, 0xFFFFFFFFu)));
    }

    // Leaves the stream closed when no dump is wanted, and the readers test is_open before
    // writing. Appending keeps the descriptor and table text that reading the trend descriptions
    // put into the same file. The classic locale keeps the numbers free of local separators.
    void open_dump(const trend::information& info) {
        if (!p_.dump) return;
        const std::filesystem::path folder = store_.dump_folder();
        if (folder.empty()) return;
        dump_.open(trend_dump::file_name(folder, info), std::ios::binary | std::ios::app);
        dump_.imbue(std::locale::classic());
    }

    // The commit point must come after the write, so that the page just decoded is among those the
    // store may make durable.
    void store(trend_record& r) {
        store_.write_trend_run(r, run_);
        store_.commit_point();
    }

    void read_page_table(trend_record& r, const trend_selection& s) {
        const trend::FAT& fat = r.fat;
        if (fat.empty()) return;
        const std::uint32_t page_size = p_.page_size();
        bounds b = fat_bounds(fat, s);
        // Counted before the range is narrowed below, because read_trend_data put this larger
        // number into the progress total.
        const std::size_t planned = b.count();
        // Without a chosen start only what is new is read, from two pages
        // before the stored end.
        const timestamp from = s.from.is_null() ? fat.entries.front().time : s.from;
        // Applies only when the table reaches back before the stored end. With a stored end of
        // 12:00:00 and two pages spanning 680 s, reading starts at the page that covers 11:48:40,
        // so pages near the stored end are read again.
        if (s.from.is_null() && from < r.finish)
            b.first = start_bound(fat, r.finish - two_pages(r.info, trend_page::samples_per_page(page_size, true)));

        const std::size_t c = b.count();
        byte_vector page;
        for (std::size_t k = 0; k < c; ++k) {
            const trend::FAT::entry& e = fat.entries[b.first + k];
            if (hook_)
                status(sformat(translate("models", "Page %u of %u").c_str(), static_cast<unsigned>(k + 1),
                               static_cast<unsigned>(c)));
            // Filled with 0xFF before each read, so bytes the read leaves alone decode as empty
            // samples instead of repeating the previous page.
            page.assign(page_size, 0xFF);
            // The entry's number already includes first_data_page, added when the table was read,
            // so it goes to the protocol unchanged.
            p_.read_page(e.page, page);
            if (dump_.is_open())
                trend_dump::write_data_12bit(dump_, e.page, page.data(), page.size(), e.time, r.info);
            trend_page::decode_12bit(page.data(), page.size(), e.time, r.info, run_);
            store(r);
            advance(1);
        }
        // Accounts for pages skipped as already stored: with 40 planned and 3 read, 37 are added
        // here.
        if (planned > c) advance(planned - c);
    }

    void read_ring(trend_record& r, const trend_selection& s) {
        const std::uint32_t page_size = p_.page_size();
        timestamp from = s.from;
        // An open start, or one before the stored end, becomes two pages before that end. A start
        // at or after the stored end stays as chosen.
        if (!r.finish.is_null() && (from.is_null() || from < r.finish))
            from = r.finish - two_pages(r.info, trend_page::samples_per_page(page_size, false));

        // The ring position is read anew before the walk. It goes into a copy first, so a failed
        // read leaves the record's description as it was, and it is written back before the checks
        // so that ring_error reports the fresh numbers.
        trend::information info = r.info;
        part_.read_table_position(p_, info);
        r.info = info;

        // The record's own device comes first, then that of the groups. Without either, times are
        // decoded as plain packed times and the memory offset is 0.
        const device* d = r.owner ? r.owner : part_.owner;
        auto page_time = [d](const byte_vector& page) {
            return d ? d->decode_time(page.data()) : decode_packed_time(page.data(), 0);
        };

        // The page being filled lies in controller memory.
        const std::uint64_t at = static_cast<std::uint64_t>(d ? d->flash_data_offset() : 0) +
                                 static_cast<std::uint64_t>(static_cast<std::uint32_t>(info.num)) * page_size;
        // The address is summed in 64 bits, so the test sees an overflow before the value is
        // narrowed to 32 bits. A negative trend number would turn into a huge offset and is
        // refused by itself. With 512-byte pages, trend number 3 lies 1536 bytes after the
        // device's data offset.
        if (info.num < 0 || at + page_size > 0x1'0000'0000ULL) throw ring_error(r);
        byte_vector page(page_size, 0xFF);
        p_.read_memory(static_cast<std::uint32_t>(at), page.data(), page_size, true);
        if (!empty_ring_page(page)) {
            const timestamp t = page_time(page);
            // The page in memory is stored only if it starts after the start time. Its dump text
            // carries the ring head's number, while the walk below begins one page before the
            // head.
            if (from.is_null() || from < t) {
                if (dump_.is_open())
                    trend_dump::write_data_16bit(dump_, info.ring_head, page.data(), page.size(), t, info);
                trend_page::decode_16bit(page.data(), page.size(), t, info, run_);
                store(r);
            }
        }

        const std::uint64_t size = info.ring_size;
        const std::uint64_t first = static_cast<std::uint64_t>(info.ring_first) + ring_page_base;
        const std::uint64_t head = static_cast<std::uint64_t>(info.ring_head) + ring_page_base;
        // A trend without ring pages is no error: it ends with the page from memory.
        if (size == 0) return;
        // A head one past the last page is accepted and means the same as a head at the first
        // page: in both cases the newest finished page is the last one.
        if (first + size > 0x1'0000'0000ULL || head < first || head > first + size) throw ring_error(r);
        const std::uint64_t last = first + size - 1;
        // The page before another in the ring, wrapping at its first page.
        auto before = [&](std::uint64_t l) { return l == first ? last : l - 1; };

        // With first 2148 and size 8, the last page is 2155. A head of 2151 gives the order 2150,
        // 2149, 2148, 2155 and so on down to 2151.
        std::uint64_t l = head == first ? last : head - 1;
        byte_vector other;
        // Counting to size visits each ring page at most once, even when neither an empty stretch
        // nor the start time ends the walk.
        for (std::uint64_t i = 0; i < size; ++i, l = before(l)) {
            const auto number = static_cast<std::uint32_t>(l - ring_page_base);
            if (hook_) status(sformat(translate("models", "Page %u").c_str(), number));
            page.assign(page_size, 0xFF);
            p_.read_page_ext(static_cast<std::uint32_t>(l), page);
            // One empty page is a gap: it is noted in the dump and passed over. Two in a row end
            // the walk, so the page before is looked at first; if it holds data, the next round
            // reads it again into the main buffer. In a ring of one page, the page before is the
            // page itself.
            if (empty_ring_page(page)) {
                other.assign(page_size, 0xFF);
                p_.read_page_ext(static_cast<std::uint32_t>(before(l)), other);
                if (empty_ring_page(other)) break;
                if (dump_.is_open()) trend_dump::write_empty_page(dump_, number);
            } else {
                const timestamp t = page_time(page);
                // The walk goes back in time, so the first page that starts before the wanted
                // start ends it, and that page is not stored.
                if (!from.is_null() && t < from) break;
                if (dump_.is_open()) trend_dump::write_data_16bit(dump_, number, page.data(), page.size(), t, info);
                trend_page::decode_16bit(page.data(), page.size(), t, info, run_);
                store(r);
            }
            advance(1);
        }
    }

    // Shows the numbers as the controller gave them, without the page base added for reading.
    static exception ring_error(const trend_record& r) {
        return exception(L"Ошибка описания кольца страниц тренда %s: первая страница %u, текущая %u, размер %u",
                         r.caption(), r.info.ring_first, r.info.ring_head, r.info.ring_size);
    }

    trend_groups& part_;
    protocol& p_;
    trend_page_store& store_;
    process_hook* hook_;
    std::ofstream dump_;
    // The page being stored; its buffers serve every page of the read.
    trend_run run_;
};

}  // namespace

// Only the pointer is kept and nothing is owned. Before an installed store is destroyed, another
// one or null must be set here.
void set_trend_page_store(trend_page_store* store) { installed_store = store; }

trend_page_store* installed_trend_page_store() { return installed_store; }

// Progress is totalled from the page tables before any data page is read. The layout is chosen
// once, from the first record's device, and holds for all records of the call; without a device,
// page tables are assumed.
void read_trend_data(trend_groups& part, protocol& p, std::vector<trend_selection> selection,
                     trend_page_store& store) {
    const std::size_t n = part.records.size();
    if (n == 0) return;
    // A default trend_selection is selected, so the added ones need an explicit false. Without it,
    // records beyond the given selection would be read in full.
    if (selection.size() < n) selection.resize(n, trend_selection{false, {}, {}});

    const device* d = part.records[0].owner ? part.records[0].owner : part.owner;
    const bool page_tables = !d || d->plain_trend_layout();

    store.begin_read();
    // The destructor calls end_read on a normal return and when an exception leaves. It is
    // declared before the reader, so the reader's dump stream is closed first.
    struct read_end {
        trend_page_store& store;
        ~read_end() { store.end_read(); }
    } end{store};

    // Two selected trends with 40 and 12 pages in range give a total of 52. Records without a page
    // table add nothing.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (selection[i].selected && !part.records[i].fat.empty())
            total += fat_bounds(part.records[i].fat, selection[i]).count();
    if (p.hook()) p.hook()->set_total(static_cast<unsigned>(std::min<std::uint64_t>(total, 0xFFFFFFFFu)));

    reader r(part, p, store);
    for (std::size_t i = 0; i < n; ++i) r.read(part.records[i], selection[i], page_tables);
    // Reached only when no record threw. If it throws itself, end_read still follows.
    store.finish_read();
}

no_trend_store::no_trend_store() : exception(L"Нет открытой базы данных для записи трендов") {}

void read_trend_data(trend_groups& part, protocol& p, std::vector<trend_selection> selection) {
    if (!installed_store) throw no_trend_store();
    read_trend_data(part, p, std::move(selection), *installed_store);
}

// ---- pages

std::vector<trend_sample> trend_run::samples() const {
    std::vector<trend_sample> out;
    // The shorter of the two vectors sets the length, so neither is read past its end.
    const std::size_t n = std::min(values.size(), present.size());
    out.reserve(n);
    // Times beyond the scale (a damaged period) stop at its ends, where the
    // store refuses them.
    constexpr __int128 low = std::numeric_limits<std::int64_t>::min(), high = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < n; ++i) {
        if (!present[i]) continue;
        // The index is the place in the page, not in the list made: with a period of 10 s and the
        // middle one of three samples empty, the results lie at 0 s and 20 s after first. The
        // 128-bit product cannot wrap before it is clamped.
        const __int128 t = static_cast<__int128>(first.ticks()) + static_cast<__int128>(period.ticks()) * i;
        out.push_back({timestamp(static_cast<std::int64_t>(std::clamp(t, low, high))), values[i]});
    }
    return out;
}

namespace trend_page {

// Must agree with the counts the decoders make. A 512-byte page gives 340 packed samples, with two
// bytes left over, or 254 16-bit ones. The size test stops the unsigned subtraction from wrapping
// on a page under 4 bytes.
std::uint32_t samples_per_page(std::uint32_t page_size, bool twelve_bit) {
    if (twelve_bit) return 2 * (page_size / 3);
    return page_size >= 4 ? (page_size - 4) / 2 : 0;
}

namespace {

// The one formula of both layouts; the decoders take low and high once per page.
float scale(unsigned v, float full, float low, float high) { return low + (high - low) * (static_cast<float>(v) / full); }
// Each divisor lies between the largest real sample and the empty mark. On a scale of 0 to 100,
// the 12-bit sample 4094 gives about 99.988, just below the top.
constexpr float full_12bit = 4094.5f, full_16bit = 65534.5f;

}  // namespace

// Uses the same formula as the decoder's table, so dumped and stored values agree.
float scale_12bit(unsigned v, const trend::information& info) { return scale(v, full_12bit, info.low, info.high); }

float scale_16bit(unsigned v, const trend::information& info) { return scale(v, full_16bit, info.low, info.high); }

namespace {

// The scaled value of every 12-bit sample of a trend's range, made once for
// the pages of one trend rather than per sample.
class scale_table_12bit {
public:
    // Rebuilds the table only when the range changes. The limits are compared as bits, because a
    // NaN limit never equals itself and would force a rebuild for every page. The returned pointer
    // stays usable, but a call with another range overwrites the values behind it.
    const float* of(float low, float high) {
        if (!valid_ || std::bit_cast<std::uint32_t>(low) != low_ || std::bit_cast<std::uint32_t>(high) != high_) {
            for (unsigned v = 0; v < values_.size(); ++v) values_[v] = scale(v, full_12bit, low, high);
            low_ = std::bit_cast<std::uint32_t>(low);
            high_ = std::bit_cast<std::uint32_t>(high);
            valid_ = true;
        }
        return values_.data();
    }

private:
    // One place for every 12-bit number, so an unpacked sample can index it without a bounds
    // check.
    std::array<float, 4096> values_{};
    std::uint32_t low_ = 0, high_ = 0;
    // Tells a table not yet made from one made for the range 0 to 0, whose bits match the initial
    // low_ and high_.
    bool valid_ = false;
};

}  // namespace

// The run's buffers keep their capacity from one page to the next: no
// allocation and no growth checks per sample.
void decode_12bit(const std::uint8_t* bytes, std::size_t size, timestamp first, const trend::information& info,
                  trend_run& out) {
    const std::size_t n = size / 3 * 2;
    out.first = first;
    out.period = info.period;
    out.values.resize(n);
    out.present.resize(n);
    // Each thread has its own table, so decoding needs no lock, and the table survives from page
    // to page.
    thread_local scale_table_12bit table;
    const float* scaled = table.of(info.low, info.high);
    float* value = out.values.data();
    std::uint8_t* present = out.present.data();
    // Writes every element that resize left in place, so nothing of the previous page remains. One
    // or two bytes after the last full triple are ignored.
    for (std::size_t at = 0; at + 3 <= size; at += 3, value += 2, present += 2) {
        const sample_pair pair = unpack_12bit(bytes + at);
        // An empty sample's value is never looked at; the table has one for 0xFFF too.
        value[0] = scaled[pair.first];
        value[1] = scaled[pair.second];
        present[0] = pair.first != 0xFFF;
        present[1] = pair.second != 0xFFF;
    }
}

void decode_16bit(const std::uint8_t* bytes, std::size_t size, timestamp first, const trend::information& info,
                  trend_run& out) {
    // A page under 4 bytes gives an empty run.
    const std::size_t n = size >= 4 ? (size - 4) / 2 : 0;
    out.first = first;
    out.period = info.period;
    out.values.resize(n);
    out.present.resize(n);
    const float low = info.low, high = info.high;
    for (std::size_t i = 0; i < n; ++i) {
        // The low byte comes first: 34 12 is 0x1234.
        const unsigned v = bytes[4 + 2 * i] | bytes[5 + 2 * i] << 8;
        out.values[i] = scale(v, full_16bit, low, high);
        out.present[i] = v != 0xFFFF;
    }
}

std::vector<trend_sample> decode_12bit(const std::uint8_t* bytes, std::size_t size, timestamp first,
                                       const trend::information& info) {
    trend_run run;
    decode_12bit(bytes, size, first, info, run);
    return run.samples();
}

std::vector<trend_sample> decode_16bit(const std::uint8_t* bytes, std::size_t size, timestamp first,
                                       const trend::information& info) {
    trend_run run;
    decode_16bit(bytes, size, first, info, run);
    return run.samples();
}

}  // namespace trend_page

// ---- dump text

namespace trend_dump {

namespace {

void value_text(std::ostream& out, bool present, float value) {
    if (!present) {
        out << " ----";
        return;
    }
    // The stream goes back to its default number format, so the fixed notation does not carry over
    // to later output.
    out << ' ' << std::fixed << std::setprecision(6) << value << std::defaultfloat;
}

void page_heading(std::ostream& out, std::uint32_t page_number) { out << "\n*** Data page " << page_number << " ***\n"; }

void page_end(std::ostream& out, std::uint32_t page_number) {
    out << "\n*** end of Data page " << page_number << " ***\n";
}

}  // namespace

// Trend numbers start at 0 and file names at 1. The number is widened before adding 1, so the
// largest one does not overflow.
std::filesystem::path file_name(const std::filesystem::path& folder, const trend::information& info) {
    return folder / sformat("trend-%lld.dump.txt", static_cast<long long>(info.num) + 1);
}

std::string time_text(timestamp t) {
    const timestamp::date d = t.to_date();
    const timestamp::time tm = t.to_time();
    const timestamp::fraction f = t.to_fraction();
    std::string text = sformat("%02d.%02d.%04d %02d:%02d:%02d", d.day, d.month, d.year, tm.hour, tm.minute, tm.second);
    // A non-zero smaller part forces out the larger ones, which keeps the places readable: 5
    // microseconds alone print as ".000.005", while a whole second gets no fraction.
    if (f.millisecond || f.microsecond || f.nanosecond) text += sformat(".%03d", f.millisecond);
    if (f.microsecond || f.nanosecond) text += sformat(".%03d", f.microsecond);
    if (f.nanosecond) text += sformat(".%03d", f.nanosecond);
    return text;
}

std::string duration_text(duration d) {
    std::int64_t ticks = d.ticks();
    const std::int64_t days = ticks / duration::ticks_per_day;
    ticks %= duration::ticks_per_day;
    const std::int64_t seconds = ticks / duration::ticks_per_second;
    // For 1.2345678 s the rest is 2345678, which prints as "234.567.800"; the last digit counts
    // hundreds of nanoseconds.
    const std::int64_t rest = ticks % duration::ticks_per_second;  // hundreds of nanoseconds
    return sformat("%lld %02lld:%02lld:%02lld %03lld.%03lld.%03lld", static_cast<long long>(days),
                   static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                   static_cast<long long>(seconds % 60), static_cast<long long>(rest / 10000),
                   static_cast<long long>(rest / 10 % 1000), static_cast<long long>(rest % 10 * 100));
}

void write_descriptor(std::ostream& out, const trend::information& info) {
    // The two flags go out as a single byte of value 1 or 0, not as a printed digit.
    out << "num: " << info.num << " active: " << static_cast<char>(info.active ? 1 : 0)
        << " discrete: " << static_cast<char>(info.discrete ? 1 : 0) << " period: " << duration_text(info.period)
        << " length: " << duration_text(info.length) << "\n";
    out << "hi: " << info.high << " lo: " << info.low << " last row: " << info.last_row
        << " last entry: " << info.last_entry << " sect_cnt: " << info.sect_cnt << " sect_len: " << info.sect_len
        << "\n";
}

void write_table_heading(std::ostream& out) { out << "\n*** FAT dump ***\n"; }

void write_table_page(std::ostream& out, std::uint32_t flash_page) { out << "FAT PgNo: " << flash_page << "\n"; }

void write_table_row(std::ostream& out, std::uint32_t row_index, timestamp time, std::uint32_t data_page,
                     const std::uint8_t* row, std::size_t row_size) {
    out << sformat("%03d %s page: %d ", static_cast<int>(row_index), time_text(time), static_cast<int>(data_page))
        << "data: ";
    // The raw row follows its decoded time and page number, so the decoding can be checked against
    // the bytes.
    for (std::size_t i = 0; i < row_size; ++i) out << sformat("%x ", static_cast<unsigned>(row[i]));
    out << "\n";
}

void write_data_12bit(std::ostream& out, std::uint32_t page_number, const std::uint8_t* bytes, std::size_t size,
                      timestamp first, const trend::information& info) {
    page_heading(out, page_number);
    for (std::size_t t = 0; t + 3 <= size; t += 3) {
        const sample_pair s = unpack_12bit(bytes + t);
        // The shared middle byte is printed last: 34 A2 5C appears as "34 5c a2". The time is that
        // of the triple's first sample, so the line at offset 6 lies four periods after the page's
        // start.
        out << sformat("%04d %s data: %02x %02x %02x values:", static_cast<int>(t),
                       time_text(sample_time(first, info, t / 3 * 2)), bytes[t], bytes[t + 2], bytes[t + 1]);
        value_text(out, s.first != 0xFFF, trend_page::scale_12bit(s.first, info));
        value_text(out, s.second != 0xFFF, trend_page::scale_12bit(s.second, info));
        out << "\n";
    }
    page_end(out, page_number);
}

void write_data_16bit(std::ostream& out, std::uint32_t page_number, const std::uint8_t* bytes, std::size_t size,
                      timestamp first, const trend::information& info) {
    page_heading(out, page_number);
    // The offset skips the page's 4-byte time while the sample index still starts at 0, so the
    // first line carries the page's own time.
    for (std::size_t at = 4, i = 0; at + 2 <= size; at += 2, ++i) {
        const unsigned v = bytes[at] | bytes[at + 1] << 8;
        out << sformat("%04d %s data: %02x %02x values:", static_cast<int>(at),
                       time_text(sample_time(first, info, i)), bytes[at], bytes[at + 1]);
        value_text(out, v != 0xFFFF, trend_page::scale_16bit(v, info));
        out << "\n";
    }
    page_end(out, page_number);
}

void write_empty_page(std::ostream& out, std::uint32_t page_number) {
    page_heading(out, page_number);
    out << "Empty page";
    page_end(out, page_number);
}

}  // namespace trend_dump
