#pragma once
// Trend samples read from a controller's data pages: the page decoders, the
// readers of the two page layouts, and the trend dump text they write when the
// connection's dump flag is set.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/timestamp.h"
#include "core/protocol.h"
#include "core/trend.h"

// One trend sample.
struct trend_sample {
    timestamp time;
    float value = 0;

    bool operator==(const trend_sample&) const = default;
};

// The samples of one data page: one period apart from `first`, as the page
// holds them. An empty sample (present[i] == 0) still takes its time.
struct trend_run {
    timestamp first;
    duration period;
    std::vector<float> values;
    std::vector<std::uint8_t> present;

    // The samples that are present, in time order.
    std::vector<trend_sample> samples() const;
};

// What to read of one trend (one per trend record, in record order).
struct trend_selection {
    bool selected = true;
    // Null: open on that side.
    timestamp from;
    timestamp to;
};

// Where the samples of each decoded page go: the archive database in the
// programs. After every page the reader passes a commit point, where the store
// may make everything stored so far durable; every exit of a read (finished,
// cancelled, failed) ends with end_read, so an interrupted read keeps every
// page it stored.
class trend_page_store {
public:
    virtual ~trend_page_store() = default;
    virtual void write_trend_page(trend_record& record, const std::vector<trend_sample>& samples) = 0;
    // A decoded page as it came: the same as write_trend_page with its present
    // samples, which a store may do without making the list.
    virtual void write_trend_run(trend_record& record, const trend_run& run) { write_trend_page(record, run.samples()); }
    virtual void commit_point() = 0;
    // Where the dump texts go: the folder of the open archive file (empty: none).
    virtual std::filesystem::path dump_folder() const = 0;
    // Around the pages of one read, e.g. to keep what every page needs ready
    // from one page to the next.
    virtual void begin_read() {}
    // After the last page of a read that ran to its end; a failure to make the
    // pages durable is thrown from here.
    virtual void finish_read() {}
    // On every exit of a read, after finish_read or while a failure leaves it.
    virtual void end_read() noexcept {}
};

// A read of trend data with no archive open to take its pages.
class no_trend_store : public exception {
public:
    no_trend_store();
};

// The store the readers use when none is given; the database installs itself
// when it opens a file or stores a device.
void set_trend_page_store(trend_page_store* store);
trend_page_store* installed_trend_page_store();

// Reads the data pages of the selected trends and stores them page by page.
// Selection i belongs to record i; records beyond the selection are not read.
void read_trend_data(trend_groups& part, protocol& p, std::vector<trend_selection> selection,
                     trend_page_store& store);
// The same with the installed store (an error when there is none).
void read_trend_data(trend_groups& part, protocol& p, std::vector<trend_selection> selection);

namespace trend_page {

// Samples per data page: 2 x floor(size / 3) packed 12-bit samples, or
// (size - 4) / 2 16-bit samples after the page's time.
std::uint32_t samples_per_page(std::uint32_t page_size, bool twelve_bit);

// The 12-bit samples of a page-table data page, the first at `first`, one
// period apart; 0xFFF samples are empty (they still take their time).
void decode_12bit(const std::uint8_t* bytes, std::size_t size, timestamp first, const trend::information& info,
                  trend_run& out);
// The 16-bit samples that follow the 4-byte time of a ring data page; 0xFFFF is empty.
void decode_16bit(const std::uint8_t* bytes, std::size_t size, timestamp first, const trend::information& info,
                  trend_run& out);
// The present samples of the same.
std::vector<trend_sample> decode_12bit(const std::uint8_t* bytes, std::size_t size, timestamp first,
                                       const trend::information& info);
std::vector<trend_sample> decode_16bit(const std::uint8_t* bytes, std::size_t size, timestamp first,
                                       const trend::information& info);

float scale_12bit(unsigned v, const trend::information& info);
float scale_16bit(unsigned v, const trend::information& info);

}  // namespace trend_page

// The trend dump text ("trend-<num + 1>.dump.txt" in the archive's folder).
namespace trend_dump {

std::filesystem::path file_name(const std::filesystem::path& folder, const trend::information& info);

// "DD.MM.YYYY HH:MM:SS" with ".mmm", ".uuu", ".nnn" as far as they are not zero.
std::string time_text(timestamp t);
// "<days> HH:MM:SS mmm.uuu.nnn".
std::string duration_text(duration d);

// The two descriptor lines that start the file of an active trend.
void write_descriptor(std::ostream& out, const trend::information& info);
// The page-table part: its heading, each table page's heading, each row.
void write_table_heading(std::ostream& out);
void write_table_page(std::ostream& out, std::uint32_t flash_page);
void write_table_row(std::ostream& out, std::uint32_t row_index, timestamp time, std::uint32_t data_page,
                     const std::uint8_t* row, std::size_t row_size);
// One data page in the layout it has.
void write_data_12bit(std::ostream& out, std::uint32_t page_number, const std::uint8_t* bytes, std::size_t size,
                      timestamp first, const trend::information& info);
void write_data_16bit(std::ostream& out, std::uint32_t page_number, const std::uint8_t* bytes, std::size_t size,
                      timestamp first, const trend::information& info);
void write_empty_page(std::ostream& out, std::uint32_t page_number);

}  // namespace trend_dump
