// The read-device wizard, the device read against the controller simulator on
// a pseudo-terminal, the trend and colour merges and the colour conflict
// dialog. Answers come through the scripted prompt; the archive is checked
// with SQL.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/configuration.h"
#include "core/device.h"
#include "core/qt_time.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "database/database.h"
#include "gui/check_box_header.h"
#include "gui/colors_conflict_dlg.h"
#include "gui/device_read.h"
#include "gui/main_window.h"
#include "gui/read_device_dlg.h"
#include "gui/unit_model.h"
#include "harness/archive.h"
#include "harness/archive_copy.h"
#include "harness/gui_test.h"
#include "harness/read_wizard.h"
#include "harness/scripted_prompt.h"
#include "harness/window_commands.h"
#include "support/dump_files.h"
#include "support/orvan18_image.h"
#include "support/orvan27c_image.h"
#include "support/sim_server.h"
#include "support/simulator.h"
#include "support/program_archive.h"

namespace {

using nlohmann::json;
// Shared by the simulator and the wizard scripts. The console run in
// selective_read_matches_console spells the same address out as --addr=5, so the two must change
// together.
constexpr std::uint8_t bus_address = 5;
// Model bytes for devices built in memory, where no archive or controller supplies them. The
// "orvan18" row of page_two_per_model_data uses the same seven bytes.
const byte_vector archive_mod{'V', 1, 1, 'B', 0, 0, 0};

// ---- the controller: two inputs (one with statistics), three events, one
// trend recorded every minute for the last six hours, a statistics channel.

orvan18_image read_image() {
    using namespace std::chrono;
    orvan18_image img(0, orvan18_image::newer);
    img.put_input_a(0, {"Насос", "м3/ч", true, 0.f, 250.f, 5.f, 10.f, 240.f, 245.f, 0, 4});
    img.put_input_a(1, {"Давление", "МПа", true, 0.f, 1.6f});
    img.put_event(0, {0, 7, 0, orvan18_image::pack_time(2024, 5, 6, 7, 0, 0), 0});
    img.put_event(1, {0, 0, 2, orvan18_image::pack_time(2024, 5, 6, 7, 8, 9), 50});
    img.put_event(2, {8, 7, 0, orvan18_image::pack_time(2024, 5, 6, 9, 30, 0), 25, true});
    // The second argument matches the three events put above; full_read and read_over_tcp count
    // three event rows in the archive, so an added event changes those numbers too.
    img.set_ring(0xFFFF, 3);

    // Trend 0: pressure each minute from 04:00 to 10:00, in table page 0.
    const std::uint32_t first_data_page =
        static_cast<std::uint32_t>(2 * (16 + img.calculated_count() + img.external_count()) + 48);
    // 360 samples one minute apart run from 04:00 to 09:59. The start is a fixed date, so the
    // stored trend does not depend on the day the test runs.
    const sys_seconds start = sys_days{year{2024} / 5 / 6} + hours{4};
    // Two 12-bit samples share three bytes, so a page holds twice as many samples as it has whole
    // groups of three bytes. A page of 264 bytes, for example, would hold 2 * 88 = 176.
    const std::uint32_t samples = 360, per_page = 2 * (img.page_size / 3);
    // Rounds up, so a partly filled last page counts as a page. With 176 samples a page, (360 +
    // 175) / 176 gives 3 pages: two full ones and one with 8 samples.
    const std::uint32_t pages = (samples + per_page - 1) / per_page;
    // Starts as 0xFF throughout, the erased state, so the rows after the last one written below
    // read as unused.
    orvan18_image::bytes table(img.page_size, 0xFF);
    for (std::uint32_t k = 0; k < pages; ++k) {
        const auto time = orvan18_image::pack_time(start + minutes{k * per_page});
        // Each table row takes six bytes: the packed time of the page's first sample, then the
        // page number in bytes 4 and 5, low byte first. Only the low byte is taken from k, so this
        // holds for fewer than 256 pages.
        std::copy(time.begin(), time.end(), table.begin() + k * 6);
        table[k * 6 + 4] = static_cast<std::uint8_t>(k);
        table[k * 6 + 5] = 0;
        std::vector<unsigned> codes;
        // The code equals the sample's index, since 360 samples never reach the wrap at 4000, and
        // the wrap itself keeps a longer trend within 12 bits. The min() ends the last page at the
        // final sample.
        for (std::uint32_t i = k * per_page; i < std::min(samples, (k + 1) * per_page); ++i) codes.push_back(i % 4000);
        const orvan18_image::bytes data = orvan18_image::pack_12bit_page(img.page_size, codes);
        img.pages[first_data_page + k] = data;
    }
    // Table page 0 holds the rows built above and page 1 stays erased, so a reader finds the rows
    // of the trend on the first page alone.
    img.pages[0] = table;
    img.pages[1] = orvan18_image::bytes(img.page_size, 0xFF);
    img.put_trend(0, {true, 0, false, 6, 0, 1, 0.f, 1.6f, "Давление"});
    // The newest row is the last one written, hence pages - 1: rows count from zero. Changing the
    // number of samples moves it along.
    img.put_trend_position(0, 0, static_cast<std::uint16_t>(pages - 1), 1, 176);
    img.set_group_count(0);

    img.set_stat_position(support::stat_position_block(2, 6, 1, 5, 2, 2024, 10, 0, 8 * 3600), 72);
    support::stat_channel_pages stats;
    // The ten hours carry the values 100 to 109, all different, so an hour stored in the wrong
    // place would show.
    for (int h = 0; h < 10; ++h) stats.hour(0, h, static_cast<float>(100 + h), 100);
    img.put_stat_pages(0, stats);
    return img;
}

// ---- trends whose kind comes from their channel: each descriptor's own
// discrete bit says the opposite of its channel, so the kind, the limits
// and the decoding of the pages depend on the configuration. One table row
// and one data page of samples per trend.

// Trend k's table ring of two pages from table page k * table_pages: the
// newest row, row 0 of its first page, names data page k (counted from the
// first data page), a day ago (within the trends' length of a year); the
// second page is erased.
template <class Image>
void put_one_page_trend(Image& img, int k, std::uint32_t table_pages, std::uint32_t first_data_page) {
    using namespace std::chrono;
    // Flooring drops the seconds, so the samples fall on whole minutes. Each trend starts one
    // minute after the one before it, which keeps their table rows distinguishable.
    const sys_seconds start = floor<minutes>(system_clock::now()) - days{1} + minutes{k};
    // For trend 2 this gives table page 12 with 6 pages per trend and page 42 with 21 pages per
    // trend. The step has to match the table size the image was given, or the row lands in another
    // trend's ring.
    const std::uint32_t table = static_cast<std::uint32_t>(k) * table_pages;
    img.put_fat_row(table, 0, orvan18_image::pack_time(start), static_cast<std::uint16_t>(k));
    img.pages[table + 1] = support::controller_image::bytes(img.page_size, 0xFF);
    std::vector<std::uint16_t> samples;
    // Trend 0 runs 100, 137, 174 up to 1543 and trend 2 from 300 to 1743. The offset by trend
    // shows up swapped pages, and the values still fit in 12 bits.
    for (std::uint16_t i = 0; i < 40; ++i) samples.push_back(static_cast<std::uint16_t>((k + 1) * 100 + i * 37));
    img.put_sample_page(first_data_page + static_cast<std::uint32_t>(k), samples);
}

orvan18_image orvan18_channel_trends() {
    orvan18_image img(0, orvan18_image::newer);  // input 9 is discrete
    img.put_input_a(1, {"Давление", "МПа", true, -1.f, 1.6f});
    // The length is passed apart from the text because a string holding just a zero byte counts as
    // empty to anything that measures it.
    img.put(img.map().base + 2, "\x00", 1);  // 8 trends, 6 table pages each
    // Sets the position of each of the eight trends to 0xFFFF, so the five that are not set up
    // below have no valid row. It must come before the loop that positions trends 0 to 2, or it
    // would wipe them.
    for (int i = 0; i < 8; ++i) img.put_trend_position(i, 0xFFFF, 0xFFFF, 0, 0);
    img.put_trend(0, {true, 0, true, 5, 6, 1, -0.75f, 1.5f, "Давление"});  // analog channel, discrete bit
    img.put_trend(1, {true, 0, false, 5, 6, 9, 0.f, 50.f, "Клапан"});      // discrete channel, analog bit
    img.put_trend(2, {true, 0, false, 5, 6, 1, -1.f, 1.6f, "Давление 2"});  // both agree
    for (int k = 0; k < 3; ++k) {
        img.put_trend_position(k, 0, 0, 1, 10);
        // The tables start at pages 0, 6 and 12 and the samples go to pages 96, 97 and 98. Eight
        // trends of six table pages end at page 47, so data and tables do not overlap.
        put_one_page_trend(img, k, 6, 96);
    }
    img.set_group_count(0);
    return img;
}

orvan27c_image orvan27c_channel_trends() {
    orvan27c_image img(2);
    img.set_base_module(1, 1);  // channels 16-31 discrete
    orvan27c_image::channel flow;
    flow.name = "FLOW";
    flow.unit = 3;
    img.put_input(3, flow);
    img.set_trend_header(0x00);  // 24 trends, 21 table pages each
    img.put_trend(0, {true, 0, 0, false, 5, 10, 3, -1.f, 250.f, "TR1", 3, 0, 1, 10});
    // Channel 16 is the first of the discrete range set by the base module above, while the
    // trend's own flag says analog. Channel 3, used by the other two trends, lies outside that
    // range.
    img.put_trend(1, {true, 0, 0, false, 5, 10, 16, 0.f, 50.f, "VALVE", 0, 0, 1, 10});  // discrete channel
    img.put_trend(2, {true, 0, 0, true, 5, 10, 3, -5.f, 5.f, "FLOW2", 3, 0, 1, 10});    // analog channel
    // Tables start at pages 0, 21 and 42, and the samples at page 680. That is past the 24 * 21 =
    // 504 table pages the header implies.
    for (int k = 0; k < 3; ++k) put_one_page_trend(img, k, 21, 680);
    return img;
}

// Rows of a query on an archive file, columns joined by "|".
QStringList file_rows(const QString& path, const QString& sql) {
    // A connection of its own, read-only and apart from db(), so the rows are those that reached
    // the file and not what the program holds in memory. It also reads the console's archive,
    // which db() never opens here.
    sqlite3* handle = nullptr;
    QStringList rows;
    if (sqlite3_open_v2(path.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &s, nullptr) == SQLITE_OK) {
            // A file that can't be opened yields an empty list, the same as a query without rows.
            // Callers that compare two lists therefore need a separate check that something was
            // found, as selective_read_matches_console does.
            while (sqlite3_step(s) == SQLITE_ROW) {
                QStringList row;
                // SQLite hands back a null pointer for NULL and fromUtf8 makes an empty string of
                // it, so NULL and empty text look alike in the joined row.
                for (int c = 0; c < sqlite3_column_count(s); ++c)
                    row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)));
                rows << row.join(QLatin1Char('|'));
            }
        } else {
            // The error text becomes a row of the result, so a misspelt query shows up in the
            // failed comparison instead of passing for an empty table.
            rows << QString::fromUtf8(sqlite3_errmsg(handle));
        }
        // Reached after a failed prepare too; the statement is then still null, and finalizing
        // null does nothing.
        sqlite3_finalize(s);
    }
    // Stands outside the test for success because SQLite can hand out a handle even when opening
    // fails, and that handle has to be closed as well.
    sqlite3_close(handle);
    return rows;
}

// The trend rows and the trend pages of the named device (the only one when
// the name is empty), for the trends in the list.
QStringList trend_rows(const QString& path, const QString& device, const QString& nums) {
    // An archive written by the console program holds a single device whose name the test doesn't
    // know, so an empty name picks the lowest id.
    const QString id = device.isEmpty() ? QStringLiteral("(SELECT min(id) FROM device)")
                                        : QStringLiteral("(SELECT id FROM device WHERE name = '%1')").arg(device);
    // Database ids are left out of the columns because they can differ between two archives of the
    // same controller. The fixed order and hex() for the page bytes make the rows of both archives
    // comparable as text.
    return file_rows(path, QStringLiteral("SELECT num, active, discrete, param, name, descr, eu, low, high, s_type, "
                                          "s_int, start, finish, period, length FROM trend WHERE device_id = %1 "
                                          "AND num IN (%2) ORDER BY num")
                               .arg(id, nums)) +
           file_rows(path, QStringLiteral("SELECT t.num, d.time, hex(d.gm), hex(d.cm), hex(d.data) FROM trend_data d "
                                          "JOIN trend t ON t.id = d.trend_id WHERE t.device_id = %1 AND t.num IN (%2) "
                                          "ORDER BY t.num, d.time")
                               .arg(id, nums));
}

// The time-out of a read whose controller falls silent on purpose: each
// silence waits for it whole.
constexpr int silence_timeout_ms = 150;

// The controller on a pseudo-terminal for one test.
struct controller {
    // The server starts in the constructor's body, once both members exist, and stops before
    // either goes away. A test that returns early on a failed check therefore still shuts it down.
    controller() : sim(read_image().dump(), bus_address, comm::framing::serial), server(sim) { server.start(); }
    ~controller() { server.stop(); }
    // The simulator stays declared ahead of the server that is built on it: members are created in
    // this order and destroyed in reverse, so the server never outlives its simulator.
    support::controller_sim sim;
    support::sim_server server;
};

// A wizard script that reads dump files; the wizard's result.
std::function<int(QDialog&)> file_script(const std::filesystem::path& eepr, bool events = true) {
    // Captures by value, because the script runs later, inside the dialog call, when the arguments
    // of file_script are gone. The cast is unchecked: the script must be queued where the next
    // dialog is the read wizard.
    return [=](QDialog& d) {
        auto& wizard = static_cast<read_device_dlg&>(d);
        wizard.restart();
        wizard.first_page()->data_source->setCurrentIndex(1);
        wizard.first_page()->dat_file_path->setText(QString::fromStdString(eepr.string()));
        wizard.next();
        // Page 1 is reached when the first page accepts the files. A refusal leaves the wizard on
        // page 0, and Rejected then ends the read the way a user's Cancel would.
        if (wizard.currentId() != 1) return int(QDialog::Rejected);
        wizard.second_page()->read_log->setChecked(events);
        // A real click makes the wizard validate page two, which copies the check boxes into the
        // wizard's fields; returning Accepted directly would skip that.
        wizard.button(QWizard::FinishButton)->click();
        return wizard.result();
    };
}

// The retry box's answer (0 Cancel, 1 Repeat, 2 Repeat always), noting the box.
std::function<int(QDialog&)> retry_answer(int button, QStringList* seen) {
    // Copies the pointer and not the list, so the list has to outlive the queued script. The
    // returned number becomes the result of the box and stands for the button pressed.
    return [=](QDialog& d) {
        seen->push_back(static_cast<QMessageBox&>(d).text());
        return button;
    };
}

// Collects the titles of the read's steps in order, for as long as it lives. The observer is a
// single global, so two recorders at once would displace each other, and the lambda holds this, so
// a recorder must not be moved or copied.
struct step_recorder {
    step_recorder() {
        read_step_observer = [this](const QString& s) { steps << s; };
    }
    // Without this the next read would call into a destroyed list.
    ~step_recorder() { read_step_observer = nullptr; }
    QStringList steps;
};

QModelIndex device_index(main_window& w, int row) { return w.model()->index(row, 0, QModelIndex()); }

// Appends a trend to the device's list in memory; nothing is written to the archive and no group
// learns of it. Tests that need groups call reset_groups() after the last record. The reference is
// meant for use before the next record is added.
trend_record& add_record(device& d, std::int32_t num, const std::wstring& name) {
    auto trends = d.get_trend_groups();
    trends->records.items.emplace_back(&d, 0);
    trend_record& r = trends->records.items.back();
    r.info.num = num;
    r.info.active = true;
    r.info.name = name;
    r.info.period = duration(0, 0, 1, 0);
    r.info.high = 100;
    return r;
}

// Settings of the device's line with the stored address, over Ethernet or RS-485.
connection_settings settings_with_host(const QString& stored, bool tcp) {
    // Fills in the few fields the address tests depend on and leaves the others at their defaults.
    connection_settings s;
    s.type = protocol::bus;
    s.use_tcp = tcp;
    s.tcp_host = stored.toStdString();
    return s;
}

// The wizard on its first page, shown and active, with one serial port.
bool show_first_page(read_device_dlg& wizard) {
    // Replaces the search for serial ports so that the page looks the same on each machine. It has
    // to precede restart(), which sets the first page up and fills the port list.
    wizard.first_page()->ports = [] { return std::deque<std::string>{"/dev/ttyS0"}; };
    wizard.restart();
    wizard.show();
    QApplication::setActiveWindow(&wizard);
    // Keyboard focus goes to widgets of the active window, so type_address can't work before this
    // returns true. Callers check the result and stop early otherwise.
    return QTest::qWaitForWindowActive(&wizard);
}

// The address field given the focus by a click, the keyboard, or choosing
// Ethernet ("none": left alone), then the text typed into it.
bool type_address(exch_param_page& p, const QString& how, const QString& typed) {
    if (how == "click") {
        // The click lands in the middle of the field, where the cursor of a masked field could end
        // up between dots; the typed address still has to come out whole.
        QTest::mouseClick(p.ipaddress, Qt::LeftButton, Qt::NoModifier, p.ipaddress->rect().center());
    } else if (how == "focus" || how == "tab") {
        p.ipaddress->setFocus(how == "tab" ? Qt::TabFocusReason : Qt::OtherFocusReason);
    } else if (how == "ethernet") {
        // Aims near the left edge, at the button itself: a radio button may be wider than its
        // label, and a click on the empty part would not choose it. The next line makes sure that
        // it did.
        QTest::mouseClick(p.ethernet, Qt::LeftButton, Qt::NoModifier, QPoint(5, p.ethernet->height() / 2));
        if (!p.ethernet->isChecked()) return false;
    }
    // keyClicks delivers the keys to the field whether or not it has the focus, so a field that
    // failed to get it would go unnoticed without this check.
    if (how != "none" && !p.ipaddress->hasFocus()) return false;
    QTest::keyClicks(p.ipaddress, typed);
    return true;
}

}  // namespace

class read_device_test : public QObject {
    Q_OBJECT
    test_folder built, folder;
    QString archive;

    // A fresh copy of the archive with a device of the archive's own model
    // and one without model bytes; a window on it with the given device
    // current.
    std::unique_ptr<main_window> window(int current_row) {
        // Copies over the previous test's archive, so changes made by one test never reach the
        // next. The path is kept in archive for tests that query the file themselves.
        copy_archive(built / "plant.tdb", folder / "plant.tdb");
        archive = QString::fromStdString((folder / "plant.tdb").string());
        auto w = std::make_unique<main_window>(QStringList{QStringLiteral("tamri_qt"), archive});
        // on_read_device() works on the device current in the tree: row 0 is the one with model
        // bytes, row 1 the one without.
        w->project_tree()->setCurrentIndex(device_index(*w, current_row));
        return w;
    }

private slots:
    void initTestCase() {
        // Built once for the whole class, as the tests work on copies. Its first device has trends
        // 0, 1 and 2, which the merge tests rely on.
        build_archive(built / "plant.tdb", {{L"Котёл", 1, 1, 1}});
        db().open(built / "plant.tdb", nullptr);
        db().add_device(L"Новый");
        // Closed so that the file is complete before window() copies it, and so that db() is free
        // to open the copies.
        db().close();
    }
    // Runs after each test function and each data row, also when a check has failed and the
    // function returned early. The next row can then overwrite and open the archive again.
    void cleanup() { db().close(); }

    void ip_texts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normal");
        QTest::newRow("zeros") << "010.001.000.255" << "10.1.0.255";
        QTest::newRow("above 255") << "300.1.1.1" << "255.1.1.1";
        QTest::newRow("initial text") << "000.000.000.000" << "0.0.0.0";
        // An empty part turns into 0 but no part is added, so three parts stay three. Whether
        // there are four of them is checked elsewhere, on the first page.
        QTest::newRow("empty part") << "1..2" << "1.0.2";
        // A part that is no number passes through unchanged, neither zeroed nor refused at this
        // point.
        QTest::newRow("not a number") << "a.1.1.1" << "a.1.1.1";
    }
    void ip_texts() {
        QFETCH(QString, text);
        QFETCH(QString, normal);
        QCOMPARE(normalize_ip(text), normal);
    }

    void leading_zeros() {
        // One digit has to survive: "000" gives "0" and not an empty text, and an empty text gives
        // "0" as well.
        const std::pair<QString, QString> cases[] = {{"007", "7"}, {"000", "0"}, {"", "0"}, {"10", "10"}, {"0", "0"}};
        for (const auto& [text, stripped] : cases) QCOMPARE(strip_leading_zeros(text), stripped);
    }

    void refusals_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("no_port");
        QTest::addColumn<bool>("ethernet");  // else RS-485
        QTest::addColumn<QString>("message");
        const QString part = QStringLiteral("Недопустимая часть %1 в IP-адресе %2.\nДолжно быть в диапазоне [0..255]");
        QTest::newRow("part above 255") << "300.1.1.1" << 0 << "" << false << true << part.arg("300", "300.1.1.1");
        // The path "/" exists and the source is a file, yet the address is what gets refused: with
        // Ethernet chosen the range check comes before the file is opened.
        QTest::newRow("checked with a file too")
            << "1.2.3.256" << 1 << "/" << false << true << part.arg("256", "1.2.3.256");
        QTest::newRow("an empty part")
            << "10..1.1" << 0 << "" << false << true
            << QStringLiteral("Неполный IP-адрес 10..1.1.\nДолжно быть четыре числа в диапазоне [0..255], "
                              "разделённых точками");
        // This row and the two after it choose RS-485 and leave the address alone, so no address
        // complaint can hide the message about the path or the port.
        QTest::newRow("empty path") << "" << 1 << "" << false << false << "Укажите путь к источнику данных";
        QTest::newRow("missing path") << "" << 1 << "/no/such/eepr0001.dat" << false << false
                                      << "Источник данных не существует";
        QTest::newRow("no port") << "" << 0 << "" << true << false << "Выберите COM-порт";
    }
    void refusals() {
        QFETCH(QString, ip);
        QFETCH(int, source);
        QFETCH(QString, path);
        QFETCH(bool, no_port);
        QFETCH(bool, ethernet);
        QFETCH(QString, message);
        device d(1);
        d.set_mod(archive_mod, true);
        read_device_dlg wizard(nullptr, &d);
        wizard.first_page()->ports = [] { return std::deque<std::string>{"/dev/ttyS0"}; };
        wizard.restart();
        exch_param_page* p = wizard.first_page();
        if (!ip.isEmpty()) p->ipaddress->setText(ip);
        p->data_source->setCurrentIndex(source);
        p->dat_file_path->setText(path);
        (ethernet ? p->ethernet : p->rs485)->setChecked(true);
        // Emptied after restart(), which filled the list from the replaced search; clearing it
        // earlier would have no effect.
        if (no_port) p->port->clear();
        scripted_prompt answers;
        // Calls the check directly instead of pressing Next, so nothing but the first page's own
        // rules is involved.
        QVERIFY(!p->validatePage());
        // Exactly one box: the first rule that fails ends the check, and a second fault in the
        // same settings is not reported with it.
        QCOMPARE(answers.messages().size(), std::size_t(1));
        QCOMPARE(answers.messages()[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(answers.messages()[0].text, message);
        QCOMPARE(wizard.currentId(), 0);
    }

    // The address field takes what the user types, however the field got
    // the focus: a click, the keyboard, or choosing Ethernet. The settings
    // are checked with the dump files as the source, so nothing connects.
    void address_typing_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("how");  // click, focus, tab, ethernet, none
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("host");  // empty: refused with the refusal
        QTest::addColumn<QString>("refusal");
        const QString part = QStringLiteral("Недопустимая часть %1 в IP-адресе %2.\nДолжно быть в диапазоне [0..255]");
        QTest::newRow("click, none stored") << "" << "click" << "127.0.0.1" << "127.0.0.1" << "";
        QTest::newRow("focus, none stored") << "" << "focus" << "127.0.0.1" << "127.0.0.1" << "";
        // The field already shows an address, so the typed one has to replace it entirely; merging
        // the two would give a different host.
        QTest::newRow("click, one stored") << "10.1.0.255" << "click" << "127.0.0.1" << "127.0.0.1" << "";
        QTest::newRow("tab, one stored") << "10.1.0.255" << "tab" << "192.168.1.20" << "192.168.1.20" << "";
        QTest::newRow("ethernet chosen") << "10.1.0.255" << "ethernet" << "127.0.0.1" << "127.0.0.1" << "";
        QTest::newRow("one stored, untouched") << "10.1.0.255" << "none" << "" << "10.1.0.255" << "";
        QTest::newRow("none stored, untouched") << "" << "none" << "" << "0.0.0.0" << "";
        QTest::newRow("0.0.0.0 stored, untouched") << "0.0.0.0" << "none" << "" << "0.0.0.0" << "";
        QTest::newRow("a part above 255") << "" << "click" << "300.1.1.1" << "" << part.arg("300", "300.1.1.1");
        QTest::newRow("Ethernet chosen, read from the file") << "" << "ethernet" << "" << "0.0.0.0" << "";
    }
    void address_typing() {
        QFETCH(QString, stored);
        QFETCH(QString, how);
        QFETCH(QString, typed);
        QFETCH(QString, host);
        QFETCH(QString, refusal);
        // Files that can really be read are needed, because the first page loads the dump during
        // validation and an accepted address would otherwise still end in an error.
        const auto eepr = support::write_dump_files(folder / "address", "01234", read_image().dump());
        device d(1);
        // The "ethernet" rows start from RS-485, so that the click on Ethernet changes something
        // and can move the focus to the field. The other rows start with Ethernet already chosen
        // and the field enabled.
        d.set_connection(settings_with_host(stored, how != "ethernet"));
        read_device_dlg wizard(nullptr, &d);
        QVERIFY(show_first_page(wizard));
        exch_param_page* p = wizard.first_page();
        // An untouched field is stored as 0.0.0.0 and shown empty again; the
        // mask keeps the dots of an empty field.
        const bool none = stored.isEmpty() || stored == "0.0.0.0";
        // The input mask pads missing digits with blanks, which are removed before comparing; what
        // is left of an empty field is its three dots.
        QCOMPARE(p->ipaddress->text().remove(' '), none ? QStringLiteral("...") : stored);
        QVERIFY(type_address(*p, how, typed));
        p->data_source->setCurrentIndex(1);
        p->dat_file_path->setText(QString::fromStdString(eepr.string()));
        scripted_prompt answers;
        // The refusal column decides both ways: an empty one means that the page must accept, any
        // text means that it must refuse with that text.
        QCOMPARE(p->validatePage(), refusal.isEmpty());
        if (refusal.isEmpty()) {
            QVERIFY(answers.messages().empty());
            QCOMPARE(QString::fromStdString(d.connection().tcp_host), host);
        } else {
            QCOMPARE(answers.messages().size(), std::size_t(1));
            QCOMPARE(answers.messages()[0].text, refusal);
        }
    }

    // A read from the controller's line over Ethernet needs an address: an
    // empty field (0.0.0.0 would reach this machine) or a partial one is
    // refused before anything connects, and the stored settings stay.
    void ethernet_address_refusals_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("how");  // as in address_typing
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal");
        const QString none = QStringLiteral("Укажите IP-адрес устройства");
        const QString partial =
            QStringLiteral("Неполный IP-адрес %1.\nДолжно быть четыре числа в диапазоне [0..255], разделённых точками");
        QTest::newRow("none stored, untouched") << "" << "ethernet" << "" << none;
        QTest::newRow("0.0.0.0 stored, untouched") << "0.0.0.0" << "ethernet" << "" << none;
        QTest::newRow("Ethernet stored, untouched") << "" << "none" << "" << none;
        QTest::newRow("0.0.0.0 typed") << "10.1.0.255" << "ethernet" << "0.0.0.0" << none;
        QTest::newRow("three parts") << "" << "ethernet" << "192.168.1" << partial.arg("192.168.1");
        QTest::newRow("one part") << "10.1.0.255" << "click" << "10" << partial.arg("10");
        // Two rules are broken here, a part above 255 and two missing parts. The range is reported
        // first, and the address is quoted without the dots of the empty parts.
        QTest::newRow("above 255 and partial") << "" << "ethernet" << "300.1"
                                               << QStringLiteral("Недопустимая часть 300 в IP-адресе 300.1.\n"
                                                                 "Должно быть в диапазоне [0..255]");
    }
    void ethernet_address_refusals() {
        QFETCH(QString, stored);
        QFETCH(QString, how);
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        device d(1);
        d.set_connection(settings_with_host(stored, how != "ethernet"));
        // Taken before the wizard gets the device, so it can show at the end that a refused page
        // wrote nothing back.
        const connection_settings before = d.connection();
        read_device_dlg wizard(nullptr, &d);
        QVERIFY(show_first_page(wizard));
        exch_param_page* p = wizard.first_page();
        QVERIFY(type_address(*p, how, typed));
        // This and the next check pin down the case: Ethernet chosen and the controller as the
        // source. Either one being different would lead to another rule.
        QVERIFY(p->ethernet->isChecked());
        QCOMPARE(p->data_source->currentIndex(), 0);
        scripted_prompt answers;
        QVERIFY(!p->validatePage());
        QCOMPARE(answers.messages().size(), std::size_t(1));
        QCOMPARE(answers.messages()[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(answers.messages()[0].text, refusal);
        QCOMPARE(wizard.currentId(), 0);
        QCOMPARE(d.connection().tcp_host, before.tcp_host);
        // In the "ethernet" rows the radio button is on while the device still says RS-485: the
        // choice reaches the device's settings only when the page is accepted.
        QCOMPARE(d.connection().use_tcp, before.use_tcp);
    }

    // A bad address typed under Ethernet and left in the field when RS-485
    // is chosen (the field greys) is nobody's concern: the page goes on to
    // the controller on the line, and the stored address stays. Under
    // Ethernet the same text is refused before anything connects.
    void address_left_in_the_greyed_field_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ethernet");  // else RS-485 chosen after typing
        QTest::addColumn<QString>("refusal");
        const QString part = QStringLiteral("Недопустимая часть 300 в IP-адресе 300.1.1.1.\n"
                                            "Должно быть в диапазоне [0..255]");
        const QString partial = QStringLiteral("Неполный IP-адрес 192.168.1.\nДолжно быть четыре числа в "
                                               "диапазоне [0..255], разделённых точками");
        QTest::newRow("RS-485, a part above 255 left") << "300.1.1.1" << false << "";
        QTest::newRow("RS-485, three parts left") << "192.168.1" << false << "";
        QTest::newRow("Ethernet, a part above 255") << "300.1.1.1" << true << part;
        QTest::newRow("Ethernet, three parts") << "192.168.1" << true << partial;
    }
    void address_left_in_the_greyed_field() {
        QFETCH(QString, typed);
        QFETCH(bool, ethernet);
        QFETCH(QString, refusal);
        controller c;
        device d(1);
        connection_settings stored = settings_with_host(QStringLiteral("10.1.0.255"), true);
        stored.address = bus_address;
        // The serial case really talks to the simulator, so the settings carry a time-out meant
        // for a controller that answers.
        stored.serial_timeout = answering_timeout_ms;
        d.set_connection(stored);
        read_device_dlg wizard(nullptr, &d);
        // The pseudo-terminal is the single port on offer, so the page takes it without the test
        // choosing. The lambda refers to c, which is declared before the wizard and so outlives
        // it.
        wizard.first_page()->ports = [&c] { return std::deque<std::string>{c.server.pty_path()}; };
        wizard.restart();
        wizard.show();
        QApplication::setActiveWindow(&wizard);
        QVERIFY(QTest::qWaitForWindowActive(&wizard));
        exch_param_page* p = wizard.first_page();
        QVERIFY(p->ethernet->isChecked());
        QVERIFY(type_address(*p, QStringLiteral("click"), typed));
        if (!ethernet) {
            // Switched after typing, so the bad text stays in the field while the field itself is
            // disabled, which is the case under test.
            p->rs485->setChecked(true);
            QVERIFY(!p->ipaddress->isEnabled());
        }
        scripted_prompt answers;
        // Unlike the direct validatePage() calls elsewhere, this takes the whole step: check the
        // page, ask the controller, move on to page 1.
        wizard.next();
        if (refusal.isEmpty()) {
            QVERIFY2(answers.log.empty(), qPrintable(answers.asked_lines()));
            QCOMPARE(wizard.currentId(), 1);
            // Requests in the simulator prove that the page got as far as the line. The empty list
            // in the other branch proves the reverse, that the refusal came before any exchange.
            QVERIFY(!c.sim.requests().empty());
            QCOMPARE(QString::fromStdString(d.connection().serial_port), QString::fromStdString(c.server.pty_path()));
        } else {
            QCOMPARE(answers.messages().size(), std::size_t(1));
            QCOMPARE(answers.messages()[0].title, QStringLiteral("Ошибка"));
            QCOMPARE(answers.messages()[0].text, refusal);
            QCOMPARE(wizard.currentId(), 0);
            QVERIFY(c.sim.requests().empty());
        }
        QCOMPARE(d.connection().tcp_host, stored.tcp_host);
        // An accepted RS-485 page turns use_tcp off, while a refused Ethernet page leaves it on as
        // stored, so the result equals the chosen column in both cases.
        QCOMPARE(d.connection().use_tcp, ethernet);
    }

    // Shift and Control together set the dump flag; a folder passes the
    // existence check and fails in the dump reader, in the error box.
    void dump_flag() {
        const std::pair<Qt::KeyboardModifiers, bool> cases[] = {
            {Qt::ShiftModifier | Qt::ControlModifier, true},
            {Qt::ShiftModifier, false},
            {Qt::ControlModifier, false},
            {Qt::NoModifier, false}};
        for (const auto& [held, dump] : cases) {
            device d(1);
            read_device_dlg wizard(nullptr, &d);
            wizard.restart();
            exch_param_page* p = wizard.first_page();
            // Replaces the query of the real keyboard. The capture is written with an initializer
            // because C++17 doesn't let a lambda capture a structured binding by name.
            p->modifiers = [held = held] { return held; };
            p->data_source->setCurrentIndex(1);
            p->dat_file_path->setText(folder.path());
            scripted_prompt answers;
            QVERIFY(!p->validatePage());
            // The page is refused, yet the flag is already in the device's settings: they are
            // stored before the dump reader runs and fails on the folder.
            QCOMPARE(d.connection().dump, dump);
            QCOMPARE(d.connection().type, protocol::dat_file);
            QCOMPARE(answers.messages().size(), std::size_t(1));
            QCOMPARE(answers.messages()[0].icon, QMessageBox::Critical);
        }
    }

    // Page 1 from the stored settings: the address, the time-out, the IP.
    void first_page_from_settings() {
        device d(1);
        connection_settings s;
        s.type = protocol::dat_file;
        s.address = 0;
        s.tcp_host = "10.1.0.255";
        s.use_tcp = true;
        d.set_connection(s);
        read_device_dlg wizard(nullptr, &d);
        // Without ports the list shows a placeholder and RS-485 can't be chosen, which leaves
        // Ethernet as the line to the controller.
        wizard.first_page()->ports = [] { return std::deque<std::string>{}; };
        wizard.restart();
        exch_param_page* p = wizard.first_page();
        // A device that was never read offers the file and Ethernet.
        QCOMPARE(p->data_source->currentIndex(), 1);
        QVERIFY(!p->interface_group->isEnabled());
        QVERIFY(p->dat_file_path->isEnabled());
        QCOMPARE(p->port->currentText(), QStringLiteral("<нет>"));
        QVERIFY(!p->rs485->isEnabled());
        // The settings above name no time-out, so 500 is what a device with default settings
        // shows.
        QCOMPARE(p->timeout->value(), 500);
        // Address 0 stands for "no address used": the box is off, and the number field stays
        // disabled until the box is ticked further down.
        QVERIFY(!p->use_addr->isChecked());
        // Changing the source is enough to enable the interface group; the page need not be set up
        // again.
        p->data_source->setCurrentIndex(0);
        QVERIFY(p->interface_group->isEnabled());
        QVERIFY(!p->net_number->isEnabled());
        p->use_addr->setChecked(true);
        QVERIFY(p->net_number->isEnabled());
        QCOMPARE(wizard.windowTitle(), QStringLiteral("Параметры обмена"));
        QCOMPARE(wizard.buttonText(QWizard::FinishButton), QStringLiteral("Извлечь"));
    }

    void page_two_per_model_data() {
        QTest::addColumn<QByteArray>("mod");
        QTest::addColumn<bool>("events");
        QTest::addColumn<bool>("trends");
        QTest::addColumn<bool>("stats");
        QTest::addColumn<bool>("map");
        // Builds the bytes one by one from numbers because most rows contain zeros, at which a
        // plain C string would end.
        auto m = [](std::initializer_list<int> b) {
            QByteArray a;
            for (int x : b) a.push_back(static_cast<char>(x));
            return a;
        };
        QTest::newRow("orvan18") << m({'V', 1, 1, 'B', 0, 0, 0}) << true << true << true << false;
        // Compare with the next row: both begin with 'T', 0, 4 and differ in the bytes after them,
        // and the map button is offered for this one alone. The first letter is not enough to tell
        // the models apart.
        QTest::newRow("orvan_velt") << m({'T', 0, 4, 'A', 0, 0x02}) << true << false << false << true;
        QTest::newRow("orvan_tesk15") << m({'T', 0, 4, 'g', 'A', 0}) << true << false << false << false;
        QTest::newRow("orvan_velt_tesk") << m({'T', 0, 1, 'G', 0, 0}) << true << false << false << false;
        QTest::newRow("orvan300 processor") << m({'q', 0x03, 1, 'A', 0, 0x11}) << true << false << false << true;
        // With no model bytes the page can't know which archives exist, so it offers none of them.
        QTest::newRow("no model") << QByteArray() << false << false << false << false;
    }
    void page_two_per_model() {
        QFETCH(QByteArray, mod);
        QFETCH(bool, events);
        QFETCH(bool, trends);
        QFETCH(bool, stats);
        QFETCH(bool, map);
        device d(1);
        if (!mod.isEmpty()) d.set_mod(byte_vector(mod.begin(), mod.end()), true);
        read_device_dlg wizard(nullptr, &d);
        read_device_page* p = wizard.second_page();
        // Called directly, so the page is set up from the device's model bytes without passing the
        // first page and without a controller.
        p->initializePage();
        QCOMPARE(p->read_log->isEnabled(), events);
        QCOMPARE(p->read_log->isChecked(), events);
        QCOMPARE(p->read_trends->isChecked(), trends);
        QCOMPARE(p->trend_list_group->isEnabled(), trends);
        QCOMPARE(p->read_stat->isChecked(), stats);
        QCOMPARE(p->change_map_button->isEnabled(), map);
        // The wizard's read_events, read_trends and read_statistics get their values here, from
        // the check boxes, so the three checks that follow depend on this call.
        QVERIFY(p->validatePage());
        QCOMPARE(wizard.read_events, events);
        QCOMPARE(wizard.read_trends, trends);
        QCOMPARE(wizard.read_statistics, stats);
    }

    // The header follows the rows; the editors keep Begin before End.
    void trend_list_header_and_editors() {
        device d(1);
        d.set_mod(archive_mod, true);
        for (int i = 0; i < 3; ++i) {
            trend_record& r = add_record(d, i, L"T" + std::to_wstring(i));
            // Trend i begins on day 1 + i, so the rows differ in their start and share the end.
            // The page table's first entry gives the Begin column and last_time the End column.
            r.fat.entries.push_back({timestamp(2024, 5, 1 + i, 8, 0, 0), 0});
            r.fat.last_time = timestamp(2024, 5, 10, 12, 30, 15);
        }
        read_device_dlg wizard(nullptr, &d);
        read_device_page* p = wizard.second_page();
        p->initializePage();
        QCOMPARE(p->trend_list->columnCount(), 4);
        // The header's box is brought up to date by an explicit call; with no rows there is no
        // unticked one, so it counts as ticked.
        p->update_header_check();
        QVERIFY(p->header->isChecked());  // an empty list
        for (const trend_record& r : d.get_trend_groups()->records) p->add_trend_item(r);
        // add_trend_item adds a row to the list and an entry to the selection, so row i and
        // selection[i] belong together. Later lines index both with the same number.
        QCOMPARE(wizard.selection.size(), std::size_t(3));
        QCOMPARE(p->trend_list->topLevelItem(1)->text(2), QStringLiteral("02.05.2024 08:00:00"));
        QCOMPARE(p->trend_list->topLevelItem(1)->text(3), QStringLiteral("10.05.2024 12:30:15"));
        p->update_header_check();
        QVERIFY(p->header->isChecked());
        p->trend_list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        // The test unticks the row and then calls the handler itself, since no mouse click takes
        // place here.
        p->trend_checked(p->trend_list->model()->index(1, 0));
        QVERIFY(!p->header->isChecked());
        p->header_checked(true);
        p->update_header_check();
        QVERIFY(p->header->isChecked());
        // Clearing the header clears each row, after which row 2 is ticked again by hand. That
        // leaves one ticked row for the check of the selection.
        p->header_checked(false);
        QCOMPARE(p->trend_list->topLevelItem(2)->checkState(0), Qt::Unchecked);
        p->trend_list->topLevelItem(2)->setCheckState(0, Qt::Checked);
        // Ticks are carried from the rows to the selection at this point: row 0 was cleared
        // through the header and row 2 ticked again afterwards.
        QVERIFY(p->validatePage());
        QCOMPARE(wizard.selection[0].selected, false);
        QCOMPARE(wizard.selection[2].selected, true);

        // Begin: from the first page-table row to the chosen end; End: from
        // the chosen begin to the trend's end time.
        auto* delegate = p->trend_list->itemDelegate();
        // The limits are narrowed on both sides so the editors below can be told apart: each takes
        // one bound from the trend and the other from the user's choice.
        wizard.selection[1].to = timestamp(2024, 5, 8, 0, 0, 0);
        wizard.selection[1].from = timestamp(2024, 5, 3, 0, 0, 0);
        QStyleOptionViewItem option;
        QWidget host;
        // The editor is owned here and also has host as its parent. It is declared after host, so
        // it is destroyed first and leaves its parent, and host doesn't delete it a second time.
        std::unique_ptr<QWidget> begin(delegate->createEditor(&host, option, p->trend_list->model()->index(1, 2)));
        auto* b = qobject_cast<QDateTimeEdit*>(begin.get());
        QVERIFY(b);
        // Trend 1 starts on 2 May at 08:00, its first table entry; the chosen from of 3 May does
        // not limit this editor. The upper bound is the chosen to, 8 May.
        QCOMPARE(b->minimumDateTime(), timestamp_to_qdatetime(timestamp(2024, 5, 2, 8, 0, 0)));
        QCOMPARE(b->maximumDateTime(), timestamp_to_qdatetime(timestamp(2024, 5, 8, 0, 0, 0)));
        std::unique_ptr<QWidget> end(delegate->createEditor(&host, option, p->trend_list->model()->index(1, 3)));
        auto* e = qobject_cast<QDateTimeEdit*>(end.get());
        QVERIFY(e);
        // The other way round for End: the lower bound is the chosen from, 3 May, and the upper
        // one the trend's last time, not the chosen to.
        QCOMPARE(e->minimumDateTime(), timestamp_to_qdatetime(timestamp(2024, 5, 3, 0, 0, 0)));
        QCOMPARE(e->maximumDateTime(), timestamp_to_qdatetime(timestamp(2024, 5, 10, 12, 30, 15)));
        // Column 1 can't be edited: the delegate returns no editor for it, so there is nothing to
        // delete.
        QVERIFY(!delegate->createEditor(&host, option, p->trend_list->model()->index(1, 1)));
        // An edit reaches the selection in whole seconds.
        e->setDateTime(timestamp_to_qdatetime(timestamp(2024, 5, 9, 1, 2, 3)));
        // 9 May 01:02:03 lies between the editor's bounds of 3 May and 10 May, so it is not
        // clamped. Storing it updates the selection and the text of the row together.
        delegate->setModelData(e, p->trend_list->model(), p->trend_list->model()->index(1, 3));
        QCOMPARE(wizard.selection[1].to, timestamp(2024, 5, 9, 1, 2, 3));
        QCOMPARE(p->trend_list->topLevelItem(1)->text(3), QStringLiteral("09.05.2024 01:02:03"));

        // Back on page 2: the list and the selection start empty again.
        p->initializePage();
        QVERIFY(wizard.selection.empty());
        QCOMPARE(p->trend_list->topLevelItemCount(), 0);
    }

    // A device without model bytes takes the controller's: every step in
    // order, every archive stored, the tree refreshed on the device.
    void full_read() {
        controller c;
        auto w = window(1);
        scripted_prompt answers;
        step_recorder recorder;
        // Queued before the read starts, because on_read_device() opens the wizard and returns
        // when the whole read is over; the script plays the user in between.
        answers.dialogs.push_back(wizard_script(c.server.pty_path(), bus_address));
        w->on_read_device();
        // The text for a failure can be evaluated even when the check passes, so the empty list
        // has to be handled before its first element is used.
        QVERIFY2(answers.messages().empty(), answers.messages().empty() ? "" : qPrintable(answers.messages()[0].text));
        // Compares the whole list, so a missing, repeated or reordered step fails. The
        // configuration comes first, ahead of the trend and statistics steps whose records hang on
        // it.
        QCOMPARE(recorder.steps, (QStringList{"Чтение конфигурации", "Чтение событий", "Чтение информации о трендах",
                                              "Чтение данных трендов", "Чтение хозучетной статистики"}));
        const qint64 id = sql_int("SELECT id FROM device WHERE name = 'Новый'");
        // Each call builds a new image, and the pointer belongs to a temporary. That works because
        // QByteArray copies the bytes before the statement ends and the temporary goes.
        const QByteArray mod(reinterpret_cast<const char*>(read_image().mod.data()),
                             static_cast<int>(read_image().mod.size()));
        QCOMPARE(sql_text(QStringLiteral("SELECT hex(mod) FROM device WHERE id = %1").arg(id)),
                 QString::fromLatin1(mod.toHex().toUpper()));
        QCOMPARE(sql_text(QStringLiteral("SELECT serial_port FROM device_conn WHERE device_id = %1").arg(id)),
                 QString::fromStdString(c.server.pty_path()));
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM channel WHERE device_id = %1 AND name = 'Насос'").arg(id)),
                 1);
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM event WHERE device_id = %1").arg(id)), 3);
        QVERIFY(sql_int(QStringLiteral("SELECT count(*) FROM trend_data WHERE trend_id IN "
                                       "(SELECT id FROM trend WHERE device_id = %1)")
                            .arg(id)) > 0);
        // Index 1 is the device added second in initTestCase. This looks at the objects in memory,
        // while the queries around it look at the database.
        const trend_record& trend = db().devices()[1].get_trend_groups()->records[0];
        QCOMPARE(QString::fromStdWString(trend.info.name), QStringLiteral("Давление"));
        // Start and finish come from the samples read: a trend whose pages were skipped would lack
        // them or have them equal.
        QVERIFY(!trend.start.is_null() && trend.start < trend.finish);
        QVERIFY(sql_int(QStringLiteral("SELECT count(*) FROM stat_data WHERE stat_channel_id IN "
                                       "(SELECT id FROM stat_channel WHERE device_id = %1)")
                            .arg(id)) > 0);
        QVERIFY(!sql_text(QStringLiteral("SELECT colors FROM color_scheme WHERE device_id = %1").arg(id)).isEmpty());
        // The read has to leave the same device current after refreshing the tree, or the next
        // command would apply to another one.
        QCOMPARE(w->project_tree()->currentIndex(), device_index(*w, 1));
    }

    // The same over TCP on 127.0.0.1 (the bus's own port: another run that
    // holds it makes the test skip).
    void read_over_tcp() {
        support::controller_sim sim(read_image().dump(), bus_address, comm::framing::tcp);
        // A pointer, so that the server can be created inside the try block and still be used
        // after it.
        std::unique_ptr<support::sim_server> server;
        try {
            // The wizard offers no field for a port, so the simulator must listen on the standard
            // one. A failure to bind throws and skips the test instead of failing it.
            server = std::make_unique<support::sim_server>(sim, 0, orvbus_tcp_port);
        } catch (const std::exception& e) {
            QSKIP(e.what());
        }
        server->start();
        auto w = window(1);
        scripted_prompt answers;
        step_recorder recorder;
        answers.dialogs.push_back([](QDialog& d) {
            auto& wizard = static_cast<read_device_dlg&>(d);
            wizard.restart();
            exch_param_page* p = wizard.first_page();
            p->data_source->setCurrentIndex(0);
            p->ethernet->setChecked(true);
            p->ipaddress->setText(QStringLiteral("127.000.000.001"));
            p->use_addr->setChecked(true);
            p->net_number->setValue(bus_address);
            wizard.next();
            if (wizard.currentId() != 1) return int(QDialog::Rejected);
            wizard.second_page()->read_stat->setChecked(false);
            wizard.button(QWizard::FinishButton)->click();
            return wizard.result();
        });
        w->on_read_device();
        server->stop();
        QVERIFY2(answers.messages().empty(), answers.messages().empty() ? "" : qPrintable(answers.messages()[0].text));
        // One step fewer than in full_read, since the script turned the statistics off.
        QCOMPARE(recorder.steps.size(), 4);
        const qint64 id = sql_int("SELECT id FROM device WHERE name = 'Новый'");
        QCOMPARE(sql_text(QStringLiteral("SELECT tcp_host FROM device_conn WHERE device_id = %1").arg(id)),
                 QStringLiteral("127.0.0.1"));
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM event WHERE device_id = %1").arg(id)), 3);
    }

    // Statistics not chosen: no statistics step, and the configuration step
    // stores no statistics channels.
    void statistics_not_read() {
        controller c;
        auto w = window(1);
        scripted_prompt answers;
        step_recorder recorder;
        answers.dialogs.push_back(wizard_script(c.server.pty_path(), bus_address, [](read_device_dlg& wizard) {
            wizard.second_page()->read_stat->setChecked(false);
            wizard.second_page()->read_trends->setChecked(false);
            wizard.second_page()->read_log->setChecked(false);
        }));
        w->on_read_device();
        QVERIFY(answers.messages().empty());
        // Reading the configuration has no check box of its own, so this step remains when the
        // three archives are turned off.
        QCOMPARE(recorder.steps, QStringList{"Чтение конфигурации"});
        const qint64 id = sql_int("SELECT id FROM device WHERE name = 'Новый'");
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM stat_channel WHERE device_id = %1").arg(id)), 0);
        // Shows that the configuration was stored, so the zero statistics channels above are due
        // to the choice and not to a failed read.
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM channel WHERE device_id = %1").arg(id)) > 0, true);
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM event WHERE device_id = %1").arg(id)), 0);
    }

    // A stored device of another model: the error box, nothing saved.
    void different_model() {
        controller c;
        // Row 0 already has model bytes, and they differ from the simulator's. For row 1, which
        // has none, the controller's model would simply be taken.
        auto w = window(0);
        const qint64 id = sql_int("SELECT id FROM device WHERE name = 'Котёл'");
        const QString before = sql_text(QStringLiteral("SELECT hex(mod) FROM device WHERE id = %1").arg(id));
        scripted_prompt answers;
        step_recorder recorder;
        answers.dialogs.push_back(wizard_script(c.server.pty_path(), bus_address));
        w->on_read_device();
        QCOMPARE(answers.messages().size(), std::size_t(1));
        QCOMPARE(answers.messages()[0].text, QStringLiteral("Тип контроллера отличается от того, что в базе"));
        // The models are compared before the first step, so nothing of the stored device can be
        // half replaced.
        QVERIFY(recorder.steps.isEmpty());
        QCOMPARE(sql_text(QStringLiteral("SELECT hex(mod) FROM device WHERE id = %1").arg(id)), before);
        // Looks for the port used in this attempt: the settings entered in the wizard must not be
        // saved either when the model is refused.
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM device_conn WHERE device_id = %1 AND serial_port = '%2'")
                             .arg(id)
                             .arg(QString::fromStdString(c.server.pty_path()))),
                 0);
    }

    // "Repeat always" lasts one read: the controller falls silent for a
    // while in each read, and each read asks once.
    void repeat_always_lasts_one_read() {
        controller c;
        auto w = window(1);
        scripted_prompt answers;
        QStringList boxes;
        // The second pass is the point of the test. If the answer were remembered across reads,
        // the box would not come up again and boxes would stay at 1 instead of reaching 2.
        for (int read = 0; read < 2; ++read) {
            answers.dialogs.push_back(wizard_script(c.server.pty_path(), bus_address, [&c](read_device_dlg& wizard) {
                wizard.second_page()->read_stat->setChecked(false);
                wizard.second_page()->read_trends->setChecked(false);
                // The controller answered the wizard; the read's steps wait
                // for its silences with a short time-out.
                connection_settings s = wizard.dev()->connection();
                s.serial_timeout = silence_timeout_ms;
                wizard.dev()->set_connection(s);
                // Injected from the wizard's script, after the controller has identified itself;
                // any earlier and the first page would fail instead of the read.
                c.sim.inject({support::fault_kind::silence}, 12);
            }));
            // The second dialog of the read is the retry box, so its answer is queued right behind
            // the wizard. The single "always" has to cover the remaining silences of this read.
            answers.dialogs.push_back(retry_answer(2, &boxes));
            w->on_read_device();
            QVERIFY(answers.messages().empty());
            QCOMPARE(boxes.size(), read + 1);
        }
        QCOMPARE(boxes[0], QStringLiteral("Ошибка связи с устройством"));
        const qint64 id = sql_int("SELECT id FROM device WHERE name = 'Новый'");
        // Three and not six: reading the same archive a second time adds no duplicate events.
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM event WHERE device_id = %1").arg(id)), 3);
    }

    // Cancel in the retry box ends the read silently; a box closed otherwise
    // gives up, and the transaction's error is shown. The failing step
    // stores nothing either way.
    void retry_box_ends_the_read_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("messages");
        QTest::newRow("cancel") << 0 << 0;
        // -1 is the result of a box closed without one of its buttons. It gives up like Cancel but
        // isn't silent: the error is shown in one message.
        QTest::newRow("closed") << -1 << 1;
    }
    void retry_box_ends_the_read() {
        QFETCH(int, answer);
        QFETCH(int, messages);
        controller c;
        auto w = window(1);
        scripted_prompt answers;
        QStringList boxes;
        step_recorder recorder;
        answers.dialogs.push_back(wizard_script(c.server.pty_path(), bus_address, [&c](read_device_dlg& wizard) {
            // Noise never ends an answer: the read's steps wait for the
            // time-out, a short one once the controller answered the wizard.
            connection_settings s = wizard.dev()->connection();
            s.serial_timeout = silence_timeout_ms;
            wizard.dev()->set_connection(s);
            // Lasts far beyond what one step can ask, so the read can't recover by itself and the
            // retry box has to come up.
            c.sim.inject({support::fault_kind::noise, 64}, 1000);
        }));
        answers.dialogs.push_back(retry_answer(answer, &boxes));
        w->on_read_device();
        c.sim.clear_faults();
        QCOMPARE(int(answers.messages().size()), messages);
        QCOMPARE(boxes.size(), 1);
        // The read stops in its first step, so the titles of the later ones must not appear.
        QCOMPARE(recorder.steps, QStringList{"Чтение конфигурации"});
        const qint64 id = sql_int("SELECT id FROM device WHERE name = 'Новый'");
        // The channels belong to the step that failed. Their absence shows that the step's changes
        // were rolled back together.
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM channel WHERE device_id = %1").arg(id)), 0);
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM event WHERE device_id = %1").arg(id)), 0);
        // The device itself was saved before the steps: it has its model now.
        QVERIFY(!sql_text(QStringLiteral("SELECT hex(mod) FROM device WHERE id = %1").arg(id)).isEmpty());
    }

    // With "Selectively..." ticked the trend list is read before the
    // configuration: the chosen trends are stored as the console program
    // stores them (kind, limits, unit, pages), on a first read and on a read
    // after one without the list, which asks nothing of the unchanged
    // controller.
    void selective_read_matches_console_data() {
        QTest::addColumn<int>("family");
        // One entry for each read, true where the trend list is ticked. {false, true} makes a
        // plain read first and then one with the list, on the same archive.
        QTest::addColumn<QList<bool>>("ticked");    // per read
        QTest::addColumn<QList<int>>("unchecked");  // rows of the list
        QTest::newRow("orvan18, all, after a read") << 18 << QList<bool>{false, true} << QList<int>{};
        QTest::newRow("orvan27c, all, after a read") << 27 << QList<bool>{false, true} << QList<int>{};
        QTest::newRow("orvan18, a subset") << 18 << QList<bool>{true} << QList<int>{2};
        QTest::newRow("orvan27c, a subset") << 27 << QList<bool>{true} << QList<int>{0};
    }
    void selective_read_matches_console() {
#ifndef TAMRI_SHELL_PATH
        QSKIP("the console program is not built");
#else
        QFETCH(int, family);
        QFETCH(QList<bool>, ticked);
        QFETCH(QList<int>, unchecked);
        // The image is built once and read by both programs. Its trends start a day before the
        // current time, so two images built apart could differ by a minute.
        support::controller_sim sim(family == 18 ? orvan18_channel_trends().dump() : orvan27c_channel_trends().dump(),
                                    bus_address, comm::framing::serial);
        support::sim_server server(sim);
        server.start();
        const QString line = QString::fromStdString(server.pty_path());
        const QString console = QString::fromStdString((folder / "console.tdb").string());
        // An archive left by the previous data row would bring in its device, and trend_rows()
        // picks the lowest id when no name is given.
        QFile::remove(console);
        QProcess shell;
        shell.start(QStringLiteral(TAMRI_SHELL_PATH),
                    {"--mode=read", "--data=trends", "--serial=" + line, "--addr=5", "--tdb-file=" + console});
        // The console program has to be done with the line before the wizard uses it, as both
        // would talk to the same simulator.
        QVERIFY(shell.waitForFinished(60000));

        auto w = window(1);
        scripted_prompt answers;
        QStringList chosen;
        for (int read = 0; read < ticked.size(); ++read) {
            const bool list = ticked[read];
            // Captures by reference are fine here because the script runs inside on_read_device()
            // below, within the same pass of the loop.
            answers.dialogs.push_back(wizard_script(line.toStdString(), bus_address, [&](read_device_dlg& wizard) {
                read_device_page* p = wizard.second_page();
                p->read_stat->setChecked(false);
                p->read_log->setChecked(false);
                if (!list) return;
                // Ticking the group fetches the trend list from the controller, and the rows are
                // there when the call returns.
                p->trend_list_group->setChecked(true);
                // A failure here returns from the lambda and not from the test: the read goes on,
                // and the test is still recorded as failed.
                QCOMPARE(p->trend_list->topLevelItemCount(), 3);
                for (int row : unchecked) p->trend_list->topLevelItem(row)->setCheckState(0, Qt::Unchecked);
            }));
            w->on_read_device();
            // The wizard and nothing else: no question, no message, no retry box.
            const bool only_wizards =
                std::all_of(answers.log.begin(), answers.log.end(), [](const scripted_prompt::asked& a) {
                    return a.kind == scripted_prompt::asked::dialog && a.title == QStringLiteral("Параметры обмена");
                });
            // The log grows over the reads, so after read number 1 it must hold two entries, both
            // of them the wizard. On a failure the message lists what was asked.
            QVERIFY2(answers.log.size() == std::size_t(read + 1) && only_wizards,
                     qPrintable(QStringLiteral("read %1 asked:\n%2").arg(read).arg(answers.asked_lines())));
        }
        server.stop();
        // Rows 0 to 2 of the list are trends 0 to 2.
        for (int num = 0; num < 3; ++num)
            if (!unchecked.contains(num)) chosen << QString::number(num);
        // Rows are limited to the trends that stayed ticked, because the console program reads all
        // of them.
        const QStringList expected = trend_rows(console, QString(), chosen.join(','));
        QCOMPARE(trend_rows(archive, QStringLiteral("Новый"), chosen.join(',')), expected);
        // The console's rows hold the channels' kinds and pages.
        QVERIFY(expected.size() > chosen.size());
#endif
    }

    // "..." puts the chosen dump file into the path, with native separators.
    void choose_dump_file() {
        device d(1);
        read_device_dlg wizard(nullptr, &d);
        wizard.restart();
        exch_param_page* p = wizard.first_page();
        p->data_source->setCurrentIndex(1);
        p->dat_file_path->setText(QStringLiteral("/data/old/eepr0001.dat"));
        scripted_prompt answers;
        // One file for two clicks: the first takes it, and the second finds the queue empty, which
        // counts as cancelling.
        answers.files.push_back(QStringLiteral("/data/new/EEPR01234.DAT"));
        p->dat_file_butt->click();
        QCOMPARE(p->dat_file_path->text(), QStringLiteral("/data/new/EEPR01234.DAT"));
        QCOMPARE(answers.log[0].title, QStringLiteral("Открыть"));
        QCOMPARE(answers.log[0].text, QStringLiteral("Файл данных (eepr*.dat)"));
        p->dat_file_butt->click();  // cancelled: nothing changes
        QCOMPARE(p->dat_file_path->text(), QStringLiteral("/data/new/EEPR01234.DAT"));
    }

    // Dump files of two families: the model from the files, the archives
    // stored; a damaged pair is refused on page 1 and stores nothing.
    void dump_files_data() {
        QTest::addColumn<int>("family");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<bool>("newer");
        QTest::newRow("orvan18") << 18 << false << false;
        QTest::newRow("orvan27c") << 27 << false << false;
        QTest::newRow("damaged") << 18 << true << false;
        QTest::newRow("newer firmware") << 18 << false << true;
    }
    void dump_files() {
        QFETCH(int, family);
        QFETCH(bool, damaged);
        QFETCH(bool, newer);
        orvan27c_image flow = flow_statistics_image();
        support::stat_channel_pages pages;
        pages.fill(0x32);
        flow.put_stat_pages(3, pages);
        support::dump_image image = family == 18 ? read_image().dump() : flow.dump();
        // Changes the identification of the image before the files are written, so the files are
        // intact and just their version is too high.
        if (newer) image.ident[2] = 9;  // major version 9
        support::dump_options options;
        // Spoils the tag of one file of the pair, so the content is refused although both files
        // exist.
        if (damaged) options.eepr_tag = "xxxx";
        const auto eepr = support::write_dump_files(folder / "dump", "01234", image, options);
        auto w = window(1);
        scripted_prompt answers;
        step_recorder recorder;
        // The flow image holds no event archive.
        answers.dialogs.push_back(file_script(eepr, family == 18));
        w->on_read_device();
        const qint64 id = sql_int("SELECT id FROM device WHERE name = 'Новый'");
        const qint64 channels =
            sql_int(QStringLiteral("SELECT count(*) FROM channel WHERE device_id = %1").arg(id));
        if (damaged || newer) {
            QCOMPARE(answers.messages().size(), std::size_t(1));
            if (newer) QVERIFY(answers.messages()[0].text.startsWith(QStringLiteral("Неподдерживаемая версия")));
            QVERIFY(recorder.steps.isEmpty());
            QCOMPARE(channels, 0);
            // The device keeps having no model bytes, so a later read is free to take the model of
            // whatever it finds.
            QCOMPARE(sql_text(QStringLiteral("SELECT hex(mod) FROM device WHERE id = %1").arg(id)), QString());
            return;
        }
        QVERIFY2(answers.messages().empty(), qPrintable(recorder.steps.join(",") + (answers.messages().empty() ? QString() : answers.messages()[0].text)));
        QCOMPARE(recorder.steps.first(), QStringLiteral("Чтение конфигурации"));
        QVERIFY(channels > 0);
        // The model letter of the files.
        QVERIFY(sql_text(QStringLiteral("SELECT hex(mod) FROM device WHERE id = %1").arg(id))
                    .startsWith(QStringLiteral("%1").arg(image.ident[0], 2, 16, QLatin1Char('0')).toUpper()));
        // The number comes from the "01234" given to write_dump_files, without its leading zero.
        QCOMPARE(db().devices()[1].serial_number, 1234u);
    }

    // ---- the trend merge

    void merge_answers_data() {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QList<bool>>("cleared");  // trends 0, 1, 2 lost their data
        QTest::addColumn<QList<int>>("declined");
        using L = QList<int>;
        using B = QList<bool>;
        // Two questions for three changed trends: 0 and 2 differ in settings, 1 in its name. A
        // trend accepted for replacement loses its stored data, so 0 and 2 are cleared and 1 keeps
        // its pages.
        QTest::newRow("yes, yes") << L{QMessageBox::Yes, QMessageBox::Yes} << true << 2 << B{true, false, true} << L{};
        QTest::newRow("yes to all") << L{QMessageBox::YesToAll} << true << 1 << B{true, false, true} << L{};
        // Declining concerns one trend: trend 0 keeps its data and is reported back, and the merge
        // goes on to ask about trend 2.
        QTest::newRow("no, yes") << L{QMessageBox::No, QMessageBox::Yes} << true << 2 << B{false, false, true} << L{0};
        // Cancel at the first question stops the merge before anything is changed, so no trend is
        // cleared and none is listed as declined.
        QTest::newRow("cancel") << L{QMessageBox::Cancel} << false << 1 << B{false, false, false} << L{};
    }
    void merge_answers() {
        QFETCH(QList<int>, answers);
        QFETCH(bool, result);
        QFETCH(int, questions);
        QFETCH(QList<bool>, cleared);
        QFETCH(QList<int>, declined);
        auto w = window(0);
        device& stored = db().devices()[0];
        for (trend_record& r : stored.get_trend_groups()->records) {
            std::vector<trend_sample> samples{{timestamp(2024, 3, 1, 0, 0, 0), 1.f}, {timestamp(2024, 3, 1, 0, 1, 0), 2.f}};
            // The merge decides about stored data, so each trend needs a page of its own; without
            // one, "cleared" would be true from the start.
            db().write_trend_page(r, samples.data(), 2);
        }
        device copy(stored);
        for (const trend_record& r : stored.get_trend_groups()->records) {
            trend_record& fresh = add_record(copy, r.info.num, r.info.name);
            // Takes over the stored settings completely, so the differences made below are the
            // sole reasons for a question.
            fresh.info = r.info;
        }
        auto& fresh = copy.get_trend_groups()->records;
        fresh[0].info.period = fresh[0].info.period + duration(0, 0, 1, 0);  // asked
        fresh[1].info.name = L"Другое имя";                                  // only a text: no question
        fresh[2].info.low = fresh[2].info.low + 1;                            // asked
        add_record(copy, 7, L"Новый тренд");
        // Called after the last record, so that the groups of the copy take in the new trend 7 as
        // well.
        copy.get_trend_groups()->reset_groups();

        scripted_prompt prompt;
        for (int a : answers) prompt.answers.push_back(static_cast<QMessageBox::StandardButton>(a));
        std::set<std::int32_t> kept;
        QCOMPARE(merge_trends(*w, stored, copy, &kept), result);
        int asked = 0;
        for (const auto& a : prompt.log)
            if (a.kind == scripted_prompt::asked::question) ++asked;
        QCOMPARE(asked, questions);
        QCOMPARE(prompt.log[0].title, QStringLiteral("Подтверждение замены тренда"));
        // The message counts trends from one: "Тренд 1" is the record with number 0. The text goes
        // on with the name of what differs, here the period.
        QVERIFY(prompt.log[0].text.startsWith(QStringLiteral("Тренд 1 отличается от того, что в базе: период")));
        for (int i = 0; i < 3; ++i) {
            const qint64 rows = sql_int(QStringLiteral("SELECT count(*) FROM trend_data WHERE trend_id = "
                                                       "(SELECT id FROM trend WHERE device_id = %1 AND num = %2)")
                                            .arg(stored.id)
                                            .arg(i));
            QCOMPARE(rows == 0, cleared[i]);
        }
        // A set iterates in ascending order, so the numbers can be compared with a plain list.
        QCOMPARE(QList<int>(kept.begin(), kept.end()), declined);
        const trend_record* first = stored.get_trend_groups()->find_record(0);
        // Settings and data go together: the new period is taken exactly when the old samples were
        // dropped, since samples recorded under another period would not fit it.
        QCOMPARE(first->info.period == fresh[0].info.period, cleared[0]);
        if (result) {
            // A trend that is new to the archive is added without a question, in memory and in the
            // database, unless the merge was cancelled.
            QVERIFY(stored.get_trend_groups()->find_record(7));
            QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM trend WHERE device_id = %1 AND num = 7").arg(stored.id)),
                     1);
        }
    }

    // A trend the controller no longer has goes with its data.
    void merge_removes_vanished_trends() {
        auto w = window(0);
        device& stored = db().devices()[0];
        device copy(stored);
        trend_record& only = add_record(copy, 1, L"");
        // Record 1 is identical to the stored one, so it raises no question and the outcome
        // depends on trends 0 and 2 being absent.
        only.info = stored.get_trend_groups()->find_record(1)->info;
        scripted_prompt prompt;
        QVERIFY(merge_trends(*w, stored, copy));
        QCOMPARE(stored.get_trend_groups()->records.size(), std::size_t(1));
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM trend WHERE device_id = %1").arg(stored.id)), 1);
        // Removing trends is not confirmed by the user, unlike replacing one whose settings
        // changed.
        QVERIFY(prompt.log.empty());
    }

    // ---- the colour merge

    void color_conflict_paths() {
        device copy(1);
        copy.set_mod(archive_mod, true);
        // Trend 5 is the copy's one trend and belongs to no group.
        add_record(copy, 5, L"");
        copy.get_trend_groups()->reset_groups();
        const std::pair<const char*, bool> cases[] = {
            {"/trends/5", false}, {"/trends/6", true}, {"/trends/x", true}, {"/groups/0/1", true}, {"/trends", true}};
        // Just the path of an existing ungrouped trend is no conflict. An unknown number, a part
        // that is no number, a path without a trend and each group path count as conflicts.
        for (const auto& [path, conflict] : cases) QCOMPARE(is_color_conflict(copy, path), conflict);
    }

    void color_merge_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read");
        QTest::addColumn<int>("dialog");  // -1: no dialog expected
        QTest::addColumn<QString>("result");
        // Trend 2 is ungrouped in the copy, trends 0 and 1 in group 0.
        const QString base = R"({"groups":{"0":["#111111","#222222"]},"trends":{"2":"#333333"}})";
        // An empty text leaves the stored device without a scheme, and the one read is then taken
        // over whole.
        QTest::newRow("null stored scheme") << "" << base << -1 << base;
        QTest::newRow("equal") << base << base << -1 << base;
        // The colour of an ungrouped trend changed on the device, #333333 to #aaaaaa, but the
        // stored one wins without a dialog.
        QTest::newRow("ungrouped kept silently")
            << base << R"({"groups":{"0":["#111111","#222222"]},"trends":{"2":"#aaaaaa"}})" << -1 << base;
        const QString changed = R"({"groups":{"0":["#111111","#bbbbbb"]},"trends":{"2":"#aaaaaa"}})";
        QTest::newRow("group asked, keep") << base << changed << 0 << base;
        // Answer 2 takes the device's colours for what was asked, the second colour of group 0.
        // Trend 2 was never asked about and keeps its stored #333333.
        QTest::newRow("group asked, device")
            << base << changed << 2 << R"({"groups":{"0":["#111111","#bbbbbb"]},"trends":{"2":"#333333"}})";
        // Applying the dialog untouched gives the stored scheme back, because the marks start on
        // the current colours.
        QTest::newRow("group asked, apply as shown") << base << changed << 1 << base;
        // Entries present on one side alone are no conflict: added colours are taken in and the
        // removed trend's colour is dropped, following the scheme read.
        QTest::newRow("added and removed")
            << base << R"({"groups":{"0":["#111111","#222222","#444444"],"1":["#555555"]},"trends":{}})" << -1
            << R"({"groups":{"0":["#111111","#222222","#444444"],"1":["#555555"]},"trends":{}})";
    }
    void color_merge() {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        QFETCH(int, dialog);
        QFETCH(QString, result);
        auto w = window(0);
        device& d = db().devices()[0];
        if (!stored.isEmpty()) d.get_trend_groups()->colors.set_text(stored.toStdWString());
        device copy(d);
        for (int i = 0; i < 3; ++i) add_record(copy, i, L"");
        auto ct = copy.get_trend_groups();
        ct->reset_groups();
        ct->add_group(0);
        ct->add_to_group(0, 0);
        ct->add_to_group(0, 1);
        // Putting a trend into a group doesn't take it off the ungrouped list, so the test removes
        // trends 0 and 1 itself. reset_groups() had listed the three in order, and trend 2 is
        // left.
        ct->ungrouped.items.erase(ct->ungrouped.items.begin(), ct->ungrouped.items.begin() + 2);
        ct->colors.set_text(read.toStdWString());
        scripted_prompt prompt;
        QStringList rows;
        if (dialog >= 0)
            prompt.dialogs.push_back([&rows, dialog](QDialog& dlg) {
                auto& c = static_cast<colors_conflict_dlg&>(dlg);
                for (int i = 0; i < c.colors_tree->topLevelItemCount(); ++i) rows << c.colors_tree->topLevelItem(i)->text(0);
                if (dialog == 1) {
                    // A result of 1 means that the dialog's own selection is used, so
                    // apply_colors() has to gather it first. Returning 1 by itself would leave the
                    // selection empty.
                    c.apply_colors();
                    return c.result();
                }
                return dialog;
            });
        merge_color_schemes(w.get(), d, copy);
        // The queued script must have been used, which proves that the dialog came up in the rows
        // that expect it.
        QCOMPARE(prompt.dialogs.size(), std::size_t(0));
        // Parsing and dumping again gives both sides the same spacing and key order, so the texts
        // can be compared directly.
        const QString expected = QString::fromStdString(json::parse(result.toStdString()).dump());
        QCOMPARE(QString::fromStdString(d.get_trend_groups()->colors.value.dump()), expected);
        // The scheme is compared in the database too, since a merge that changed the device in
        // memory alone would pass the check before it.
        QCOMPARE(QString::fromStdString(
                     json::parse(sql_text(QStringLiteral("SELECT colors FROM color_scheme WHERE device_id = %1")
                                              .arg(d.id))
                                     .toStdString())
                         .dump()),
                 expected);
    }

    // ---- the conflict dialog

    void conflict_rows() {
        device d(1);
        d.set_mod(archive_mod, true);
        auto t = d.get_trend_groups();
        for (int i = 0; i < 12; ++i) add_record(d, i, L"Тренд " + std::to_wstring(i));
        t->reset_groups();
        t->add_group(0);
        t->groups[0].set_name(L"Котельная");
        // Trends 0 to 10 go into the group and 11 stays outside, which gives the tree one group
        // row and one row for a single trend.
        for (int i = 0; i < 11; ++i) t->add_to_group(0, i);
        // Each path has the current colour first and the device's second. Group 7 doesn't exist
        // and "x" is no trend number, so those two paths get no row.
        const color_conflicts conflicts{{"/groups/0/1", {"#010101", "#020202"}},
                                        {"/groups/0/10", {"#FFF", "#000000"}},
                                        {"/groups/0/2", {"#030303", "nonsense"}},
                                        {"/groups/7/0", {"#111111", "#222222"}},
                                        {"/trends/x", {"#111111", "#222222"}},
                                        {"/trends/11", {"#0a0b0c", "#0d0e0f"}}};
        colors_conflict_dlg dlg(nullptr, d, conflicts);
        QTreeWidget* tree = dlg.colors_tree;
        QCOMPARE(tree->topLevelItemCount(), 2);
        QTreeWidgetItem* group = tree->topLevelItem(0);
        QCOMPARE(group->text(0), QStringLiteral("Котельная"));
        QVERIFY(group->isExpanded());
        QCOMPARE(group->childCount(), 3);
        QCOMPARE(group->child(0)->text(0), QStringLiteral("Тренд 1"));
        // The order is that of the paths as text, where "/groups/0/10" sorts before "/groups/0/2".
        // The children are therefore trends 1, 10 and 2.
        QCOMPARE(group->child(1)->text(0), QStringLiteral("Тренд 10"));
        QCOMPARE(group->child(2)->text(0), QStringLiteral("Тренд 2"));
        QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Тренд 11"));
        QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Текущий цвет"));

        // A click on the device box of row "2" moves the mark there; a click
        // on the group row changes nothing.
        const QModelIndex row2 = tree->model()->index(2, 2, tree->model()->index(0, 0));
        group->child(2)->setCheckState(2, Qt::Checked);  // Qt ticks the box before the click is reported
        dlg.item_clicked(row2);
        // The two boxes of a row exclude each other: reporting the click on one clears the other.
        QCOMPARE(group->child(2)->checkState(1), Qt::Unchecked);
        dlg.item_clicked(tree->model()->index(0, 1));
        // A click on the trend's name, column 0, isn't a choice of colour, so the marks of that
        // row must stay on the current one.
        dlg.item_clicked(tree->model()->index(0, 0, tree->model()->index(0, 0)));
        QCOMPARE(group->child(0)->checkState(1), Qt::Checked);
        QCOMPARE(group->child(0)->checkState(2), Qt::Unchecked);

        dlg.apply_colors();
        QCOMPARE(dlg.result(), 1);
        QCOMPARE(QString::fromStdString(dlg.selected_color("/groups/0/1")), QString("#010101"));
        // Colours are returned in the long lower-case form, so "#FFF" comes back as "#ffffff".
        QCOMPARE(QString::fromStdString(dlg.selected_color("/groups/0/10")), QString("#ffffff"));
        // The device's colour was chosen for this row, and its text is no colour at all; it comes
        // out as black.
        QCOMPARE(QString::fromStdString(dlg.selected_color("/groups/0/2")), QString("#000000"));
        QCOMPARE(QString::fromStdString(dlg.selected_color("/trends/11")), QString("#0a0b0c"));
        // A path that got no row has no selection, and the empty string tells the caller so.
        QCOMPARE(QString::fromStdString(dlg.selected_color("/groups/7/0")), QString());
        QCOMPARE(QString::fromStdString(dlg.selected_color("/trends/x")), QString());
    }

    void conflict_enter_keeps() {
        device d(1);
        d.set_mod(archive_mod, true);
        add_record(d, 3, L"Т");
        d.get_trend_groups()->reset_groups();
        colors_conflict_dlg dlg(nullptr, d, {{"/trends/3", {"#010101", "#020202"}}});
        // The timer is set before exec() and fires once the dialog's own event loop runs; a key
        // sent directly before exec() would come too early.
        QTimer::singleShot(0, [&dlg] { QTest::keyClick(&dlg, Qt::Key_Return); });
        // Return gives 0, the answer that keeps the stored colours, so pressing it by habit
        // changes nothing.
        QCOMPARE(dlg.exec(), 0);
        // Nothing is selected because apply_colors() didn't run; the selection is filled by
        // applying and not by the marks themselves.
        QCOMPARE(QString::fromStdString(dlg.selected_color("/trends/3")), QString());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Выбор цвета отображения тренда"));
    }
};

TAMRI_GUI_TEST("read_device_test", read_device_test);

#include "read_device_test.moc"
