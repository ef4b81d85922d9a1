// The command line of tamri_shell: refusals (as the program prints them),
// the help, and the values the options give a run.

#include <gtest/gtest.h>

#include <QCommandLineParser>

#include "core/statistics.h"
#include "shell/command_line.h"
#include "shell_rig.h"
#include "support/dump_files.h"

namespace {

using shell_test::run_shell;
namespace fs = std::filesystem;

// Checks the command line from two sides. The refusal table and the help tests run the program
// through run_shell and judge its exit status and printed text. The later tests call
// parse_command_line inside this process, through parse(), and look at the run_parameters it fills
// in. The last test takes the next step and turns date text into a period and a time with
// parse_stat_date.
struct refusal {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the test's folder
    const char* message;            // printed after "Ошибка : "; empty: only the prefix is checked
};

// Each refusal in the order the checks run: where several apply, the first wins.
const refusal refusals[] = {
    {"no_arguments", {}, "Необходимо задать путь к файлу базы данных"},
    {"unknown_option", {"--bogus", "--tdb-file=@/a.tdb"}, ""},
    {"missing_value", {"--tdb-file=@/a.tdb", "--mode"}, ""},
    {"mode_word", {"--mode=write", "--tdb-file=@/a.tdb"}, "Невалидный режим"},
    {"mode_empty_part", {"--mode=read+", "--tdb-file=@/a.tdb"}, "Невалидный режим"},
    {"mode_before_path", {"--mode=bad", "--tdb-file=@/a.TDB"}, "Невалидный режим"},
    {"path_quote", {"--tdb-file=@/a\"b.tdb"}, "Путь к файлу базы данных содержит запрещенную последовательность символов"},
    {"path_suffix_case", {"--tdb-file=@/a.TDB"}, "Файл базы данных должен иметь расширение .tdb"},
    {"old_path_wins", {"--path=@/a.db", "--tdb-file=@/a.tdb"}, "Файл базы данных должен иметь расширение .tdb"},
    {"path_before_data", {"--tdb-file=@/a.TDB", "--data=bad"}, "Файл базы данных должен иметь расширение .tdb"},
    {"export_missing_file", {"--mode=export", "--tdb-file=@/missing.tdb"}, "Невалидный путь к файлу базы данных"},
    {"data_word", {"--tdb-file=@/a.tdb", "--data=alarms"}, "Invalid data type"},
    {"data_empty_part", {"--tdb-file=@/a.tdb", "--data=events+"}, "Invalid data type"},
    {"format_word", {"--mode=export", "--output-dir=@/out", "--format=pdf", "--output-file=@/x"},
     "Неизвестный формат экспорта, используйте  [xlsx|xml|html|csv]"},
    {"both_outputs", {"--mode=read+export", "--output-file=@/r.xml", "--output-dir=@/out"},
     "Нельзя задавать оба ключа output-<file|dir> одновременно"},
    {"output_file_folder", {"--mode=read+export", "--output-file=@/out/"}, "Имя фала экспорта не должно быть пустым"},
    {"output_quote", {"--mode=read+export", "--output-dir=@/o\"ut"},
     "Ключ output-<file|dir> содержит невалидные символы или последовательность символов"},
    {"stat_date", {"--mode=stat", "--tdb-file=@/a.tdb", "--date=31.02.2021"},
     "Невалидная дата (дата задается в формате дд.мм.гггг)"},
    {"stat_date_text", {"--mode=stat", "--tdb-file=@/a.tdb", "--date=5.3.2021?m"},
     "Невалидная дата (дата задается в формате дд.мм.гггг)"},
    // Dates a timestamp cannot hold are refused here, not after a read.
    {"stat_date_before_1601", {"--mode=stat", "--tdb-file=@/a.tdb", "--date=31.12.1600"},
     "Невалидная дата (дата задается в формате дд.мм.гггг)"},
    {"stat_date_year_0001", {"--mode=export", "--data=stats", "--output-dir=@/out", "--date=01.01.0001?y"},
     "Невалидная дата (дата задается в формате дд.мм.гггг)"},
    // An empty host would quietly read the serial port instead.
    {"empty_ip", {"--ip=", "--tdb-file=@/a.tdb"}, "Не задан IP-адрес устройства"},
    {"blank_ip", {"--ip", " ", "--tdb-file=@/a.tdb"}, "Не задан IP-адрес устройства"},
    {"ip_before_mode", {"--ip=", "--mode=bad", "--tdb-file=@/a.tdb"}, "Не задан IP-адрес устройства"},
    {"export_without_paths", {"--mode=export", "--data=events"}, "Необходимо задать путь к файлу базы данных"},
    {"lone_argument_is_parsed", {"--show-console"}, "Необходимо задать путь к файлу базы данных"},
};

// A message in the table is compared whole, so extra text or a line break after it fails the row.
// The ASSERT on the prefix leaves the test, and later rows are then not run.
TEST(shell_command_line, refusals_print_one_message_and_touch_nothing) {
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        support::temp_dir dir("shell_cli");
        std::vector<std::string> args;
        for (std::string a : r.args) {
            // Only the first "@" of an argument becomes the folder; a second one would reach the
            // program as it stands. The loop works on a copy because the table is const.
            if (auto at = a.find('@'); at != std::string::npos) {
                a.replace(at, 1, dir.path().string());
            }
            args.push_back(a);
        }
        const auto result = run_shell(args);
        EXPECT_EQ(result.status, 2);
        const std::string prefix = "Ошибка : ";
        ASSERT_EQ(result.out.substr(0, prefix.size()), prefix) << result.out;
        if (*r.message) {
            EXPECT_EQ(result.out, prefix + r.message);
        }
        // Each row has a new folder, so a file found here comes from this row. Where the paths
        // start with "@", it shows the refusal came before any file was made.
        EXPECT_TRUE(fs::is_empty(dir.path())) << "a refused run left files behind";
    }
}

TEST(shell_command_line, lone_help_lists_the_current_options_only) {
    for (const char* help : {"-?", "-h", "--help"}) {
        SCOPED_TRACE(help);
        const auto r = run_shell({help});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Консольный режим чтения данных"), std::string::npos);
        for (const char* option : {"--show-console", "--mode <mode>", "--data <data_type>", "--ip <ip address>",
                                   "--serial <serial port>", "--addr <address>", "--tdb-file <database-file>",
                                   "--device-name <device-name>", "--format <format>", "--output-file <output-file>",
                                   "--output-dir <output-dir>", "--date <export_date>", "--param <export_param>"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        EXPECT_NE(r.out.find("Путь к файлу базы данных."), std::string::npos);
        // "--out <" carries the space and the bracket because a bare "--out" is also the start of
        // "--output-file" and would be found.
        for (const char* old : {"--show_console", "--use_tcp", "--port", "--path", "--device_name", "--out <"})
            EXPECT_EQ(r.out.find(old), std::string::npos) << old;
    }
}

// One more argument is enough to change the list: after "--mode=read", help prints the older names
// beside the new ones.
TEST(shell_command_line, help_among_other_options_lists_the_older_names_too) {
    for (const char* help : {"-h", "-?"}) {
        SCOPED_TRACE(help);
        const auto r = run_shell({"--mode=read", help});
        EXPECT_EQ(r.status, 0);
        for (const char* option : {"--tdb-file", "--show_console", "--use_tcp", "--port", "--path <db_path>",
                                   "--device_name", "--out <export_path>"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

// ---- values, parsed in this process

struct parsed {
    parse_result result;
    run_parameters p;
};

// Builds the options anew and starts from fresh run_parameters on each call, so a test can reuse
// one variable for several command lines with no value carried over.
parsed parse(QStringList args) {
    build_options();
    // QCommandLineParser takes the first entry for the program's name; without this one the first
    // option would be passed over.
    args.prepend(QStringLiteral("tamri_shell"));
    parsed r{parse_result::refused, {}};
    r.result = parse_command_line(args, r.p);
    return r;
}

TEST(shell_command_line, connection_options) {
    auto r = parse({"--tdb-file=a.tdb", "--addr=300", "--port=COM3"});
    ASSERT_EQ(r.result, parse_result::run);
    // The address keeps its low eight bits: 300 - 256 = 44.
    EXPECT_EQ(r.p.connection.address, 44);
    EXPECT_EQ(r.p.connection.serial_port, "COM3");
    EXPECT_EQ(r.p.connection.type, protocol::bus);
    EXPECT_FALSE(r.p.connection.use_tcp);

    // Text that is no number gives address 0. With both port names given, --serial wins over
    // --port. --use_tcp alone does not switch to TCP; the next command line shows that --ip does.
    r = parse({"--tdb-file=a.tdb", "--addr=five", "--port=COM3", "--serial=/dev/ttyUSB0", "--use_tcp"});
    EXPECT_EQ(r.p.connection.address, 0);
    EXPECT_EQ(r.p.connection.serial_port, "/dev/ttyUSB0");
    EXPECT_FALSE(r.p.connection.use_tcp);

    r = parse({"--tdb-file=a.tdb", "--ip=10.0.0.7", "--serial=COM2"});
    EXPECT_TRUE(r.p.connection.use_tcp);
    EXPECT_EQ(r.p.connection.tcp_host, "10.0.0.7");

    r = parse({"--tdb-file=a.tdb", "--mode=read"});
    EXPECT_EQ(r.p.connection.serial_port, "COM1");
    EXPECT_EQ(r.p.connection.serial_timeout, 500);
}

// The two pairs of names settle a clash in opposite ways: the older --path beats --tdb-file, while
// the newer --device-name beats --device_name. Mode and data default to read and all.
TEST(shell_command_line, run_options_and_older_names) {
    auto r = parse({"--path=a.tdb", "--tdb-file=b.tdb", "--device_name=old", "--device-name=new"});
    ASSERT_EQ(r.result, parse_result::run);
    EXPECT_EQ(r.p.database_path, "a.tdb");
    EXPECT_EQ(r.p.device_name, "new");
    EXPECT_EQ(r.p.mode, run_mode::read);
    EXPECT_EQ(r.p.data, run_data::all);
    EXPECT_FALSE(r.p.show_console);

    // "stat" sets two mode flags, read and export, and makes statistics the default data; an
    // explicit --data, as in the next command line, replaces that default.
    r = parse({"--mode=stat", "--tdb-file=a.tdb", "--show_console"});
    EXPECT_EQ(r.p.mode, run_mode::read | run_mode::export_);
    EXPECT_EQ(r.p.data, run_data::stats);
    EXPECT_TRUE(r.p.show_console);

    r = parse({"--mode=stat", "--tdb-file=a.tdb", "--data=events"});
    EXPECT_EQ(r.p.data, run_data::events);

    // Words joined by "+" become flags joined by |, and "base" comes out as plain read.
    r = parse({"--mode=base", "--tdb-file=a.tdb", "--data=trends+stats"});
    EXPECT_EQ(r.p.mode, run_mode::read);
    EXPECT_EQ(r.p.data, run_data::trends | run_data::stats);
}

// The older --out names a file when a format comes with it and a folder when none does. With an
// output path given, read+export is accepted without --tdb-file.
TEST(shell_command_line, export_outputs) {
    auto r = parse({"--mode=read+export", "--format=xlsx", "--out=/x/r"});
    ASSERT_EQ(r.result, parse_result::run);
    EXPECT_EQ(r.p.output_file, "/x/r.xlsx");
    EXPECT_TRUE(r.p.output_dir.isEmpty());

    r = parse({"--mode=read+export", "--out=/x/r"});
    EXPECT_EQ(r.p.output_dir, "/x/r/");
    EXPECT_TRUE(r.p.output_file.isEmpty());

    // The ending is compared without its dot: "myxlsx" already ends in "xlsx", so nothing is added
    // to it.
    r = parse({"--mode=read+export", "--format=xlsx", "--output-file=/x/myxlsx"});
    EXPECT_EQ(r.p.output_file, "/x/myxlsx");
    // Another extension is kept and the format's is put after it: ev.txt becomes ev.txt.csv.
    r = parse({"--mode=read+export", "--format=csv", "--output-file=/x/ev.txt"});
    EXPECT_EQ(r.p.output_file, "/x/ev.txt.csv");
    r = parse({"--mode=read+export", "--output-dir=/x/out/"});
    EXPECT_EQ(r.p.output_dir, "/x/out/");

    // Date and search text belong to the statistics export only.
    r = parse({"--mode=read+export", "--data=events", "--output-dir=/x", "--date=bad", "--param=P02"});
    // An unreadable date is dropped, not refused, when the data is not statistics.
    ASSERT_EQ(r.result, parse_result::run);
    EXPECT_TRUE(r.p.date.isEmpty());
    EXPECT_TRUE(r.p.param.isEmpty());
    r = parse({"--mode=stat", "--output-dir=/x", "--date=05.03.2021?", "--param=P02"});
    ASSERT_EQ(r.result, parse_result::run);
    EXPECT_EQ(r.p.date, "05.03.2021?");
    EXPECT_EQ(r.p.param, "P02");

    // The first and the last day the date option takes.
    for (const char* date : {"01.01.1601", "31.12.9999?y"}) {
        r = parse({"--mode=stat", "--output-dir=/x", QString::fromUtf8("--date=") + date});
        EXPECT_EQ(r.result, parse_result::run) << date;
        // The option check and parse_stat_date must agree at both ends of the range, or an
        // accepted date would throw later, when it is used.
        EXPECT_NO_THROW(parse_stat_date(r.p.date)) << date;
    }
}

// The letter after "?" picks the period, "m" and "M" alike; a missing or unknown letter means a
// day. The time stays 5 March 2021 for month and year too, not moved to their start.
TEST(shell_command_line, statistics_date_and_period) {
    struct row {
        const char* text;
        std::int32_t period;
        timestamp time;
    };
    const row rows[] = {
        {"05.03.2021", statistics::day, timestamp(2021, 3, 5)},
        {"05.03.2021?d", statistics::day, timestamp(2021, 3, 5)},
        {"05.03.2021?m", statistics::month, timestamp(2021, 3, 5)},
        {"05.03.2021?M", statistics::month, timestamp(2021, 3, 5)},
        {"05.03.2021?Y", statistics::year, timestamp(2021, 3, 5)},
        {"05.03.2021?x", statistics::day, timestamp(2021, 3, 5)},
        {"05.03.2021?", statistics::day, timestamp(2021, 3, 5)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        const stat_date d = parse_stat_date(QString::fromUtf8(r.text));
        EXPECT_EQ(d.period, r.period);
        EXPECT_EQ(d.time, r.time);
    }
    // Empty text means one day before now, clock time included. The clock moves during the call,
    // so it is read on both sides: 10:00:00 before and 10:00:01 after allow yesterday's 10:00:00
    // to 10:00:01.
    const timestamp before = timestamp::now();
    const stat_date yesterday = parse_stat_date({});
    EXPECT_EQ(yesterday.period, statistics::day);
    EXPECT_GE(yesterday.time, before - duration(1, 0, 0, 0));
    EXPECT_LE(yesterday.time, timestamp::now() - duration(1, 0, 0, 0));

    try {
        // The period letter is valid, so it is the date part that throws; the message is compared
        // whole.
        parse_stat_date(QStringLiteral("5.3.21x?m"));
        FAIL() << "an unreadable date was taken";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "bad lexical cast: source type value could not be interpreted as target");
    }
}

}  // namespace
