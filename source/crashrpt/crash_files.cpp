/*
 * Turns a failure into a crash_context and writes it as text through a fixed buffer.
 * context_from_signal fills the context from a handler's arguments and capture_context from the
 * running code; both add a backtrace. Callers check the folder, create a file in it and pass the
 * descriptor to write_exception_block or write_dump, which report whether the whole text went out.
 * prepare_backtrace has to run before the first signal, because the first backtrace call may load
 * a library.
 */
#include "crashrpt/crash_files.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace crashrpt {

namespace {

struct code_name {
    std::uint32_t code;
    const char* name;
};

// Searched from the top, so the order is free. The 0xE0000000 codes are not listed: SIGABRT,
// signal 6 on Linux, becomes 0xE0000006 and prints as EXCEPTION_UNKNOWN.
constexpr code_name code_names[] = {
    {0x80000001, "EXCEPTION_GUARD_PAGE"},
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, "EXCEPTION_BREAKPOINT"},
    {0x80000004, "EXCEPTION_SINGLE_STEP"},
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008, "EXCEPTION_INVALID_HANDLE"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
};

// 0 is the signal of a context filled by capture_context.
const char* signal_name(int s) {
    switch (s) {
    case 0: return "none";
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "other";
    }
}

// A fixed buffer that formats into a file descriptor without allocating.
class out {
public:
    explicit out(int fd) : fd_(fd) {}
    // A write error found here reaches nobody, so the writers return good() before the object
    // dies.
    ~out() { flush(); }
    bool good() {
        flush();
        return ok_;
    }
    out& str(const char* s) {
        while (*s) put(*s++);
        return *this;
    }
    out& bytes(const char* s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) put(s[i]);
        return *this;
    }
    // Prints exactly the given number of digits, highest first, with leading zeros; bits above
    // them are dropped. More than 16 digits would shift a 64-bit value too far.
    out& hex(std::uint64_t v, int digits, bool upper) {
        const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        for (int i = digits - 1; i >= 0; --i) put(d[(v >> (4 * i)) & 0xF]);
        return *this;
    }
    // Digits come out lowest first and are then written backwards: -42 stores '2', '4' and prints
    // '-', '4', '2'. Negating in unsigned arithmetic keeps the smallest long long from
    // overflowing, and the do loop gives 0 its one digit.
    out& dec(long long v) {
        char b[24];
        int n = 0;
        unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            b[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) put('-');
        while (n) put(b[--n]);
        return *this;
    }
    // A pointer as the log shows it: every digit of the platform's width, upper case.
    out& pointer(std::uintptr_t p) { return hex(p, static_cast<int>(sizeof(void*) * 2), true); }
    // Goes on after a partial write and repeats one broken off by a signal. After any other
    // failure ok_ stays false and later text is dropped.
    void flush() {
        std::size_t done = 0;
        while (done < n_ && ok_) {
            const ssize_t w = ::write(fd_, buf_ + done, n_ - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok_ = false;
            else done += static_cast<std::size_t>(w);
        }
        // Emptied even after a failure, since put() relies on flush() to make room.
        n_ = 0;
    }

private:
    void put(char c) {
        if (n_ == sizeof buf_) flush();
        buf_[n_++] = c;
    }
    int fd_;
    bool ok_ = true;
    std::size_t n_ = 0;
    char buf_[2048];
};

// The instruction pointer, or 0 on a processor not handled here; capture_context then uses its
// return address.
std::uintptr_t pc_of(const ucontext_t& u) {
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(u.uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(u.uc_mcontext.pc);
#else
    (void)u;
    return 0;
#endif
}

// The stack pointer; the 0 of other processors turns off the stack overflow test in
// signal_exception_code.
std::uintptr_t sp_of(const ucontext_t& u) {
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(u.uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(u.uc_mcontext.sp);
#else
    (void)u;
    return 0;
#endif
}

void write_registers(out& o, const ucontext_t& u) {
#if defined(__x86_64__)
    static constexpr struct {
        int index;
        const char* name;
    } regs[] = {{REG_RAX, "rax"}, {REG_RBX, "rbx"}, {REG_RCX, "rcx"},   {REG_RDX, "rdx"}, {REG_RSI, "rsi"},
                {REG_RDI, "rdi"}, {REG_RBP, "rbp"}, {REG_RSP, "rsp"},   {REG_R8, "r8"},   {REG_R9, "r9"},
                {REG_R10, "r10"}, {REG_R11, "r11"}, {REG_R12, "r12"},   {REG_R13, "r13"}, {REG_R14, "r14"},
                {REG_R15, "r15"}, {REG_RIP, "rip"}, {REG_EFL, "eflags"}};
    // Each register takes one line with a fixed 16 digits, such as "rax 0x000000000000002a".
    for (const auto& r : regs)
        o.str(r.name).str(" 0x").hex(static_cast<std::uint64_t>(u.uc_mcontext.gregs[r.index]), 16, false).str("\n");
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) o.str("x").dec(i).str(" 0x").hex(u.uc_mcontext.regs[i], 16, false).str("\n");
    o.str("sp 0x").hex(u.uc_mcontext.sp, 16, false).str("\n");
    o.str("pc 0x").hex(u.uc_mcontext.pc, 16, false).str("\n");
    o.str("pstate 0x").hex(u.uc_mcontext.pstate, 16, false).str("\n");
#else
    (void)u;
    o.str("(not available on this processor)\n");
#endif
}

}  // namespace

const char* exception_code_name(std::uint32_t code) {
    for (const auto& c : code_names)
        if (c.code == code) return c.name;
    return "EXCEPTION_UNKNOWN";
}

std::uint32_t signal_exception_code(int signal, int signal_code, std::uintptr_t fault_address,
                                    std::uintptr_t stack_pointer) {
    // Only SIGSEGV looks at the addresses; SIGILL and SIGFPE are told apart by si_code.
    switch (signal) {
    case SIGSEGV: {
        // A fault right at the stack pointer is the stack running into its guard page.
        const std::uintptr_t near = 64 * 1024;
        // The smaller address is taken from the larger, so the unsigned difference cannot wrap. A
        // fault 0x100 below the stack pointer is within 65536 bytes and counts as overflow; one at
        // address 8 is far away and stays an access violation. An unknown address, 0, never
        // counts.
        const bool at_stack =
            stack_pointer != 0 && fault_address != 0 &&
            (fault_address > stack_pointer ? fault_address - stack_pointer : stack_pointer - fault_address) <= near;
        return at_stack ? 0xC00000FD : 0xC0000005;
    }
    case SIGBUS: return 0x80000002;
    case SIGTRAP: return 0x80000003;
    case SIGILL: return signal_code == ILL_PRVOPC || signal_code == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGFPE:
        switch (signal_code) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTINV: return 0xC0000090;
        case FPE_FLTSUB: return 0xC000008C;
        default: break;
        }
        // A SIGFPE with an si_code not listed gets the general code below: signal 8 gives
        // 0xE0000008.
        break;
    default: break;
    }
    return 0xE0000000u | static_cast<std::uint32_t>(signal & 0xFF);
}

// Without uc the register fields and address are not touched, so the context passed in should be a
// fresh one.
void context_from_signal(crash_context& c, int signal, const siginfo_t* info, const void* uc) {
    c.signal = signal;
    c.signal_code = info ? info->si_code : 0;
    // A signal sent by a process (si_code <= 0) carries a sender, not an address.
    c.fault_address = info && info->si_code > 0 ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    c.flags = 0;
    std::uintptr_t sp = 0;
    if (uc) {
        std::memcpy(&c.registers, uc, sizeof c.registers);
        c.has_registers = true;
        c.address = pc_of(c.registers);
        sp = sp_of(c.registers);
    }
    // Comes after the fault address and stack pointer are known, as the choice for SIGSEGV depends
    // on both.
    c.code = signal_exception_code(signal, c.signal_code, c.fault_address, sp);
    // Holds at most max_frames entries; the innermost ones belong to the handler itself.
    c.frame_count = ::backtrace(c.frames, crash_context::max_frames);
}

void capture_context(crash_context& c) {
    // Clears what an earlier use left, so signal and fault address read 0.
    c = crash_context{};
    c.code = 0x80000003;
    c.has_registers = ::getcontext(&c.registers) == 0;
    c.address = c.has_registers ? pc_of(c.registers) : 0;
    // Stands in when getcontext failed or pc_of does not know the processor.
    if (!c.address) c.address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    c.frame_count = ::backtrace(c.frames, crash_context::max_frames);
}

void prepare_backtrace() {
    void* frame[2];
    ::backtrace(frame, 2);
}

// The old name has to go first, because O_EXCL refuses one that exists. Unlinking removes a link
// itself, not its target. The result of unlink is not needed: a missing file is normal, and a name
// that could not be removed makes open return -1.
int create_private_file(const char* path) {
    ::unlink(path);
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The error number is set only for cannot_create and cannot_protect; the other refusals leave it
// 0.
folder_refusal check_private_folder(const char* folder, int& error) {
    error = 0;
    // An existing name is no failure yet; the checks below decide whether it can be used.
    if (::mkdir(folder, 0700) != 0 && errno != EEXIST) {
        error = errno;
        return folder_refusal::cannot_create;
    }
    struct stat st {};
    // lstat looks at the name itself, where stat would follow a link and describe its target.
    if (::lstat(folder, &st) != 0) {
        error = errno;
        return folder_refusal::cannot_create;
    }
    if (S_ISLNK(st.st_mode)) return folder_refusal::symbolic_link;
    if (!S_ISDIR(st.st_mode)) return folder_refusal::not_a_folder;
    if (st.st_uid != ::getuid()) return folder_refusal::other_owner;
    // Reached only for our own directory. Mode 0755 & 077 is 055, so group and others have rights
    // and chmod takes them away; 0700 gives 0 and needs no change.
    if ((st.st_mode & 077) != 0 && ::chmod(folder, 0700) != 0) {
        error = errno;
        return folder_refusal::cannot_protect;
    }
    return folder_refusal::none;
}

// The descriptor stays open and remains the caller's to close. The record address is written as
// zero.
bool write_exception_block(int fd, const crash_context& c) {
    out o(fd);
    o.str("Exception Information\nCode: 0x").hex(c.code, 8, false).str(" (").str(exception_code_name(c.code));
    o.str(")\tFlags: 0x").hex(c.flags, 8, false);
    o.str("\nRecord: 0x").pointer(0).str("\tAddress: 0x").pointer(c.address).str("\n\n");
    // good() flushes first, so the result covers the text still in the buffer.
    return o.good();
}

bool write_dump(int fd, const crash_context& c, const char* program) {
    out o(fd);
    o.str("TAMRI CRASH DUMP 1\n");
    o.str("program: ").str(program).str("\n");
    o.str("pid: ").dec(::getpid()).str("\n");
    o.str("tid: ").dec(static_cast<long long>(::syscall(SYS_gettid))).str("\n");
    o.str("signal: ").dec(c.signal).str(" ").str(signal_name(c.signal)).str("\n");
    o.str("si_code: ").dec(c.signal_code).str("\n");
    o.str("code: 0x").hex(c.code, 8, false).str(" ").str(exception_code_name(c.code)).str("\n");
    o.str("fault address: 0x").hex(c.fault_address, 16, false).str("\n");
    o.str("address: 0x").hex(c.address, 16, false).str("\n");
    o.str("registers:\n");
    // Without registers the heading stays with nothing under it, so the sections keep their order.
    if (c.has_registers) write_registers(o, c.registers);
    o.str("backtrace:\n");
    for (int i = 0; i < c.frame_count; ++i)
        o.str("0x").hex(reinterpret_cast<std::uintptr_t>(c.frames[i]), 16, false).str("\n");
    o.str("maps:\n");
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    // A memory map that cannot be opened does not fail the dump; only write errors do.
    if (maps >= 0) {
        char buf[1024];
        for (;;) {
            const ssize_t r = ::read(maps, buf, sizeof buf);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            // Passed on by length, since a read may end in the middle of a line and adds no
            // terminating zero.
            o.bytes(buf, static_cast<std::size_t>(r));
        }
        ::close(maps);
    }
    return o.good();
}

}  // namespace crashrpt
