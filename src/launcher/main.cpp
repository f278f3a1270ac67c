// SPDX-License-Identifier: GPL-3.0-or-later
// quorvane-launch: starts the rank service on a free loopback port, opens the window against it, and
// stops the service when the window closes. Both programs are found next to this one, in the build
// tree and installed alike. Arguments go to the service. The exit code is the window's (128 + the
// signal when it was killed).

#include "quorvane_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Loading a full downloaded list takes a few seconds; a service silent for this long is stuck.
constexpr int startTimeoutMs = 120000;
constexpr int stopTimeoutMs = 5000;

// The child dies with this process, however it ends (a SIGKILL included), so nothing is left behind.
void dieWithLauncher(QProcess& process)
{
    const pid_t launcher = getpid();
    process.setChildProcessModifier([launcher] {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The launcher may have died between the fork and prctl.
        if (getppid() != launcher)
            _exit(127);
    });
}

void fail(const QString& message)
{
    std::fprintf(stderr, "quorvane-launch: %s\n", qPrintable(message));
}

int exitCodeOf(const QProcess& process)
{
    // Qt reports the signal number as the exit code of a killed process.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128 + process.exitCode();
}

constexpr char helpText[] =
    "Usage: quorvane-launch [SERVICE OPTION]...\n"
    "Start the rank service quorvane-rankd on a free loopback port, open the window quorvane against it,\n"
    "and stop the service when the window closes. The exit code is the window's.\n"
    "\n"
    "Every option but these two goes to the service; quorvane-rankd --help lists them. The launcher\n"
    "chooses the listening address itself.\n"
    "\n"
    "  --help     display this help and exit\n"
    "  --version  output version information and exit\n";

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

    QCoreApplication app(argc, argv);
    const QDir here(QCoreApplication::applicationDirPath());

    QProcess service;
    QProcess window;
    dieWithLauncher(service);
    dieWithLauncher(window);
    service.setProgram(here.filePath(QStringLiteral("quorvane-rankd")));
    service.setArguments(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                         app.arguments().mid(1));
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.setProgram(here.filePath(QStringLiteral("quorvane")));
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.setInputChannelMode(QProcess::ForwardedInputChannel);

    const auto stopService = [&service] {
        if (service.state() == QProcess::NotRunning)
            return;
        service.terminate();
        if (!service.waitForFinished(stopTimeoutMs)) {
            service.kill();
            service.waitForFinished(-1);
        }
    };
    const auto quit = [&](int code) {
        stopService();
        QCoreApplication::exit(code);
    };

    bool windowStarted = false;
    const auto startWindow = [&](const QByteArray& line) {
        windowStarted = true;
        static constexpr char prefix[] = "listening on ";
        if (!line.startsWith(prefix)) {
            fail(QStringLiteral("unexpected first line from the rank service: ") + QString::fromUtf8(line));
            quit(1);
            return;
        }
        const QString address = QString::fromUtf8(line.mid(qsizetype(sizeof prefix) - 1));
        // Whoever wonders why every domain shows 暂无排行信息 can ask the service here themselves.
        std::fprintf(stderr, "quorvane-launch: rank service on %s\n", qPrintable(address));
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVANE_RANK_DATA_HOST"), address);
        window.setProcessEnvironment(env);
        window.start();
    };
    QObject::connect(&service, &QProcess::readyReadStandardOutput, [&] {
        if (!windowStarted) {
            if (!service.canReadLine())
                return;
            startWindow(service.readLine().trimmed());
        }
        // After the address line the service's output passes through.
        const QByteArray rest = service.readAllStandardOutput();
        std::fwrite(rest.constData(), 1, std::size_t(rest.size()), stdout);
        std::fflush(stdout);
    });
    QObject::connect(&service, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            fail(QStringLiteral("cannot start %1: %2").arg(service.program(), service.errorString()));
            QCoreApplication::exit(1);
        }
    });
    QObject::connect(&service, &QProcess::finished, [&] {
        // The service ended on its own: before the window, it could not start (it said why on
        // stderr, e.g. a bad list option) and its exit code is passed on; later, the window stays
        // and shows its lookups unanswered.
        if (!windowStarted) {
            const int code = exitCodeOf(service);
            QCoreApplication::exit(code != 0 ? code : 1);
        }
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
        if (!windowStarted) {
            fail(QStringLiteral("the rank service did not report its address"));
            quit(1);
        }
    });
    startTimer.start(startTimeoutMs);

    // Started from the loop, so that a failure to start can end it.
    QTimer::singleShot(0, &service, [&service] { service.start(); });
    const int code = app.exec();
    stopService();
    return code;
}
