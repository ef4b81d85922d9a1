// The orvan27c variant table, the variant rule and the designations.

#include <array>

#include "models/orvan27c/orvan27c.h"

namespace orvan27c {

namespace {

// base, A size, B size, ext. inputs, outputs, extra outputs, output names,
// output block, calculated, calc. size, external, ext. size, ext. count,
// uniform-module flag; event count, event records, trend descriptors, trend
// groups, statistics position, analog positions, stage headers, stage size.
constexpr std::array<variant, variant_count> variants = {{
    {1184, 1032, 152, 0, 15, 0, 1248, 2940, 6404, 5064, 0, 0, 0, false,
     15848, 15854, 4244, 11468, 14288, 24, 0, 0},  // 0: M, major 0
    {3032, 2880, 152, 60, 15, 0, 3096, 2040, 7312, 4992, 14152, 504, 24, false,
     16112, 16118, 5152, 12304, 14680, 64, 0, 0},  // 1: M, major 1
    {4272, 2752, 1520, 132, 35, 100, 4336, 76140, 82692, 5064, 92224, 1664, 128, false,
     110244, 102244, 80532, 87756, 100816, 64, 94144, 6760},  // 2: N, major 0, minor below 'C'
    {4400, 2880, 1520, 132, 35, 100, 4464, 76140, 82820, 5064, 92352, 1664, 128, false,
     110372, 102372, 80660, 87884, 100944, 64, 94144, 6760},  // 3: N, major 0, minor 'C' or above
    {5088, 3328, 1760, 132, 35, 100, 5152, 76140, 83652, 6720, 94868, 1792, 128, false,
     113500, 105500, 81348, 90372, 104072, 64, 94564, 6760},  // 4: N, major 1
    {3032, 2880, 152, 60, 15, 0, 3096, 2040, 7312, 4992, 14512, 504, 24, false,
     29028, 29032, 5152, 12304, 27600, 64, 0, 0},  // 5: m, minor 'A'
    {4400, 2880, 1520, 132, 35, 100, 4536, 76140, 82892, 5064, 91748, 2688, 128, false,
     115352, 115356, 80732, 87956, 113924, 64, 94564, 6760},  // 6: n, minor below 'D'
    {4400, 2880, 1520, 132, 35, 100, 4536, 76140, 82908, 6504, 93204, 2688, 128, false,
     117760, 117764, 80748, 89412, 116332, 64, 96004, 6760},  // 7: o, minor 'A'
    {1952, 1800, 152, 24, 34, 0, 2088, 5712, 9992, 6504, 0, 0, 0, false,
     28020, 28024, 7832, 16496, 0, 40, 20288, 7072},  // 8: p, minor 'A'
    {1952, 1800, 152, 24, 34, 0, 2016, 5712, 9920, 6504, 0, 0, 0, false,
     34604, 26604, 7760, 16424, 0, 40, 18864, 7072},  // 9: P, major 1
    {5088, 3328, 1760, 132, 35, 100, 5152, 76140, 83668, 6720, 94884, 1792, 128, false,
     113828, 105828, 81364, 90388, 104400, 64, 0, 0},  // 10: O, major 1
    {4400, 2880, 1520, 132, 35, 100, 4536, 76140, 82892, 5064, 91748, 2688, 128, true,
     115804, 115808, 80732, 87956, 114376, 64, 94564, 6760},  // 11: n, minor 'D'
    {4400, 2880, 1520, 132, 35, 100, 4536, 76140, 82908, 6504, 93204, 2688, 128, true,
     118212, 118216, 80748, 89412, 116784, 64, 96020, 7072},  // 12: o, minor 'B' or 'C'
    {1952, 1800, 152, 24, 34, 0, 2088, 5712, 9992, 6504, 0, 0, 0, true,
     28088, 28092, 7832, 16496, 0, 40, 20288, 7072},  // 13: p, minor 'B' or 'C'
    {3032, 2880, 152, 60, 15, 0, 3096, 2040, 7312, 4992, 14512, 504, 24, true,
     29192, 29196, 5152, 12304, 27764, 64, 0, 0},  // 14: m, minor 'B'
    {4400, 2880, 1520, 132, 35, 100, 4536, 76140, 82892, 5064, 91748, 2688, 128, true,
     115856, 115860, 80732, 87956, 114428, 64, 94564, 6760},  // 15: N, major 3, minor below 'D'; n, minor 'E'-'G'
    {4400, 2880, 1520, 132, 35, 100, 4536, 76140, 82908, 6504, 93204, 2688, 128, true,
     118216, 118220, 80748, 89412, 116788, 64, 96020, 7072},  // 16: o, minor 'D'
    {3032, 2880, 152, 60, 15, 0, 3096, 2040, 7312, 4992, 14512, 504, 24, true,
     29196, 29200, 5152, 12304, 27768, 64, 0, 0},  // 17: m, minor 'C'
    {1952, 1800, 152, 24, 34, 0, 2088, 5712, 9992, 6504, 0, 0, 0, true,
     40708, 40712, 7832, 16496, 0, 40, 20288, 7072},  // 18: P, major 3, minor 'A'; p, minor 'D'
    {4400, 2880, 1520, 132, 35, 100, 4536, 76140, 82908, 6504, 93204, 2688, 128, true,
     118264, 118268, 80748, 89412, 116836, 64, 96020, 7072},  // 19: O, major 3 or 4; o, minor 'E' or 'F'
    {3032, 2880, 152, 60, 15, 0, 3096, 2040, 7312, 4992, 14512, 504, 24, true,
     29244, 29248, 5152, 12304, 27816, 64, 0, 0},  // 20: M, major 3, minor below 'C'; m, minor 'D' or 'E'
    {4400, 2880, 1520, 132, 35, 100, 4536, 76140, 82908, 6504, 93204, 2688, 128, true,
     118264, 118308, 80748, 89412, 116836, 64, 96020, 7072},  // 21: o, minor 'G'
    {1952, 1800, 152, 24, 34, 0, 2088, 5712, 9992, 6504, 0, 0, 0, true,
     40708, 40752, 7832, 16496, 0, 40, 20288, 7072},  // 22: p, minor 'E'
    {1952, 1800, 152, 24, 34, 0, 2088, 5712, 9992, 6504, 0, 0, 0, true,
     40708, 40752, 7832, 16496, 0, 40, 20288, 7072},  // 23: P, major 3, minor 'B'
    {4400, 2880, 1520, 132, 35, 100, 4536, 76140, 82908, 6504, 93204, 2688, 128, true,
     118360, 118404, 80748, 89412, 116932, 64, 96020, 7072},  // 24: o, minor 'H'-'K'
    {1952, 1800, 152, 24, 34, 0, 2088, 5712, 9992, 6504, 0, 0, 0, true,
     40804, 40848, 7832, 16496, 0, 40, 20288, 7072},  // 25: P, major 3, minor not 'A' or 'B' and below 'G'
    {1952, 1800, 152, 24, 34, 0, 2088, 5712, 9992, 6504, 0, 0, 0, true,
     40804, 40848, 7832, 16496, 0, 40, 20288, 7072},  // 26: p, minor 'F'-'H'
    {3032, 2880, 152, 60, 35, 0, 3096, 4900, 10172, 4992, 17372, 504, 24, true,
     32104, 32108, 8012, 15164, 30676, 64, 0, 0},  // 27: M, major 3, minor 'C' or 'D'; m, minor 'F' or 'G'
    {4400, 2880, 1520, 132, 35, 100, 4572, 76140, 82928, 5064, 91784, 2688, 128, true,
     115888, 115892, 80768, 87992, 114460, 64, 94600, 6760},  // 28: N, major 3, minor 'D' or above; N, major 4; n, minor 'H'
    {3032, 2880, 152, 60, 35, 0, 3132, 4900, 10208, 4992, 17408, 504, 24, true,
     32136, 32140, 8048, 15200, 30708, 64, 0, 0},  // 29: M, major 3, minor 'E' or above; M, major 4; m, minor 'H'
    {4400, 2880, 1520, 132, 35, 100, 4572, 76140, 82944, 6504, 93240, 2688, 128, true,
     118392, 118436, 80784, 89448, 116964, 64, 96056, 7072},  // 30: o, minor 'L'
    {1952, 1800, 152, 24, 34, 0, 2124, 5712, 10028, 6504, 0, 0, 0, true,
     40836, 40880, 7868, 16532, 0, 40, 20324, 7072},  // 31: P, major 3, minor 'G' or above; P, major 4; p, minor 'I'
}};

unsigned upper_variant(std::uint8_t letter, std::uint8_t major, std::uint8_t minor, const device& d) {
    switch (letter) {
    case 'M':
        if (major == 0) return 0;
        if (major == 1) return 1;
        if (major == 3) return minor < 'C' ? 20 : minor <= 'D' ? 27 : 29;
        if (major == 4) return 29;
        break;
    case 'N':
        if (major == 0) return minor < 'C' ? 2 : 3;
        if (major == 1) return 4;
        if (major == 3) return minor < 'D' ? 15 : 28;
        if (major == 4) return 28;
        break;
    case 'O':
        if (major == 1) return 10;
        if (major == 3 || major == 4) return 19;
        break;
    case 'P':
        if (major == 1) return 9;
        if (major == 3) return minor == 'A' ? 18 : minor == 'B' ? 23 : minor >= 'G' ? 31 : 25;
        if (major == 4) return 31;
        break;
    }
    throw device::invalid_mod(d.mod());
}

// The lower-case letters by minor letter alone: {first minor, last minor, variant}.
struct minor_range {
    std::uint8_t from, to;
    unsigned variant;
};

unsigned lower_variant(std::uint8_t letter, std::uint8_t minor, const device& d) {
    static constexpr minor_range m[] = {{'A', 'A', 5}, {'B', 'B', 14}, {'C', 'C', 17}, {'D', 'E', 20}, {'F', 'G', 27}, {'H', 'H', 29}};
    static constexpr minor_range n[] = {{0, 'C', 6}, {'D', 'D', 11}, {'E', 'G', 15}, {'H', 'H', 28}};
    static constexpr minor_range o[] = {{'A', 'A', 7},  {'B', 'C', 12}, {'D', 'D', 16}, {'E', 'F', 19},
                                        {'G', 'G', 21}, {'H', 'K', 24}, {'L', 'L', 30}};
    static constexpr minor_range p[] = {{'A', 'A', 8}, {'B', 'C', 13}, {'D', 'D', 18}, {'E', 'E', 22}, {'F', 'H', 26}, {'I', 'I', 31}};
    auto find = [&](const auto& table) -> unsigned {
        for (const minor_range& r : table)
            if (minor >= r.from && minor <= r.to) return r.variant;
        throw device::invalid_mod(d.mod());
    };
    switch (letter) {
    case 'm': return find(m);
    case 'n': return find(n);
    case 'o': return find(o);
    case 'p': return find(p);
    default: throw device::invalid_mod(d.mod());
    }
}

std::uint32_t extended(const device& d) { return extended_layout(d) ? 1 : 0; }

}  // namespace

unsigned submodel(const device& d) {
    const std::uint8_t letter = d.mod_letter();
    switch (letter) {
    case 'M':
    case 'N':
    case 'O':
    case 'P': return upper_variant(letter, d.version_major(), d.version_minor(), d);
    default: return lower_variant(letter, d.version_minor(), d);
    }
}

const variant& variant_at(unsigned index) { return variants.at(index); }

const variant& variant_of(const device& d) { return models::variant_entry(variants, submodel(d), d); }

bool extended_layout(const device& d) {
    const std::uint8_t letter = d.mod_letter();
    return (letter == 'N' && d.version_major() == 1) || letter == 'O';
}

bool third_series(const device& d) {
    switch (d.mod_letter()) {
    case 'M':
    case 'N':
    case 'O':
    case 'P': return d.version_major() == 3;
    case 'm':
    case 'n':
    case 'o':
    case 'p': return true;
    default: return false;
    }
}

std::int32_t calculated_number(const variant& v, std::int32_t i) { return static_cast<std::int32_t>(v.ext_inputs) + 56 + i; }
std::int32_t external_number(const variant& v, std::int32_t j) { return static_cast<std::int32_t>(v.ext_inputs) + 80 + j; }
std::int32_t objects_before_outputs(const variant& v) {
    return static_cast<std::int32_t>(v.ext_inputs + v.ext_count) + 80;
}
std::int32_t output_number(const variant& v, std::int32_t i) { return objects_before_outputs(v) + i; }

std::string input_caption(std::int32_t n) {
    unsigned module, channel;
    if (n <= 55) {
        module = static_cast<unsigned>(n / 16 + 1);
        channel = static_cast<unsigned>(n % 16 + 1);
    } else {
        const unsigned b = static_cast<unsigned>(n - 56) / 12;
        module = b <= 4 ? b + 11 : b + 16;
        if (module > 23) module += 7;
        channel = static_cast<unsigned>(n - 56) % 12 + 1;
    }
    return sformat("%02u.%02u", module, channel);
}

std::string output_caption(const device& d, std::int32_t i) {
    const std::uint8_t letter = d.mod_letter(), minor = d.version_minor();
    std::int32_t b = 5, c = 10;
    if (letter == 'M') c = minor < 'C' ? 5 : 10;
    if (letter == 'm') c = minor < 'F' ? 5 : 10;
    if (letter == 'P' || letter == 'p') b = 4;
    const auto e = static_cast<std::int32_t>(variant_of(d).outputs);
    std::int32_t module, channel;
    if (i < b) {
        module = 1;
        channel = i + 1;
    } else if (i < e) {
        module = (i - b) / c + 2;
        channel = (i - b) % c + 1;
    } else {
        module = (i - e) / (2 * c) + (e - b) / c + 2;
        channel = (i - e) % (2 * c) + 1;
    }
    return sformat("W%u.%02u", static_cast<unsigned>(module), static_cast<unsigned>(channel));
}

std::uint32_t units_address(const device& d) { return variant_of(d).base + 18 + extended(d); }

std::uint32_t shift_offset_address(const device& d) { return variant_of(d).base + 48 + extended(d); }

}  // namespace orvan27c
