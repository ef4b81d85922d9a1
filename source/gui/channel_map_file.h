#pragma once
// Channel alias map files (".cmp"): the descriptions, types and names of a
// device's channels, kept apart from the archive so that names typed for one
// controller can be given to another of the same model.
//
//   <?xml version="1.0"?>
//   <map dev_descr="model caption">
//     <record number="0" type="0" descr="description" name="name"/>
//     ...
//   </map>
//
// Also the reading of user XML files that the map dialog shares with the
// device configuration file reader.

#include <cstdint>
#include <deque>
#include <string>

#include "core/configuration.h"
#include "database/xml.h"

class device;

using channel_list = std::deque<configuration::channel>;

// The first channel with that number, or null.
configuration::channel* find_channel_by_number(channel_list& channels, std::int32_t number);

// The map document of the channels (all of them, in list order) for a
// device of that model caption.
xml::document make_channel_map(const std::wstring& model_caption, const channel_list& channels);

// Writes the map file (path in the file system's encoding). Throws an
// exception that names the file and the reason when it cannot be written.
void save_channel_map(const std::string& path, const std::wstring& model_caption, const channel_list& channels);

// Reads a map file into the channels of the device: every record whose
// number names a channel gives it its description, type and name; other
// records change nothing, and of two records with one number the later
// wins. The root's name is not looked at. The whole file is checked before
// anything changes: on any error (file missing, empty or malformed, an
// external entity or network DTD, no "dev_descr", whole decimals expected
// and not found, an attribute missing) the channels stay as they were.
// A map of another model throws device::different_mod for the device.
void load_channel_map(const std::string& path, const device& d, channel_list& channels);

// Parses a user's XML file (path in the file system's encoding). A missing
// or empty file, malformed XML, an external entity declaration or a DTD on
// the network are refused with an error naming the file: such a file is
// never a map or configuration, and nothing is ever fetched for it.
xml::document parse_user_file(const std::string& path);
