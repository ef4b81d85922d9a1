/*
 * Turns program values into the form SQLite stores and back: text through UTF-8, numbers and bit
 * sets through little-endian BLOB images. Outgoing wide text is encoded one code point at a time;
 * incoming text goes through a single decoder, whose callback decides whether the code points land
 * in a wide string or as UTF-16 units. The BLOB readers take a pointer and a byte count from the
 * statement, size the result from the count and copy the bytes out, so the result never points
 * into the statement's memory. Number and bit images are built with shifts, which makes the stored
 * bytes independent of the machine's byte order.
 */
#include "database/binding.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace sqlitepp {

namespace {

// The size of cp picks the lead byte, then cont emits six bits at a time, highest first: 0x20AC
// becomes E2 82 AC. Values past U+10FFFF are not refused but take the longer four-, five- and
// six-byte forms, which decode_utf8 also reads.
void put_code_point(std::string& out, std::uint32_t cp) {
    auto cont = [&](int shift) { out += static_cast<char>(0x80 | ((cp >> shift) & 0x3F)); };
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        cont(0);
    } else if (cp <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        cont(6), cont(0);
    } else if (cp < (1u << 21)) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        cont(12), cont(6), cont(0);
    } else if (cp < (1u << 26)) {
        out += static_cast<char>(0xF8 | (cp >> 24));
        cont(18), cont(12), cont(6), cont(0);
    } else {
        out += static_cast<char>(0xFC | ((cp >> 30) & 0x01));
        cont(24), cont(18), cont(12), cont(6), cont(0);
    }
}

bool is_high_surrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

const std::uint8_t* blob_bytes(const std::pair<const void*, int>& b) {
    return static_cast<const std::uint8_t*>(b.first);
}

}  // namespace

std::string wide_to_utf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t u = static_cast<std::uint32_t>(text[i]);
        if (is_high_surrogate(u)) {
            // A UTF-16 pair carried in wide text joins; a high half followed by
            // anything else is an error, never a mangled character.
            if (i + 1 >= text.size() || !is_low_surrogate(static_cast<std::uint32_t>(text[i + 1])))
                throw std::runtime_error("unicode: utf16 high surrogate found without low surrogate");
            // The low half is consumed here by ++i, so the loop does not meet it again and throw.
            // D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600.
            u = (u - 0xD800) * 0x400 + (static_cast<std::uint32_t>(text[++i]) - 0xDC00) + 0x10000;
        } else if (is_low_surrogate(u)) {
            throw std::runtime_error("unicode: utf16 low surrogate found without high surrogate");
        }
        put_code_point(out, u);
    }
    return out;
}

namespace {

// The code points of stored UTF-8 text, one at a time to `put`; a text that
// has no such form throws as soon as the fault is met.
template <class Put>
void decode_utf8(const std::string& text, Put put) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        // Unsigned, because a plain char may be signed: 0xE2 would then be negative and pass the
        // ASCII test below.
        const std::uint8_t lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length;
        std::uint32_t cp;
        if (lead < 0x80) {
            put(lead);
            ++i;
            continue;
        } else if (lead < 0xC0) {
            throw std::runtime_error("unicode: ill-defined utf8 (< 192)");
        } else if (lead < 0xE0) {
            length = 2, cp = lead & 0x1F;
        } else if (lead < 0xF0) {
            length = 3, cp = lead & 0x0F;
        } else if (lead < 0xF8) {
            length = 4, cp = lead & 0x07;
        } else if (lead < 0xFC) {
            length = 5, cp = lead & 0x03;
        } else if (lead < 0xFE) {
            length = 6, cp = lead & 0x01;
        } else {
            throw std::runtime_error("unicode: ill-defined utf8 (>= 254)");
        }
        // Checked before the loop reads text[i + k]. i is below n here, so the subtraction cannot
        // wrap.
        if (n - i < length) throw std::runtime_error("unicode: utf32 conversion ran out of input");
        for (std::size_t k = 1; k < length; ++k)
            cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x7F);
        put(cp);
        i += length;
    }
}

// Writes the code point's UTF-16 units at p: one above the BMP as a
// surrogate pair, one past U+10FFFF as U+FFFD. The end of what it wrote.
char16_t* put_utf16(std::uint32_t cp, char16_t* p) {
    if (cp < 0x10000) {
        *p++ = static_cast<char16_t>(cp);
    } else if (cp > 0x10FFFF) {
        *p++ = u'\uFFFD';
    } else {
        // The offset fits in 20 bits, ten for each half: 0x1F600 leaves 0xF600, which gives D83D
        // and DE00.
        cp -= 0x10000;
        *p++ = static_cast<char16_t>(0xD800 + (cp >> 10));
        *p++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    return p;
}

}  // namespace

std::wstring utf8_to_wide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    // Code points before a fault have already been added when the decoder throws; out is local, so
    // the caller sees none of them.
    decode_utf8(text, [&out](std::uint32_t cp) { out += static_cast<wchar_t>(cp); });
    return out;
}

void append_utf16(std::uint32_t cp, std::u16string& out) {
    char16_t units[2];
    out.append(units, static_cast<std::size_t>(put_utf16(cp, units) - units));
}

void append_utf16(const std::string& text, std::u16string& out) {
    // A byte gives at most one unit: written in place, the rest cut off.
    const std::size_t start = out.size();
    out.resize(start + text.size());
    // Taken after the resize, which may move the buffer.
    char16_t* p = out.data() + start;
    try {
        decode_utf8(text, [&p](std::uint32_t cp) { p = put_utf16(cp, p); });
    } catch (...) {
        // Back to the text the caller passed in: units decoded before the fault must not stay.
        out.resize(start);
        throw;
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

void value_traits<std::vector<unsigned char>>::bind(statement& st, int p, const std::vector<unsigned char>& v) {
    // An empty vector goes as a null pointer, unlike the bitset and float array below, which pass
    // a non-null one even for zero bytes.
    st.bind_blob(p, v.empty() ? nullptr : v.data(), static_cast<int>(v.size()), true);
}

std::vector<unsigned char> value_traits<std::vector<unsigned char>>::read(statement& st, int c) {
    auto b = st.column_blob(c);
    return std::vector<unsigned char>(blob_bytes(b), blob_bytes(b) + b.second);
}

std::vector<int> value_traits<std::vector<int>>::read(statement& st, int c) {
    auto b = st.column_blob(c);
    const std::uint8_t* p = blob_bytes(b);
    // Whole values only: 10 bytes give 2 ints, and the loop never reads past byte 8.
    std::vector<int> out(static_cast<std::size_t>(b.second / 4));
    for (std::size_t i = 0; i < out.size(); ++i, p += 4)
        out[i] = static_cast<int>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                  std::uint32_t(p[3]) << 24);
    return out;
}

void value_traits<std::bitset<128>>::bind(statement& st, int p, const std::bitset<128>& v) {
    // A word at a time: the trend store binds two masks per page.
    static const std::bitset<128> low_word(~std::uint64_t{0});
    const std::uint64_t words[2] = {(v & low_word).to_ullong(), (v >> 64).to_ullong()};
    std::uint8_t image[16];
    int size = 0;
    for (int i = 0; i < 16; ++i) {
        image[i] = static_cast<std::uint8_t>(words[i / 8] >> (8 * (i % 8)));
        // Ends as the position after the last non-zero byte: bits 0 and 9 give 01 02 and size 2. A
        // zero byte between set ones is kept.
        if (image[i] != 0) size = i + 1;
    }
    st.bind_blob(p, image, size, true);  // a non-null pointer: zero bytes is an empty BLOB
}

std::bitset<128> value_traits<std::bitset<128>>::read(statement& st, int c) {
    auto b = st.column_blob(c);
    const std::uint8_t* bytes = blob_bytes(b);
    std::bitset<128> v;
    // A shorter image leaves the bits it lacks clear; a longer one is cut at 16 bytes, as set
    // throws for a position past 127.
    const int n = std::min(b.second, 16);
    for (int i = 0; i < n * 8; ++i)
        if (bytes[i / 8] & (1u << (i % 8))) v.set(static_cast<std::size_t>(i));
    return v;
}

void value_traits<array<float, 128>>::bind(statement& st, int p, const array<float, 128>& v) {
    std::uint8_t image[128 * 4];
    // count is a plain field that may exceed the array; the cap keeps both values and image within
    // bounds.
    const std::uint32_t count = std::min<std::uint32_t>(v.count, 128);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The exact bit pattern is stored, with no rounding: 1.0f is 0x3F800000, written as 00 00
        // 80 3F.
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(v.values[i]);
        for (int k = 0; k < 4; ++k) image[i * 4 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
    }
    st.bind_blob(p, image, static_cast<int>(count * 4), true);
}

array<float, 128> value_traits<array<float, 128>>::read(statement& st, int c) {
    auto b = st.column_blob(c);
    const std::uint8_t* bytes = blob_bytes(b);
    array<float, 128> v;
    // Divided before it is capped: 10 bytes give 2 values, 600 bytes give 128 rather than 150.
    // Elements past count keep their zero initial value.
    v.count = static_cast<std::uint32_t>(std::min(b.second / 4, 128));
    for (std::uint32_t i = 0; i < v.count; ++i) {
        const std::uint8_t* q = bytes + i * 4;
        v.values[i] = std::bit_cast<float>(std::uint32_t(q[0]) | std::uint32_t(q[1]) << 8 |
                                           std::uint32_t(q[2]) << 16 | std::uint32_t(q[3]) << 24);
    }
    return v;
}

}  // namespace sqlitepp
