#pragma once
// The configuration part of a device: the controller's channels and the unit
// names the user defined on it. Families derive from it and supply where their
// blocks lie in controller memory.

#include <array>
#include <cstdint>
#include <deque>
#include <string>

class device;
class protocol;

class configuration {
public:
    struct channel {
        enum ch_type : std::int32_t { input = 0, output = 1, calculated = 2, external = 3 };
        // Set by the family reader from the module or channel kind.
        enum ch_subtype : std::int32_t { subtype_0 = 0, subtype_1 = 1 };

        std::int32_t num = 0;
        bool active = false;
        ch_type type = input;
        ch_subtype subtype = subtype_0;
        std::wstring name;
        std::wstring descr;
        std::wstring eu;
        float low = 0, high = 0;
        float ll = 0, l = 0, h = 0, hh = 0;
        // Values some families keep for their own use; never stored.
        std::array<std::uint32_t, 4> extra{};
        std::uint8_t flags = 0;
        // The external display-board number (families that have one).
        std::uint8_t board = 0;

        // descr, then " - " and the name when it is not blank, then ", " and
        // the unit when asked for and known.
        std::wstring caption(bool with_units) const;
        // Whether the channel carries an on/off value.
        bool is_discrete() const;
        // Decimal digits shown for the value (families that keep them in flags).
        std::uint8_t digits() const;

        bool operator==(const channel&) const = default;
    };

    explicit configuration(device* owner);
    configuration(const configuration&) = default;
    configuration& operator=(const configuration&) = default;
    virtual ~configuration() = default;

    // Unit names, then channels.
    virtual void read(protocol& p);
    // The five user unit names, when the model keeps them.
    virtual void read_units(protocol& p);
    virtual void read_channels(protocol& p) = 0;
    // Takes over the other's unit names and channels; the owner stays.
    virtual void assign(const configuration& other);
    // Address of the unit-name block; 0 when the model has none.
    virtual std::int32_t units_address() const = 0;

    void set_owner(device* d) { owner = d; }

    // The engineering-unit text of a unit code (17-21: the user's names).
    std::wstring eu_text(unsigned code) const;
    // The first channel with that number, or null.
    channel* channel_by_num(std::int32_t number);
    const channel* channel_by_num(std::int32_t number) const;

    // Non-owning: the device that holds this part.
    device* owner;
    std::deque<std::wstring> unit_names;
    std::deque<channel> channels;
};
