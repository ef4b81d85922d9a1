/*
 * Plays a controller that answers read requests from a dump_image. receive() gathers bytes in
 * pending_, take_serial or take_tcp cuts whole requests out of them, answer() works out the
 * payload, and encode() frames it, spoiled by an injected fault if one is queued. Input may come
 * in pieces of any size, as an unfinished frame waits in pending_ for the next call. One mutex
 * guards the state that the public methods change; the private helpers take no lock and rely on
 * receive() holding it.
 */
#include "support/simulator.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace support {

namespace {

constexpr std::uint8_t dle = 0x10;
constexpr std::uint8_t nak = 0x15;  // the answer to a request the controller does not know
const bytes tcp_start{'K', 'O', 'R', 'K'};
const bytes tcp_end{'K', 'R', 'O', 'K'};

// Lowest byte first: 05 01 00 00 gives 261. The top byte is made unsigned before its shift, since
// 0x80 << 24 does not fit an int.
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The CRC covers the bytes from index `from` on and is added low byte first. The answers pass 1,
// which leaves the command byte out of it.
void append_crc(bytes& payload, std::size_t from) {
    const std::uint16_t crc = sim_crc16(payload.data() + from, payload.size() - from);
    payload.push_back(static_cast<std::uint8_t>(crc));
    payload.push_back(static_cast<std::uint8_t>(crc >> 8));
}

// Bytes that never hold the start of a frame of the given wire.
bytes filler(std::size_t count) {
    bytes out;
    out.reserve(count);
    for (std::size_t i = 0; out.size() < count; ++i) {
        // 37 is odd, so the values run through all 256 bytes before repeating: 5, 42, 79 and so
        // on. Leaving out DLE and 'K' is enough, as a frame start of either wire needs one of
        // them.
        const auto b = static_cast<std::uint8_t>(i * 37 + 5);
        if (b == dle || b == 'K') continue;
        out.push_back(b);
    }
    return out;
}

}  // namespace

// The CRC-16 that Modbus uses: start value 0xFFFF, reflected polynomial 0xA001, no final
// inversion. No bytes at all give 0xFFFF.
std::uint16_t sim_crc16(const std::uint8_t* data, std::size_t count) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

dump_image sample_image(bytes ident, std::uint32_t memory_size, std::uint32_t page_size, std::uint32_t page_count,
                        std::uint32_t seed) {
    // The same arguments give the same image. Memory is filled before the pages from one sequence,
    // so another memory_size changes the contents of the pages too.
    std::mt19937 random(seed);
    auto fill = [&](std::size_t n) {
        bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(random());
        return b;
    };
    dump_image image;
    image.ident = std::move(ident);
    image.memory[0] = fill(memory_size);
    image.page_size = page_size;
    for (std::uint32_t p = 0; p < page_count; ++p) image.flash_pages[p] = fill(page_size);
    image.page_count = page_count;
    return image;
}

// Addresses that no block covers read as the fill byte. For a block of 50 bytes at 100, a request
// for 100 bytes from 120 copies the 30 bytes from 120 to 149 to the front of the result. The ends
// are 64-bit, so a range reaching past 0xFFFFFFFF does not wrap round to 0.
bytes image_memory(const dump_image& image, std::uint32_t address, std::uint32_t length) {
    bytes out(length, image.fill);
    const std::uint64_t begin = address, end = begin + length;
    for (const auto& [at, data] : image.memory) {  // ascending: later addresses win
        const std::uint64_t b = std::max<std::uint64_t>(at, begin);
        const std::uint64_t e = std::min<std::uint64_t>(at + data.size(), end);
        if (b < e) std::memcpy(out.data() + (b - begin), data.data() + (b - at), e - b);
    }
    return out;
}

// A page absent from the image reads as fill bytes; a stored page that is too short is padded with
// them, and one that is too long is cut.
bytes image_page(const dump_image& image, std::uint32_t page) {
    bytes out(image.page_size, image.fill);
    if (auto it = image.flash_pages.find(page); it != image.flash_pages.end())
        std::copy_n(it->second.begin(), std::min<std::size_t>(it->second.size(), out.size()), out.begin());
    return out;
}

controller_sim::controller_sim(dump_image image, std::uint8_t address, comm::framing wire)
    : image_(std::move(image)), address_(address), wire_(wire) {}

// Each request to this controller's address uses up one queued fault, in order, so times = 3
// spoils the next three answers.
void controller_sim::inject(fault f, unsigned times) {
    std::lock_guard lock(mutex_);
    faults_.insert(faults_.end(), times, f);
}

void controller_sim::clear_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void controller_sim::set_ident_header(bool on) {
    std::lock_guard lock(mutex_);
    ident_header_ = on;
}

// The payload is sent as given, so it must hold the command byte itself. nullopt brings back the
// answer that follows from the page size.
void controller_sim::set_probe_reply(std::optional<bytes> payload) {
    std::lock_guard lock(mutex_);
    probe_reply_ = std::move(payload);
}

// Only unparsed input is forgotten; queued faults, recorded requests and the byte counts outlast a
// reconnection.
void controller_sim::restart() {
    std::lock_guard lock(mutex_);
    pending_.clear();
}

// Returns a copy made under the lock, so a test can look through it while a server thread goes on
// receiving.
std::vector<bytes> controller_sim::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::uint64_t controller_sim::bytes_in() const {
    std::lock_guard lock(mutex_);
    return bytes_in_;
}

std::uint64_t controller_sim::bytes_out() const {
    std::lock_guard lock(mutex_);
    return bytes_out_;
}

controller_sim::output controller_sim::receive(const std::uint8_t* data, std::size_t count) {
    std::lock_guard lock(mutex_);
    bytes_in_ += count;
    pending_.insert(pending_.end(), data, data + count);
    output out;
    for (;;) {
        auto req = wire_ == comm::framing::serial ? take_serial() : take_tcp();
        if (!req) break;
        // Skipped before the record and the fault queue, so foreign requests neither show up in
        // requests() nor use up a fault.
        if (req->address != address_) continue;  // another controller's request
        requests_.push_back(req->payload);
        std::optional<fault> f;
        if (!faults_.empty()) {
            f = faults_.front();
            faults_.pop_front();
        }
        if (f && f->kind == fault_kind::drop_connection) {
            // The requests behind this one are lost with it, while answers already made stay in
            // out.data for the caller to deliver or discard.
            out.drop = true;
            pending_.clear();
            break;
        }
        const bytes reply = encode(answer(req->payload), f ? &*f : nullptr, *req);
        out.data.insert(out.data.end(), reply.begin(), reply.end());
    }
    bytes_out_ += out.data.size();
    return out;
}

// FF FF FF 10 01 address payload(stuffed) 10 02 check CRC(2); frames whose
// check byte or CRC is wrong are ignored, as a controller ignores them.
std::optional<controller_sim::request> controller_sim::take_serial() {
    // Returning nullopt means that more bytes are needed: an unfinished frame stays in pending_
    // and is parsed again from its start on the next call.
    for (;;) {
        std::size_t s = 0;
        while (s + 1 < pending_.size() && !(pending_[s] == dle && pending_[s + 1] == 0x01)) ++s;
        if (s + 1 >= pending_.size()) {
            // Keep a trailing DLE: it may start the next frame.
            const bool keep = !pending_.empty() && pending_.back() == dle;
            pending_.erase(pending_.begin(), pending_.end() - (keep ? 1 : 0));
            return std::nullopt;
        }
        std::size_t pos = s + 2;
        if (pos >= pending_.size()) return std::nullopt;
        request req;
        req.address = pending_[pos++];
        bool ended = false, broken = false;
        while (!ended && !broken) {
            if (pos >= pending_.size()) return std::nullopt;
            const std::uint8_t b = pending_[pos++];
            if (b != dle) {
                req.payload.push_back(b);
                continue;
            }
            // A DLE at the very end cannot be judged until the byte after it has come.
            if (pos >= pending_.size()) return std::nullopt;
            const std::uint8_t c = pending_[pos++];
            if (c == dle)
                req.payload.push_back(dle);
            else if (c == 0x02)
                ended = true;
            else
                broken = true;
        }
        if (broken) {
            // Only the start marker is dropped, because the bytes that broke this frame may begin
            // the next: in 10 01 01 A1 10 01 the second 10 01 is then found as a new start.
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(s + 2));
            continue;
        }
        if (pos + 3 > pending_.size()) return std::nullopt;
        // Sum and CRC run over the bytes as sent, doubled DLEs included, from the start marker to
        // the end marker without the leading FFs. The check byte folds the sum: 0x0234 gives 0x02
        // + 0x34 = 0x36.
        std::uint16_t sum = 0;
        for (std::size_t i = s; i < pos; ++i) sum = static_cast<std::uint16_t>(sum + pending_[i]);
        const std::uint16_t crc = sim_crc16(pending_.data() + s, pos - s);
        const bool sound = pending_[pos] == static_cast<std::uint8_t>((sum >> 8) + (sum & 0xFF)) &&
                           pending_[pos + 1] == (crc & 0xFF) && pending_[pos + 2] == (crc >> 8);
        req.raw.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos + 3));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos + 3));
        if (sound) return req;
    }
}

// "KORK" length(LE) address payload "KROK".
std::optional<controller_sim::request> controller_sim::take_tcp() {
    for (;;) {
        auto s = std::search(pending_.begin(), pending_.end(), tcp_start.begin(), tcp_start.end());
        if (s == pending_.end()) {
            // The last three bytes are kept, since they may be the beginning of a start marker
            // whose fourth byte is still to come.
            pending_.erase(pending_.begin(), pending_.end() - std::min<std::ptrdiff_t>(3, std::ssize(pending_)));
            return std::nullopt;
        }
        pending_.erase(pending_.begin(), s);
        if (pending_.size() < 8) return std::nullopt;
        // The length counts the address and the payload. For the payload 87 01 it is 3, which puts
        // the end marker at offset 11 and makes the frame 15 bytes long.
        const std::uint32_t length = le32(pending_.data() + 4);
        // A damaged length must not leave the parser waiting for bytes that will never come.
        // Dropping just the marker lets a whole frame further on still be found.
        if (length == 0 || length > 1200) {
            pending_.erase(pending_.begin(), pending_.begin() + 4);
            continue;
        }
        if (pending_.size() < 12 + length) return std::nullopt;
        if (!std::equal(tcp_end.begin(), tcp_end.end(), pending_.begin() + 8 + length)) {
            pending_.erase(pending_.begin(), pending_.begin() + 4);
            continue;
        }
        request req;
        req.address = pending_[8];
        req.payload.assign(pending_.begin() + 9, pending_.begin() + 8 + length);
        req.raw.assign(pending_.begin(), pending_.begin() + 12 + length);
        pending_.erase(pending_.begin(), pending_.begin() + 12 + length);
        return req;
    }
}

// The bytes of a page that one answer carries: a 1056-byte page takes four reads of 264, or two of
// 528 when the identification starts with 'I'.
std::uint32_t controller_sim::page_chunk() const {
    const std::uint8_t letter = image_.ident.empty() ? 0 : image_.ident[0];
    if ((letter == 'q' || letter == 'Q') && image_.page_size == 2048) return 1024;
    return letter == 'I' ? 528 : 264;
}

bytes controller_sim::answer(const bytes& req) const {
    if (req.empty()) return {nak};
    const std::uint8_t cmd = req[0];
    bytes reply{cmd};
    // The answer has its full length even past the end of the page, where fill bytes stand in.
    // With chunks of 264, index 3 covers bytes 792 to 1055 of a 1056-byte page and index 4 is all
    // fill.
    auto chunk = [&](std::uint32_t page, std::uint32_t index) {
        const bytes data = image_page(image_, page);
        const std::uint32_t c = page_chunk();
        for (std::uint32_t i = 0; i < c; ++i) {
            const std::uint64_t at = std::uint64_t{index} * c + i;
            reply.push_back(at < data.size() ? data[at] : image_.fill);
        }
        append_crc(reply, 1);
    };
    switch (cmd) {
    case 0x86:
        // Unlike the other answers, this one does not start with the command byte, unless
        // ident_header_ puts the address and the command in front.
        reply.clear();
        if (ident_header_) reply = {address_, 0x86};
        reply.insert(reply.end(), image_.ident.begin(), image_.ident.end());
        return reply;
    case 0x87:
        if (req.size() != 2 || req[1] != 0x01) return {nak};
        if (probe_reply_) return *probe_reply_;
        // A page size without a code here is refused like an unknown request.
        switch (image_.page_size) {
        case 1056: return {0x87, 0x01, 1};
        case 4096: return {0x87, 0x01, 2};
        case 2048: return {0x87, 0x01, 4};
        case 0: return {0x87, 0x01, 0};
        default: return {nak};
        }
    case 0xA1: {
        if (req.size() != 4) return {nak};
        // The address is two bytes, high byte first, and the count one byte: A1 10 01 20 reads 16
        // bytes from 0x0120. The count is repeated in the answer, which has no CRC of its own.
        const bytes data = image_memory(image_, static_cast<std::uint32_t>(req[2] << 8 | req[3]), req[1]);
        reply.push_back(req[1]);
        reply.insert(reply.end(), data.begin(), data.end());
        return reply;
    }
    case 0xA8: {
        if (req.size() != 7) return {nak};
        // Here address and length are low byte first: A8 00 01 00 00 00 02 reads 512 bytes from
        // 0x0100, giving a payload of 515 with the command and the CRC.
        const bytes data = image_memory(image_, le32(&req[1]), static_cast<std::uint32_t>(req[5] | req[6] << 8));
        reply.insert(reply.end(), data.begin(), data.end());
        append_crc(reply, 1);
        return reply;
    }
    case 0xA4:
        if (req.size() != 4) return {nak};
        chunk(static_cast<std::uint32_t>(req[1] << 8 | req[2]), req[3]);
        return reply;
    case 0xA5:
        if (req.size() != 6) return {nak};
        // As for 0xA4, but with a page number of four bytes, which reaches pages past 65535.
        chunk(be32(&req[1]), req[5]);
        return reply;
    default:
        return {nak};
    }
}

bytes controller_sim::frame(const bytes& payload) const {
    bytes out;
    if (wire_ == comm::framing::tcp) {
        out = tcp_start;
        const auto length = static_cast<std::uint32_t>(payload.size() + 1);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        out.push_back(address_);
        out.insert(out.end(), payload.begin(), payload.end());
        out.insert(out.end(), tcp_end.begin(), tcp_end.end());
        return out;
    }
    // A serial answer carries no address. Each DLE of the payload is doubled, so that only the
    // real end marker reads as DLE 02.
    out = {0xFF, 0xFF, 0xFF, dle, 0x01};
    for (auto b : payload) {
        out.push_back(b);
        if (b == dle) out.push_back(dle);
    }
    out.push_back(dle);
    out.push_back(0x02);
    std::uint16_t sum = 0;
    // Starts at 3 to leave out the FF bytes, the same range that take_serial checks.
    for (std::size_t i = 3; i < out.size(); ++i) sum = static_cast<std::uint16_t>(sum + out[i]);
    const std::uint16_t crc = sim_crc16(out.data() + 3, out.size() - 3);
    out.push_back(static_cast<std::uint8_t>((sum >> 8) + (sum & 0xFF)));
    out.push_back(static_cast<std::uint8_t>(crc));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    return out;
}

// The faults of the first switch change the payload before framing, so the frame around it stays
// valid and only its content is wrong. Those of the second damage the finished frame.
bytes controller_sim::encode(bytes payload, const fault* f, const request& req) const {
    const bool tcp = wire_ == comm::framing::tcp;
    if (!f) return frame(payload);
    const fault_kind kind = f->kind;
    switch (kind) {
    case fault_kind::silence: return {};
    case fault_kind::bad_crc:
        // Where the payload ends in a CRC this spoils its high byte. A one-byte refusal is too
        // short and goes out unchanged.
        if (payload.size() >= 3) payload.back() ^= 0xFF;
        return frame(payload);
    case fault_kind::wrong_length:
        if (payload.size() > 1) payload.pop_back();
        return frame(payload);
    case fault_kind::wrong_command: payload[0] ^= 0x40; return frame(payload);
    case fault_kind::wrong_count:
        if (payload.size() > 1) payload[1] ^= 0x01;
        return frame(payload);
    case fault_kind::noise: return filler(f->n ? f->n : (tcp ? 2000 : 10001));
    default: break;
    }
    bytes out = frame(payload);
    // On TCP the marker, the length and the address come first, 4 + 4 + 1 bytes; on a serial wire
    // three FFs and DLE 01.
    const std::size_t head = tcp ? 9 : 5;  // where the payload starts
    switch (kind) {
    case fault_kind::partial: out.resize(out.size() / 2); break;
    case fault_kind::bad_check:
        // The check byte is third from the end, and the CRC does not cover it, so the CRC still
        // matches.
        if (!tcp) out[out.size() - 3] += 1;
        break;
    case fault_kind::stray_dle:
        // On a serial wire a DLE followed by 55 is neither a doubled DLE nor an end marker. On TCP
        // the two extra bytes are not in the length, so the end marker is not where the length
        // puts it.
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(head + std::min<std::size_t>(1, payload.size())),
                   {dle, 0x55});
        break;
    case fault_kind::echo: out.insert(out.begin(), req.raw.begin(), req.raw.end()); break;
    case fault_kind::garbage_before: {
        const bytes g = filler(f->n);
        out.insert(out.begin(), g.begin(), g.end());
        break;
    }
    case fault_kind::wrong_address:
        // Only a TCP answer holds an address, so a serial one goes out unchanged.
        if (tcp) out[8] = static_cast<std::uint8_t>(address_ + 1);
        break;
    case fault_kind::wrong_end_marker:
        if (tcp) out.back() = 'X';
        break;
    case fault_kind::length_field:
        // Overwrites the length with n, low byte first, and leaves the rest of the frame as it
        // was.
        if (tcp)
            for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(f->n >> (8 * i));
        break;
    default: break;
    }
    return out;
}

}  // namespace support
