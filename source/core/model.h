#pragma once
// Model identification: firmware versions and their order, the model
// families that the mod bytes name, the factory table that says which parts
// each model gets, and the small per-family functions (captions, newest
// supported versions, sub-models) that identification needs.

#include <cstdint>
#include <optional>
#include <string>

#include "core/device.h"

// A controller firmware version: mod letter, major number, minor letter.
class model_version {
public:
    // The device's own version (invalid_mod when its mod is too short).
    explicit model_version(const device& d);
    // A version of the device's model (family tables build their limits so).
    model_version(const device& d, std::uint8_t major, std::uint8_t minor);

    bool operator==(const model_version& o) const {
        return letter == o.letter && major == o.major && minor == o.minor;
    }
    // For 'T' models by major alone, otherwise by (major, minor).
    bool operator<(const model_version& o) const;
    bool operator>(const model_version& o) const { return o < *this; }

    // As shown to the user, e.g. "4.04".
    std::wstring text() const;
    // Refuses (unsupported_version) a device newer than the system knows.
    void check_supported() const;

    std::uint8_t letter;
    std::uint8_t major;
    std::uint8_t minor;
    const device* dev;
};

enum class model_family : std::uint8_t {
    orvan16,
    orvan16p,
    orvan18,
    orvan27,
    orvan27c,
    orvan27_3,
    orvan78,
    orvan45,
    orvan45c,
    orvan45uk,
    orvan45cs,
    orvan_kumr,
    orvan_velt,
    orvan_velt_tesk,
    orvan_tesk15,
    orvan300_processor,
    orvan300_processor_321,
    orvan300_panel,
    orvan300_panel_big,
};
constexpr std::size_t model_family_count = 19;

// The family's namespace name, e.g. "orvan300::panel".
const char* family_name(model_family f);

// The family that normalised mod bytes name; none for a letter or 'q' model
// code that no family has.
std::optional<model_family> identify_family(const byte_vector& mod);

// Length by letter (zero padded or truncated) and bit 7 cleared from byte 4 on
// for the letters that do not use it. A one-byte 'V' or 'v' mod is out of range.
byte_vector normalise_mod(byte_vector mod);

// What the factory does with each part of a device for a model.
enum class part_action : std::uint8_t { kept, created, cleared };
struct part_plan {
    model_family family;
    part_action config, events, system_events, trends, stats;
};
// The plan for normalised mod bytes; none when no family has them.
std::optional<part_plan> factory_plan(const byte_vector& mod);

// A family's code creates its parts here, each built with the owning device.
using parts_creator = void (*)(device& owner, device_parts& parts);
// Called from the families' static initialisers; a later call replaces the creator.
void register_family_parts(model_family f, parts_creator create);
// The registered creator, or null.
parts_creator family_parts_creator(model_family f);

// Per-family identification functions.
namespace orvan16 {
// Sub-model index 0..8 (larger indexes name no sub-model).
unsigned submodel(const device& d);
std::wstring caption(const device& d);
model_version supported_version(const device& d);
}  // namespace orvan16

namespace orvan16p {
model_version supported_version(const device& d);
}

namespace orvan18 {
// Variant 0..2 from mod byte 1.
unsigned submodel(const device& d);
std::wstring caption(const device& d);
model_version supported_version(const device& d);
// The last firmware whose event times have no sub-second part.
model_version subsecond_events_version(const device& d);
}  // namespace orvan18

namespace orvan27c {
model_version supported_version(const device& d);
}
namespace orvan27_3 {
model_version supported_version(const device& d);
}
namespace orvan45 {
model_version supported_version(const device& d);
}
namespace orvan45c {
model_version supported_version(const device& d);
}
namespace orvan45uk {
model_version supported_version(const device& d);
}
namespace orvan45cs {
model_version supported_version(const device& d);
model_version subsecond_events_version(const device& d);
}  // namespace orvan45cs

namespace orvan_kumr {
unsigned submodel(const device& d);
std::wstring caption(const device& d);
model_version supported_version(const device& d);
model_version subsecond_events_version(const device& d);
}  // namespace orvan_kumr

namespace orvan_velt {
// Sub-model 0..5 from mod bytes 3 and 5.
unsigned submodel(const device& d);
// The same of mod bytes that no device holds yet (an identification answer).
unsigned submodel(const byte_vector& mod);
std::wstring caption(const device& d);
model_version supported_version(const device& d);
// Mod byte 5 bit 7: the controller records a trend.
bool has_trends(const byte_vector& mod);
// Event times carry hundredths from this major on.
constexpr std::uint8_t subsecond_events_major = 4;
}  // namespace orvan_velt

namespace orvan_velt_tesk {
bool matches_mod(const byte_vector& mod);
std::wstring caption(const device& d);
model_version supported_version(const device& d);
}  // namespace orvan_velt_tesk

namespace orvan_tesk15 {
bool matches_mod(const byte_vector& mod);
std::wstring caption(const device& d);
model_version supported_version(const device& d);
}  // namespace orvan_tesk15

namespace orvan300 {
// (mod byte 1 << 8) | mod byte 5; 0 for a mod of fewer than 6 bytes.
std::uint16_t model_code(const byte_vector& mod);
// Model codes 0x0311 and 0x0321.
bool is_processor(const byte_vector& mod);
model_version supported_version(const device& d);
}  // namespace orvan300
