#pragma once
// Real archive files for the desktop tests, written through the database
// layer: orvan18 devices with trend groups, ungrouped trends and statistics
// channels.

#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <vector>

struct test_device {
    std::wstring name;
    int groups = 0;     // trend groups of two trends each
    int ungrouped = 0;  // trends in no group
    int stat_channels = 0;
};

// Creates the file (replacing one of that name) with the devices, and leaves
// no archive open.
void build_archive(const std::filesystem::path& file, const std::vector<test_device>& devices);

// The same in SQL alone, as the current format's file: an orvan18 device
// "K1" (a model with an event log) with EVENTS events and, with SECOND, a
// device "K2" holding the same events.
void build_event_devices(const std::filesystem::path& file, long events, bool second);

class device;
class timestamp;

// Writes to the open archive a page of samples every ten seconds over
// [from, to) for each trend of the device's groups: a sine per trend, shifted
// by its number, so that every trend and every moment draws apart.
void write_sine_trends(device& d, const timestamp& from, const timestamp& to);

// A path as the window's texts and file dialogs give it.
inline QString text_of(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// A fresh folder per test, removed with everything in it.
class test_folder {
public:
    std::filesystem::path operator/(const std::string& name) const {
        return std::filesystem::path(dir_.path().toStdString()) / name;
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};
