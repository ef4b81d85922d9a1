#pragma once
// A device of an image's model whose memory and flash pages a memory
// protocol serves, with a hook that records what the readers report.

#include <string>
#include <vector>

#include "common/text.h"
#include "core/device.h"
#include "core/event_log.h"
#include "support/image_bytes.h"
#include "support/test_family.h"

struct image_rig {
    explicit image_rig(const support::controller_image& image) : p(&hook, image.page_size) {
        dev.set_mod(image.mod, true);
        p.memory = image.memory;
        p.pages = image.pages;
    }

    device dev{1};
    test_family::recording_hook hook;
    test_family::memory_protocol p;
};

// The texts of an event list (UTF-8), in list order.
inline std::vector<std::string> event_texts(const event_list& l) {
    std::vector<std::string> t;
    for (const auto& e : l) t.push_back(to_utf8(e.text));
    return t;
}
