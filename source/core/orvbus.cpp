/*
 * Runs a controller's requests over a serial or TCP link and turns the replies into memory and
 * page data. Construction identifies the controller first, because the first identification byte
 * and the probed page size fix the chunk sizes that later reads use. The read functions split
 * their work into chunks, and each chunk goes through transact, which frames, retries and asks the
 * error hook. Replies share one member buffer, so a caller must take its data out before the next
 * request.
 */
#include "core/orvbus.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace comm {

namespace {

constexpr std::uint8_t cmd_identify = 0x86;
constexpr std::uint8_t cmd_probe = 0x87;
constexpr std::uint8_t cmd_read16 = 0xA1;
constexpr std::uint8_t cmd_read32 = 0xA8;
constexpr std::uint8_t cmd_page16 = 0xA4;
constexpr std::uint8_t cmd_page32 = 0xA5;

// The code of protocol::cmd_failed, which no attempt produces.
constexpr std::int32_t code_cmd_failed = 6;

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// A reply "cmd, n data bytes, data CRC (low byte first)".
int check_crc_reply(const bus_buffer& reply, std::uint8_t cmd, std::uint32_t n) {
    // The size test comes first because it keeps the index reads below inside the reply. For n =
    // 80 the reply must hold exactly 83 bytes.
    if (reply.size != n + 3 || reply.data[0] != cmd) return protocol::bad_format;
    // The CRC covers the data alone; the command byte is skipped.
    const std::uint16_t crc = crc16_modbus(reply.data.data() + 1, n);
    if (reply.data[n + 1] != (crc & 0xFF) || reply.data[n + 2] != (crc >> 8)) return protocol::bad_crc;
    return protocol::ok;
}

// A reply of another shape falls back to 1056, while a well-formed reply with an unlisted code
// gives 0.
std::uint32_t probed_page_size(const bus_buffer& reply) {
    if (reply.size != 3 || reply.data[0] != cmd_probe || reply.data[1] != 0x01) return 1056;
    switch (reply.data[2]) {
    case 1: return 1056;
    case 2:
    case 3: return 4096;
    case 4: return 2048;
    default: return 0;
    }
}

}  // namespace

orvbus::orvbus(std::unique_ptr<link> link, std::uint8_t address, process_hook* hook, err_hook_t* err_hook)
    : protocol(hook, err_hook), link_(std::move(link)), address_(address), framing_(framing::none) {
    if (!link_) throw std::invalid_argument("orvbus needs a link");
    framing_ = link_->wire();
    if (framing_ == framing::none) throw std::invalid_argument("orvbus needs a serial or TCP link");

    const byte_vector ident = identify();
    if (ident.empty()) throw receive_error();
    const std::uint8_t letter = ident[0];
    // 0x49 is 'I', so letters up to 'H' and the code 0x86 get 80-byte chunks. Both sizes fit the
    // single count byte of the 16-bit read request.
    memory_chunk_ = (letter < 0x49 || letter == 0x86) ? 80 : 200;

    static constexpr std::uint8_t probe[] = {cmd_probe, 0x01};
    // No check is passed, so a reply of unexpected form is not retried but judged by
    // probed_page_size.
    page_size_ = probed_page_size(transact(probe, 3));

    // Needs the probed page size, so it must follow the probe. A 2048-byte page then takes two
    // requests of 1024 for 'q' or 'Q', but eight of 264 for other letters except 'I'.
    if ((letter == 'q' || letter == 'Q') && page_size_ == 2048)
        page_chunk_ = 1024;
    else if (letter == 'I')
        page_chunk_ = 1056 / 2;
    else
        page_chunk_ = 1056 / 4;
}

byte_vector orvbus::identify() {
    static constexpr std::uint8_t request[] = {cmd_identify};
    const bus_buffer& reply = transact(request, 1);
    // Some controllers put their address and the command before the answer.
    const std::uint32_t skip = (reply.size > 2 && reply.data[0] < 0x20 && reply.data[1] == cmd_identify) ? 2 : 0;
    return byte_vector(reply.begin() + skip, reply.end());
}

void orvbus::read_memory(std::uint32_t address, std::uint8_t* dest, std::uint32_t length, bool report_progress) {
    // Summed in 64 bits so that a range past the top cannot wrap: 0xFFFFFFF0 + 0x20 gives
    // 0x100000010 and is refused.
    const std::uint64_t end = std::uint64_t{address} + length;
    if (end > 0x1'0000'0000ULL) throw std::out_of_range("memory read beyond the 32-bit address space");
    // Chosen once for the whole read, so a range that crosses the limit uses the 32-bit command
    // even for its low chunks.
    const bool wide = end > 0xFFFF;
    for (std::uint32_t offset = 0; offset < length;) {
        const std::uint32_t n = std::min<std::uint32_t>(memory_chunk_, length - offset);
        const std::uint32_t at = address + offset;
        const bus_buffer* reply;
        if (wide) {
            // Address and count go low byte first here, whereas the 16-bit request sends the count
            // and then the address high byte first.
            const std::uint8_t request[] = {cmd_read32,
                                            static_cast<std::uint8_t>(at),
                                            static_cast<std::uint8_t>(at >> 8),
                                            static_cast<std::uint8_t>(at >> 16),
                                            static_cast<std::uint8_t>(at >> 24),
                                            static_cast<std::uint8_t>(n),
                                            static_cast<std::uint8_t>(n >> 8)};
            reply = &transact(request, 3, [n](const bus_buffer& r) { return check_crc_reply(r, cmd_read32, n); });
            std::memcpy(dest + offset, reply->data.data() + 1, n);
        } else {
            const std::uint8_t request[] = {cmd_read16, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(at >> 8),
                                            static_cast<std::uint8_t>(at)};
            // This reply carries no CRC; it repeats the command and count, so the data starts at
            // index 2.
            reply = &transact(request, 3, [n](const bus_buffer& r) {
                return (r.size == n + 2 && r.data[0] == cmd_read16 && r.data[1] == n) ? ok : bad_format;
            });
            std::memcpy(dest + offset, reply->data.data() + 2, n);
        }
        offset += n;
        if (report_progress && hook_) hook_->advance(n);
    }
}

void orvbus::read_page(std::uint32_t page, byte_vector& dest) {
    // The 16-bit command cannot name a higher page; sending its low half
    // would read another page.
    if (page > 0xFFFF)
        throw error(sformat("Страница %u не может быть прочитана 16-битной командой", page), code_cmd_failed);
    const std::uint8_t header[] = {cmd_page16, static_cast<std::uint8_t>(page >> 8), static_cast<std::uint8_t>(page)};
    read_page_chunks(header, dest);
}

void orvbus::read_page_ext(std::uint32_t page, byte_vector& dest) {
    const std::uint8_t header[] = {cmd_page32, static_cast<std::uint8_t>(page >> 24), static_cast<std::uint8_t>(page >> 16),
                                   static_cast<std::uint8_t>(page >> 8), static_cast<std::uint8_t>(page)};
    read_page_chunks(header, dest);
}

void orvbus::read_page_chunks(std::span<const std::uint8_t> header, byte_vector& dest) {
    // The buffer only grows, so a larger one keeps its old bytes past the page.
    if (dest.size() < page_size_) dest.resize(page_size_);
    // Room for the longest header, five bytes, plus the chunk index.
    std::array<std::uint8_t, 6> request{};
    std::copy(header.begin(), header.end(), request.begin());
    const std::uint8_t cmd = header[0];
    const std::uint32_t c = page_chunk_;
    for (std::uint32_t i = 0; i * c < page_size_; ++i) {
        request[header.size()] = static_cast<std::uint8_t>(i);
        const bus_buffer& reply = transact(std::span(request.data(), header.size() + 1), 3,
                                           [cmd, c](const bus_buffer& r) { return check_crc_reply(r, cmd, c); });
        // The last chunk may reach past the page: with 4096 and 264, chunk 15 starts at 3960 and
        // only 136 bytes are copied.
        std::memcpy(dest.data() + i * c, reply.data.data() + 1, std::min(c, page_size_ - i * c));
    }
}

// The returned reference is to the member reply buffer, which the next call overwrites.
const bus_buffer& orvbus::transact(std::span<const std::uint8_t> request, int attempts, const reply_check& check) {
    request_.size = 0;
    if (!request_.push(address_) || request.size() >= bus_buffer_size)
        throw std::length_error("bus request does not fit its buffer");
    for (auto b : request) request_.push(b);

    // Built once; every retry sends the same frame.
    bus_buffer frame;
    if (framing_ == framing::serial)
        build_serial_frame(address_, request, frame);
    else
        build_tcp_frame(address_, request, frame);

    for (;;) {
        pause();
        int result = ok;
        for (int i = 0; i < attempts; ++i) {
            check_cancel();
            result = attempt(frame, check);
            if (result == ok) return reply_;
            pause();
            link_->reset();
        }
        if (result == ok) return reply_;
        // A true answer from the hook starts a new cycle with the full number of attempts; with no
        // hook, the error is thrown at once.
        if (err_hook_ && err_hook_->handle(make_protocol_error(result))) continue;
        // Given up: what the last attempt left in the reply is not data.
        throw_protocol_error(result);
    }
}

// Reports failure as a code so that transact can retry. The command check runs only on a frame
// that was received correctly, and its failure counts like a bus error.
int orvbus::attempt(const bus_buffer& frame, const reply_check& check) {
    if (!link_->write(frame.data.data(), frame.size)) return send_failed;
    const int result = framing_ == framing::serial ? receive_serial_frame(*link_, request_.bytes(), reply_)
                                                   : receive_tcp_frame(*link_, address_, reply_);
    if (result == ok && check) return check(reply_);
    return result;
}

}  // namespace comm
