/*
 * Derives from a controller's mod bytes its model family, the parts to create, its caption, its
 * version and its capabilities. Identification rests on an ordered table: find_factory_row takes
 * the first matching row, which gives identify_family the family and factory_plan the action for
 * each part. The family then indexes two more tables, one with captions and version limits, one
 * with the creators stored by register_family_parts. In device::set_mod the order is
 * normalise_mod, factory_plan, then the family's creator, so rows are matched against normalised
 * bytes.
 */
#include "core/model.h"

#include <array>

#include "common/text.h"

namespace {

// The text the library's checked subscript reports for a mod too short for a rule.
std::uint8_t mod_at(const byte_vector& mod, std::size_t i) {
    // A short mod surfaces here as std::out_of_range, whereas version_byte reports it as
    // device::invalid_mod; a caller that handles bad mods has to expect both.
    if (i >= mod.size()) throw std::out_of_range("invalid vector<T> subscript");
    return mod[i];
}

// A version byte of the device's mod; invalid_mod when the mod is shorter than needed.
std::uint8_t version_byte(const device& d, std::size_t index, std::size_t needed) {
    // The required length can exceed index + 1: the major version at byte 2 asks for four bytes,
    // so it is refused unless the minor byte is there too.
    const byte_vector& m = d.mod();
    if (m.size() < needed) throw device::invalid_mod(m);
    return m[index];
}

// Both ends belong to the range. The bounds are cast to unsigned to match c, so the test does not
// depend on whether char is signed.
bool in(std::uint8_t c, char lo, char hi) {
    return c >= static_cast<std::uint8_t>(lo) && c <= static_cast<std::uint8_t>(hi);
}

// Letters whose version is bytes 2 and 3.
bool plain_version_letter(std::uint8_t l) {
    // 'l' is not among them, so version_major and version_minor give 0 for it. 'T' is handled
    // separately by the callers because its minor version can move to another byte.
    return in(l, 'I', 'R') || l == 'V' || l == 'W' || l == 'k' || in(l, 'm', 'q') || l == 'v';
}

// Both tests look at byte 3 alone, so the answer means something only after the first byte is
// known to be 'T'.
bool tesk_mod(const byte_vector& m) { return orvan_tesk15::matches_mod(m) || orvan_velt_tesk::matches_mod(m); }

// The fixed captions, by mod letter.
std::wstring fixed_caption(const device& d) {
    // Letters whose families build their own caption, such as 'K', 'T' and 'V', have no case here.
    // For 'q' the model code is printed in hexadecimal, so 0x0311 ends the caption with 311.
    switch (d.mod_letter()) {
    case 'G': return L"ОРВАН-8";
    case 'H': return L"ОРВАН-7";
    case 'I': return L"ОРВАН-27";
    case 'J': return L"ОРВАН-45";
    case 0x86: return L"ОРВАН-45.УК";
    case 'R': return L"ОРВАН-45.C";
    case 'W': return L"ОРВАН-45.ЦC";
    case 'L': return L"ОРВАН-16.П";
    case 'l': return L"ОРВАН-16.ТЕСК";
    case 'M': return L"ОРВАН-27.ЦР";
    case 'N': return L"ОРВАН-27.Ц";
    case 'O': return L"ОРВАН-27.ЦУ";
    case 'P': return L"ОРВАН-27.РР";
    case 'm': return L"ОРВАН-27.2ЦР";
    case 'n': return L"ОРВАН-27.2Ц";
    case 'o': return L"ОРВАН-27.2ЦУ";
    case 'p': return L"ОРВАН-27.2РР";
    case 'Q': return L"ОРВАН-27.3";
    case 'q': return wformat(L"О300.%x", static_cast<unsigned>(orvan300::model_code(d.mod())));
    default: return L"Неизвестный";
    }
}

// Serves families without a version limit: the device's version is compared with itself, which is
// never less, so check_supported accepts it.
model_version own_version(const device& d) { return model_version(d); }

struct family_row {
    model_family family;
    const char* name;
    std::wstring (*caption)(const device&);
    model_version (*supported)(const device&);
};

// Rows must stand in the order of the model_family enumerators, because row_of uses the enumerator
// as the index. A row out of place would give a family the name, caption and version limit of
// another.
constexpr std::array<family_row, model_family_count> families = {{
    {model_family::orvan16, "orvan16", orvan16::caption, orvan16::supported_version},
    {model_family::orvan16p, "orvan16p", fixed_caption, orvan16p::supported_version},
    {model_family::orvan18, "orvan18", orvan18::caption, orvan18::supported_version},
    {model_family::orvan27, "orvan27", fixed_caption, own_version},
    {model_family::orvan27c, "orvan27c", fixed_caption, orvan27c::supported_version},
    {model_family::orvan27_3, "orvan27_3", fixed_caption, orvan27_3::supported_version},
    {model_family::orvan78, "orvan78", fixed_caption, own_version},
    {model_family::orvan45, "orvan45", fixed_caption, orvan45::supported_version},
    {model_family::orvan45c, "orvan45c", fixed_caption, orvan45c::supported_version},
    {model_family::orvan45uk, "orvan45uk", fixed_caption, orvan45uk::supported_version},
    {model_family::orvan45cs, "orvan45cs", fixed_caption, orvan45cs::supported_version},
    {model_family::orvan_kumr, "orvan_kumr", orvan_kumr::caption, orvan_kumr::supported_version},
    {model_family::orvan_velt, "orvan_velt", orvan_velt::caption, orvan_velt::supported_version},
    {model_family::orvan_velt_tesk, "orvan_velt_tesk", orvan_velt_tesk::caption, orvan_velt_tesk::supported_version},
    {model_family::orvan_tesk15, "orvan_tesk15", orvan_tesk15::caption, orvan_tesk15::supported_version},
    {model_family::orvan300_processor, "orvan300::processor", fixed_caption, orvan300::supported_version},
    {model_family::orvan300_processor_321, "orvan300::processor_321", fixed_caption, orvan300::supported_version},
    {model_family::orvan300_panel, "orvan300::panel", fixed_caption, orvan300::supported_version},
    {model_family::orvan300_panel_big, "orvan300::panel_big", fixed_caption, orvan300::supported_version},
}};

const family_row& row_of(model_family f) { return families[static_cast<std::size_t>(f)]; }

// Factory rows. Two parts depend on further mod bits: an orvan_velt trend
// part exists only with the trend option, and an orvan45uk event log only
// after the first firmware release.
enum class action : std::uint8_t { kept, created, cleared, created_with_trends, created_after_first_release };
using A = action;

// A row applies when letters contains the first mod byte and the code and matches conditions,
// where set, hold as well. The five actions then say what becomes of each part of the device.
struct factory_row {
    const char* letters;
    std::uint16_t code;                    // 'q' model code; 0 = any
    bool (*matches)(const byte_vector&);  // 'T' sub-dispatch; null = any
    model_family family;
    action config, events, system_events, trends, stats;
};

using F = model_family;
// The first match wins, so the two 'T' rows with a test must precede the 'T' row without one,
// which takes all the rest. A 'q' mod with an unlisted code matches nothing, and device::set_mod
// refuses it. An action of kept leaves the part the device already holds, which is none on a new
// device; this differs from cleared only when a forced change replaces an earlier model.
const factory_row factory_rows[] = {
    {"GH", 0, nullptr, F::orvan78, A::kept, A::created, A::cleared, A::cleared, A::cleared},
    {"I", 0, nullptr, F::orvan27, A::kept, A::created, A::cleared, A::created, A::cleared},
    {"J", 0, nullptr, F::orvan45, A::kept, A::created, A::cleared, A::cleared, A::cleared},
    {"Kk", 0, nullptr, F::orvan16, A::created, A::created, A::cleared, A::created, A::cleared},
    {"Ll", 0, nullptr, F::orvan16p, A::kept, A::created, A::cleared, A::cleared, A::cleared},
    {"MNOmno", 0, nullptr, F::orvan27c, A::created, A::created, A::cleared, A::created, A::created},
    {"Pp", 0, nullptr, F::orvan27c, A::created, A::created, A::cleared, A::created, A::cleared},
    {"Q", 0, nullptr, F::orvan27_3, A::created, A::created, A::created, A::created, A::created},
    {"R", 0, nullptr, F::orvan45c, A::created, A::created, A::cleared, A::cleared, A::cleared},
    {"T", 0, orvan_tesk15::matches_mod, F::orvan_tesk15, A::created, A::created, A::kept, A::kept, A::kept},
    {"T", 0, orvan_velt_tesk::matches_mod, F::orvan_velt_tesk, A::created, A::created, A::kept, A::kept, A::kept},
    {"T", 0, nullptr, F::orvan_velt, A::created, A::created, A::kept, A::created_with_trends, A::kept},
    {"V", 0, nullptr, F::orvan18, A::created, A::created, A::cleared, A::created, A::created},
    {"W", 0, nullptr, F::orvan45cs, A::created, A::created, A::cleared, A::cleared, A::cleared},
    {"q", 0x0311, nullptr, F::orvan300_processor, A::created, A::created, A::cleared, A::cleared, A::cleared},
    {"q", 0x0321, nullptr, F::orvan300_processor_321, A::created, A::created, A::created, A::cleared, A::cleared},
    {"q", 0x0611, nullptr, F::orvan300_panel, A::created, A::created, A::cleared, A::created, A::created},
    {"q", 0x0631, nullptr, F::orvan300_panel, A::created, A::created, A::cleared, A::created, A::created},
    {"q", 0x0641, nullptr, F::orvan300_panel_big, A::created, A::created, A::cleared, A::created, A::created},
    {"v", 0, nullptr, F::orvan_kumr, A::created, A::created, A::cleared, A::created, A::created},
    {"\x86", 0, nullptr, F::orvan45uk, A::created, A::created_after_first_release, A::cleared, A::cleared, A::cleared},
};

const factory_row* find_factory_row(const byte_vector& mod) {
    if (mod.empty()) return nullptr;
    const auto letter = static_cast<char>(mod[0]);
    for (const auto& r : factory_rows) {
        // The view ends before the terminating zero, so a mod that starts with byte 0 matches no
        // row.
        if (std::string_view(r.letters).find(letter) == std::string_view::npos) continue;
        if (r.code && orvan300::model_code(mod) != r.code) continue;
        if (r.matches && !r.matches(mod)) continue;
        return &r;
    }
    return nullptr;
}

// Reduces the row's action to the three that a device can carry out, reading further mod bytes for
// the two conditional ones.
part_action resolve(action a, const byte_vector& mod) {
    switch (a) {
    case A::kept: return part_action::kept;
    case A::created: return part_action::created;
    case A::cleared: return part_action::cleared;
    case A::created_with_trends: return orvan_velt::has_trends(mod) ? part_action::created : part_action::kept;
    case A::created_after_first_release:
        // In this family byte 1 is also the minor version: 'B' and later create the log, while 'A'
        // or a mod of one byte clears it.
        return mod.size() > 1 && mod[1] > 'A' ? part_action::created : part_action::cleared;
    }
    return part_action::kept;
}

// The table lives inside the function so that it exists at the first call, even if a family
// registers itself during static initialisation. Slots start empty, and device::set_mod skips an
// empty creator.
std::array<parts_creator, model_family_count>& creators() {
    static std::array<parts_creator, model_family_count> table{};
    return table;
}

// Variant mod[1] - 1 of the families whose variant is mod byte 1 (1..3).
unsigned variant_by_byte1(const device& d, std::uint8_t letter) {
    // The range check matters because callers index three-element tables with the result: byte 1
    // equal to 3 gives variant 2, the last entry. Another letter or a byte outside 1 to 3 throws
    // invalid_mod.
    const byte_vector& m = d.mod();
    if (d.mod_letter() != letter) throw device::invalid_mod(m);
    const std::uint8_t b = mod_at(m, 1);
    if (b < 1 || b > 3) throw device::invalid_mod(m);
    return b - 1u;
}

const wchar_t* const variant_suffix[] = {L".ЦР", L".Р", L".ЗР"};

}  // namespace

// ---------------------------------------------------------------- model_version

model_version::model_version(const device& d)
    : letter(d.mod_letter()), major(d.version_major()), minor(d.version_minor()), dev(&d) {}

// Builds a version to compare with, mostly a family's limit. The letter still comes from the
// device, so both sides follow the same rules. Only a pointer to the device is kept, so the device
// must outlive the version.
model_version::model_version(const device& d, std::uint8_t major_, std::uint8_t minor_)
    : letter(d.mod_letter()), major(major_), minor(minor_), dev(&d) {}

bool model_version::operator<(const model_version& o) const {
    // For 'T' the minor byte does not count, so 4 with 'A' and 4 with 'f' rank as equal. Elsewhere
    // it decides between equal majors. Only the left side's letter is consulted, so both versions
    // should belong to the same device.
    if (letter == 'T') return major < o.major;
    return major < o.major || (major == o.major && minor < o.minor);
}

std::wstring model_version::text() const {
    // Widened to int because the formulas below subtract and may go below zero.
    const int a = major, b = minor;
    auto dotted = [](int x, int y) { return wformat(L"%d.%02d", x, y); };
    switch (letter) {
    case 'J': {
        // The letter 'A' stands for 0 but 'B' for 2, so 1 is skipped. Version 3 with 'B' becomes
        // 3.02 and prints as 3.01/3.02; 4 with 'E' becomes 4.05 and prints as 3.05.
        const std::wstring s = dotted(a, b == 'A' ? 0 : b - 64);
        if (s == L"3.02") return L"3.01/" + s;
        if (s == L"4.05") return L"3.05";
        return s;
    }
    case 'L':
    case 'l': return L"1.07";
    case 'T': return wformat(L"%d.xx", a);
    case 'K':
    case 'k': {
        struct named {
            int major;
            char minor;
            const wchar_t* text;
        };
        // Looks up versions with a set text; null sends the caller to its formula.
        auto by_name = [&](std::initializer_list<named> list) -> const wchar_t* {
            for (const auto& n : list)
                if (n.major == a && n.minor == b) return n.text;
            return nullptr;
        };
        const wchar_t* t = nullptr;
        // In most of these submodels the roles are swapped: the minor letter gives the number
        // before the point and the major byte the one after it. For submodel 7, major 9 with 'B'
        // is not listed, so 'B' - 'A' = 1 and 9 - 3 = 6 print 1.06. The list is needed for major
        // 2, where the formula would give -1 after the point.
        switch (orvan16::submodel(*dev)) {
        case 1:
        case 7:
            t = by_name({{2, 'B', L"1.00"}, {4, 'B', L"1.01"}, {5, 'B', L"1.02"},
                         {6, 'B', L"1.03"}, {7, 'B', L"1.04"}, {8, 'B', L"1.05"}});
            return t ? t : dotted(b - 'A', a - 3);
        case 2:
            t = by_name({{4, 'C', L"1.02"}, {5, 'C', L"1.03"}});
            return t ? t : dotted(b - 'B', a - 2);
        case 3:
        case 8:
            t = by_name({{0, 'B', L"1.00"}, {1, 'B', L"1.01"}, {2, 'B', L"1.02"}});
            return t ? t : dotted(b - 'A', a);
        case 4:
            t = by_name({{0, 'c', L"1.00"}, {1, 'c', L"1.01"}});
            return t ? t : dotted(b - 'b', a);
        case 5:
        case 6:
            t = by_name({{0, 'b', L"1.00"}, {1, 'b', L"1.01"}, {2, 'b', L"1.02"}});
            return t ? t : dotted(b - 'a', a);
        default: return dotted(a, b - 'A');
        }
    }
    // The minor letter counts from 'A' as 0, so 4 with 'E' prints 4.04.
    default: return dotted(a, b - 'A');
    }
}

void model_version::check_supported() const {
    const std::optional<model_family> f = identify_family(dev->mod());
    // Without a family, a 'q' mod still goes to orvan300::supported_version, which throws
    // invalid_mod for a code it does not know. Other unknown letters are measured against the
    // device's own version and so have no limit.
    model_version supported = f                   ? row_of(*f).supported(*dev)
                              : letter == 'q'     ? orvan300::supported_version(*dev)
                                                  : model_version(*dev);
    // The limit itself is accepted. For 'Q', whose limit is 1 with 'A', version 1 with 'B' is
    // refused and reported as 1.01.
    if (supported < *this) throw device::unsupported_version(text());
}

// ---------------------------------------------------------------- identification

const char* family_name(model_family f) { return row_of(f).name; }

std::optional<model_family> identify_family(const byte_vector& mod) {
    if (const factory_row* r = find_factory_row(mod)) return r->family;
    return std::nullopt;
}

// No row means no plan, which device::set_mod turns into invalid_mod before it touches the device.
// Nothing is created here; the plan only says which of the creator's parts to take over.
std::optional<part_plan> factory_plan(const byte_vector& mod) {
    const factory_row* r = find_factory_row(mod);
    if (!r) return std::nullopt;
    return part_plan{r->family,           resolve(r->config, mod), resolve(r->events, mod),
                     resolve(r->system_events, mod), resolve(r->trends, mod), resolve(r->stats, mod)};
}

byte_vector normalise_mod(byte_vector n) {
    if (n.empty()) return n;
    const std::uint8_t letter = n[0];
    // Letters without a case below keep the length they came with.
    std::size_t length = n.size();
    switch (letter) {
    case 'M':
    case 'm': length = 16; break;
    case 'N':
    case 'O':
    case 'n':
    case 'o': length = 27; break;
    case 'P':
    case 'p': length = 13; break;
    case 'Q': length = 29; break;
    case 'V':
    // Byte 1 is the variant in both families. A mod of a single byte ends here with
    // std::out_of_range.
    case 'v': length = mod_at(n, 1) == 1 ? 7 : 9; break;
    case 'W': length = 12; break;
    default: break;
    }
    // Longer mods are cut and shorter ones filled with zeros, so device::set_mod can compare two
    // reports of one controller byte by byte.
    n.resize(length, 0);
    // Bit 7 carries meaning for some of these letters: in byte 5 of a 'T' mod it is the trend
    // option that orvan_velt::has_trends tests. For the others it is cleared from byte 4 on, so
    // 0x91 becomes 0x11 and does not count as a difference.
    const bool keeps_bit7 = letter == 'T' || letter == 'G' || letter == 'H' || letter == 'J' || letter == 0x86;
    if (!keeps_bit7)
        for (std::size_t i = 4; i < n.size(); ++i) n[i] &= 0x7F;
    return n;
}

// Has to run before a device of the family gets its mod, or set_mod finds no creator. A second
// registration replaces the first.
void register_family_parts(model_family f, parts_creator create) {
    creators()[static_cast<std::size_t>(f)] = create;
}

parts_creator family_parts_creator(model_family f) { return creators()[static_cast<std::size_t>(f)]; }

// ---------------------------------------------------------------- device: versions and capabilities

std::uint8_t device::version_major() const {
    // 'G' and 'H' keep the version further back, at bytes 7 and 8, and have no minor part. For
    // 0x86 the major is fixed at 1. Letters without a version rule give 0 instead of an error.
    const std::uint8_t l = mod_letter();
    if (l == 'G') return version_byte(*this, 7, 8);
    if (l == 'H') return version_byte(*this, 8, 9);
    if (plain_version_letter(l) || l == 'T') return version_byte(*this, 2, 4);
    if (l == 0x86) return 1;
    return 0;
}

std::uint8_t device::version_minor() const {
    const std::uint8_t l = mod_letter();
    // When byte 3 is the mark 'G' or 'g' that tells these models apart, it cannot hold the version
    // too, so the minor comes from byte 4 and the mod needs five bytes.
    if (l == 'T') return tesk_mod(mod_) ? version_byte(*this, 4, 5) : version_byte(*this, 3, 4);
    if (plain_version_letter(l)) return version_byte(*this, 3, 4);
    if (l == 0x86) return version_byte(*this, 1, 4);
    return 0;
}

std::wstring device::model_name() const {
    if (mod_letter() == 'q') return fixed_caption(*this);
    // A family's own caption can throw on a malformed mod, for example a 'V' whose variant byte is
    // 0. A device without a mod has no family and gets the caption for unknown models.
    const std::optional<model_family> f = identify_family(mod_);
    return f ? row_of(*f).caption(*this) : fixed_caption(*this);
}

bool device::supports_dat_file() const {
    const std::uint8_t l = mod_letter();
    // A device with no mod yet answers true, so an unidentified controller is not ruled out;
    // supports_tcp does the same.
    return mod_.empty() || in(l, 'M', 'Q') || l == 'V' || l == 'W' || in(l, 'm', 'q') || l == 'v';
}

bool device::supports_tcp() const {
    const std::uint8_t l = mod_letter();
    // The range runs one letter further than in supports_dat_file: 'R' has TCP but no dump file.
    return mod_.empty() || in(l, 'M', 'R') || l == 'V' || l == 'W' || in(l, 'm', 'q') || l == 'v';
}

bool device::has_event_codes() const {
    switch (mod_letter()) {
    case 'Q': return true;
    case 'q': return orvan300::model_code(mod_) == 0x0321;
    // The comparison is strict, so the version named by subsecond_events_version does not qualify
    // itself: for variant 0 the limit is 1 with 'B', and codes begin at 1 with 'C'. The 'W' and
    // 'v' cases work alike, but the 'T' case includes its limit.
    case 'V': return orvan18::subsecond_events_version(*this) < model_version(*this);
    case 'W': return orvan45cs::subsecond_events_version(*this) < model_version(*this);
    case 'v': return orvan_kumr::subsecond_events_version(*this) < model_version(*this);
    case 'T': return !tesk_mod(mod_) && version_major() >= orvan_velt::subsecond_events_major;
    default: return false;
    }
}

bool device::has_system_event_log() const {
    switch (mod_letter()) {
    case 'Q': return true;
    case 'q': return orvan300::model_code(mod_) == 0x0321;
    default: return false;
    }
}

bool device::plain_trend_layout() const {
    switch (mod_letter()) {
    case 'Q': return false;
    case 'q': return orvan300::model_code(mod_) != 0x0641;
    default: return true;
    }
}

std::uint32_t device::flash_data_offset() const {
    switch (mod_letter()) {
    case 'q':
        // Only model code 0x0641 has an offset among the 'q' models, and its major version chooses
        // between the two values.
        if (orvan300::model_code(mod_) != 0x0641) return 0;
        return version_major() < 2 ? 0x80000 : 0x180000;
    case 'Q': return 0x180000;
    default: return 0;
    }
}

std::uint32_t device::trend_table_row_size() const {
    // The letter is tested first, so version_minor, which throws on a short mod, is not asked for
    // other models. Rows grow to 8 bytes from minor 'G' on.
    return mod_letter() == 'q' && version_minor() > 'F' ? 8 : 6;
}

// ---------------------------------------------------------------- family functions

namespace orvan16 {
unsigned submodel(const device& d) {
    const byte_vector& m = d.mod();
    switch (d.mod_letter()) {
    case 'K': {
        // Both bytes are fetched before any test, so a 'K' mod needs at least four bytes whatever
        // its submodel. Minor 'B' with major 3 gives 1 and with major 4 gives 7; minor 'C' falls
        // through to the subtraction and gives 2.
        const std::uint8_t minor = mod_at(m, 3), major = mod_at(m, 2);
        if (minor == 'B') return major < 4 ? 1 : 7;
        if (minor == 'b') return major == 0 ? 5 : 6;
        if (minor == 'c') return 4;
        return static_cast<unsigned>(minor) - 'A';  // letters below 'A' wrap far above 8
    }
    case 'k': return mod_at(m, 2) == 0 ? 3 : 8;
    default: return 0;
    }
}

std::wstring caption(const device& d) {
    static const wchar_t* const suffix[] = {L"", L".РР", L".ЗР", L".Р", L".ЗРС", L".УРС", L".УРС", L".РР", L".Р"};
    // The bound is needed because submodel can return numbers beyond the table: minor 'a' gives
    // 32, and such a device gets the bare name.
    const unsigned i = submodel(d);
    return std::wstring(L"ОРВАН-16") + (i < 9 ? suffix[i] : L"");
}

model_version supported_version(const device& d) {
    // Each limit is the last entry of the matching list in model_version::text: 8 with 'B' is the
    // version printed as 1.05. Other submodels have no limit.
    switch (submodel(d)) {
    case 1:
    case 7: return model_version(d, 8, 'B');
    case 2: return model_version(d, 5, 'C');
    case 3:
    case 8: return model_version(d, 2, 'B');
    case 4: return model_version(d, 1, 'c');
    case 5:
    case 6: return model_version(d, 2, 'b');
    default: return model_version(d);
    }
}
}  // namespace orvan16

namespace orvan16p {
model_version supported_version(const device& d) {
    const std::uint8_t l = d.mod_letter();
    if (l != 'L' && l != 'l') throw device::invalid_mod(d.mod());
    return model_version(d, 3, 'A');
}
}  // namespace orvan16p

namespace orvan18 {
unsigned submodel(const device& d) { return variant_by_byte1(d, 'V'); }
std::wstring caption(const device& d) { return std::wstring(L"ОРВАН-18") + variant_suffix[submodel(d)]; }
model_version supported_version(const device& d) {
    // Indexed by variant: byte 1 equal to 2 is variant 1, whose limit is 1 with 'F'. The order
    // must match variant_suffix.
    static const char minor[] = {'C', 'F', 'C'};
    return model_version(d, 1, minor[submodel(d)]);
}
model_version subsecond_events_version(const device& d) {
    static const char minor[] = {'B', 'D', 'B'};
    return model_version(d, 1, minor[submodel(d)]);
}
}  // namespace orvan18

namespace orvan27c {
model_version supported_version(const device& d) {
    // Capital and small letters are separate generations with their own major: the limit is in
    // major 4 for the former and in major 2 for the latter.
    switch (d.mod_letter()) {
    case 'M': return model_version(d, 4, 'E');
    case 'N': return model_version(d, 4, 'D');
    case 'O': return model_version(d, 4, 'B');
    case 'P': return model_version(d, 4, 'G');
    case 'm':
    case 'n': return model_version(d, 2, 'H');
    case 'o': return model_version(d, 2, 'L');
    case 'p': return model_version(d, 2, 'I');
    default: throw device::invalid_mod(d.mod());
    }
}
}  // namespace orvan27c

namespace orvan27_3 {
model_version supported_version(const device& d) {
    if (d.mod_letter() != 'Q') throw device::invalid_mod(d.mod());
    return model_version(d, 1, 'A');
}
}  // namespace orvan27_3

namespace orvan45 {
model_version supported_version(const device& d) { return model_version(d, 4, 'E'); }
}
namespace orvan45c {
model_version supported_version(const device& d) { return model_version(d, 1, 'A'); }
}
namespace orvan45uk {
// The major is fixed at 1 for this family, so the minor letter alone decides.
model_version supported_version(const device& d) { return model_version(d, 1, 'G'); }
}
namespace orvan45cs {
model_version supported_version(const device& d) { return model_version(d, 1, 'D'); }
model_version subsecond_events_version(const device& d) { return model_version(d, 1, 'B'); }
}  // namespace orvan45cs

namespace orvan_kumr {
unsigned submodel(const device& d) { return variant_by_byte1(d, 'v'); }
std::wstring caption(const device& d) { return std::wstring(L"ОРВАН-КУМР") + variant_suffix[submodel(d)]; }
// Variant 2 is named but not read.
static unsigned read_variant(const device& d) {
    // Both version functions below pass through here, so variant 2 throws invalid_mod from
    // check_supported and has_event_codes, while caption still names it.
    const unsigned v = submodel(d);
    if (v > 1) throw device::invalid_mod(d.mod());
    return v;
}
model_version supported_version(const device& d) { return model_version(d, 1, read_variant(d) == 0 ? 'B' : 'D'); }
model_version subsecond_events_version(const device& d) {
    // Called for its check alone, since the limit is the same for both variants.
    read_variant(d);
    return model_version(d, 1, 'A');
}
}  // namespace orvan_kumr

namespace orvan_velt {
unsigned submodel(const device& d) { return submodel(d.mod()); }

unsigned submodel(const byte_vector& m) {
    // Minors 'A' to 'F' take the type from the low two option bits, 0 to 3. Minor 'k' is type 5,
    // and the remaining ones use bit 0x20: minor 'b' with options 0x20 gives 4, without it 3.
    const std::uint8_t minor = mod_at(m, 3), options = mod_at(m, 5);
    if (minor >= 'A' && minor <= 'F') return options & 3u;
    if (minor == 'k') return 5;
    return options & 0x20 ? 4 : 3;
}

std::wstring caption(const device& d) {
    static const wchar_t* const type_word[] = {L"ТОК", L"РИМ", L"ШИМ", L"И", L"П", L"ИТ"};
    // This call must come before the plain subscript below: it throws unless the mod has byte 5.
    // Its result is at most 5, which fits type_word. With minor 'b' and options 0xA0 it is 4, and
    // only bit 0x80 adds a suffix, -P.
    const unsigned i = submodel(d);
    const std::uint8_t options = d.mod()[5];
    std::wstring s = type_word[i];
    if (options & 0x80) s += L"-P";
    if (i != 5 && (options & 0x10)) s += L"-Ex";
    if ((i == 3 || i == 4) && (options & 0x40)) s += L"-Ц";
    if (i == 4 && !(options & 0x10) && (options & 0x08)) s += L"-В";
    return L"ОРВАН-ВЕЛТ." + s;
}

model_version supported_version(const device& d) {
    // Versions of 'T' devices compare by major alone, so the effective limits are 4 for types 0 to
    // 4 and 1 for type 5; the letters do not affect the check.
    const unsigned i = submodel(d);
    if (i <= 2) return model_version(d, 4, 'F');
    if (i <= 4) return model_version(d, 4, 'f');
    return model_version(d, 1, 'k');
}

// A short mod simply has no trends; nothing is thrown while the factory plan is made.
bool has_trends(const byte_vector& mod) { return mod.size() > 5 && (mod[5] & 0x80); }
}  // namespace orvan_velt

namespace orvan_velt_tesk {
bool matches_mod(const byte_vector& mod) { return mod.size() > 3 && mod[3] == 'G'; }
std::wstring caption(const device&) { return L"ОРВАН-ВЕЛТ.ТЕСК"; }
model_version supported_version(const device& d) { return model_version(d, 4, 0); }
}  // namespace orvan_velt_tesk

namespace orvan_tesk15 {
bool matches_mod(const byte_vector& mod) { return mod.size() > 3 && mod[3] == 'g'; }
std::wstring caption(const device&) { return L"ОРВАН-ВЕЛТ.ТЕСК15"; }
model_version supported_version(const device& d) { return model_version(d, 1, 2); }
}  // namespace orvan_tesk15

namespace orvan300 {
std::uint16_t model_code(const byte_vector& mod) {
    // Byte 1 is the high half and byte 5 the low half: 0x03 and 0x11 make 0x0311. A short mod
    // gives 0, which equals none of the codes in the factory rows.
    return mod.size() < 6 ? 0 : static_cast<std::uint16_t>(mod[1] << 8 | mod[5]);
}

bool is_processor(const byte_vector& mod) {
    const std::uint16_t c = model_code(mod);
    return c == 0x0311 || c == 0x0321;
}

model_version supported_version(const device& d) {
    switch (model_code(d.mod())) {
    case 0x0311: return model_version(d, 1, 'S');
    case 0x0321: return model_version(d, 1, 'B');
    case 0x0611:
    case 0x0631: return model_version(d, 1, 'L');
    case 0x0641: {
        // The limit takes the device's own major, so no major is refused and only the minor is
        // tested: up to 'H' for major 1, up to 'A' for others. Version 2 with 'B' is therefore too
        // new.
        const std::uint8_t major = d.version_major();
        return model_version(d, major, major == 1 ? 'H' : 'A');
    }
    default: throw device::invalid_mod(d.mod());
    }
}
}  // namespace orvan300
