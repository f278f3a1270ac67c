// SPDX-License-Identifier: GPL-3.0-or-later
// quorvane-launch: starts the rank service on a free loopback port, opens the window against it, and
// stops the service when the window closes. Both programs are found next to this one, in the build
// tree and installed alike. Arguments go to the service. The exit code is the window's (128 + the
// signal when it was killed). Beside the window it offers current rank data when only the bundled or
// old lists are in use, and keeps the service running while the window is open.

#include "launcher/display.h"
#include "launcher/exportdialog.h"
#include "launcher/rankservice.h"
#include "launcher/updatedialog.h"
#include "launcher/windowsession.h"
#include "quorvane_version.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QProcessEnvironment>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

void fail(const QString& message)
{
    std::fprintf(stderr, "quorvane-launch: %s\n", qPrintable(message));
}

constexpr char helpText[] =
    "Usage: quorvane-launch [SERVICE OPTION]...\n"
    "  or:  quorvane-launch --update-data\n"
    "  or:  quorvane-launch --export [LIST.txt]...\n"
    "Start the rank service quorvane-rankd on a free loopback port, open the window quorvane against it,\n"
    "and stop the service when the window closes. The exit code is the window's. When only the bundled\n"
    "lists or lists older than 45 days are in use, a small dialog offers to download current ones; the\n"
    "running service then takes them without a restart. A service that ends on its own is started\n"
    "again on the same port: the launcher holds the port's socket and hands it to the service, so no\n"
    "other program can take the port meanwhile, and look-ups wait for the new service. When the\n"
    "service cannot start (a bad line in its settings file, a list that cannot be read), a dialog\n"
    "says why and offers what fixes it; a mistake in the options is said here, with exit code 2.\n"
    "\n"
    "Every option but these goes to the service; quorvane-rankd --help lists them. The launcher\n"
    "chooses the listening address itself.\n"
    "\n"
    "  --update-data  only show the dialog that downloads current rank data (the desktop entry's\n"
    "                 action 更新排名数据)\n"
    "  --export       only show the dialog that exports domain lists with their ranks to a\n"
    "                 spreadsheet (the desktop entry's action 导出排名表…), with these lists in it\n"
    "  --help         display this help and exit\n"
    "  --version      output version information and exit\n";

// The desktop's startup notice belongs to the window: the launcher itself may show nothing.
QProcessEnvironment takeStartupNotice()
{
    auto env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"})
        qunsetenv(name);
    return env;
}

int updateDataOnly(QApplication& app, const QString& rankd)
{
    UpdateDialog dialog(std::nullopt, rankd, nullptr);
    dialog.show();
    return app.exec();
}

// Without a display Qt cannot open a window and would abort. What a terminal user can be told is
// still told: the service checks the arguments (and says what is wrong with them, exit code 2),
// and the launcher says that there is no display.
int withoutDisplay(int argc, char* argv[], const char* dialog)
{
    if (dialog) {
        fail(QStringLiteral("no display to show the %1 dialog on (DISPLAY and WAYLAND_DISPLAY are not set)")
                 .arg(QLatin1String(dialog)));
        return 1;
    }
    QCoreApplication app(argc, argv);
    const QDir here(QCoreApplication::applicationDirPath());
    RankService service(here.filePath(QStringLiteral("quorvane-rankd")), app.arguments().mid(1));
    QObject::connect(&service, &RankService::listening, [&] {
        fail(QStringLiteral("no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set)"));
        service.stop();
        QCoreApplication::exit(1);
    });
    QObject::connect(&service, &RankService::lost, [](int code, bool) { QCoreApplication::exit(code); });
    QTimer::singleShot(0, &service, [&service] { service.start(); });
    return app.exec();
}

int exportOnly(QApplication& app, const QString& exporter, const QStringList& lists)
{
    ExportDialog dialog(exporter, lists, nullptr);
    dialog.show();
    return app.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    // Only as the first argument, so that the service's own --help stays reachable after others.
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(helpText, stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("quorvane-launch " QUORVANE_VERSION);
        return 0;
    }
    const bool updateData = argc > 1 && std::strcmp(argv[1], "--update-data") == 0;
    const bool exportLists = argc > 1 && std::strcmp(argv[1], "--export") == 0;
    if (!displayAvailable())
        return withoutDisplay(argc, argv, updateData ? "download" : exportLists ? "export" : nullptr);

    const auto windowEnv = takeStartupNotice();
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.harrowmint.Quorvane"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.harrowmint.Quorvane")));
    // The dialog may come and go while the window is open; the launcher lives as long as the window.
    app.setQuitOnLastWindowClosed(updateData || exportLists);
    const QDir here(QCoreApplication::applicationDirPath());
    const QString rankd = here.filePath(QStringLiteral("quorvane-rankd"));
    if (updateData)
        return updateDataOnly(app, rankd);
    if (exportLists)
        return exportOnly(app, here.filePath(QStringLiteral("quorvane-export")), app.arguments().mid(2));

    WindowSession session(here.path(), app.arguments().mid(1), windowEnv);
    session.start();
    return app.exec();
}
