#pragma once
// What one console run is asked to do, as the command line gave it.

#include <cstdint>

#include <QString>

#include "core/connection_settings.h"

namespace run_mode {
constexpr std::uint32_t read = 1;    // read a controller into the database
constexpr std::uint32_t export_ = 2; // export from the database
}  // namespace run_mode

namespace run_data {
constexpr std::uint32_t events = 1;  // event log and system event log
constexpr std::uint32_t trends = 2;
constexpr std::uint32_t stats = 4;
constexpr std::uint32_t all = 255;
}  // namespace run_data

namespace export_format {
constexpr std::uint32_t unknown = 0;
constexpr std::uint32_t xml = 1;
constexpr std::uint32_t html = 2;
constexpr std::uint32_t xlsx = 4;
constexpr std::uint32_t csv = 8;
}  // namespace export_format

// "xml", "html", "xlsx", "csv"; empty for any other code.
QString format_word(std::uint32_t format);

struct run_parameters {
    std::uint32_t mode = run_mode::read;
    std::uint32_t data = run_data::all;
    QString database_path;
    QString device_name;
    std::uint32_t format = export_format::xml;
    QString output_file;
    QString output_dir;
    // Channel search text of the statistics export.
    QString param;
    // Date and period of the statistics export: "dd.mm.yyyy[?d|m|y]".
    QString date;
    connection_settings connection;
    // The console stays attached to the run's output.
    bool show_console = false;
};
