#pragma once
// The two sampling controllers among the 'T' mods, orvan_velt_tesk ('G' in
// mod byte 3) and orvan_tesk15 ('g'): no configuration the controller
// describes, and event archives of one record layout and one text table that
// differ in their addresses and in two categories. What both share is here;
// orvan_tesk15 adds its own differences.

#include <cstdint>
#include <string>

#include "core/model.h"
#include "models/orvan_velt/orvan_velt.h"

namespace orvan_velt_tesk {

// A configuration that never holds channels read from the controller.
class sampler_configuration : public ::configuration {
public:
    using ::configuration::configuration;
    void read_units(protocol&) override {}
    void read_channels(protocol&) override {}
    std::int32_t units_address() const override { return -1; }
};

// An event log of 8-byte records in a ring of 400, read where the family
// says after the controller has identified itself.
class sampler_event_log : public orvan_velt::answer_placed_log {
public:
    using answer_placed_log::answer_placed_log;

    event_list read(protocol& p) override;
    codes type_filter_codes() const override { return {0, 3, 1, 2}; }
    event_list decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) override;
    std::int32_t max_records() const override { return 400; }
    std::int32_t record_size() const override { return 8; }

    std::string event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const override;

protected:
    // The family's name, also the context of its stage text.
    virtual const char* context() const = 0;
    virtual model_family family() const = 0;
    // Where the archive of a controller that answers these mod bytes lies.
    virtual orvan_velt::ring_addresses addresses(const byte_vector& mod) const = 0;
    // Categories 14 and 15, whose texts differ by family.
    virtual std::string category_14_15_text(std::uint8_t category, std::uint16_t code) const = 0;

private:
    std::string input_name(std::int32_t n) const;
};

class configuration final : public sampler_configuration {
public:
    using sampler_configuration::sampler_configuration;
};

class event_log final : public sampler_event_log {
public:
    using sampler_event_log::sampler_event_log;

protected:
    const char* context() const override { return "orvan_velt_tesk"; }
    model_family family() const override { return model_family::orvan_velt_tesk; }
    // Firmware from major 4 on keeps the ring 40 bytes higher.
    orvan_velt::ring_addresses addresses(const byte_vector& mod) const override;
    std::string category_14_15_text(std::uint8_t category, std::uint16_t code) const override;
};

}  // namespace orvan_velt_tesk
