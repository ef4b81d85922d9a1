// The application object: boxes for escaped exceptions, catalogue look-up,
// the marker locks and show_exception.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QTranslator>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <boost/system/system_error.hpp>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/exception.h"
#include "gui/application.h"
#include "harness/gui_test.h"
#include "harness/modal.h"
#include "harness/scripted_prompt.h"

namespace {

// Sends events and calls straight into the live application object and checks what the user would
// see. A handler that throws must end in one critical box, after which events are still delivered.
// The look-up of translation files must take the first folder on its list that has one, with the
// built-in copy as the last resort. The throwing object turns a row of the data table into a real
// C++ exception, and a box recorder has to exist before the event is sent, because a modal box
// blocks the sender until it is closed.
enum class thrown { system_exception, standard, integer };

// Throws from its event handler, as a slot or handler of the program might.
class throwing_object : public QObject {
public:
    explicit throwing_object(thrown what) : what_(what) {}
    bool event(QEvent* e) override {
        // Other event types go to QObject, so only the event the test sends on purpose can throw.
        if (e->type() != QEvent::User) return QObject::event(e);
        switch (what_) {
        case thrown::system_exception: throw exception(L"Порт COM3 занят");
        case thrown::standard: throw std::runtime_error("disk full");
        // An int has no common base with the other two, so no handler for a class type matches it
        // and it can end only in a catch-all.
        case thrown::integer: throw 42;
        }
        // Each named value throws above, so a true result never comes from this handler. The false
        // that the test expects is therefore given by the code that caught the exception.
        return true;
    }

private:
    thrown what_;
};

// A catalogue file that the look-up can find: the built-in one, copied.
void copy_catalogue(const QString& to) {
    // QFile::copy refuses to overwrite, so an earlier copy has to go first. Nothing is lost when
    // there is none.
    QFile::remove(to);
    QVERIFY(QFile::copy(QStringLiteral(":/translations/tamri_qt_ru.qm"), to));
}

}  // namespace

// Lets the enum travel in a QVariant, which addColumn and QFETCH need. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(thrown)

class application_test : public QObject {
    Q_OBJECT
private slots:
    // A default-constructed QLocale gives the application's default locale, so this also covers
    // the numbers and dates formatted through it.
    void identity() {
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("IC Quelmar"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("tamri_qt"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("3.0.0"));
        QCOMPARE(QLocale().name(), QStringLiteral("ru_RU"));
        QVERIFY(!QApplication::windowIcon().isNull());
    }

    // The first two rows expect the exception's own text under the common title. The integer
    // carries no text, so both its title and its message are fixed ones. The Cyrillic row starts
    // as a wide string and would come out garbled if a conversion on the way used the wrong
    // encoding.
    void notify_shows_the_escaped_exception_data() {
        QTest::addColumn<thrown>("what");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("system exception, UTF-8")
            << thrown::system_exception << QStringLiteral("Ошибка") << QStringLiteral("Порт COM3 занят");
        QTest::newRow("standard exception") << thrown::standard << QStringLiteral("Ошибка")
                                            << QStringLiteral("disk full");
        QTest::newRow("anything else") << thrown::integer << QStringLiteral("Непредвиденная ошибка")
                                       << QStringLiteral("Неизвестное исключение");
    }
    void notify_shows_the_escaped_exception() {
        QFETCH(thrown, what);
        QFETCH(QString, title);
        QFETCH(QString, text);
        throwing_object target(what);
        // Must be in place before sendEvent: the box runs its own event loop inside that call, and
        // the test would hang with nobody to close it.
        modal_closer closer;
        QEvent e(QEvent::User);
        // sendEvent passes through the application's virtual notify, where the exception is
        // stopped before it can unwind into Qt. False means that the event does not count as
        // handled.
        const bool delivered = QCoreApplication::sendEvent(&target, &e);
        QVERIFY(!delivered);
        QCOMPARE(closer.seen.size(), std::size_t{1});
        QCOMPARE(closer.seen[0].title, title);
        QCOMPARE(closer.seen[0].text, text);
        QCOMPARE(closer.seen[0].icon, QMessageBox::Critical);
    }

    // The same object throws twice. Two recorded messages show that catching the first exception
    // left event delivery working, and that a repeated text still gets its own box.
    void the_program_goes_on_after_the_box() {
        throwing_object target(thrown::standard);
        scripted_prompt answers;
        QEvent e(QEvent::User);
        QCoreApplication::sendEvent(&target, &e);
        QCoreApplication::sendEvent(&target, &e);
        QCOMPARE(answers.messages().size(), std::size_t{2});
    }

    // The expected column holds a tag and not a path, because the temporary folders exist only
    // once the test body runs.
    void translator_lookup_data() {
        QTest::addColumn<bool>("in_program_folder");
        QTest::addColumn<bool>("in_working_folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("program folder first") << true << true << QStringLiteral("program");
        QTest::newRow("working folder when the program folder has none") << false << true << QStringLiteral("working");
        QTest::newRow("built in otherwise") << false << false << QStringLiteral(":/translations");
    }
    void translator_lookup() {
        QFETCH(bool, in_program_folder);
        QFETCH(bool, in_working_folder);
        QFETCH(QString, expected);
        // Three separate folders, so that the path of the loaded file tells which one was used.
        // The Qt folder stays empty on purpose.
        QTemporaryDir program, working, qt;
        QDir(program.path()).mkdir(QStringLiteral("translations"));
        const QString program_translations = program.path() + QStringLiteral("/translations");
        // The short name is found through Qt's look-up, as a _ru_RU name would be.
        if (in_program_folder) copy_catalogue(program_translations + QStringLiteral("/tamri_qt_ru_RU.qm"));
        if (in_working_folder) copy_catalogue(working.path() + QStringLiteral("/tamri_qt_ru.qm"));
        const QString kept = QDir::currentPath();
        // The working folder belongs to the whole process. It is put back right after the look-up
        // and before the checks, since a failed check returns at once and would leave later tests
        // in a folder that is about to be deleted.
        QDir::setCurrent(working.path());
        // The order of the list is the order of preference. In the row false/true the first folder
        // exists but is empty, so the second one supplies tamri_qt_ru.qm.
        const installed_translators t =
            install_translators(QStringLiteral("ru_RU"), {program_translations, QDir::currentPath(), qt.path()});
        QDir::setCurrent(kept);

        QVERIFY(t.program);
        const QString file = t.program->filePath();
        if (expected == QLatin1String("program"))
            QCOMPARE(file, program_translations + QStringLiteral("/tamri_qt_ru_RU.qm"));
        else if (expected == QLatin1String("working"))
            QCOMPARE(file, working.path() + QStringLiteral("/tamri_qt_ru.qm"));
        else
            QCOMPARE(file, QStringLiteral(":/translations/tamri_qt_ru.qm"));
        // Qt's own catalogue: none in an empty Qt folder, so qt_ stays
        // uninstalled while qtbase_ falls back to the built-in copy.
        QVERIFY(!t.qt);
        QVERIFY(t.qtbase);
        QCOMPARE(t.qtbase->filePath(), QStringLiteral(":/translations/qtbase_ru.qm"));
        // These were added on top of the translators the application already had. Taking them out
        // restores the earlier set for the tests that follow, and the null qt entry needs no
        // clean-up.
        for (QTranslator* x : {t.program, t.qtbase}) {
            QCoreApplication::removeTranslator(x);
            delete x;
        }
    }

    // Look-up goes by context and exact source text, so the ampersand, line breaks and tabs are
    // part of the key. A missing entry would return the English source and fail the comparison.
    // The %1 and %2 marks stay, as no arguments are filled in here.
    void texts_are_russian() {
        QCOMPARE(QCoreApplication::translate("main_window", "&Read data..."), QStringLiteral("&Извлечь данные..."));
        QCOMPARE(QCoreApplication::translate("main_window", "Create a new database"),
                 QStringLiteral("\nСоздать новую базу данных"));
        QCOMPARE(QCoreApplication::translate("QApplication", "lower scale limit\n\twas \"%1\"\n\tbecome \"%2\""),
                 QStringLiteral("нижний предел шкалы\n\tбыл \"%1\"\n\tстал \"%2\""));
        // Qt's own texts come from the Russian Qt catalogue.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    }

    void marker_locks_are_held() {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        const QStringList locks = QDir(folder).entryList({QStringLiteral("*.lock")}, QDir::Files);
        QCOMPARE(locks.size(), 2);
        for (const QString& name : locks) {
            const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
            // Opened without O_CREAT, so a file that has vanished fails here instead of being made
            // anew. LOCK_NB in the check below makes a held lock return -1 at once; without it the
            // call would wait for ever on a lock of its own process.
            const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(fd >= 0);
            // Held by this process through another open file: a second one is refused.
            QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), -1);
            ::close(fd);
        }
        // A second instance creates them again without complaint.
        create_marker_mutexes(L"tamri_qt.support@quelmar.example_5D0B8E3A-47C2-4F19-B6A1-9E3C27D4F805");
    }

    void check_error_throws_the_system_error() {
        check_error(true);
        // Set directly before the call, because check_error builds its exception from errno and a
        // library call in between could change it. The call with true above must return quietly.
        errno = ENOENT;
        try {
            check_error(false);
            QFAIL("no exception");
        } catch (const boost::system::system_error& e) {
            QCOMPARE(e.code().value(), ENOENT);
        }
    }

    // Calls the function directly with no parent window, and the boxes are expected in call order.
    // For the system error the text must be exactly the system's description of the code, with
    // nothing added; strerror gives it in the locale's encoding, hence fromLocal8Bit.
    void show_exception_texts() {
        scripted_prompt answers;
        show_exception(nullptr, exception(L"Файл не найден"));
        show_exception(nullptr, boost::system::system_error(EACCES, boost::system::system_category()));
        const auto shown = answers.messages();
        QCOMPARE(shown.size(), std::size_t{2});
        QCOMPARE(shown[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(shown[0].text, QStringLiteral("Файл не найден"));
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QCOMPARE(shown[1].text, QString::fromLocal8Bit(std::strerror(EACCES)));
    }
};

TAMRI_GUI_TEST("application_test", application_test);
#include "application_test.moc"
