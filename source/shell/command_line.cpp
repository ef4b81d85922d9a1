/*
 * Turns the program's arguments into run_parameters and refuses what cannot be run, with one
 * printed message. build_options has to run first, since the two shared parsers start out empty.
 * parse_command_line then hands the parsed options to the connection, run and export readers in
 * turn, and the first refusal stops the chain, leaving the parameters partly filled. Options that
 * are absent leave the caller's values in place, so the defaults come from the structures passed
 * in. parse_stat_date later splits the date text that the export reader has checked.
 */
#include "shell/command_line.h"

#include <boost/lexical_cast.hpp>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>

#include "core/statistics.h"
#include "core/timestamp_text.h"
#include "shell/console.h"

// The word serves both as the value of the format option and as the file extension, so the two
// cannot drift apart. A code without a word gives an empty string.
QString format_word(std::uint32_t format) {
    switch (format) {
    case export_format::xml: return QStringLiteral("xml");
    case export_format::html: return QStringLiteral("html");
    case export_format::xlsx: return QStringLiteral("xlsx");
    case export_format::csv: return QStringLiteral("csv");
    default: return {};
    }
}

namespace {

QString tr(const char* text) { return QCoreApplication::translate("main", text); }

QCommandLineOption flag(const QString& name, const char* description) { return {name, tr(description)}; }

QCommandLineOption valued(const QString& name, const char* description, const QString& value_name,
                          const QString& default_value = {}) {
    return {name, tr(description), value_name, default_value};
}

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(tr("ORVAN Archive reader console mode"));
    parser.addHelpOption();
}

// Splits a "+"-joined value; empty parts are kept (and refused by the caller).
bool or_words(const QString& value, const std::initializer_list<std::pair<const char*, std::uint32_t>>& words,
              std::uint32_t& bits) {
    // An empty value splits into one empty part, so it is refused like an unknown word. Codes are
    // added to what bits already holds, hence callers clear it first; "read+export" then leaves
    // both bits set, and "read+" is refused with the read bit already stored.
    for (const QString& part : value.split('+')) {
        bool known = false;
        for (const auto& [word, code] : words)
            if (part == QLatin1String(word)) {
                bits |= code;
                known = true;
            }
        if (!known) return false;
    }
    return true;
}

// Tries the real parser and drops its result, so the check accepts just what the later conversion
// can read.
bool is_timestamp_text(const QString& text) {
    try {
        parse_timestamp(text.toStdWString());
        return true;
    } catch (const boost::bad_lexical_cast&) {
        return false;
    }
}

// Returns false so that a validator can print and leave in one statement. The English text is the
// lookup key of the translation: rewording it here alone loses the translated message.
bool refuse(const char* message) {
    print_error(tr(message));
    return false;
}

}  // namespace

QCommandLineParser& option_parser() {
    static QCommandLineParser parser;
    return parser;
}

QCommandLineParser& help_parser() {
    static QCommandLineParser parser;
    return parser;
}

// The guard keeps a repeated call from adding names the parsers already hold, which Qt rejects.
// Descriptions are translated at this moment and stored, so a translator installed afterwards does
// not change them.
void build_options() {
    static bool built = false;
    if (built) return;
    built = true;

    const QList<QCommandLineOption> current = {
        flag("show-console", "Show console."),
        valued("mode", "Program executing mode [read|export].", "mode"),
        valued("data", "Data type to read or export [events|trends|stats].", "data_type"),
        valued("ip", "IP address of TCP host.", "ip address"),
        valued("serial", "Serial port name (COM1|COM2|...; default: COM1 ).", "serial port", "COM1"),
        valued("addr", "Device address (1|2|...|0; default: 0 - means broadcast exchange).", "address", "0"),
        valued("tdb-file", "Path to database file(must be specified if mode='read').", "database-file"),
        valued("device-name", "Device name in base for reading, default creating new device.", "device-name"),
        valued("format", "Export format [xlsx|xml|html] at 'stat' mode, [csv|xml|html] at 'events' mode .",
               "format"),
        valued("output-file", "File full path to export data in xlsx format.", "output-file"),
        valued("output-dir", "Directory path to export data for all formats except xlsx.", "output-dir"),
        valued("date",
               "Date and period of the statiscics exporting in format 'dd.mm.yyyy?[d|m|y]' (default: last day).",
               "export_date"),
        valued("param",
               "Template of the exported channel search parameter, this can be both part of the name and "
               "description of the channel, e.g. the channel 'P02 - secnd calc', can be exported with "
               "param='secnd' or param='P02' or param='secnd calc' or param='02' etc (default: all parameters "
               "are exported).",
               "export_param"),
    };
    // These names go to the parsing table but not to the help table. Each needs its own handling
    // in the readers below, because Qt sees "port" and "serial", or "path" and "tdb-file", as
    // unrelated options.
    const QList<QCommandLineOption> older = {
        flag("show_console", "Show console."),
        flag("use_tcp", "Uses the Ethernet interface instead  of default the RS-485."),
        valued("port", "Serial port name (COM1|COM2|...; default: COM1 ).", "serial port", "COM1"),
        valued("path", "Path to database file(must be specified if mode='base').", "db_path"),
        valued("device_name", "Device name in base for reading, default creating new device.", "device-name"),
        valued("out", "Full path to export file for xlsx format and directory path for xml and html format.",
               "export_path"),
    };

    QCommandLineParser& parser = option_parser();
    describe(parser);
    parser.addOptions(current);
    parser.addOptions(older);

    QCommandLineParser& help = help_parser();
    describe(help);
    help.addOptions(current);
}

void print_help() { console_write(help_parser().helpText()); }

void print_error(const QString& text) { console_write(tr("Error") + QStringLiteral(" : ") + text); }

bool is_help_argument(const QString& argument) {
    return argument == QLatin1String("-h") || argument == QLatin1String("--help") || argument == QLatin1String("-?");
}

parse_result parse_command_line(const QStringList& arguments, run_parameters& parameters) {
    QCommandLineParser& parser = option_parser();
    // "-?" asks for the help too, though Qt knows it only on Windows.
    QStringList words = arguments;
    // Starts at 1 because the first word is the program name.
    for (int i = 1; i < words.size(); ++i)
        if (words[i] == QLatin1String("-?")) words[i] = QStringLiteral("--help");
    // parse() reports a failure to the caller, whereas QCommandLineParser::process() would print
    // and end the program itself, bypassing the exit codes chosen in run_program.
    if (!parser.parse(words)) {
        print_error(parser.errorText());
        return parse_result::refused;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        // The parser's own help, which also lists the older names.
        console_write(parser.helpText());
        return parse_result::help;
    }
    // The short circuit means a refused connection option ends the work before the run options are
    // looked at, so two messages are never printed.
    if (!read_connection_options(parser, parameters.connection) || !read_run_options(parser, parameters))
        return parse_result::refused;
    parameters.show_console = parser.isSet(QStringLiteral("show_console")) || parser.isSet(QStringLiteral("show-console"));
    return parse_result::run;
}

bool read_connection_options(const QCommandLineParser& parser, connection_settings& c) {
    if (parser.isSet("ip")) {
        // Without a host the run would quietly read the serial port instead.
        if (parser.value("ip").trimmed().isEmpty()) return refuse("IP address is empty");
        c.tcp_host = parser.value("ip").toStdString();
    }
    // Each value is taken only when its option was given, so the "COM1" declared in the option
    // table does not overwrite the port already in the settings. With both names present "serial"
    // wins, being read last.
    if (parser.isSet("port")) c.serial_port = parser.value("port").toStdString();
    if (parser.isSet("serial")) c.serial_port = parser.value("serial").toStdString();
    // A value that is not a number is address 0; the bus address is one byte.
    if (parser.isSet("addr")) c.address = static_cast<std::uint8_t>(parser.value("addr").toUInt() & 0xFF);
    c.type = protocol::bus;
    // "use_tcp" is accepted for old scripts; an address alone selects TCP.
    c.use_tcp = !c.tcp_host.empty();
    return true;
}

bool read_run_options(const QCommandLineParser& parser, run_parameters& p) {
    if (parser.isSet("mode")) {
        const QString mode = parser.value("mode");
        // "base" and "stat" are single words that cannot be joined with "+". "stat" also selects
        // the statistics, but a "data" option is read further down and replaces that choice.
        if (mode == QLatin1String("base")) {
            p.mode = run_mode::read;
        } else if (mode == QLatin1String("stat")) {
            p.mode = run_mode::read | run_mode::export_;
            p.data = run_data::stats;
        } else {
            // Cleared because or_words only adds bits; without this the mode set beforehand would
            // stay mixed in.
            p.mode = 0;
            if (!or_words(mode, {{"read", run_mode::read}, {"export", run_mode::export_}}, p.mode))
                return refuse("Invalid mode");
        }
    }

    if (parser.isSet("path"))
        p.database_path = parser.value("path");
    else if (parser.isSet("tdb-file"))
        p.database_path = parser.value("tdb-file");

    // The checks depend on the mode. Any run that reads needs the suffix "tdb", compared with
    // case, so "a.TDB" is refused. A run that only exports needs a file that is already there,
    // while one that reads first may name a file that does not exist yet.
    if (!p.database_path.isEmpty()) {
        if (p.database_path.contains('"')) return refuse("Path to the database file contains fobidden simbols");
        if ((p.mode & run_mode::read) && QFileInfo(p.database_path).suffix() != QLatin1String("tdb"))
            return refuse("Database file must have .tdb extention");
        if (p.mode == run_mode::export_ && !QFileInfo::exists(p.database_path))
            return refuse("Invalid path to the database file");
    } else if (p.mode == run_mode::read) {
        // Only a pure read is refused at this point. A combined read and export without a database
        // is judged at the end, once the output options are known.
        return refuse("Specify path to the database file");
    }

    if (parser.isSet("device_name")) p.device_name = parser.value("device_name");
    if (parser.isSet("device-name")) p.device_name = parser.value("device-name");

    if (parser.isSet("data")) {
        // Cleared for the same reason as the mode: "events+stats" has to give those two bits and
        // nothing left from before.
        p.data = 0;
        if (!or_words(parser.value("data"),
                      {{"events", run_data::events}, {"trends", run_data::trends}, {"stats", run_data::stats}},
                      p.data))
            return refuse("Invalid data type");
    }

    if (!read_export_options(parser, p)) return false;

    // Comes after the export options because an output path can stand in for the database path:
    // "read+export" with an output folder and no database passes, and without either it is
    // refused.
    if (p.database_path.isEmpty() && p.output_dir.isEmpty() && p.output_file.isEmpty())
        return refuse("Specify path to the database file");
    return true;
}

bool read_export_options(const QCommandLineParser& parser, run_parameters& p) {
    // A run that does not export ignores the export options altogether, so even a wrong format or
    // date among them is not reported.
    if (!(p.mode & run_mode::export_)) return true;

    if (parser.isSet("format")) {
        const QString word = parser.value("format");
        // Stays unknown when no word matches, which is refused further down. The match is exact,
        // so "XML" counts as unknown. The format has to be settled before "out" is read, since it
        // decides what that path means.
        p.format = export_format::unknown;
        for (std::uint32_t f : {export_format::xml, export_format::html, export_format::xlsx, export_format::csv})
            if (word == format_word(f)) p.format = f;
    }

    // The older option names a file or a folder depending on the format. With xlsx, "/a/b.xlsx" is
    // a file, but "/a/b/" has no file name and is taken as a folder; with the other formats it is
    // a folder in every case. When it is given, output-file and output-dir are not read.
    if (parser.isSet("out")) {
        const QString out = parser.value("out");
        if (p.format == export_format::xlsx && !QFileInfo(out).fileName().isEmpty())
            p.output_file = out;
        else
            p.output_dir = out;
    } else {
        if (parser.isSet("output-file")) p.output_file = parser.value("output-file");
        if (parser.isSet("output-dir")) p.output_dir = parser.value("output-dir");
    }

    if (p.format == export_format::unknown) return refuse("Unknown export format, use [xlsx|xml|html|csv]");
    if (!p.output_file.isEmpty() && !p.output_dir.isEmpty()) return refuse("Use only one output-<file|dir> key");
    // A path ending in a separator, such as "/tmp/", has no file name.
    if (!p.output_file.isEmpty() && QFileInfo(p.output_file).fileName().isEmpty())
        return refuse("Output file name is empty");
    if (p.output_file.contains('"') || p.output_dir.contains('"'))
        return refuse("Export output-<file|dir> path contains fobidden simbols");

    // Date and channel filter concern the statistics alone; for other data they are neither stored
    // nor checked.
    if (p.data & run_data::stats) {
        if (parser.isSet("date")) p.date = parser.value("date");
        if (parser.isSet("param")) p.param = parser.value("param");
        if (!p.date.isEmpty()) {
            // Takes the part before the "?", or the whole text when there is none: "05.03.2024?m"
            // gives "05.03.2024". The calendar check refuses days such as 31.02.2024. The letter
            // is not checked, since parse_stat_date reads an unknown one as the day.
            const QString day = p.date.section('?', 0, 0);
            // The export reads the date as a timestamp: what that cannot hold
            // (a year before 1601) is refused here, not after the read.
            if (!QDate::fromString(day, QStringLiteral("dd.MM.yyyy")).isValid() || !is_timestamp_text(day))
                return refuse("Invalid date (correct date format dd.mm.yyyy)");
        }
    }

    const QString separator = QDir::separator();
    if (!p.output_dir.isEmpty() && !p.output_dir.endsWith(separator)) p.output_dir += separator;
    const QString word = format_word(p.format);
    // Completes a name given without its extension: "report" with csv becomes "report.csv". The
    // format is known by now, so the word is not empty.
    if (!p.output_file.isEmpty() && !p.output_file.endsWith(word)) p.output_file += '.' + word;
    return true;
}

stat_date parse_stat_date(const QString& date) {
    if (date.isEmpty()) return {statistics::day, timestamp::now() - duration(1, 0, 0, 0)};
    // For "05.03.2024?m" the mark is at 10, the letter at 11, and the ten characters before the
    // mark are the date. Only that one letter counts, so "?month" asks for the month as well.
    // Without a mark indexOf gives -1 and the whole text is the date.
    const int mark = date.indexOf('?');
    std::int32_t period = statistics::day;
    // Nothing after the "?" asks for the day, as no letter at all does.
    if (mark >= 0 && mark + 1 < date.size()) {
        const QChar letter = date.at(mark + 1);
        if (letter == 'M' || letter == 'm')
            period = statistics::month;
        else if (letter == 'Y' || letter == 'y')
            period = statistics::year;
    }
    const QString day = mark >= 0 ? date.left(mark) : date;
    return {period, parse_timestamp(day.toStdWString())};
}
