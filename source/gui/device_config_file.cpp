#include "gui/device_config_file.h"

#include <limits>

#include "common/text.h"
#include "core/device.h"

const config_section config_sections[4] = {
    {0, 16, "dinputs", "digroup", "dinput"},
    {960, 10, "doutputs", "dogroup", "doutput"},
    {640, 8, "ainputs", "aigroup", "ainput"},
    {1360, 8, "aoutputs", "aogroup", "aoutput"},
};

void read_config_section(channel_list& channels, xml::node root, const config_section& s) {
    // Null nodes have no children, so a missing level reads as an empty one.
    const xml::node section = root.first_child("channels").first_child(s.section);
    std::int64_t k = 0;
    for (const xml::node& group : section.children(s.group)) {
        std::int64_t j = 0;
        for (const xml::node& item : group.children(s.item)) {
            // No bound within the group: an item past its size names a
            // channel of the next group's range.
            const std::int64_t number = s.first + k * s.per_group + j++;
            if (number > std::numeric_limits<std::int32_t>::max()) break;
            configuration::channel* ch = find_channel_by_number(channels, static_cast<std::int32_t>(number));
            if (!ch) continue;
            const xml::node panel = item.first_child("psettings").first_child("panel");
            if (std::optional<std::string> caption = panel.attribute("caption")) ch->name = from_utf8(*caption);
        }
        ++k;
    }
}

void read_device_config_file(const std::string& path, const device& d, channel_list& channels) {
    const xml::document doc = parse_user_file(path);
    const xml::node root = doc.root();
    if (root.name() != "orvan300") throw device::different_mod(d.mod());
    for (const config_section& s : config_sections) read_config_section(channels, root, s);
}
