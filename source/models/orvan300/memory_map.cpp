// The orvan300 memory map: one table of the panels' blocks at their newest
// addresses, one of the processors' fixed blocks, and the rules that move a
// panel's blocks for its older firmware.

#include <optional>

#include "models/orvan300/orvan300.h"

namespace orvan300 {

namespace {

constexpr std::uint8_t minor_D = 'D', minor_E = 'E', minor_F = 'F', minor_G = 'G', minor_H = 'H',
                       minor_K = 'K';

// A panel block. The large panel moved the blocks below the trend groups by
// 36 bytes and the statistics setup and user table far up; device_address
// knows those. The rest of its blocks have their own addresses: from 'H' on
// as they stand, before 'H' in its older layout moved by
// panel_big_layout_address.
struct panel_row {
    block b;
    std::uint32_t newest;        // panel, minor 'K' and above
    std::uint32_t big_newest;    // large panel from 'H'; 0: device_address
    std::uint32_t big_older;     // large panel before 'H'
};

// Zero in big_newest sends the large panel through device_address, which recognises blocks by
// their newest address. Changing such an address here means changing its case there too. The
// system ring has no row, so asking a panel for it fails.
constexpr panel_row panel_map[] = {
    {.b = block::settings, .newest = 2048, .big_newest = 0, .big_older = 0},
    {.b = block::discrete_inputs, .newest = 2168, .big_newest = 0, .big_older = 0},
    {.b = block::analog_inputs, .newest = 23928, .big_newest = 0, .big_older = 0},
    {.b = block::discrete_outputs, .newest = 45688, .big_newest = 0, .big_older = 0},
    {.b = block::analog_outputs, .newest = 54888, .big_newest = 0, .big_older = 0},
    {.b = block::trend_descriptors, .newest = 76648, .big_newest = 0, .big_older = 0},
    {.b = block::trend_groups, .newest = 80472, .big_newest = 0, .big_older = 0},
    {.b = block::stat_setup, .newest = 254840, .big_newest = 0, .big_older = 0},
    {.b = block::user_table, .newest = 260260, .big_newest = 0, .big_older = 0},
    {.b = block::stat_position, .newest = 261540, .big_newest = 466992, .big_older = 270936},
    {.b = block::trend_positions, .newest = 260964, .big_newest = 466128, .big_older = 270072},
    {.b = block::event_count, .newest = 262708, .big_newest = 468160, .big_older = 272104},
    {.b = block::event_head, .newest = 262710, .big_newest = 468162, .big_older = 272106},
    {.b = block::event_records, .newest = 262712, .big_newest = 468164, .big_older = 272108},
};

// A processor block; the user table lies where a panel of the same minor
// keeps it.
struct processor_row {
    std::uint16_t code;
    block b;
    std::uint32_t address;
    // Set for the user tables; the ring addresses are used as they stand in every firmware.
    bool panel_layout;  // moved by device_address like a panel block
};

// Rows are found by code and block together, so a block missing for a code makes address_of throw.
constexpr processor_row processor_map[] = {
    {.code = processor_code, .b = block::event_count, .address = 220368, .panel_layout = false},
    {.code = processor_code, .b = block::event_head, .address = 220370, .panel_layout = false},
    {.code = processor_code, .b = block::event_records, .address = 220372, .panel_layout = false},
    {.code = processor_code, .b = block::user_table, .address = 260260, .panel_layout = true},
    {.code = processor_321_code, .b = block::event_count, .address = 0x80000, .panel_layout = false},
    {.code = processor_321_code, .b = block::event_head, .address = 0x80002, .panel_layout = false},
    {.code = processor_321_code, .b = block::event_records, .address = 0x80004, .panel_layout = false},
    {.code = processor_321_code, .b = block::system_count, .address = 644292, .panel_layout = false},
    {.code = processor_321_code, .b = block::system_head, .address = 644294, .panel_layout = false},
    {.code = processor_321_code, .b = block::system_records, .address = 644296, .panel_layout = false},
    {.code = processor_321_code, .b = block::user_table, .address = 260260, .panel_layout = true},
};

// The large panel's settings bytes, the same in every version.
constexpr std::uint32_t panel_big_settings = 2048;

bool is_panel(std::uint16_t code) { return code == panel_code || code == panel_631_code || code == panel_big_code; }

// Returns nothing for a block the module does not have, leaving the error to address_of.
std::optional<std::uint32_t> find_address(block b, const module_version& v) {
    if (is_panel(v.code)) {
        for (const panel_row& r : panel_map) {
            if (r.b != b) continue;
            if (v.code != panel_big_code || r.big_newest == 0) return device_address(r.newest, v);
            // Version 'H' and later use their own column; older ones start from big_older and are
            // moved down from there.
            return layout_minor(v) >= minor_H ? r.big_newest : panel_big_layout_address(r.big_older, layout_minor(v));
        }
        return std::nullopt;
    }
    for (const processor_row& r : processor_map)
        if (r.code == v.code && r.b == b) return r.panel_layout ? device_address(r.address, v) : r.address;
    return std::nullopt;
}

}  // namespace

// Rejects every identification that is not a known orvan300 module, so the address rules below can
// rely on the code. Major and minor are bytes 2 and 3.
module_version module_of(const device& d) {
    const byte_vector& mod = d.mod();
    const std::uint16_t code = model_code(mod);
    if (mod.size() < 6 || d.mod_letter() != 'q' ||
        (code != processor_code && code != processor_321_code && !is_panel(code)))
        throw device::invalid_mod(mod);
    return {code, mod[2], mod[3]};
}

// The large panel's minor letters matter for the layout under major 1 only; any other major is
// treated as 'H'.
std::uint8_t layout_minor(const module_version& v) {
    return v.code == panel_big_code && v.major != 1 ? minor_H : v.minor;
}

// Takes an address of the 'F' layout and moves it for older minors. It is the second step after
// panel_layout_address, not a replacement for it.
std::uint32_t panel_layout_base(std::uint32_t a, std::uint8_t v) {
    if (v >= minor_F) return a;
    std::uint32_t c = a;
    if (a > 112916) {
        // Removed for every minor below 'F', and the next threshold is tested on the reduced
        // address.
        c = a - 1600;
        if (v >= minor_D) return c;
        if (c > 112916) return c - 5520;
    } else if (v >= minor_D) {
        return a;
    }
    // Below 'D' an analog record is 60 bytes instead of 68, so 320 inputs take 2560 bytes less and
    // inputs plus outputs 5120 less. The thresholds are the starts of those two blocks, and the
    // strict comparison keeps a block from being moved by its own shrinkage.
    if (c > 54228) return c - 5120;
    if (c > 23268) return c - 2560;
    return c;
}

// Moves a 'G' address to the older layout, then passes it on for still older minors. The branches
// run from the highest address down, so their order matters. Discrete outputs on minor 'C': 45688
// - 660 = 45028, then 45028 - 2560 = 42468.
std::uint32_t panel_layout_address(std::uint32_t a, std::uint8_t v) {
    if (v >= minor_G) return a;
    std::uint32_t shifted;
    if (a > 260916)
        shifted = a - 133692;
    else if (a == 260916)
        shifted = 127512;
    else if (a > 260228)
        shifted = a - 133372;
    else if (a > 255128)
        shifted = a - 132720;
    else if (a > 88664)
        shifted = a - 132724;
    else if (a > 80472)
        shifted = a - 1524;
    else if (a > 2048)
        shifted = a - 660;
    else if (a > 1088)
        shifted = a - 640;
    else
        shifted = a;
    // The shifted address, not the original, must go on, since the thresholds there belong to the
    // 'F' layout.
    return panel_layout_base(shifted, v);
}

std::uint32_t panel_big_layout_base(std::uint32_t a, std::uint8_t v) {
    if (v >= minor_E) return a;
    // Six user records of 108 bytes instead of 116 make 48 bytes. The user table itself starts at
    // 269060 and is not moved by this.
    const std::uint32_t c = a > 269060 ? a - 48 : a;
    if (v >= minor_D) return c;
    return c >= 252041 ? c - 2400 : c;
}

// Past the user table the move is 108: 36, plus 72 for six user records of 116 bytes instead of
// 128. Trend positions on 'D' go 270072 - 108 = 269964, then - 48 = 269916.
std::uint32_t panel_big_layout_address(std::uint32_t a, std::uint8_t v) {
    if (v >= minor_F) return a;
    if (a > 269096) return panel_big_layout_base(a - 108, v);
    if (a > 2048) return panel_big_layout_base(a - 36, v);
    return panel_big_layout_base(a, v);
}

// Expects an address of the newest small-panel layout, even for the large panel, where it serves
// as a key for the switch.
std::uint32_t device_address(std::uint32_t a, const module_version& version) {
    if (version.code != panel_big_code) {
        if (version.minor >= minor_K) return a;
        // Below 'K' the six user records are 8 bytes shorter each, so what follows the table at
        // 260260 moves by 48. The trend positions become 260916, the one address
        // panel_layout_address tests for equality.
        return panel_layout_address(a > 260260 ? a - 48 : a, version.minor);
    }
    const std::uint8_t v = layout_minor(version);
    switch (a) {
    case 2168:
    case 23928:
    case 45688:
    case 54888:
    case 76648:
    // These six blocks lie 36 bytes higher from 'F' on and at the small panel's newest address
    // before that.
    case 80472: return v >= minor_F ? a + 36 : panel_big_layout_base(a, v);
    // Versions before 'H' do not derive from the small panel's address but from the block's own
    // older one, 263676 here and 269096 for the user table.
    case 254840: return v >= minor_H ? 459132 : panel_big_layout_address(263676, v);
    case 260260: return v >= minor_H ? 464552 : panel_big_layout_address(269096, v);
    default: return a;
    }
}

std::uint32_t address_of(block b, const device& d) {
    const module_version v = module_of(d);
    if (const std::optional<std::uint32_t> a = find_address(b, v)) return *a;
    throw device::invalid_mod(d.mod());
}

// The enumerator's value is the byte offset within the settings. Processors have no settings row,
// so the call throws for them.
std::uint32_t address_of(setting s, const device& d) {
    const module_version v = module_of(d);
    const std::uint32_t base = v.code == panel_big_code ? panel_big_settings : address_of(block::settings, d);
    return base + static_cast<std::uint32_t>(s);
}

// Must equal what read_channels transfers, since it is the progress total: 74768 bytes with
// 68-byte analog records, 69648 with 60-byte ones.
std::uint32_t configuration_size(const device& d) {
    const std::uint32_t analog = 320 * analog_record_size(d);
    return 640 * 34 + analog + 400 * 23 + analog + 72 * 4;
}

// The large panel uses 68 bytes whatever its minor. The 'D' limit has to agree with the 2560 and
// 5120 moves in panel_layout_base.
std::uint32_t analog_record_size(const device& d) {
    const module_version v = module_of(d);
    return v.code == panel_big_code || v.minor >= minor_D ? 68 : 60;
}

}  // namespace orvan300
