#pragma once
// The console's command line: the option table (current names and the older
// ones still accepted), the help, and the validation of the options into the
// run's parameters.

#include <cstdint>

#include <QString>
#include <QStringList>

#include "common/timestamp.h"
#include "shell/run_parameters.h"

class QCommandLineParser;

// Parses with the current options and the older names.
QCommandLineParser& option_parser();
// Lists only the current options, for the help.
QCommandLineParser& help_parser();
// Fills both parsers once.
void build_options();

// The help of the current options on standard output.
void print_help();
// "Ошибка : " (translated "Error : ") and the text, without a line end.
void print_error(const QString& text);

enum class parse_result {
    run,      // the parameters are complete
    help,     // the help was shown
    refused,  // a message was printed
};

// A lone "-h", "--help" or "-?": the help of the current options.
bool is_help_argument(const QString& argument);

// arguments: the program name first, as QCoreApplication::arguments() gives them.
parse_result parse_command_line(const QStringList& arguments, run_parameters& parameters);

bool read_connection_options(const QCommandLineParser& parser, connection_settings& connection);
bool read_run_options(const QCommandLineParser& parser, run_parameters& parameters);
bool read_export_options(const QCommandLineParser& parser, run_parameters& parameters);

// The statistics period (a statistics::period_t) and date of the date text:
// empty gives yesterday (this time of day), period day; "dd.mm.yyyy" that
// day at 00:00; a "?" followed by m/M or y/Y asks for the month or the year,
// by anything else or nothing for the day. A date that cannot be read throws
// boost::bad_lexical_cast.
struct stat_date {
    std::int32_t period;
    timestamp time;
};
stat_date parse_stat_date(const QString& date);
