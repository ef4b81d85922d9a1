// The report dialogs in process: the hex and text views, the file list, the form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>

#include "crashrpt/crashrpt.h"
#include "crashrpt/report_dlg.h"
#include "test_files.h"

using namespace crashrpt_test;

namespace {

// The size goes along with the pointer, so a zero byte inside the string is dumped like the others
// instead of ending it.
std::string hex_of(const std::string& s) {
    return crashrpt::hex_dump(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// The bytes are passed as unsigned, so 0x80 and above arrive as 128 to 255 and not as negative
// numbers below the control range.
bool text_like(const std::string& s) {
    return crashrpt::looks_like_text(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Gives COUNT consecutive byte values starting at FIRST: bytes_from(0, 17) is 00 to 10 hex, one
// byte more than a dump line holds.
std::string bytes_from(int first, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(static_cast<char>(first + i));
    return s;
}

}  // namespace

// Each group of four bytes is printed as a little-endian 32-bit word, so 00 01 02 03 reads
// 03020100, while the text column keeps the byte order. A short last line is padded with zeros:
// the 17th byte, 10 hex, gives 00000010 and three zero words, with dots for the padding. Space and
// "~" are the outermost characters shown as themselves; 7f and 80 become dots.
TEST(hex_dump, lines_of_sixteen_bytes) {
    const struct {
        std::string data;
        std::string dump;
    } cases[] = {
        {"", ""},
        {bytes_from(0, 16), "0x00000000: 03020100 07060504 0b0a0908 0f0e0d0c ................\r\n"},
        {bytes_from(0, 17),
         "0x00000000: 03020100 07060504 0b0a0908 0f0e0d0c ................\r\n"
         "0x00000010: 00000010 00000000 00000000 00000000 ................\r\n"},
        {"ABCDabcd0123 ~\x7f\x80", "0x00000000: 44434241 64636261 33323130 807f7e20 ABCDabcd0123 ~..\r\n"},
        {std::string(33, '\xff'),
         "0x00000000: ffffffff ffffffff ffffffff ffffffff ................\r\n"
         "0x00000010: ffffffff ffffffff ffffffff ffffffff ................\r\n"
         "0x00000020: 000000ff 00000000 00000000 00000000 ................\r\n"},
    };
    for (const auto& c : cases) {
        const std::string dump = hex_of(c.data);
        EXPECT_EQ(dump, c.dump);
        // A line is 12 characters of address, four words of 9 with their spaces, 16 of text and
        // the CR LF: 12 + 36 + 16 + 2 = 66. The empty dump passes with length 0.
        EXPECT_EQ(dump.size() % 66, 0u);
    }
}

// The limit is a count, not a share of the data: five control bytes still pass as text, the sixth
// makes it binary. The second case has six line and tab characters and stays text, so these are
// not counted like the rest; nor are the twelve high bytes of the UTF-8 word. Strings holding zero
// bytes are built with an explicit length, since a bare literal would stop at the first one.
TEST(looks_like_text, more_than_five_control_bytes_are_binary) {
    const struct {
        std::string data;
        bool text;
    } cases[] = {
        {"", true},
        {"plain text\r\n\twith \v and \f\n", true},
        {std::string("ab\x01\x02\x03\x04\x05", 7), true},
        {std::string("ab\x01\x02\x03\x04\x05\x06", 8), false},
        {std::string("\x00\x00\x00\x00\x00", 5), true},
        {std::string("\x00\x00\x00\x00\x00\x1f", 6), false},
        {std::string(100, '\x0e'), false},
        {"\xd0\x9e\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd0\xb0 \x7f\xff", true},
    };
    // PrintToString escapes the control bytes, so a failing case can be told from the others in
    // the log.
    for (const auto& c : cases) EXPECT_EQ(text_like(c.data), c.text) << testing::PrintToString(c.data);
}

// Points TMPDIR at a fresh folder for each test, so that the reporter's files stay apart from real
// reports and from other tests. dir_ is built before SetUp and destroyed after TearDown, so it is
// itself created under the original TMPDIR and outlives the changed setting.
class report_dialogs : public testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        old_tmpdir_ = old ? old : "";
        had_tmpdir_ = old != nullptr;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        if (had_tmpdir_) ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    temp_dir dir_;
    std::string old_tmpdir_;
    // Tells a TMPDIR that was unset from one that was empty; old_tmpdir_ is "" in both cases, but
    // TearDown has to restore them differently.
    bool had_tmpdir_ = false;
};

// Walks one report through the details dialog: first the table, then the view of each row. The
// steps depend on their order, because the later ones empty the configuration file and delete the
// dump that the table checks still need.
TEST_F(report_dialogs, files_listed_newest_first_and_shown_as_text_or_hex) {
    const fs::path folder = crashrpt::temp_folder();
    // write_file makes no folders, so this comes before the first write.
    ASSERT_TRUE(crashrpt::ensure_private_folder(folder.c_str()));
    write_file(crashrpt::config_file_path(), bytes_from(0, 17));  // binary: shown as hex
    crashrpt::crash_context context;
    crashrpt::capture_context(context);
    const std::runtime_error error("bad thing");
    crashrpt::crash_report report("tamri_qt", &context, &error);
    // The log, the dump and the configuration file. An assertion, since the row checks below index
    // three rows.
    ASSERT_EQ(report.files().size(), 3u);

    crashrpt::report_details_dlg dlg(&report, nullptr);
    auto* view = dlg.findChild<QTreeView*>("dump_view");
    auto* edit = dlg.findChild<QPlainTextEdit*>("dump_edit");
    // Stops here when a child is missing, before the pointers are used.
    ASSERT_TRUE(view && edit);
    auto* model = qobject_cast<QStandardItemModel*>(view->model());
    ASSERT_TRUE(model);
    ASSERT_EQ(model->rowCount(), 3);
    ASSERT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("Файл"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("Описание"));
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("Размер, байт"));
    // The report orders by path; the list shows that order reversed.
    const fs::path expected[] = {report.log_path(), report.dump_path(), crashrpt::config_file_path()};
    const char* descriptions[] = {"Файл сведений об ошибке", "Файл минидампа с ошибкой", "Файл конфигурации"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(model->item(row, 0)->text().toStdString(), expected[row].string());
        EXPECT_EQ(model->item(row, 1)->text(), QString::fromUtf8(descriptions[row]));
        // Compared with the sizes on disk at this moment, so it has to run before the files are
        // changed below.
        EXPECT_EQ(model->item(row, 2)->data(Qt::DisplayRole).toULongLong(), fs::file_size(expected[row]));
    }

    // Column 1 is clicked here and column 0 further down: the row alone decides which file is
    // shown.
    dlg.on_clicked(model->index(0, 1));
    const std::string log = edit->toPlainText().toStdString();
    // rfind with position 0 can match only at the start, so a result of 0 means "starts with". The
    // rest of the log differs from run to run and is left out.
    EXPECT_EQ(log.rfind("Unhandled exception std::runtime_error: bad thing\n\nException Information\n"
                        "Code: 0x80000003 (EXCEPTION_BREAKPOINT)\tFlags: 0x00000000\n",
                        0),
              0u)
        << log;
    // Of the bytes 00 to 10, twelve lie outside the tab and line characters 09 to 0d, well over
    // the five that text may have. The dump's CR LF comes back from the edit as a single "\n".
    dlg.on_clicked(model->index(2, 0));
    EXPECT_EQ(edit->toPlainText().toStdString(),
              "0x00000000: 03020100 07060504 0b0a0908 0f0e0d0c ................\n"
              "0x00000010: 00000010 00000000 00000000 00000000 ................\n");
    // An empty file views as empty; a file gone since shows why instead of failing.
    write_file(crashrpt::config_file_path(), "");
    // The same row again: the view has to read the file anew and drop the 17 bytes it showed
    // before.
    dlg.on_clicked(model->index(2, 0));
    EXPECT_EQ(edit->toPlainText(), QString());
    fs::remove(report.dump_path());
    dlg.on_clicked(model->index(1, 0));
    // Only the prefix is compared; the reason that follows it is not fixed here.
    EXPECT_TRUE(edit->toPlainText().startsWith(QString::fromUtf8("Не удалось прочитать файл: ")))
        << edit->toPlainText().toStdString();
}

TEST_F(report_dialogs, report_dialog_form_in_russian) {
    crashrpt::crash_context context;
    crashrpt::capture_context(context);
    crashrpt::crash_report report("tamri_qt", &context, nullptr);
    crashrpt::report_dlg dlg(&report, nullptr);
    EXPECT_EQ(dlg.objectName(), "report_dlg");
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("Ошибка приложения"));
    EXPECT_TRUE(dlg.isModal());
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowTitleHint);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
    const struct {
        const char* name;
        const char* text;
    } buttons[] = {
        {"showreport", "Просмотр отчета"}, {"send_", "Отправить отчет в техподдержку"}, {"cancel_", "Отмена"}};
    // findChildren follows the order of the child list, so the loop below checks the order of the
    // buttons as well as their names.
    QList<QPushButton*> in_order = dlg.findChildren<QPushButton*>();
    // The loop indexes three buttons, so any other number ends the test here.
    ASSERT_EQ(in_order.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(in_order[i]->objectName(), buttons[i].name);
        EXPECT_EQ(in_order[i]->text(), QString::fromUtf8(buttons[i].text));
    }
    auto* label = dlg.findChild<QLabel*>("label");
    ASSERT_TRUE(label);
    for (const char* line :
         {"Конфигурирование устройств серии ОРВАН - обнаружена ошибка.", "Приложение будет закрыто.",
          "Приносим извинения за неудобство.", "Если работа не была закончена некоторые данные могут быть потеряны.",
          "Передайте сведения об ошибке в ЗАО \"Квелмар\"", "Создан отчет об ошибке, который вы можете отправить нам. ",
          "Этот отчет будет конфиденциальным и анонимным."})
        EXPECT_TRUE(label->text().contains(QString::fromUtf8(line))) << line;

    // "Show Report" opens the details modally; "Close" ends it; "Cancel" rejects.
    QString details_title;
    // Keeps later ticks from pressing "showreport" a second time.
    bool shown = false;
    QTimer answer;
    // Plays the user from inside dlg.exec(). The first tick that finds the form queues the click
    // on "showreport"; a tick during the nested dialog notes its title and closes it; the next
    // tick finds the form on top again, now with a title recorded, and cancels it.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        if (w->objectName() == "report_details_dlg") {
            // Taken before the click that closes the dialog. A title that is no longer empty is
            // also the sign that the form may be cancelled.
            details_title = w->windowTitle();
            w->findChild<QPushButton*>("close")->click();
        } else if (w == &dlg && !shown) {
            shown = true;
            // Clicked after this handler returns: a timer does not fire again while its handler runs.
            QTimer::singleShot(0, [&] { dlg.findChild<QPushButton*>("showreport")->click(); });
        } else if (w == &dlg && !details_title.isEmpty()) {
            dlg.findChild<QPushButton*>("cancel_")->click();
        }
    });
    // Started before exec(), which returns only once the form is closed and runs the timer in its
    // own event loop.
    answer.start(10);
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_EQ(details_title, QString::fromUtf8("Содержание отчета об ошибке"));
}

// A report folder that cannot be made: no file is listed, the form says why
// instead of offering the report, and only "Cancel" is left to press.
TEST_F(report_dialogs, report_dialog_without_a_report_folder_says_why) {
    ::setenv("TMPDIR", (dir_.path() / "missing" / "deeper").c_str(), 1);
    // TMPDIR now names a folder whose parent does not exist either, so creating the report folder
    // fails. TearDown puts the setting back.
    crashrpt::crash_context context;
    crashrpt::capture_context(context);
    crashrpt::crash_report report("tamri_qt", &context, nullptr);
    EXPECT_EQ(report.refusal(), crashrpt::folder_refusal::cannot_create);
    EXPECT_TRUE(report.files().empty());
    // Packing a report without files must leave no archive behind.
    report.pack();
    EXPECT_FALSE(fs::exists(report.archive_path()));

    crashrpt::report_dlg dlg(&report, nullptr);
    auto* label = dlg.findChild<QLabel*>("label");
    ASSERT_TRUE(label);
    // Ends at the colon, because the system's own reason follows and its wording is not checked.
    const QString expected = QString::fromUtf8("Причина: не удалось создать папку отчета %1: ")
                                 .arg(QString::fromStdString(crashrpt::temp_folder().string()));
    for (const QString& line :
         {QString::fromUtf8("Конфигурирование устройств серии ОРВАН - обнаружена ошибка."),
          QString::fromUtf8("Если работа не была закончена некоторые данные могут быть потеряны."),
          QString::fromUtf8("Отчет об ошибке не сохранен, отправлять нечего."), expected})
        EXPECT_TRUE(label->text().contains(line)) << line.toStdString() << "\n" << label->text().toStdString();
    // The sentence of the successful form must be gone, not merely joined by the refusal.
    EXPECT_FALSE(label->text().contains(QString::fromUtf8("Создан отчет")));
    EXPECT_FALSE(dlg.findChild<QPushButton*>("showreport")->isEnabled());
    EXPECT_FALSE(dlg.findChild<QPushButton*>("send_")->isEnabled());
    EXPECT_TRUE(dlg.findChild<QPushButton*>("cancel_")->isEnabled());
}
