/*
 * Checks the dump-file reader against files that the tests build themselves. A test adjusts an
 * in-memory image and its options, writes them out as an EEPR file with an optional FLAS file,
 * opens the EEPR path, and compares what the reader returns with the image. Because the image is
 * turned into files at the moment of writing, changes to it must come before that call, while
 * damage is patched into the files afterwards and before opening. The later tests cover wrapping
 * offsets, cancellation and random damage, and the last one turns to the protocol error classes
 * and the silent error hook.
 */
#include "core/datfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "support/dump_files.h"

namespace {

using support::bytes;
namespace fs = std::filesystem;

// Stands in for the process that watches a read. A test flips the cancel flag between two calls
// and inspects the recorded amounts afterwards, so both directions of the hook can be checked
// without threads.
class recording_hook : public process_hook {
public:
    bool cancelled() override { return cancel; }
    void advance(unsigned n) override { advanced.push_back(n); }
    bool cancel = false;
    std::vector<unsigned> advanced;
};

// The step of 7 is odd, so the values repeat only after 256 bytes, and a read shifted by a few
// bytes does not compare equal. With seed 1 the bytes run 1, 8, 15, and byte 8 is 1 + 56 = 57.
bytes pattern(std::size_t n, std::uint8_t seed) {
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// Holds the default image: two memory blocks with a gap between them, and flash pages 0 and 3 of
// 256 bytes. Tests change the image or options first and then call write().
class datfile_test : public ::testing::Test {
protected:
    datfile_test() {
        image.ident = {'V', 0x03, 0x01, 0x86};
        image.memory[0] = pattern(64, 1);
        image.memory[0x1000] = pattern(32, 2);
        image.page_size = 256;
        image.flash_pages[0] = pattern(256, 3);
        image.flash_pages[3] = pattern(100, 4);  // the rest of the page is filled
    }

    // The reader receives the addresses of the fixture's hook and error hook, so a flag set on the
    // hook after opening still reaches later reads.
    comm::datfile open(const fs::path& path) { return comm::datfile(path, &hook, &errors); }
    // Returns the path of the EEPR file; the FLAS file beside it is reached through
    // support::flas_name. Calling it again with the same number puts undamaged contents back,
    // which several tests rely on between two kinds of damage.
    fs::path write(const std::string& number = "1234") { return support::write_dump_files(dir.path(), number, image, options); }

    support::temp_dir dir{"datfile"};
    support::dump_image image;
    support::dump_options options;
    recording_hook hook;
    silent_error_hook<protocol::error> errors;
};

// The statement throws E with the given message.
#define EXPECT_DUMP_ERROR(E, statement, text)                     \
    do {                                                          \
        try {                                                     \
            statement;                                            \
            ADD_FAILURE() << #statement << " did not throw";      \
        } catch (const E& e) {                                    \
            EXPECT_STREQ(e.what(), text);                         \
        }                                                         \
    } while (false)

constexpr const char* invalid_format_text = "Неизвестный формат файла";
constexpr const char* read_error_text = "Ошибка чтения данных";
constexpr const char* no_flash_text = "FLAS-файл отсутствует";

// Reads at a block start, inside a block, from a full page and from a partly filled one.
TEST_F(datfile_test, reads_identification_memory_and_pages) {
    auto file = open(write());
    EXPECT_EQ(file.identify(), image.ident);
    bytes got(32);
    file.read_memory(0x1000, got.data(), 32, true);
    EXPECT_EQ(got, image.memory[0x1000]);
    // The last argument of read_memory turns progress reports on. This read reports its 32 bytes
    // in one call, and the next one passes false, so the list must still hold a single entry
    // afterwards.
    EXPECT_EQ(hook.advanced, std::vector<unsigned>{32});
    file.read_memory(8, got.data(), 4, false);
    // Address 8 lies inside the first block, so the four bytes must be 57, 64, 71 and 78, which
    // shows that the address is honoured within a block too.
    EXPECT_EQ(bytes(got.begin(), got.begin() + 4), bytes(image.memory[0].begin() + 8, image.memory[0].begin() + 12));
    EXPECT_EQ(hook.advanced.size(), 1u);

    EXPECT_EQ(file.page_size(), 256u);
    bytes page;
    file.read_page(0, page);
    EXPECT_EQ(page, image.flash_pages[0]);
    file.read_page_ext(3, page);
    bytes want = image.flash_pages[3];
    // Page 3 has 100 stored bytes, so the remaining 156 must come back as zeros and the page must
    // still have its full length.
    want.resize(256, 0);
    EXPECT_EQ(page, want);
}

TEST_F(datfile_test, file_names_and_numbers) {
    // The path given to the reader need not exist as spelled: the number is taken from the name
    // and the file on disk is found from it, whatever the case of the letters.
    struct { std::string number; bool lower; std::string chosen; } cases[] = {
        {"1234", false, "EEPR1234.DAT"},
        {"01234", false, "Eepr01234.dat"},  // a spelling that is not on disk
        {"54321", true, "eepr54321.dat"},
        {"0042", true, "EEPR0042.DAT"},
        {"7777", false, "copy of eepr7777_dat"},  // the dot stands for any character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        options.lower_case_names = c.lower;
        // The identification depends on the number's length and the case flag. 1234 yields 'E' and
        // 01234 yields 'F', so taking the earlier four-digit file for the five-digit name would
        // show up here.
        image.ident = {static_cast<std::uint8_t>('A' + c.number.size()), static_cast<std::uint8_t>(c.lower)};
        write(c.number);
        auto file = open(dir.path() / c.chosen);
        EXPECT_EQ(file.identify(), image.ident);
        EXPECT_EQ(file.page_size(), 256u);
    }
}

TEST_F(datfile_test, invalid_headers_and_names) {
    write("1234");
    // Three digits are too few and six too many: after 1234 or 12345 and one arbitrary character,
    // the rest of 123456.dat is not "dat". Such names fail as a format error before any file
    // contents matter.
    EXPECT_DUMP_ERROR(comm::datfile::invalid_format, open(dir.path() / "eepr123.dat"), invalid_format_text);
    EXPECT_DUMP_ERROR(comm::datfile::invalid_format, open(dir.path() / "dump.bin"), invalid_format_text);
    EXPECT_DUMP_ERROR(comm::datfile::invalid_format, open(dir.path() / "eepr123456.dat"), invalid_format_text);
    // A name that exists but cannot be opened as a file reads as a zero header.
    fs::create_directory(dir.path() / "EEPR4321.DAT");
    EXPECT_DUMP_ERROR(comm::datfile::invalid_format, open(dir.path() / "EEPR4321.DAT"), invalid_format_text);
    // The name is well formed but there is no such file, so the error is a read error and not a
    // format error.
    EXPECT_DUMP_ERROR(comm::datfile::read_error, open(dir.path() / "EEPR9999.DAT"), read_error_text);

    // Each row overwrites header bytes at a file offset: the tag at 0, the format at 4 and the
    // four-digit number at 12. The loop applies the row to the EEPR file and then to the FLAS
    // file, since both headers are checked on opening.
    struct { const char* name; std::uint64_t at; bytes patch; } broken[] = {
        {"format 5", 4, {5, 0, 0, 0}},
        {"format 0", 4, {0, 0, 0, 0}},
        {"tag in capitals", 0, {'E', 'E', 'P', 'R'}},
        {"another number", 12, {'1', '2', '3', '5'}},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.name);
        const auto eepr = write("1234");
        support::patch_file(eepr, b.at, b.patch);
        EXPECT_DUMP_ERROR(comm::datfile::invalid_format, open(eepr), invalid_format_text);
        // Restores both files, so the damage to the FLAS header is the sole reason for the second
        // failure.
        write("1234");
        support::patch_file(dir.path() / support::flas_name("1234"), b.at, b.patch);
        EXPECT_DUMP_ERROR(comm::datfile::invalid_format, open(eepr), invalid_format_text);
    }
    // A five-digit number lives at 286, not at 12.
    const auto five = write("12345");
    support::patch_file(five, 286, {'0', '0', '0', '0', '0'});
    EXPECT_DUMP_ERROR(comm::datfile::invalid_format, open(five), invalid_format_text);
}

TEST_F(datfile_test, truncated_headers) {
    const auto eepr = write();
    fs::resize_file(eepr, 511);
    EXPECT_DUMP_ERROR(comm::datfile::read_error, open(eepr), read_error_text);
    // Rewrites the shortened EEPR file, so that the next failure can come only from the FLAS
    // header.
    write();
    fs::resize_file(dir.path() / support::flas_name("1234"), 100);
    EXPECT_DUMP_ERROR(comm::datfile::read_error, open(eepr), read_error_text);
}

// A missing FLAS file is not an opening error. The reader remembers its absence, serves
// identification and memory as usual, and raises no_flash_file once a page operation asks for it.
TEST_F(datfile_test, missing_flash_file_fails_only_page_operations) {
    options.write_flash = false;
    auto file = open(write());
    EXPECT_EQ(file.identify(), image.ident);
    bytes got(64);
    file.read_memory(0, got.data(), 64, false);
    EXPECT_EQ(got, image.memory[0]);
    bytes page;
    EXPECT_DUMP_ERROR(comm::datfile::no_flash_file, file.page_size(), no_flash_text);
    EXPECT_DUMP_ERROR(comm::datfile::no_flash_file, file.read_page(0, page), no_flash_text);
    EXPECT_DUMP_ERROR(comm::datfile::no_flash_file, file.read_page_ext(0, page), no_flash_text);
}

TEST_F(datfile_test, unreadable_flash_file) {
    options.write_flash = false;
    const auto eepr = write();
    // A directory under the FLAS name exists but cannot be opened as a file. Unlike a missing
    // file, this must fail at once on opening.
    fs::create_directory(dir.path() / support::flas_name("1234"));
    EXPECT_DUMP_ERROR(comm::datfile::flash_file_opening_error, open(eepr), "Ошибка открытия FLAS-файла");
}

TEST_F(datfile_test, format_1_pages_are_1056_bytes) {
    options.format = 1;
    options.flas_data_offset = 600;
    // Puts 999 into the header's page size field, so that a reader taking the size from there, and
    // not the fixed 1056, would fail both the size check and the page comparison.
    options.override_header_page_size = true;
    options.header_page_size = 999;  // not read for format 1
    image.page_size = 1056;
    image.flash_pages.clear();
    image.flash_pages[3] = pattern(1056, 9);
    auto file = open(write());
    EXPECT_EQ(file.page_size(), 1056u);
    bytes page;
    file.read_page(3, page);
    EXPECT_EQ(page, image.flash_pages[3]);
    // Page 3 starts at 3 * 1056 + 600 = 3768 in the file.
    std::ifstream raw(dir.path() / support::flas_name("1234"), std::ios::binary);
    raw.seekg(3768);
    EXPECT_EQ(raw.get(), image.flash_pages[3][0]);
}

TEST_F(datfile_test, reads_at_the_end_of_the_files) {
    image.memory_size = 0x2000;
    image.page_count = 5;
    auto file = open(write());
    bytes got(17);
    // Ends exactly at the last byte: 0x1FF0 + 16 = 0x2000. One byte more must fail, as must one
    // byte starting at the end, while a read of length zero at the end is accepted.
    file.read_memory(0x2000 - 16, got.data(), 16, false);
    EXPECT_DUMP_ERROR(comm::datfile::read_error, file.read_memory(0x2000 - 16, got.data(), 17, false), read_error_text);
    EXPECT_DUMP_ERROR(comm::datfile::read_error, file.read_memory(0x2000, got.data(), 1, false), read_error_text);
    file.read_memory(0x2000, got.data(), 0, false);
    bytes page;
    // Five pages are numbered 0 to 4, so page 4 is the last readable one and page 5 is the first
    // beyond the file.
    file.read_page(4, page);
    EXPECT_DUMP_ERROR(comm::datfile::read_error, file.read_page(5, page), read_error_text);
}

// Pages come through a read buffer: forwards, backwards, in jumps, past the
// buffer's end and after a failed read, each page reads as stored.
TEST_F(datfile_test, pages_in_any_order_read_as_stored) {
    constexpr std::uint32_t count = 600;  // some 150 KiB of pages: more than one buffer
    image.flash_pages.clear();
    // The factor 31 gives neighbouring pages different seeds, 5, 36, 67 and so on, so a buffer
    // that is off by one page is noticed.
    for (std::uint32_t p = 0; p < count; ++p) image.flash_pages[p] = pattern(256, static_cast<std::uint8_t>(p * 31 + 5));
    image.page_count = count;
    auto file = open(write());
    std::vector<std::uint32_t> order;
    for (std::uint32_t p = 0; p < count; ++p) order.push_back(p);
    // The decrement sits in the condition because p is unsigned: the body sees 599 down to 0, and
    // the loop ends when the test meets 0.
    for (std::uint32_t p = count; p-- > 0;) order.push_back(p);
    // Adds 17 scattered pages. For p = 37 the product is 293003, which leaves 203 modulo 600, and
    // p = 74 leads to page 406.
    for (std::uint32_t p = 0; p < count; p += 37) order.push_back((p * 7919) % count);
    bytes page, memory(32);
    for (std::size_t k = 0; k < order.size(); ++k) {
        SCOPED_TRACE(order[k]);
        // Hits at k = 7, 57, 107 and so on. The failed page read and the memory read must not
        // leave the page buffer or its position in a state that spoils the next page.
        if (k % 50 == 7) {
            // A read that fails and a read of the other file in between.
            EXPECT_THROW(file.read_page(count, page), comm::datfile::read_error);
            file.read_memory(0x1000, memory.data(), 32, false);
            EXPECT_EQ(memory, image.memory[0x1000]);
        }
        file.read_page(order[k], page);
        ASSERT_EQ(page, image.flash_pages[order[k]]);
    }
}

TEST_F(datfile_test, sizes_and_offsets_that_would_wrap) {
    image.memory_size = 0x2000;
    image.page_count = 4;
    const auto eepr = write();
    const auto flas = dir.path() / support::flas_name("1234");
    // Writes a 32-bit value low byte first, the byte order of the header fields patched here.
    const auto set_u32 = [](const fs::path& file, std::uint64_t at, std::uint32_t v) {
        support::patch_file(file, at, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
    };
    bytes got(0x100), page;
    {
        auto file = open(eepr);
        // address + offset + length beyond 2^32: a 32-bit sum would land inside the file.
        EXPECT_DUMP_ERROR(comm::datfile::read_error, file.read_memory(0xFFFFFFF0, got.data(), 0x20, false),
                          read_error_text);
    }
    // Moves the data offsets in both headers close to 2^32. Address 0x200 then starts at
    // 0x100000100, which is 0x100 in 32 bits, and page 1 starts at 0x1000000FF, which is 0xFF.
    // Both would fall inside the files if the sums were cut short.
    set_u32(eepr, 8, 0xFFFFFF00);
    set_u32(flas, 8, 0xFFFFFFFF);
    {
        auto file = open(eepr);
        EXPECT_DUMP_ERROR(comm::datfile::read_error, file.read_memory(0x200, got.data(), 16, false), read_error_text);
        EXPECT_DUMP_ERROR(comm::datfile::read_error, file.read_page(1, page), read_error_text);
        EXPECT_DUMP_ERROR(comm::datfile::read_error, file.read_page(0xFFFFFFFF, page), read_error_text);
    }
    // Repairs the data offset, so that the page size at 276 is what makes the next reads fail.
    set_u32(flas, 8, 512);
    set_u32(flas, 276, 0x80000000);  // page 2 starts at 2^32 + 512, at 512 in 32 bits
    {
        auto file = open(eepr);
        EXPECT_DUMP_ERROR(comm::datfile::read_error, file.read_page(2, page), read_error_text);
        EXPECT_DUMP_ERROR(comm::datfile::read_error, file.page_size(), read_error_text);
        EXPECT_TRUE(page.empty());  // never sized by the damaged header
    }
}

TEST_F(datfile_test, cancel_stops_every_read) {
    auto file = open(write());
    // Set after opening, so the cancellation meets the reads themselves. They must throw before
    // reporting progress, even where reporting is requested.
    hook.cancel = true;
    bytes got(4), page;
    EXPECT_THROW(file.read_memory(0, got.data(), 4, true), protocol::terminated);
    EXPECT_THROW(file.read_page(0, page), protocol::terminated);
    EXPECT_THROW(file.read_page_ext(0, page), protocol::terminated);
    EXPECT_TRUE(hook.advanced.empty());
    EXPECT_EQ(file.identify(), image.ident);  // no cancel point there
}

TEST_F(datfile_test, identification_lengths) {
    for (std::size_t n : {0u, 1u, 255u}) {
        image.ident = pattern(n, 5);
        auto file = open(write());
        EXPECT_EQ(file.identify(), image.ident);
    }
}

// Damaged dump files end in data or in the reader's own errors, never in a crash
// or another exception.
TEST_F(datfile_test, mutated_files_never_crash) {
    std::mt19937 rng(20240611);
    // The upper bound is inclusive, so pick(3) has four outcomes and an index into an array needs
    // its size minus one.
    auto pick = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n)(rng); };
    const std::uint64_t fields[] = {0, 4, 8, 12, 20, 276, 286};
    const std::uint32_t wild[] = {0, 1, 4, 5, 511, 512, 513, 1056, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    image.memory_size = 0x1200;
    image.page_count = 6;
    int opened = 0, reads = 0;
    for (int round = 0; round < 300; ++round) {
        options = {};
        options.format = static_cast<std::uint32_t>(1 + pick(3));
        options.write_flash = pick(5) != 0;
        // Clears the directory, since a FLAS file left from an earlier round would otherwise turn
        // up in a round that is meant to have none.
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
        const std::string number = pick(1) ? "1234" : "01234";
        const auto eepr = write(number);
        const auto flas = dir.path() / support::flas_name(number);
        // Applies one to four mutations, because the count starts at 0 to 3 and the loop includes
        // zero.
        for (int m = static_cast<int>(pick(3)); m >= 0; --m) {
            const fs::path target = pick(1) || !fs::exists(flas) ? eepr : flas;
            switch (pick(3)) {
            case 0: {  // a header field gets a value from the edges
                const std::uint32_t v = wild[pick(std::size(wild) - 1)];
                // The extra 0 to 3 bytes let the value straddle two neighbouring fields as well as
                // replace one.
                support::patch_file(target, fields[pick(std::size(fields) - 1)] + pick(3),
                                    {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                     static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
                break;
            }
            case 1:  // a random byte anywhere
                support::patch_file(target, pick(fs::file_size(target) - 1), {static_cast<std::uint8_t>(pick(255))});
                break;
            case 2:
                fs::resize_file(target, pick(fs::file_size(target)));
                break;
            default:
                support::patch_file(target, 20, {static_cast<std::uint8_t>(pick(255))});
                break;
            }
        }
        try {
            auto file = open(eepr);
            ++opened;
            for (int r = 0; r < 8; ++r) {
                try {
                    switch (pick(3)) {
                    case 0: (void)file.identify(); break;
                    case 1: {
                        // Lengths and near addresses go up to 0x1400, past the memory size of
                        // 0x1200, so reads inside, across and beyond the end all occur.
                        bytes got(static_cast<std::size_t>(pick(0x1400)));
                        file.read_memory(static_cast<std::uint32_t>(pick(1) ? pick(0x1400) : pick(0xFFFFFFFF)),
                                         got.data(), static_cast<std::uint32_t>(got.size()), false);
                        break;
                    }
                    case 2: (void)file.page_size(); break;
                    default: {
                        bytes page;
                        file.read_page(static_cast<std::uint32_t>(pick(1) ? pick(8) : pick(0xFFFFFFFF)), page);
                        // A page that was delivered cannot be longer than the file it came from.
                        // This catches a buffer sized from a damaged header instead of from data
                        // that was really read.
                        EXPECT_LE(page.size(), fs::file_size(flas));
                        break;
                    }
                    }
                    ++reads;
                } catch (const comm::datfile::read_error&) {
                } catch (const comm::datfile::no_flash_file&) {
                }
            }
        } catch (const comm::datfile::invalid_format&) {
        } catch (const comm::datfile::read_error&) {
        } catch (const comm::datfile::flash_file_opening_error&) {
        }
    }
    // The mutations leave enough files intact for the reads to be exercised.
    EXPECT_GT(opened, 30);
    EXPECT_GT(reads, 100);
}

}  // namespace

// The protocol errors shared by the dump-file and bus readers: the attempt
// results map to their classes, each with its fixed code and text.
TEST(protocol_errors, attempt_results_map_to_their_classes) {
    // Results without a class of their own, here 3, 6 and -1, end in code 6. Result 3 must not
    // become code 3, because that code belongs to timeout_error.
    struct { int result; std::int32_t code; const char* text; } cases[] = {
        {1, 1, "Пакет данных не отправлен"},
        {2, 2, "Контроллер не отвечает"},
        {4, 4, "Несовпадение контрольной суммы данных"},
        {5, 5, "Неверный формат команды контроллера"},
        {3, 6, "Команда не выполнена"},
        {6, 6, "Команда не выполнена"},
        {-1, 6, "Команда не выполнена"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        // Held as a plain protocol::error, so code and text can be compared here but not the
        // class. The two EXPECT_THROW lines after the loop check classes on thrown objects.
        const protocol::error made = make_protocol_error(c.result);
        EXPECT_EQ(made.code, c.code);
        EXPECT_STREQ(made.what(), c.text);
        try {
            throw_protocol_error(c.result);
        } catch (const protocol::error& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    EXPECT_THROW(throw_protocol_error(2), protocol::receive_error);
    EXPECT_THROW(throw_protocol_error(4), protocol::bad_cmd_crc);
    EXPECT_EQ(protocol::timeout_error().code, 3);
    EXPECT_STREQ(protocol::timeout_error().what(), "Таймаут");
    // The silent hook gives the failure back as a plain error with the same code.
    silent_error_hook<protocol::error> hook;
    try {
        hook.handle(protocol::bad_cmd_format());
        // Reached only if handle returns, whereas the silent hook is expected to throw.
        ADD_FAILURE();
    } catch (const protocol::error& e) {
        EXPECT_EQ(e.code, 5);
        EXPECT_STREQ(e.what(), "Неверный формат команды контроллера");
    }
}
