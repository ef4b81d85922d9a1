#pragma once
// The crash log and dump writers. Everything here is async-signal-safe: the
// signal handler calls it on an alternate stack, with no allocation.

#include <signal.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>

namespace crashrpt {

// What is known of one failure.
struct crash_context {
    std::uint32_t code = 0x80000003;  // Windows-style exception code the log shows
    std::uint32_t flags = 0;
    int signal = 0;                    // 0: a captured place, no signal
    int signal_code = 0;               // si_code
    std::uintptr_t fault_address = 0;  // si_addr
    std::uintptr_t address = 0;        // the instruction where it happened
    bool has_registers = false;
    ucontext_t registers{};
    static constexpr int max_frames = 64;
    void* frames[max_frames]{};
    int frame_count = 0;
};

// The name of an exception code, "EXCEPTION_UNKNOWN" for codes not in the table.
const char* exception_code_name(std::uint32_t code);

// The exception code for a signal. Signals without a Windows counterpart get
// 0xE0000000 + the signal number (the code space Windows leaves to programs).
std::uint32_t signal_exception_code(int signal, int signal_code, std::uintptr_t fault_address,
                                    std::uintptr_t stack_pointer);

// Fills CONTEXT from a signal handler's arguments.
void context_from_signal(crash_context& context, int signal, const siginfo_t* info, const void* ucontext);
// Fills CONTEXT with the caller's own place (code 0x80000003, a breakpoint).
void capture_context(crash_context& context);

// Loads what backtrace() needs, so that its first use is not inside a handler.
void prepare_backtrace();

// Removes PATH and creates it anew for writing: O_EXCL|O_NOFOLLOW, mode 0600.
int create_private_file(const char* path);
// Why a report folder was not used; nothing is written through a refused one.
enum class folder_refusal {
    none,            // a folder of our own that only we can enter
    cannot_create,   // it is missing and cannot be made (error: errno)
    symbolic_link,   // a link, possibly planted to lead our files elsewhere
    not_a_folder,    // a file or a device
    other_owner,     // a folder of another user
    cannot_protect,  // ours, but others could enter it and we cannot stop that (error: errno)
};
// Makes sure FOLDER is a directory of our own that only we can enter (0700),
// creating it when missing; otherwise says why not, with the errno in ERROR.
folder_refusal check_private_folder(const char* folder, int& error);
inline bool ensure_private_folder(const char* folder) {
    int error = 0;
    return check_private_folder(folder, error) == folder_refusal::none;
}

// The "Exception Information" block of the crash log.
bool write_exception_block(int fd, const crash_context& context);
// The whole dump file: magic line, ids, signal, registers, frames, memory map.
bool write_dump(int fd, const crash_context& context, const char* program);

}  // namespace crashrpt
