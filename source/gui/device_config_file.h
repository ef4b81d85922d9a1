#pragma once
// Device configuration files of the orvan300 family (".ocf300"): only the
// panel captions of the inputs and outputs are read, as channel names.
//
//   orvan300 / channels / <section> / <group>* / <item>* / psettings / panel @caption
//
// Item j of group k of a section names channel first + k * per_group + j.

#include <cstdint>
#include <string>

#include "database/xml.h"
#include "gui/channel_map_file.h"

class device;

struct config_section {
    std::int32_t first;      // number of the section's first channel
    std::int32_t per_group;  // channels per group
    const char* section;
    const char* group;
    const char* item;
};

// The sections in the order they are read: discrete inputs and outputs,
// analogue inputs and outputs.
extern const config_section config_sections[4];

// Gives the channels the captions of one section of the file under root.
// A missing "channels", section, "psettings" or "panel" names nothing, and
// a panel without a caption leaves the name as it was; descriptions and
// types never change.
void read_config_section(channel_list& channels, xml::node root, const config_section& s);

// Reads the file (path in the file system's encoding) into the channels'
// names. Errors as parse_user_file; a root other than "orvan300" throws
// device::different_mod for the device. Nothing changes on an error.
void read_device_config_file(const std::string& path, const device& d, channel_list& channels);
