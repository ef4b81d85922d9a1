// Bus frames byte for byte, the CRC, and the two frame receivers.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/orvbus_frame.h"
#include "core/protocol.h"
#include "support/sim_link.h"

namespace {

using support::bytes;

// Copies just the used part of the buffer, so that comparing vectors checks length and content
// together.
bytes frame_bytes(const comm::bus_buffer& b) { return bytes(b.begin(), b.end()); }

bytes text(const char* s) { return bytes(s, s + std::strlen(s)); }

bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(BusCrc, ModbusCheckValues) {
    // 0x4B37 is the published check value of this CRC. With no input the start value 0xFFFF comes
    // back unchanged, and the null pointer is not read.
    EXPECT_EQ(comm::crc16_modbus(text("123456789")), 0x4B37);
    const bytes data{0x01, 0x02, 0x03};
    EXPECT_EQ(comm::crc16_modbus(data), 0x6161);
    EXPECT_EQ(comm::crc16_modbus(nullptr, 0), 0xFFFF);
}

struct frame_case {
    const char* name;
    comm::framing wire;
    std::uint8_t address;
    bytes request;
    bytes frame;
};

TEST(BusFrames, BuiltByteForByte) {
    // A serial frame is FF FF FF, 10 01, the address, the request with every 10 doubled, 10 02, a
    // check byte and two CRC bytes. The check byte sums from 10 01 through 10 02: for the first
    // row 10+01+05+86+10+02 = AE. Carries are added back in: the row with the stuffed length sums
    // to 2DF, and DF + 2 = E1. An address of 10 is sent single.
    const frame_case cases[] = {
        {"identify to 5", comm::framing::serial, 5, {0x86}, {0xFF, 0xFF, 0xFF, 0x10, 0x01, 0x05, 0x86, 0x10, 0x02, 0xAE, 0x52, 0x6F}},
        {"probe to 5", comm::framing::serial, 5, {0x87, 0x01}, {0xFF, 0xFF, 0xFF, 0x10, 0x01, 0x05, 0x87, 0x01, 0x10, 0x02, 0xB0, 0x32, 0x65}},
        {"stuffed length byte", comm::framing::serial, 5, {0xA8, 0xF0, 0xFF, 0x00, 0x00, 0x10, 0x00},
         {0xFF, 0xFF, 0xFF, 0x10, 0x01, 0x05, 0xA8, 0xF0, 0xFF, 0x00, 0x00, 0x10, 0x10, 0x00, 0x10, 0x02, 0xE1, 0x54, 0x1E}},
        {"address 10 not stuffed", comm::framing::serial, 0x10, {0x86}, {0xFF, 0xFF, 0xFF, 0x10, 0x01, 0x10, 0x86, 0x10, 0x02, 0xB9, 0x56, 0x63}},
        {"tcp identify to 5", comm::framing::tcp, 5, {0x86}, {'K', 'O', 'R', 'K', 0x02, 0x00, 0x00, 0x00, 0x05, 0x86, 'K', 'R', 'O', 'K'}},
        {"tcp 32-bit read", comm::framing::tcp, 7, {0xA8, 0xF0, 0xFF, 0x00, 0x00, 0x10, 0x00},
         {'K', 'O', 'R', 'K', 0x08, 0x00, 0x00, 0x00, 0x07, 0xA8, 0xF0, 0xFF, 0x00, 0x00, 0x10, 0x00, 'K', 'R', 'O', 'K'}},
    };
    for (const auto& c : cases) {
        comm::bus_buffer frame;
        // A TCP frame has no stuffing and no check byte. Between KORK and KROK stand a four-byte
        // length, lowest byte first, the address and the request. The length counts the address
        // too, so the seven-byte read request gives 8.
        if (c.wire == comm::framing::serial)
            comm::build_serial_frame(c.address, c.request, frame);
        else
            comm::build_tcp_frame(c.address, c.request, frame);
        EXPECT_EQ(frame_bytes(frame), c.frame) << c.name;
    }
}

TEST(BusFrames, StuffingAddsTwentyToTheSum) {
    comm::bus_buffer plain, stuffed;
    comm::build_serial_frame(5, bytes{0x86, 0x00}, plain);
    comm::build_serial_frame(5, bytes{0x86, 0x10}, stuffed);
    ASSERT_EQ(stuffed.size, plain.size + 1);
    // 10 stuffed as 10 10 adds 20 to the sum of 00.
    EXPECT_EQ(static_cast<std::uint8_t>(stuffed.data[stuffed.size - 3] - plain.data[plain.size - 3]), 0x20);
}

TEST(BusFrames, RequestTooLongForTheBufferIsRefused) {
    comm::bus_buffer frame;
    // 600 bytes would fit the 1028-byte buffer, but stuffing doubles them to 1200. The TCP request
    // below is one byte too long: 1016 plus 13 bytes of markers, length and address make 1029.
    const bytes all_dle(600, 0x10);
    EXPECT_THROW(comm::build_serial_frame(5, all_dle, frame), std::length_error);
    EXPECT_THROW(comm::build_tcp_frame(5, bytes(1016, 0), frame), std::length_error);
}

// A reply frame as a controller sends it.
bytes serial_reply(const bytes& payload) {
    // The controller gets an empty image, as it serves only to wrap the payload in a frame.
    support::controller_sim c({}, 5, comm::framing::serial);
    return c.frame(payload);
}

// Each call feeds a new link, so nothing is left over from an earlier case. The byte count tells
// how far the receiver went, which the result code alone does not show.
int receive_serial(const bytes& input, const bytes& echo, comm::bus_buffer& reply, std::size_t* read = nullptr) {
    support::stream_link link;
    link.feed(input);
    const int r = comm::receive_serial_frame(link, echo, reply);
    if (read) *read = link.bytes_read;
    return r;
}

struct receive_case {
    const char* name;
    bytes input;
    int result;
    // Compared only when the result is ok. After an error the buffer's content is not specified by
    // these tests.
    bytes reply;
};

TEST(BusSerialReceiver, Results) {
    // The echo starts with the address, as the request did on the line. Replies on the serial line
    // carry none, which is why the expected replies begin with the command.
    const bytes echo{0x05, 0xA1, 0x02, 0x00, 0x10};
    const bytes good = serial_reply({0xA1, 0x02, 0x10, 0x33});
    bytes bad_check = good;
    // Flips one bit of the check byte, which stands before the two CRC bytes.
    bad_check[bad_check.size() - 3] ^= 1;
    // A 10 in the body must be followed by 10 (data) or 02 (end), so 10 55 is bad_format. The byte
    // right after 10 01 is exempt, since an echo may carry address 10 there unstuffed. A stream
    // that runs dry is no_reply, even after a dropped echo, whereas 10001 bytes of noise reach the
    // receive limit first and are bad_format.
    const receive_case cases[] = {
        {"reply", good, protocol::ok, {0xA1, 0x02, 0x10, 0x33}},
        {"reply after garbage", cat({{0x00, 0x10, 0x03, 0x55, 0x10}, good}), protocol::ok, {0xA1, 0x02, 0x10, 0x33}},
        {"echo dropped, then the reply", cat({serial_reply(echo), good}), protocol::ok, {0xA1, 0x02, 0x10, 0x33}},
        {"unstuffed address 10 first", {0x10, 0x01, 0x10, 0x86, 0x10, 0x02, 0xB9}, protocol::ok, {0x10, 0x86}},
        {"stray byte after DLE", {0x10, 0x01, 0xA8, 0x10, 0x55, 0x00}, protocol::bad_format, {}},
        {"wrong check byte", bad_check, protocol::bad_crc, {}},
        {"silence", {}, protocol::no_reply, {}},
        {"cut short", bytes(good.begin(), good.begin() + 6), protocol::no_reply, {}},
        {"echo only", serial_reply(echo), protocol::no_reply, {}},
        {"noise", bytes(10001, 0x55), protocol::bad_format, {}},
        {"frame longer than the buffer", cat({{0x10, 0x01}, bytes(1100, 0x22), {0x10, 0x02}}), protocol::bad_format, {}},
    };
    for (const auto& c : cases) {
        comm::bus_buffer reply;
        EXPECT_EQ(receive_serial(c.input, echo, reply), c.result) << c.name;
        if (c.result == protocol::ok) {
            EXPECT_EQ(frame_bytes(reply), c.reply) << c.name;
        }
    }
}

TEST(BusSerialReceiver, LeavesTheReplyCrcUnreadAndStopsAtTheLimit) {
    comm::bus_buffer reply;
    std::size_t read = 0;
    const bytes good = serial_reply({0x86, 'V'});
    EXPECT_EQ(receive_serial(good, {}, reply, &read), protocol::ok);
    // The two CRC bytes stay in the link. Whoever calls the receiver has to read them, or they
    // would be found in front of the next frame.
    EXPECT_EQ(read, good.size() - 2);
    // FF starts no frame, so the search runs on until the limit stops it with most of the input
    // still unread.
    EXPECT_EQ(receive_serial(bytes(20000, 0xFF), {}, reply, &read), protocol::bad_format);
    EXPECT_EQ(read, comm::serial_receive_limit);
}

// The address is a parameter so that a well-formed reply from another controller can be made.
bytes tcp_reply(std::uint8_t address, const bytes& payload) {
    support::controller_sim c({}, address, comm::framing::tcp);
    return c.frame(payload);
}

int receive_tcp(const bytes& input, comm::bus_buffer& reply, std::size_t* read = nullptr) {
    support::stream_link link(comm::framing::tcp);
    link.feed(input);
    // The receiver is always told to expect address 5, so replies meant to pass must be built with
    // it.
    const int r = comm::receive_tcp_frame(link, 5, reply);
    if (read) *read = link.bytes_read;
    return r;
}

// Built by hand because the length has to be free to disagree with the payload. The low byte goes
// first: 1201 = 0x4B1 is sent as B1 04 00 00.
bytes tcp_with_length(std::uint32_t length, const bytes& payload) {
    bytes out = text("KORK");
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    out.push_back(5);
    out.insert(out.end(), payload.begin(), payload.end());
    return cat({out, text("KROK")});
}

TEST(BusTcpReceiver, Results) {
    const bytes good = tcp_reply(5, {0xA1, 0x01, 0x42});
    bytes wrong_end = good;
    wrong_end.back() = 'X';
    // 1197 garbage bytes and the four marker bytes make 1201, the most the search accepts. In
    // KKOKO followed by KORK, a K that breaks a partial match has to count as a new start, or the
    // marker is missed. Length 1 covers the address alone, hence an empty reply. Length 1200
    // passes the field check, but its 1199 payload bytes overflow the buffer.
    const receive_case cases[] = {
        {"reply", good, protocol::ok, {0xA1, 0x01, 0x42}},
        {"1197 garbage bytes first", cat({bytes(1197, 'x'), good}), protocol::ok, {0xA1, 0x01, 0x42}},
        {"1198 garbage bytes first", cat({bytes(1198, 'x'), good}), protocol::bad_format, {}},
        {"K before the marker", cat({text("KKOKO"), good}), protocol::ok, {0xA1, 0x01, 0x42}},
        {"broken marker", cat({text("KORxK"), bytes(good.begin() + 4, good.end())}), protocol::no_reply, {}},
        {"another address", tcp_reply(6, {0xA1, 0x01, 0x42}), protocol::bad_format, {}},
        {"wrong end marker", wrong_end, protocol::bad_format, {}},
        {"length 0", tcp_with_length(0, {}), protocol::bad_format, {}},
        {"length 1201", tcp_with_length(1201, bytes(1200, 0)), protocol::bad_format, {}},
        {"length 1 is an empty reply", tcp_with_length(1, {}), protocol::ok, {}},
        {"payload beyond 1028", tcp_with_length(1200, bytes(1199, 0)), protocol::bad_format, {}},
        {"cut short", bytes(good.begin(), good.end() - 1), protocol::no_reply, {}},
        {"silence", {}, protocol::no_reply, {}},
    };
    for (const auto& c : cases) {
        comm::bus_buffer reply;
        EXPECT_EQ(receive_tcp(c.input, reply), c.result) << c.name;
        if (c.result == protocol::ok) {
            EXPECT_EQ(frame_bytes(reply), c.reply) << c.name;
        }
    }
}

TEST(BusTcpReceiver, ReadsNoFurtherThanItsLimits) {
    comm::bus_buffer reply;
    std::size_t read = 0;
    EXPECT_EQ(receive_tcp(bytes(5000, 'x'), reply, &read), protocol::bad_format);
    // Without a marker the search stops at the limit instead of draining the link.
    EXPECT_EQ(read, comm::tcp_marker_limit);
    // A length beyond the buffer: 1028 payload bytes, then payload where the end marker belongs.
    EXPECT_EQ(receive_tcp(tcp_with_length(1200, bytes(1199, 0)), reply, &read), protocol::bad_format);
    EXPECT_EQ(read, 4 + 4 + 1 + comm::bus_buffer_size + 4);
}

// Random and mutated streams: every run ends with a frame or an error code,
// within the receiver's limit, and never writes past the reply buffer.
TEST(BusReceivers, SurviveRandomAndMutatedInput) {
    // The fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 random(20240601);
    const bytes samples[] = {serial_reply({0xA8, 0x10, 0x10, 0x02, 0x01}), tcp_reply(5, bytes(300, 0x10)),
                             serial_reply(bytes(1020, 0x10)), tcp_reply(5, {0x86})};
    for (int run = 0; run < 3000; ++run) {
        bytes input;
        // A third of the runs are pure noise of up to 2999 bytes. The others start from a valid
        // frame, which gets the receivers past the start marker and into their later states.
        if (run % 3 == 0) {
            input.resize(random() % 3000);
            for (auto& b : input) b = static_cast<std::uint8_t>(random());
        } else {
            input = samples[random() % std::size(samples)];
            const int edits = 1 + random() % 6;
            // Erasing may empty the input, and random() % 0 would be undefined.
            for (int e = 0; e < edits && !input.empty(); ++e) {
                const std::size_t at = random() % input.size();
                switch (random() % 4) {
                case 0: input[at] = static_cast<std::uint8_t>(random()); break;
                case 1: input.erase(input.begin() + static_cast<std::ptrdiff_t>(at)); break;
                // Inserts 10 or K, the bytes on which the serial and the TCP receiver decide.
                case 2: input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random() % 2 ? 0x10 : 'K')); break;
                case 3: input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(at)); break;
                }
            }
        }
        comm::bus_buffer reply;
        std::size_t read = 0;
        const int s = receive_serial(input, {0x05, 0x86}, reply, &read);
        EXPECT_TRUE(s == protocol::ok || s == protocol::no_reply || s == protocol::bad_crc || s == protocol::bad_format);
        EXPECT_LE(read, comm::serial_receive_limit);
        EXPECT_LE(reply.size, comm::bus_buffer_size);
        // The reply still holds what the serial receiver left, so a receiver must cope with a
        // buffer that is not empty.
        const int t = receive_tcp(input, reply, &read);
        // bad_crc is not accepted here, as the TCP frame has no check byte to fail.
        EXPECT_TRUE(t == protocol::ok || t == protocol::no_reply || t == protocol::bad_format);
        EXPECT_LE(read, comm::tcp_marker_limit + 4 + 1 + comm::bus_buffer_size + 4);
        EXPECT_LE(reply.size, comm::bus_buffer_size);
    }
}

}  // namespace
