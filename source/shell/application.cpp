/*
 * Sets up the console program's identity and translators, then turns one command line into one run
 * and an exit status. run_program parses the arguments and queues start_run, which does the work
 * inside the event loop and ends that loop with the result. setup_application has to come first,
 * because the option descriptions are translated while the options are being built.
 */
#include "shell/application.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include "shell/command_line.h"
#include "shell/console.h"
#include "shell/main_core.h"

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

}  // namespace

void setup_application() {
    QCoreApplication::setOrganizationName(QStringLiteral("IC Quelmar"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quelmar.example"));
    QCoreApplication::setApplicationName(QStringLiteral("tamri_shell"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.0.0"));

    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);

    auto* program = new QTranslator(QCoreApplication::instance());
    const QString base = QCoreApplication::applicationName() + '_' + russian.name();
    const QString app_translations = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    for (const QString& folder : {app_translations, QString(), QStringLiteral(":/")})
        if (program->load(base, folder)) {
            QCoreApplication::installTranslator(program);
            break;
        }

    auto* qt = new QTranslator(QCoreApplication::instance());
    const QString qt_base = QStringLiteral("qt_") + russian.name();
    if (qt->load(qt_base, QLibraryInfo::location(QLibraryInfo::TranslationsPath)) || qt->load(qt_base, app_translations))
        QCoreApplication::installTranslator(qt);
}

void start_run(const run_parameters* parameters) {
    bool ok = false;
    {
        // The block makes the core's destructor finish before the event loop is told to end.
        main_core core;
        ok = core.run(*parameters);
    }
    QCoreApplication::exit(ok ? 0 : exit_failed);
}

int run_program() {
    build_options();
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 2 && is_help_argument(arguments[1])) {
        print_help();
        return 0;
    }
    run_parameters parameters;
    switch (parse_command_line(arguments, parameters)) {
    case parse_result::help: return 0;
    case parse_result::refused: return exit_usage;
    case parse_result::run: break;
    }
    if (!parameters.show_console) release_console();
    // Queued, because QCoreApplication::exit has no effect until exec() has started the loop.
    // Capturing the local by reference holds because this function stays in exec() until start_run
    // has finished with it.
    QTimer::singleShot(0, [&parameters] { start_run(&parameters); });
    return QCoreApplication::exec();
}
