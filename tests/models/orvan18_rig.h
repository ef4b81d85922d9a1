#pragma once
// A device of a family built on orvan18's readers (orvan18, orvan_kumr) with
// its memory image and flash pages behind an in-memory protocol that records
// every read, and typed access to the device's parts.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/device.h"
#include "support/test_family.h"

template <class Image, class Conf, class Log, class Stats, class Trends>
struct orvan18_rig {
    explicit orvan18_rig(Image image) : img(std::move(image)), p(&hook, img.page_size) {
        dev.set_mod(img.mod, true);
        p.memory = img.memory;
        p.pages = img.pages;
    }

    Conf& conf() { return dynamic_cast<Conf&>(*dev.get_configuration()); }
    Log& log() { return dynamic_cast<Log&>(*dev.get_event_log()); }
    Stats& stats() { return dynamic_cast<Stats&>(*dev.get_statistics()); }
    Trends& trends() { return dynamic_cast<Trends&>(*dev.get_trend_groups()); }

    // Each read starts from the image as it is.
    void read_configuration() {
        p.memory = img.memory;
        conf().read(p);
    }
    event_list read_events() {
        p.memory = img.memory;
        return log().read(p);
    }
    bool was_read(std::uint32_t address) const {
        return std::any_of(p.memory_reads.begin(), p.memory_reads.end(),
                           [&](auto& r) { return r.address == address; });
    }
    // The configuration's channel numbers in list order.
    std::vector<std::int32_t> numbers() {
        std::vector<std::int32_t> n;
        for (auto& c : conf().channels) n.push_back(c.num);
        return n;
    }

    Image img;
    device dev{1};
    test_family::recording_hook hook;
    test_family::memory_protocol p;
};
