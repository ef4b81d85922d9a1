#pragma once
// Memory images of orvan300 ('q') modules, laid out byte by byte from the
// modules' memory maps. Every address below is written out as a number for
// the firmware it belongs to, never computed by the readers' layout rules, so
// a mistake in those rules cannot hide in the fixture.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/protocol.h"
#include "support/image_bytes.h"
#include "support/sim_server.h"
#include "support/simulator.h"

class orvan300_image : public support::controller_image {
public:
    // Where the blocks lie on one module and firmware.
    struct addresses {
        std::uint32_t settings;  // +3 trend header, +7 group count, +11 shift offset
        std::uint32_t discrete_inputs, analog_inputs, discrete_outputs, analog_outputs;
        std::uint32_t trend_descriptors, trend_groups, stat_setup, user_table, stat_position, trend_positions;
        std::uint32_t event_count;  // head at + 2, records at + 4
        std::uint32_t analog_record;
        std::uint32_t user_record;   // bytes of a user-table record (after 4 bytes)
        std::uint32_t system_count;  // processor_321 system events: head at + 2, records at + 4; 0 = none
        std::uint32_t stat_first_page;  // panel: stat channel k on flash pages this + 2k and + 2k + 1
        std::uint32_t stat_block;       // large panel: stat channel k in memory at this + 2686 k
        std::uint32_t trend_position;   // bytes of a trend position record (4 packed, 8, or 12 ring)
        std::uint32_t group_record;     // 34 (no colours) or 70 bytes
    };

    // The values of one stat channel as the module keeps them. New layout
    // (panels from minor 'B', large panels): first part hours of 11 days of
    // 5-byte records at 5 (24 d + h); shifts at 1320 (+220 for the current
    // decade), day j at + 20 j, shift s at + 5 s; second part days at 0 (+403
    // current month) of 13 bytes; months at 806 (+60 current year) of 5
    // bytes. Old layout (minor 'A'): 4 days of 8-byte hour records; shifts at
    // 768 (+352), day + 32 j, shift + 8 s; days of 16 bytes at 0 (+496);
    // months of 8 bytes at 992 (+96). A value record is a float and a status
    // byte; a day record val, min, max and the status at 12.
    struct stat_values {
        explicit stat_values(bool old_layout);
        void hour(int days_back, int hour, float value, std::uint8_t status);
        void shift(bool previous, int day, int shift, float value, std::uint8_t status);
        void day(bool previous, int day, float val, float min, float max, std::uint8_t status);
        void month(bool previous, int month, float value, std::uint8_t status);
        // Every slot holds a value (base + its place) with this status.
        void fill(float base, std::uint8_t status);

        bool old;
        bytes first, second;  // 1760 and 926 bytes, erased (0xFF)
    };

    // The modules and firmware the fixtures know:
    //   0x0611 / 0x0631 panels with minor 'K' or 'L' (newest layout) and 'C';
    //   0x0641 large panels with major 2 (newest large-panel layout);
    //   0x0311 and 0x0321 processors (fixed channel set, event rings only).
    orvan300_image(std::uint16_t code, std::uint8_t major, std::uint8_t minor);

    std::uint16_t code() const { return code_; }
    const addresses& map() const { return map_; }
    // Texts in the ANSI code page (large panel) or as controller text.
    bool ansi() const { return code_ == 0x0641; }

    struct channel {
        std::string name;  // UTF-8
        std::string unit;  // UTF-8 (outputs: none)
        bool active = true;
    };
    // Records: name 0-19, unit 20-26, active bit 0 of byte 27 (discrete
    // outputs: name 0-19, active bit 0 of byte 20).
    void put_discrete_input(int i, const channel& c);
    void put_analog_input(int i, const channel& c);
    void put_discrete_output(int i, const channel& c);
    void put_analog_output(int i, const channel& c);
    // Statistics setup record: channel number + 1, kind.
    void put_stat_setup(int record, std::uint16_t number_plus_1, std::uint8_t kind);

    // ---- event rings: count and head index (16-bit), then records of 8
    // bytes (12 on the processor_321): code, category with bit 7 the newest
    // mark, sub-code, packed time, hundredths.
    struct event {
        std::uint16_t code = 0;
        std::uint8_t category = 0;
        std::uint8_t sub = 0;
        std::array<std::uint8_t, 4> time{};
        std::uint8_t hundredths = 0;
        bool newest = false;
    };
    std::uint32_t event_record() const { return code_ == 0x0321 ? 12 : 8; }
    void set_ring(std::uint16_t count, std::uint16_t head, bool system = false);
    void put_event(int index, const event& e, bool system = false);
    // User u's name (0-5) in the first 20 bytes of its record.
    void put_user(int u, const std::string& utf8);

    // ---- statistics: the position block (support::stat_position_block) and
    // the shift-offset byte at the settings + 11; channel k's values.
    void set_stat_position(const bytes& block, std::uint8_t offset_steps);
    void put_stat_values(int k, const stat_values& v);

    // ---- trends: header byte at the settings + 3, group count at + 7;
    // descriptors: byte 0 bit 0 active, bits 1-2 registration, bits 3-5
    // sample type; byte 1 interval (low half) and length code; 2-3 channel;
    // 4-11 low, high; 12-31 name.
    struct trend {
        bool active = true;
        std::uint8_t s_int = 0, s_type = 0, codes = 0x01;
        std::uint16_t channel = 0;
        float low = 0, high = 100;
        std::string name;
    };
    void set_trend_header(std::uint8_t b);
    void put_trend(int i, const trend& t);
    // 8 bytes: row << 16 | entry, sect_cnt, sect_len; packed 4 bytes:
    // row << 12 | entry, then sect_cnt and sect_len as single bytes.
    void put_table_position(int i, std::uint16_t row, std::uint16_t entry, std::uint16_t sect_cnt,
                            std::uint16_t sect_len);
    // Large panel: ring head, first page and size.
    void put_ring_position(int i, std::uint32_t head, std::uint32_t first, std::uint32_t size);
    void set_group_count(std::uint8_t n);
    // Name (19 bytes), member slots at 22 (trend + 1), 5-6-5 colours at 34
    // (70-byte records only).
    void put_group(int i, const std::string& name, const std::array<std::uint8_t, 12>& slots,
                   const std::array<std::uint16_t, 12>& colors = {});

    // The text as the module stores it in `width` bytes, NUL padded.
    bytes text(const std::string& utf8, std::size_t width) const;
    // Controller text with the letters at 128-174; only letters that have an
    // entry of their own, ASCII and 'ё' are accepted.
    static std::string controller_text(const std::string& utf8);

private:
    void put_record(std::uint32_t at, std::uint32_t size, const channel& c, std::uint32_t active_at, bool unit);

    std::uint16_t code_;
    addresses map_;
};

// An image reached the two ways a reader meets it: as a dump-file pair written
// into `dir`, or as a controller (address 5) on TCP 127.0.0.1 whose first
// answer arrives broken and is asked again.
enum class image_transport { dump_files, tcp };

class image_link {
public:
    image_link(const support::controller_image& image, image_transport how, const std::filesystem::path& dir,
               process_hook* hook);
    ~image_link();
    protocol& operator*() { return *p_; }
    protocol* operator->() { return p_.get(); }
    // Ends the connection (and the controller); the link is unusable after.
    void close();

private:
    std::unique_ptr<support::controller_sim> controller_;
    std::unique_ptr<support::sim_server> server_;
    std::unique_ptr<protocol> p_;
};

// The name of a test case of either transport.
inline const char* transport_name(image_transport t) { return t == image_transport::tcp ? "tcp" : "dump_files"; }
