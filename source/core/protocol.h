#pragma once
// The abstract device-memory access interface through which every reader sees
// a controller: identify, read memory, flash page size, read a flash page.

#include <cstdint>
#include <string>
#include <vector>

#include "common/exception.h"
#include "core/hooks.h"

using byte_vector = std::vector<std::uint8_t>;

class protocol {
public:
    enum types : std::int32_t { none = 0, bus = 1, dat_file = 3 };

    // Result of one attempt of a bus transaction.
    enum error_code : int { ok = 0, send_failed = 1, no_reply = 2, bad_crc = 4, bad_format = 5 };

    class error : public exception {
    public:
        error(const std::string& utf8, std::int32_t c) : exception(utf8_tag{}, utf8), code(c) {}
        error(const wchar_t* text, std::int32_t c) : exception(text), code(c) {}
        std::string what_utf8() const { return what(); }
        std::int32_t code;
    };
    struct send_error : error { send_error(); };
    struct receive_error : error { receive_error(); };
    struct timeout_error : error { timeout_error(); };
    struct bad_cmd_crc : error { bad_cmd_crc(); };
    struct bad_cmd_format : error { bad_cmd_format(); };
    struct cmd_failed : error { cmd_failed(); };

    // The user asked to stop; deliberately not an exception class.
    struct terminated {};

    using hook_t = process_hook;
    using err_hook_t = error_hook<error>;

    protocol(process_hook* hook, err_hook_t* err_hook) : hook_(hook), err_hook_(err_hook) {}
    protocol(const protocol&) = delete;
    protocol& operator=(const protocol&) = delete;
    virtual ~protocol() = default;

    virtual byte_vector identify() = 0;
    virtual void read_memory(std::uint32_t address, std::uint8_t* dest, std::uint32_t length,
                             bool report_progress) = 0;
    virtual std::uint32_t page_size() = 0;
    virtual void read_page(std::uint32_t page, byte_vector& dest) = 0;
    virtual void read_page_ext(std::uint32_t page, byte_vector& dest) = 0;

    process_hook* hook() const { return hook_; }
    err_hook_t* err_hook() const { return err_hook_; }

    // Throws terminated when the process hook reports a cancel.
    void check_cancel() const {
        if (hook_ && hook_->cancelled()) throw terminated{};
    }

    // Readers write their dump texts when set (copied from the connection).
    bool dump = false;

protected:
    process_hook* hook_;
    err_hook_t* err_hook_;
};

// Maps an attempt's result to its exception and throws it.
[[noreturn]] void throw_protocol_error(int code);
protocol::error make_protocol_error(int code);
