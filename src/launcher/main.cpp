// SPDX-License-Identifier: GPL-3.0-or-later
// quorvane-launch: starts the rank service on a free loopback port, opens the window against it, and
// stops the service when the window closes. Both programs are found next to this one, in the build
// tree and installed alike. Arguments go to the service. The exit code is the window's (128 + the
// signal when it was killed). Beside the window it offers current rank data when only the bundled or
// old lists are in use, and keeps the service running while the window is open.

#include "childlife.h"
#include "dataoffer.h"
#include "display.h"
#include "exportdialog.h"
#include "failuredialog.h"
#include "notifier.h"
#include "offerplacement.h"
#include "quorvane_version.h"
#include "rankservice.h"
#include "startfailure.h"
#include "updatedialog.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Loading a full list set by parsing takes a few seconds; a service silent for this long is stuck.
constexpr int startTimeoutMs = 120000;
// The window maps within about half a second of its start; the offer comes after it.
constexpr int offerDelayMs = 1500;
// The window's size with a window manager's frame about it.
constexpr QSize windowFrameSize(700, 500);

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

    RankService service(rankd, app.arguments().mid(1));
    QProcess window;
    dieWithLauncher(window);
    window.setProgram(here.filePath(QStringLiteral("quorvane")));
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.setInputChannelMode(QProcess::ForwardedInputChannel);
    std::unique_ptr<UpdateDialog> dialog;

    const auto quit = [&](int code) {
        dialog.reset();
        service.stop();
        QCoreApplication::exit(code);
    };

    bool windowStarted = false;
    QObject::connect(&service, &RankService::listening, [&](const QString& address) {
        windowStarted = true;
        // Whoever wonders why every domain shows 暂无排行信息 can ask the service here themselves.
        std::fprintf(stderr, "quorvane-launch: rank service on %s\n", qPrintable(address));
        auto env = windowEnv;
        env.insert(QStringLiteral("QUORVANE_RANK_DATA_HOST"), address);
        window.setProcessEnvironment(env);
        window.start();
    });
    bool offered = false;
    // What the service warned of (a damaged set, a failed update) is shown in the offer's place.
    std::optional<ServiceNotice> warning;
    QPointer<FailureDialog> warningDialog;
    QObject::connect(&service, &RankService::noticed, [&](const ServiceNotice& notice) {
        if (notice.word == QLatin1String("update-failed") && updateFailureTold(notice.at))
            return;
        if (!warning || notice.word == QLatin1String("fallback"))
            warning = notice;
    });
    // Once the window is up, beside it, on top of it, and without taking the keyboard from it.
    const auto showBeside = [](QWidget* shown) {
        shown->setAttribute(Qt::WA_ShowWithoutActivating);
        shown->show();
        // Its frame is known once shown; the window's is its fixed size with a title bar.
        const QSize frame = shown->frameGeometry().size();
        const QRect desktop = shown->screen()->availableVirtualGeometry();
        shown->move(offerPlace(desktop, windowFrameSize, frame) +
                    (shown->pos() - shown->frameGeometry().topLeft()));
        shown->raise();
    };
    const auto offerDownload = [&](const ServedSet& set, std::optional<bool> force) {
        dialog = std::make_unique<UpdateDialog>(set, rankd, &service);
        showBeside(dialog.get());
        if (force)
            dialog->startDownload(*force);
    };
    QObject::connect(&service, &RankService::statusChanged, [&](const ServedSet& set) {
        if (offered)
            return;
        offered = true;
        QTimer::singleShot(offerDelayMs, &service, [&, set] {
            if (warning) {
                if (warning->word == QLatin1String("update-failed"))
                    rememberUpdateFailureTold(warning->at);
                warningDialog = new FailureDialog(*warning);
                warningDialog->setAttribute(Qt::WA_DeleteOnClose);
                QObject::connect(warningDialog, &FailureDialog::chosen,
                                 [&, set](FailureDialog::Choice choice) {
                                     if (choice == FailureDialog::Choice::redownload ||
                                         choice == FailureDialog::Choice::forceDownload)
                                         offerDownload(service.served().value_or(set),
                                                       choice == FailureDialog::Choice::forceDownload);
                                 });
                showBeside(warningDialog);
                return;
            }
            if (offerFor(set, QDate::currentDate(), remindAfter()) != Offer::none)
                offerDownload(set, std::nullopt);
        });
    });
    bool told = false;
    QObject::connect(&service, &RankService::restarted, [&] {
        if (!told)
            notifyUser(QStringLiteral("Quorvane 排名服务已重新启动"),
                       QStringLiteral("排名服务意外停止，已自动重新启动，之后的查询照常进行。"));
        told = true;
    });
    StartFailure startFailure(service);
    QObject::connect(&startFailure, &StartFailure::gaveUp, [&](int code) { quit(code); });
    QObject::connect(&service, &RankService::lost, [&](int code, bool) {
        // Before the window, the service could not start: the user is shown why and chooses what
        // to do, unless it was a mistake on the command line, said on the terminal it was typed
        // in, whose exit code is passed on. Later the window stays, and the user is told.
        if (!windowStarted) {
            if (!startFailure.offer(code))
                quit(code);
            return;
        }
        notifyUser(QStringLiteral("Quorvane 排名服务停止了"),
                   QStringLiteral("排名服务多次意外停止，无法再启动，之后的查询将显示“暂无排行信息”。"
                                  "请关闭 Quorvane 后重新打开。"));
    });
    QObject::connect(&window, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            fail(QStringLiteral("cannot start %1: %2").arg(window.program(), window.errorString()));
            quit(1);
        }
    });
    QObject::connect(&window, &QProcess::finished, [&] { quit(exitCodeOf(window)); });

    QTimer startTimer;
    startTimer.setSingleShot(true);
    QObject::connect(&startTimer, &QTimer::timeout, [&] {
        if (!windowStarted && !startFailure.dialog()) {
            fail(QStringLiteral("the rank service did not report its address"));
            quit(1);
        }
    });
    startTimer.start(startTimeoutMs);

    // Started from the loop, so that a failure to start can end it.
    QTimer::singleShot(0, &service, [&service] { service.start(); });
    const int code = app.exec();
    dialog.reset();
    delete warningDialog;
    service.stop();
    return code;
}
