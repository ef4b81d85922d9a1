/*
 * Builds request frames and receives reply frames for both wirings of the bus, keeping no state
 * between calls. The builders refill the caller's buffer through put, which throws when it is
 * full, while the receivers report trouble as protocol codes. Serial frames are delimited by DLE
 * pairs, so that receiver is a state machine fed one byte at a time; TCP frames carry a length, so
 * that receiver hunts for the start marker and then reads in blocks. Both receivers empty reply
 * first, and its contents count only when the result is ok.
 */
#include "core/orvbus_frame.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/protocol.h"

namespace comm {

namespace {

constexpr std::uint8_t dle = 0x10, soh = 0x01, stx = 0x02;
constexpr std::array<std::uint8_t, 4> tcp_start{'K', 'O', 'R', 'K'};
constexpr std::array<std::uint8_t, 4> tcp_end{'K', 'R', 'O', 'K'};

// Each entry is the CRC remainder of one byte value after eight shifts, worked out at compile
// time; entry 0 is 0 and entry 1 is 0xC0C1.
constexpr std::array<std::uint16_t, 256> make_crc_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr auto crc_table = make_crc_table();

void put(bus_buffer& frame, std::uint8_t b) {
    if (!frame.push(b)) throw std::length_error("bus frame does not fit its buffer");
}

}  // namespace

std::uint16_t crc16_modbus(const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) crc = static_cast<std::uint16_t>((crc >> 8) ^ crc_table[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

void build_serial_frame(std::uint8_t address, std::span<const std::uint8_t> request, bus_buffer& frame) {
    frame.size = 0;
    for (int i = 0; i < 3; ++i) put(frame, 0xFF);
    const std::uint32_t body = frame.size;  // the check byte and CRC cover DLE SOH .. DLE STX
    put(frame, dle);
    put(frame, soh);
    put(frame, address);  // never stuffed
    for (std::uint8_t b : request) {
        put(frame, b);
        // A 0x10 in the request is sent twice so that the receiver cannot take it for the start of
        // DLE STX: 05 10 goes out as 05 10 10.
        if (b == dle) put(frame, dle);
    }
    put(frame, dle);
    put(frame, stx);
    // The sum includes the doubled DLE bytes, just as the receiver adds them. Address 01 with
    // request 03 sums 10+01+01+03+10+02 to 0x27, which is also the check byte because the high
    // byte is 0.
    std::uint16_t sum = 0;
    for (std::uint32_t i = body; i < frame.size; ++i) sum = static_cast<std::uint16_t>(sum + frame.data[i]);
    const std::uint16_t crc = crc16_modbus(frame.data.data() + body, frame.size - body);
    put(frame, serial_check_byte(sum));
    put(frame, static_cast<std::uint8_t>(crc & 0xFF));
    put(frame, static_cast<std::uint8_t>(crc >> 8));
}

void build_tcp_frame(std::uint8_t address, std::span<const std::uint8_t> request, bus_buffer& frame) {
    const std::size_t length = 1 + request.size();
    // The 12 bytes are start marker, length field and end marker. Testing before frame is touched
    // leaves its old contents intact on a throw; the longest request that fits is 1015 bytes.
    if (length + 12 > bus_buffer_size) throw std::length_error("bus frame does not fit its buffer");
    frame.size = 0;
    for (auto b : tcp_start) put(frame, b);
    // Low byte first, counting the address as well: a 5-byte request gives 06 00 00 00.
    for (int i = 0; i < 4; ++i) put(frame, static_cast<std::uint8_t>(length >> (8 * i)));
    put(frame, address);
    for (auto b : request) put(frame, b);
    for (auto b : tcp_end) put(frame, b);
}

int receive_serial_frame(link& from, std::span<const std::uint8_t> echo, bus_buffer& reply) {
    enum { hunt, start, data, escape, check } state = hunt;
    std::uint16_t sum = 0;
    std::size_t count = 0;
    reply.size = 0;
    std::uint8_t b = 0;
    // Fetches one byte into b; a nonzero result is passed straight on by the caller. The limit
    // spans the whole call, so line noise and a skipped echo use it up too.
    auto next = [&]() -> int {
        if (count >= serial_receive_limit) return protocol::bad_format;
        if (!from.read(&b, 1)) return protocol::no_reply;
        ++count;
        return protocol::ok;
    };
    for (;;) {
        if (int r = next()) return r;
        switch (state) {
        case hunt:
            if (b == dle) {
                state = start;
                sum = dle;
            }
            break;
        case start:
            sum = static_cast<std::uint16_t>(sum + b);
            state = b == soh ? data : hunt;
            break;
        case data:
            sum = static_cast<std::uint16_t>(sum + b);
            // A DLE is held back until the next byte shows whether it was data or the end of the
            // frame.
            if (b == dle)
                state = escape;
            else if (!reply.push(b))
                return protocol::bad_format;  // longer than any reply can be
            break;
        case escape:
            sum = static_cast<std::uint16_t>(sum + b);
            if (b == dle) {
                if (!reply.push(dle)) return protocol::bad_format;
                state = data;
            } else if (b == stx) {
                state = check;
            } else if (reply.size == 0) {
                // An unstuffed address 10 at the start of a frame.
                reply.push(dle);
                reply.push(b);
                state = data;
            } else {
                return protocol::bad_format;
            }
            break;
        case check:
            if (b != serial_check_byte(sum)) return protocol::bad_crc;
            if (reply.size <= echo.size() && std::equal(reply.begin(), reply.end(), echo.begin())) {
                // Our own request, echoed by a two-wire line: drop it with its CRC.
                for (int i = 0; i < 2; ++i)
                    if (int r = next()) return r;
                // The machine starts over for the real reply, but count runs on.
                reply.size = 0;
                sum = 0;
                state = hunt;
                break;
            }
            return protocol::ok;
        }
    }
}

int receive_tcp_frame(link& from, std::uint8_t address, bus_buffer& reply) {
    reply.size = 0;
    std::size_t matched = 0;
    std::size_t count = 0;
    while (matched < tcp_start.size()) {
        if (count >= tcp_marker_limit) return protocol::bad_format;
        std::uint8_t b;
        if (!from.read(&b, 1)) return protocol::no_reply;
        ++count;
        // A byte that breaks the match may itself begin the marker, so KOKORK is still recognised.
        if (b == tcp_start[matched])
            ++matched;
        else
            matched = b == tcp_start[0] ? 1 : 0;
    }
    std::uint8_t word[4];
    if (!from.read(word, 4)) return protocol::no_reply;
    const std::uint32_t length = word[0] | word[1] << 8 | word[2] << 16 | static_cast<std::uint32_t>(word[3]) << 24;
    // Zero would leave no room for the address and make length - 1 wrap around.
    if (length == 0 || length > tcp_length_limit) return protocol::bad_format;
    std::uint8_t peer;
    if (!from.read(&peer, 1)) return protocol::no_reply;
    if (peer != address) return protocol::bad_format;
    // The accepted length can reach 1200 while reply holds 1028 bytes, so the count is clamped to
    // keep the read inside the array. A length of 1 gives n = 0 and skips the read.
    const std::uint32_t n = std::min<std::uint32_t>(length - 1, bus_buffer_size);
    if (n > 0 && !from.read(reply.data.data(), n)) return protocol::no_reply;
    reply.size = n;
    if (!from.read(word, 4)) return protocol::no_reply;
    if (!std::equal(tcp_end.begin(), tcp_end.end(), word)) return protocol::bad_format;
    return protocol::ok;
}

}  // namespace comm
