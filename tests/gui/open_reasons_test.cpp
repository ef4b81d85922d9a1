// The reasons the desktop program gives, seen from a process of its own (the
// window of tests/gui/programs/desktop_probe.cpp): an archive that cannot be
// opened (a newer version, a truncated file, a damaged page), one on a full
// disk, read all the same, and an events file that does not fit on the disk.
// The full disk is a tmpfs of its own, made in a mount namespace of the child
// only; without one those cases are skipped.
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/device.h"
#include "core/event_log.h"
#include "database/database.h"
#include "database/sqlitepp.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "database/schema.h"
#include "support/damaged_pages.h"
#include "support/full_disk.h"
#include "support/old_archives.h"

namespace {

namespace fs = std::filesystem;

struct probe_run {
    bool ran = false;  // false: no file system of its own could be made
    int status = -1;
    QString out;
};

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs the probe through a shell script (so that what it needs can be put on
// the small disk first); with a small disk, FOLDER gets one of SIZE first.
probe_run run_probe(const std::string& script, const fs::path& folder = {}, const std::string& size = {}) {
    probe_run r;
    int out[2];
    if (::pipe(out) != 0) return r;
    const std::string command = "probe=" DESKTOP_PROBE_PATH "; " + script;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        if (!folder.empty() && !support::mount_small_disk(folder.c_str(), size.c_str())) ::_exit(77);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    QByteArray text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<int>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.ran = r.status != 77;
    r.out = QString::fromUtf8(text);
    return r;
}

QString message(const QString& title, const QString& text) {
    return QStringLiteral("message: %1: %2\n").arg(title, text);
}

}  // namespace

class open_reasons_test : public QObject {
    Q_OBJECT
private slots:
    void init() {
        archive = folder / "plant.tdb";
        build_archive(archive, {{L"Котёл", 0, 1, 0}});
    }
    void cleanup() { database::instance().close(); }

    void an_archive_that_cannot_be_opened_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        // As the console logs it: the message and the database's reason.
        QTest::newRow("newer version")
            << "newer" << "Неизвестный формат файла БД %1: формат 3.0 новее, чем знает эта программа (2.5)";
        QTest::newRow("truncated") << "truncated" << "Файл БД %1 повреждён: database disk image is malformed";
        // A folder given the archive's name has no format to be unknown.
        QTest::newRow("folder") << "folder" << "Не удалось открыть файл БД %1: это папка, а не файл";
        // A damaged page the file's header does not show: the open's check
        // finds it, before anything is written (%2: the page).
        QTest::newRow("damaged index")
            << "sqlite_autoindex_event_1" << "Файл БД %1 повреждён: Page %2: btreeInitPage() returns error code 11";
        QTest::newRow("damaged table leaf")
            << "event" << "Файл БД %1 повреждён: Page %2: btreeInitPage() returns error code 11";
    }
    void an_archive_that_cannot_be_opened() {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        fs::path file = archive;
        probe_run r;
        if (damage == QLatin1String("newer")) {
            sqlitepp::session s(archive.string());
            s << "UPDATE meta SET value = '3.0' WHERE name = 'version'";
            r = run_probe("exec \"$probe\" " + quoted(file));
        } else if (damage == QLatin1String("folder")) {
            file = folder / "x.tdb";
            fs::create_directory(file);
            r = run_probe("exec \"$probe\" " + quoted(file));
        } else if (damage == QLatin1String("truncated")) {
            fs::resize_file(archive, 8192);
            r = run_probe("exec \"$probe\" " + quoted(file));
        } else {
            fs::remove(archive);  // the builder makes a new file
            old_archives::build(archive, current_schema_version, 2000);
            const std::int64_t page = damaged_pages::leaves(archive, damage.toStdString()).front();
            damaged_pages::damage(archive, page);
            reason = reason.arg(QStringLiteral("%1"), QString::number(page));
            QFile in(QString::fromStdString(archive.string()));
            QVERIFY(in.open(QIODevice::ReadOnly));
            const QByteArray before = in.readAll();
            in.close();
            r = run_probe("exec \"$probe\" " + quoted(file));
            QVERIFY(in.open(QIODevice::ReadOnly));
            QVERIFY2(in.readAll() == before, "the damaged archive was written to");
            QVERIFY(!fs::exists(archive.string() + "-wal") && !fs::exists(archive.string() + "-journal"));
        }
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, message(QStringLiteral("Ошибка"), reason.arg(QString::fromStdString(file.string()))));
    }

    // The archive alone fills its disk: opening it for writing needs room for
    // its side files. It is read as another user's archive is, without a
    // word, and nothing is left beside it.
    void an_archive_on_a_full_disk_is_read() {
        const fs::path small = folder / "small";
        fs::create_directory(small);
        const fs::path file = small / "plant.tdb";
        const auto pages = (fs::file_size(archive) + 4095) / 4096;
        const probe_run r = run_probe("cp " + quoted(archive) + " " + quoted(file) + " && (cat /dev/zero > " +
                                          quoted(small / "rest") + " 2>/dev/null; \"$probe\" " + quoted(file) +
                                          " && ls -A " + quoted(small) + ")",
                                      small, std::to_string(pages * 4) + "k");
        if (!r.ran) QSKIP("no file system of its own can be made here");
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("plant.tdb\nrest\n"));
    }

    // Whether the disk fills while the last part is written (a few events) or
    // in the middle of a large write (many), the box says that the folder
    // has no room, as the archive's own writes do.
    void an_events_file_on_a_full_disk_data() {
        QTest::addColumn<int>("events");
        QTest::newRow("a few") << 150;
        QTest::newRow("many") << 1500;
    }
    void an_events_file_on_a_full_disk() {
        QFETCH(int, events);
        database& db = database::instance();
        db.open(archive, nullptr);
        event_list list;
        for (int i = 0; i < events; ++i) {
            event_record e;
            e.time = timestamp(2024, 3, 1) + duration(0, 0, i, 0);
            e.text = L"Событие номер " + std::to_wstring(i + 1);
            list.push_back(e);
        }
        db.write_events(db.devices()[0], list, false);
        db.close();

        const fs::path small = folder / "small";
        fs::create_directory(small);
        const fs::path target = small / "events.csv";
        const probe_run r =
            run_probe("exec \"$probe\" " + quoted(archive) + " " + quoted(target), small, "4k");
        if (!r.ran) QSKIP("no file system of its own can be made here");
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, message(QStringLiteral("Экспорт"),
                                QStringLiteral("Не удалось записать файл %1: в папке %2 нет места")
                                    .arg(QString::fromStdString(target.string()), QString::fromStdString(small.string()))));
    }

private:
    test_folder folder;
    fs::path archive;
};

TAMRI_GUI_TEST("open_reasons_test", open_reasons_test);

#include "open_reasons_test.moc"
