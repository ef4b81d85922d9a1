/*
 * Starts the desktop program and turns exceptions into message boxes. The application object takes
 * its marker locks, names itself, sets the Russian locale and then installs the catalogues for it.
 * start_main_window may begin reading an archive ahead, shows the window and leaves the open to a
 * helper that waits for a paint. An exception that escapes an event handler ends in notify, which
 * reports it and lets the event loop go on.
 */
#include "gui/application.h"

#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/system/system_error.hpp>
#include <cerrno>
#include <system_error>
#include <utility>

#include "common/exception.h"
#include "database/warm_file.h"
#include "gui/main_window.h"
#include "gui/prompt.h"

namespace {

// Product-specific; nobody reads it back.
const wchar_t* const marker_key = L"tamri_qt.support@quelmar.example_5D0B8E3A-47C2-4F19-B6A1-9E3C27D4F805";

// The first folder whose catalogue loads; the translator is installed only then.
QTranslator* load_first(const QString& name, std::initializer_list<QString> folders) {
    // QTranslator::load also tries shorter names, so a request for "qt_ru_RU" can be met by
    // "qt_ru". The application is the parent and owns a translator that stays installed.
    auto* t = new QTranslator(QCoreApplication::instance());
    for (const QString& folder : folders)
        if (!folder.isNull() && t->load(name, folder)) {
            QCoreApplication::installTranslator(t);
            return t;
        }
    delete t;
    return nullptr;
}

void hold_lock(const QString& folder, QString name) {
    name.replace(QLatin1Char('\\'), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name + QStringLiteral(".lock"));
    // The descriptor is neither stored nor closed: the lock lasts as long as it is open, so the
    // system drops it when the process ends. O_CLOEXEC keeps programs started from here from
    // inheriting it and holding the lock on.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Held, or already held by another instance: either way it stays open.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
}

}  // namespace

application::application(int& argc, char** argv) : QApplication(argc, argv) {
    create_marker_mutexes(marker_key);
    setOrganizationName(QStringLiteral("IC Quelmar"));
    setOrganizationDomain(QStringLiteral("quelmar.example"));
    setApplicationName(QStringLiteral("tamri_qt"));
    setApplicationVersion(QStringLiteral("3.0.0"));
    setWindowIcon(QIcon(QStringLiteral(":/images/tamri_qt.png")));
    // Must come before the catalogues are chosen: QLocale() then gives ru_RU, so the program's own
    // is looked for as tamri_qt_ru_RU whatever the system's language.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    install_translators(QLocale().name(), default_translator_folders());
}

bool application::notify(QObject* receiver, QEvent* event) {
    try {
        // Qt's event loop does not support exceptions passing through it, so they are stopped
        // here; false marks the event as not handled.
        return QApplication::notify(receiver, event);
    } catch (...) {
        report_current_exception(activeWindow());
        return false;
    }
}

namespace {

// Opens the archive once the window has painted itself; a window that never
// does (one started minimized) opens it a second on. The archive's reading
// ahead, begun before the window was made, stops as the open begins.
class open_when_painted : public QObject {
public:
    open_when_painted(main_window* w, QString path, std::unique_ptr<warm_file::reader> reading)
        : QObject(w), window_(w), path_(std::move(path)), reading_(std::move(reading)) {
        // The window is this object's parent, so the helper goes when the window does, and its
        // timers, bound to this object, then no longer fire.
        w->installEventFilter(this);
        QTimer::singleShot(1000, this, [this] { open(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // The open goes after the paint, whose picture is then on the screen.
        if (e->type() == QEvent::Paint) QTimer::singleShot(0, this, [this] { open(); });
        return false;
    }

private:
    void open() {
        // Several paints and the one-second timer can each ask for the open; the first to come
        // does it, and the others return here.
        if (std::exchange(done_, true)) return;
        window_->removeEventFilter(this);
        reading_.reset();
        window_->open_database_at_start(path_);
        deleteLater();
    }

    main_window* window_;
    QString path_;
    std::unique_ptr<warm_file::reader> reading_;
    bool done_ = false;
};

}  // namespace

std::unique_ptr<main_window> start_main_window(const QStringList& arguments) {
    // From the disk the archive's reading is most of its open: it goes on
    // while the program makes and paints its window.
    std::unique_ptr<warm_file::reader> reading;
    if (arguments.size() == 2) reading = std::make_unique<warm_file::reader>(arguments[1].toStdString());
    auto window = std::make_unique<main_window>(QStringList{arguments.value(0)});
    if (arguments.size() == 2) new open_when_painted(window.get(), arguments[1], std::move(reading));
    window->show();
    return window;
}

translator_folders default_translator_folders() {
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"), QDir::currentPath(),
            QLibraryInfo::location(QLibraryInfo::TranslationsPath)};
}

// Qt searches translators from the last installed to the first, so qtbase is asked before qt, and
// the program's own last. A catalogue found in none of its folders leaves a null pointer, not an
// error.
installed_translators install_translators(const QString& locale_name, const translator_folders& folders) {
    const QString resources = QStringLiteral(":/translations");
    installed_translators result;
    result.program =
        load_first(QStringLiteral("tamri_qt_") + locale_name, {folders.program, folders.working, resources});
    result.qt = load_first(QStringLiteral("qt_") + locale_name, {folders.qt, folders.program});
    result.qtbase = load_first(QStringLiteral("qtbase_") + locale_name, {folders.qt, folders.program, resources});
    return result;
}

void create_marker_mutexes(const std::wstring& key) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) return;
    const QString name = QString::fromStdWString(key);
    hold_lock(folder, name);
    hold_lock(folder, QStringLiteral("Global\\") + name);
}

// errno is read here, so call this straight after the system call, before anything else can change
// it.
void check_error(bool ok) {
    if (!ok) throw boost::system::system_error(errno, boost::system::system_category());
}

exception_box describe_exception(std::exception_ptr e, const char* context) {
    const QString error = QCoreApplication::translate(context, "An error occurred");
    try {
        std::rethrow_exception(e);
    } catch (const exception& x) {
        return {error, QString::fromUtf8(x.what())};
    } catch (const std::exception& x) {
        return {error, QString::fromLocal8Bit(x.what())};
    } catch (...) {
        return {QCoreApplication::translate(context, "An unexpected error occurred"),
                QCoreApplication::translate(context, "Uknown exception.")};
    }
}

// Call it only inside a catch block: elsewhere current_exception is null, and a null pointer must
// not be rethrown.
void report_current_exception(QWidget* parent, const char* context) {
    const exception_box box = describe_exception(std::current_exception(), context);
    try {
        show_critical(parent, box.title, box.text);
    } catch (...) {
        // A box that cannot be shown must not become a second escape.
    }
}

QString exception_text(const std::exception& e) {
    // For system errors only the code's own message is shown, without the context that what() may
    // put before it.
    if (auto* s = dynamic_cast<const boost::system::system_error*>(&e))
        return QString::fromLocal8Bit(s->code().message().c_str());
    if (auto* s = dynamic_cast<const std::system_error*>(&e)) return QString::fromLocal8Bit(s->code().message().c_str());
    return QString::fromStdWString(from_utf8(e.what()));
}

void show_exception(QWidget* parent, const std::exception& e) {
    show_critical(parent, QApplication::tr("An error occurred"), exception_text(e));
}
