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
