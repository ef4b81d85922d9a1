// An events export into a folder the system refuses to write in: one box,
// the reason in the program's words naming the folder, as the archive's own
// writes say it.
#include <QTest>

#include <filesystem>
#include <string>

#include "gui/main_window.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"
#include "support/other_places.h"

namespace fs = std::filesystem;

// Runs a real main window's export against a target folder that refuses writes, once for each kind
// of refusal in the data table. What the user would see, and whether a file appeared, is gathered
// into one string inside the callback. The test compares that string with the expected text after
// the callback has returned.
class export_refusal_test : public QObject {
    Q_OBJECT
private slots:
    void the_box_names_the_folder_that_refused_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");  // %1: the folder
        // The kind travels as an int and is cast back to the enum in the test.
        QTest::newRow("EACCES: a 0555 folder of another user")
            << int(support::refusal::no_access) << "нет доступа на запись к папке %1";
        QTest::newRow("ENOSPC: a full disk") << int(support::refusal::no_room) << "в папке %1 нет места";
        QTest::newRow("EROFS: a read-only file system")
            << int(support::refusal::read_only) << "папка %1 на файловой системе только для чтения";
    }
    void the_box_names_the_folder_that_refused() {
        QFETCH(int, kind);
        QFETCH(QString, reason);
        test_folder folder;
        // The archive sits beside the refusing folder, not in it, so only the export's target
        // meets the refusal.
        const fs::path file = folder / "a.tdb", out = folder / "out", target = out / "events.csv";
        build_event_devices(file, 20, false);
        const auto report = support::in_refusing_folder(static_cast<support::refusal>(kind), out, [&] {
            main_window w({QStringLiteral("tamri_qt"), QString::fromStdString(file.string())});
            scripted_prompt prompt;
            // Queued before on_export(), which takes its file name from the prompt.
            prompt.files.push_back(QString::fromStdString(target.string()));
            w.on_export();
            std::string seen;
            // Each box adds a "title: text" line, so a second box would break the comparison.
            for (const auto& m : prompt.messages()) seen += m.title.toStdString() + ": " + m.text.toStdString() + "\n";
            seen += fs::exists(target) ? "a file" : "no file";
            return seen;
        });
        if (!report) QSKIP("no other identity or file system of its own to be had here");
        const QString out_text = QString::fromStdString(out.string());
        // The folder goes into the reason first; then the two-argument arg() fills %1 and %2 in
        // one pass, leaving any %1 within a path alone.
        QCOMPARE(QString::fromStdString(*report),
                 QStringLiteral("Экспорт: Не удалось записать файл %1: %2\nno file")
                     .arg(QString::fromStdString(target.string()), reason.arg(out_text)));
    }
};

TAMRI_GUI_TEST("export_refusal_test", export_refusal_test);
#include "export_refusal_test.moc"
