#pragma once
// The orvan_tesk15 family ('T' with 'g' in mod byte 3): the sampler of
// orvan_velt_tesk with its ring at fixed addresses and two categories of its
// own.

#include "models/orvan_velt_tesk/orvan_velt_tesk.h"

namespace orvan_tesk15 {

class configuration final : public orvan_velt_tesk::sampler_configuration {
public:
    using sampler_configuration::sampler_configuration;
};

class event_log final : public orvan_velt_tesk::sampler_event_log {
public:
    using sampler_event_log::sampler_event_log;

protected:
    const char* context() const override { return "orvan_tesk15"; }
    model_family family() const override { return model_family::orvan_tesk15; }
    orvan_velt::ring_addresses addresses(const byte_vector&) const override { return {70, 72, 74}; }
    std::string category_14_15_text(std::uint8_t category, std::uint16_t code) const override;
};

}  // namespace orvan_tesk15
