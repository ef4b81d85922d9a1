#pragma once
// What every model family shares: bounds-checked access to bytes read from a
// controller, the text helpers of the readers, the event ring decoder, the
// event log whose slots come from a family's memory map, and the configuration
// with command and cyclogram stage names. A family adds its tables and texts.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "common/exception.h"
#include "common/text.h"
#include "core/configuration.h"
#include "core/device.h"
#include "core/event_log.h"
#include "core/model.h"
#include "core/protocol.h"

namespace models {

// Controller data that cannot be what it claims: a record, count or index
// reaching outside the block that holds it.
class data_error : public exception {
public:
    data_error(std::uint64_t end, std::uint64_t size);
};

// A read-only window on bytes from controller memory. Every access is checked
// against the window, so a bad offset is an error and never a read outside it.
class byte_view {
public:
    byte_view(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    byte_view(const byte_vector& v) : byte_view(v.data(), v.size()) {}

    std::size_t size() const { return size_; }
    // The record of `length` bytes at `offset`.
    byte_view sub(std::size_t offset, std::size_t length) const;
    const std::uint8_t* ptr(std::size_t offset, std::size_t length) const;

    std::uint8_t u8(std::size_t at) const { return *ptr(at, 1); }
    std::uint16_t u16(std::size_t at) const;
    std::uint32_t u32(std::size_t at) const;
    float f32(std::size_t at) const;
    // Windows-1251 text, cut at its first NUL, trailing white space removed.
    std::wstring ansi(std::size_t at, std::size_t length) const;
    // The same without trimming (cut at the first NUL only).
    std::wstring ansi_untrimmed(std::size_t at, std::size_t length) const;
    // controller_text in the given mode.
    std::wstring ctext(bool mode, std::size_t at, std::size_t length) const;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Reads `length` bytes at a controller address (with or without progress).
byte_vector read_block(protocol& p, std::uint32_t address, std::uint32_t length, bool progress);

// A mod byte; a mod too short for it gives the runtime's subscript error.
std::uint8_t mod_byte(const device& d, std::size_t i);

// The table entry of a variant; a variant the table does not have is an
// invalid mod of the device.
template <class T, std::size_t N>
const T& variant_entry(const std::array<T, N>& table, std::size_t variant, const device& d) {
    if (variant >= N) throw device::invalid_mod(d.mod());
    return table[variant];
}

// Whether the device runs firmware newer than `last` (the version test that
// also picks a family's newer memory map).
bool newer_than(const device& d, const model_version& last);

// ---- Texts ----

// A progress or status text of the family readers (context "models_impl").
std::string reader_text(const char* english);
// Stage and status on the protocol's process hook, when it has one.
void show_stage(protocol& p, const std::string& utf8);
void show_status(protocol& p, const std::string& utf8);
void set_total(protocol& p, unsigned total);

// "Ошибка архива, code: %02u info: %02u": the text of an unknown category.
std::string archive_error_text(unsigned category, unsigned info);
// "Ошибка архива, code: SYSTEM info: %02u": an unknown system code.
std::string system_archive_error_text(unsigned code);

// The system event texts several families share: codes 0-5 and 7-11 (code 2
// by sub-code, an empty text for a sub-code it does not know); none for the
// other codes, whose texts differ by family.
std::optional<std::string> shared_system_text(std::uint16_t code, std::uint8_t sub);
// "Ошибка USB" with the detail of sub-codes 1-4.
std::string usb_error_text(std::uint8_t sub);
// "Перевод контура %u в режим ... %s": the mode in code bits 0-1, the source
// in bits 2-3.
std::string loop_mode_text(std::uint16_t code, unsigned loop);
// The same with a family's own four mode formats (loop number, source text).
using loop_mode_formats = std::array<const char*, 4>;
std::string loop_mode_text(std::uint16_t code, unsigned loop, const loop_mode_formats& modes);

// Appends a channel unless one with that number is already there (two kinds
// that would give the same number keep the first one). True when appended.
bool append_channel(configuration& c, configuration::channel ch);

// The caption (without unit) of the configured channel with that number, or
// empty when the device has no configuration or no such channel.
std::string configured_caption(const device* d, std::int32_t num, bool* found = nullptr);

// ---- Event rings ----

// The family's event text of a record; an empty text drops the record.
using event_text_fn = std::function<std::string(std::uint8_t category, std::uint16_t code, std::uint8_t sub)>;

// A ring header that cannot be true: a count above the capacity
// (event_log::corrupt_header) or a head index at or beyond it. A head of
// 0xFFFF means "no stored head" where `unset_head` allows it.
void check_ring_header(std::uint32_t head, std::uint32_t count, std::uint32_t capacity, bool unset_head);

// Rings of 8-byte records (code, category with the newest-record mark,
// sub-code, packed time) or of 12-byte records (the same and hundredths of a
// second in byte 8). `subsecond` becomes the list's flag.
event_list ring_event_decoder(const device& d, const byte_vector& bytes, std::uint32_t head,
                              std::uint32_t count, std::uint32_t record_size, std::uint32_t capacity,
                              bool subsecond, const event_text_fn& text);

// The events of a ring of `count` records of `size` bytes, walked from
// record `start`: record (start + i) mod count for i = 0 .. count-1, each
// made into an event by `make`; an event whose text is empty is dropped.
using record_decoder = std::function<event_record(const byte_view& record)>;
event_list walk_ring(const byte_view& ring, std::uint64_t start, std::uint32_t count, std::uint32_t size,
                     const record_decoder& make);

// Where a ring lies and how big it is (event log slots 3-7).
struct ring_map {
    std::int32_t head = 0, count = 0, archive = 0, capacity = 0, record_size = 0;
};

// An event log whose addresses and sizes come from the family's map.
class mapped_event_log : public event_log {
public:
    using event_log::event_log;

    codes type_filter_codes() const override { return {7, 12, 10, 11}; }
    std::int32_t head_address() const override { return map().head; }
    std::int32_t count_address() const override { return map().count; }
    std::int32_t archive_address() const override { return map().archive; }
    std::int32_t max_records() const override { return map().capacity; }
    std::int32_t record_size() const override { return map().record_size; }

protected:
    virtual ring_map map() const = 0;
};

// An event log decoded by the ring decoder with the family's texts.
class ring_event_log : public mapped_event_log {
public:
    using mapped_event_log::mapped_event_log;

    event_list decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) override;

    // The text of one record (UTF-8); empty drops it.
    virtual std::string event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const = 0;

protected:
    // The list's sub-second flag; most families: the device has event codes.
    virtual bool subsecond() const;
};

// ---- Configurations with name lists ----

// A list of names in controller memory: `records` records `stride` bytes apart
// from `address` (0 = the model has none), each name `length` characters at
// `offset` in the record, in the ANSI code page or as controller text.
struct name_list_layout {
    std::uint32_t address = 0;
    std::uint32_t records = 0;
    std::uint32_t stride = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 16;
    enum encoding { ansi, controller_text } text = ansi;
    // ANSI names lose their trailing blanks (all are cut at a NUL).
    bool trimmed = true;
};

// Reads the names (UTF-8) with progress after showing the status text (none
// when null); an address of 0 gives an empty list and reads nothing.
std::deque<std::string> read_name_list(protocol& p, const name_list_layout& layout, const char* status);

// A configuration that also keeps the controller's command names and
// cyclogram stage names, read after the channels. They come only with a read
// from the controller: a copy (assign) takes the channels alone.
class named_configuration : public configuration {
public:
    using configuration::configuration;

    void read(protocol& p) override;
    std::int32_t units_address() const override { return 0; }

    virtual void read_command_names(protocol& p);
    virtual void read_stage_names(protocol& p);

    // The name at that index, or empty beyond the list.
    std::string command_name(std::size_t i) const;
    std::string stage_name(std::size_t i) const;

    std::deque<std::string> command_names;
    std::deque<std::string> stage_names;

protected:
    virtual name_list_layout command_layout() const = 0;
    virtual name_list_layout stage_layout() const = 0;
};

}  // namespace models
