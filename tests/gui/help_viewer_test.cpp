// Справка opens the help page beside the program with the desktop's opener
// (xdg-open); when there is no opener, or it finds no browser (it says so
// only on its standard error), a box says so with the page's path.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <filesystem>
#include <string>

#include "gui/main_window.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"

namespace fs = std::filesystem;

class help_viewer_test : public QObject {
    Q_OBJECT
private slots:
    void help_without_a_browser_says_so_data() {
        QTest::addColumn<QString>("opener");  // the script of xdg-open; empty: none
        QTest::addColumn<bool>("box");
        QTest::newRow("no opener, no browser") << QString() << true;
        QTest::newRow("the opener finds no browser")
            << "echo \"Couldn't find a suitable web browser!\" >&2\nexit 3\n" << true;
        QTest::newRow("the opener shows the page") << "echo \"$1\" > \"${0%/*}/opened\"\n" << false;
    }
    void help_without_a_browser_says_so() {
        QFETCH(QString, opener);
        QFETCH(bool, box);
        test_folder folder;
        const fs::path bin = folder / "bin";
        fs::create_directory(bin);
        if (!opener.isEmpty()) {
            QFile script(QString::fromStdString((bin / "xdg-open").string()));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(("#!/bin/sh\n" + opener).toUtf8());
            script.close();
            fs::permissions(bin / "xdg-open", fs::perms(0755));
        }
        const QString page = main_window::help_file();
        const bool existed = QFile::exists(page);
        if (!existed) {
            QFile f(page);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<html></html>");
        }
        // Only the opener given, and no browser named for Qt's own search.
        const QByteArray path = qgetenv("PATH"), browser = qgetenv("BROWSER");
        qputenv("PATH", QByteArray::fromStdString(bin.string()));
        qunsetenv("BROWSER");
        scripted_prompt prompt;
        {
            main_window w({QStringLiteral("tamri_qt")});
            w.help();
            // Until the opener ended and was let go.
            QTRY_VERIFY_WITH_TIMEOUT(w.findChildren<QProcess*>().isEmpty(), 20000);
            QCoreApplication::processEvents();
        }
        qputenv("PATH", path);
        if (!browser.isNull()) qputenv("BROWSER", browser);
        if (!existed) QFile::remove(page);
        const auto boxes = prompt.messages();
        if (box) {
            QCOMPARE(boxes.size(), std::size_t{1});
            QCOMPARE(boxes[0].title, QStringLiteral("Справка"));
            QCOMPARE(boxes[0].text, QStringLiteral("Не удалось открыть файл %1: не найдена программа для его просмотра")
                                        .arg(page));
        } else {
            QCOMPARE(boxes.size(), std::size_t{0});
            QFile opened(QString::fromStdString((bin / "opened").string()));
            QVERIFY(opened.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(opened.readAll()).trimmed(), page);
        }
    }
};

TAMRI_GUI_TEST("help_viewer_test", help_viewer_test);
#include "help_viewer_test.moc"
