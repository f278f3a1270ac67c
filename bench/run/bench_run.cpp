// SPDX-License-Identifier: GPL-3.0-or-later
// A real lookup run through the real window (offscreen) against the bundled rank service, next to
// `curl --parallel` fetching the same URLs with a fresh connection each, in the same invocation.
//
//   bench_run [--tool-only] [--rounds N] [--rankd PROGRAM] [LINES] [K...]
//   defaults: 3 rounds, the build's quorvane-rankd, 20000 lines, K = 8 and 64
//
// Prints look-ups per second for both, their ratio, the CPU time per line of the UI thread, of the
// whole tool and of curl, the longest stall of the UI thread's event loop during the run, the
// sockets left in TIME_WAIT on the clients' side of the service's port after each run, and peak
// memory. Each K runs N rounds, curl and the tool taking turns to go first, and ends with the median
// ratio: a shared machine's speed drifts, and one pair alone says little. --tool-only leaves curl
// out, for profiling the tool alone.

#include "childprocess.h"
#include "runtime/application.h"
#include "runtime/uisync.h"
#include "stallmeter.h"
#include "tcpstates.h"
#include "textview/widget/listmemo.h"
#include "widgets/memo.h"
#include "window/unit1.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

long peakRssKb(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

// CPU time of the whole process, ended threads included, in seconds.
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU time of the calling thread, in seconds.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct ToolResult
{
    double seconds = 0;
    // CPU time the UI thread (this one) spent during the run, and the whole tool with its workers.
    double uiCpuSeconds = 0;
    double toolCpuSeconds = 0;
    qint64 longestStallMs = 0;
};

ToolResult runTool(const QString& list, int lines, int k)
{
    TForm1 form;
    form.show();
    auto* log = form.findChild<TMemo*>(QStringLiteral("Memo_Log"));
    form.findChild<TListMemo*>(QStringLiteral("Memo_UrlList"))->setPlainText(list);
    form.findChild<QLineEdit*>(QStringLiteral("XianCheng"))->setText(QString::number(k));

    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = threadCpuSeconds();
    const double toolCpuBefore = processCpuSeconds();
    stalls.start();
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button3")), Qt::LeftButton);
    // Sleeps between events as the program's own loop does (the two-argument form would spin), so
    // the UI thread's CPU time is the run's alone; the ticker wakes it at least every 10 ms.
    while (log->LinesCount() < lines)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double uiCpu = threadCpuSeconds() - cpuBefore;
    const double toolCpu = processCpuSeconds() - toolCpuBefore;
    stalls.stop();

    while (Application::instance()->uiSync()->liveWorkers() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return {seconds, uiCpu, toolCpu, stalls.longestMs()};
}

// CPU time of the children that have ended and been waited for, in seconds.
double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& tv) {
        return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct CurlResult
{
    double seconds = 0;
    double cpuSeconds = 0;
};

CurlResult runCurl(const QString& urls, int k)
{
    QTemporaryFile config;
    config.open();
    config.write(urls.toUtf8());
    config.flush();
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = childrenCpuSeconds();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {"--silent", "--parallel", "--parallel-max", QString::number(k), "-H",
                                        "Connection: close", "--config", config.fileName()});
    curl.waitForFinished(-1);
    return {clock.nsecsElapsed() / 1e9, childrenCpuSeconds() - cpuBefore};
}

} // namespace

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    app.Title = QStringLiteral("Quorvane");
    app.setQuitOnLastWindowClosed(false);

    QStringList args = app.arguments();
    args.removeFirst();
    const bool toolOnly = args.removeAll(QStringLiteral("--tool-only")) > 0;
    int rounds = 3;
    if (const auto at = args.indexOf(QStringLiteral("--rounds")); at >= 0 && at + 1 < args.size()) {
        rounds = std::max(1, args[at + 1].toInt());
        args.remove(at, 2);
    }
    // Another build's service, to compare two services against the same tool.
    QString rankdProgram = QStringLiteral(QUORVANE_RANKD);
    if (const auto at = args.indexOf(QStringLiteral("--rankd")); at >= 0 && at + 1 < args.size()) {
        rankdProgram = args[at + 1];
        args.remove(at, 2);
    }
    const int lines = !args.isEmpty() ? args[0].toInt() : 20000;
    QList<int> counts;
    for (int i = 1; i < args.size(); ++i)
        counts << args[i].toInt();
    if (counts.isEmpty())
        counts = {8, 64};

    QProcess rankd;
    startTiedToParent(rankd, rankdProgram, {"--listen", "127.0.0.1:0"});
    if (!rankd.waitForReadyRead(30000)) {
        std::fprintf(stderr, "the rank service did not start\n");
        return 1;
    }
    const QString address =
        QString::fromUtf8(rankd.readLine()).trimmed().remove(QStringLiteral("listening on "));
    qputenv("QUORVANE_RANK_DATA_HOST", address.toUtf8());
    const auto port = std::uint16_t(address.section(QLatin1Char(':'), -1).toUInt());

    QStringList domains;
    QString curlConfig;
    for (int i = 0; i < lines; ++i) {
        const QString domain = QStringLiteral("site%1.example").arg(i);
        domains << domain;
        curlConfig +=
            QStringLiteral("url = \"http://%1/data?cli=10&dat=snba&url=%2\"\noutput = \"/dev/null\"\n")
                .arg(address, domain);
    }
    const QString list = domains.join(QLatin1Char('\n'));

    std::printf("%d distinct domains against quorvane-rankd at %s, a fresh connection per query\n", lines,
                qPrintable(address));
    // TIME_WAIT: the clients' sockets of the service's port in that state after the run, the tool's
    // and curl's together; they last a minute, so a round may still see those of the one before.
    std::printf("%4s %15s %15s %6s %11s %13s %13s %16s %10s\n", "k", "tool look-ups/s", "curl look-ups/s",
                "ratio", "CPU us/line:", "UI (tool)", "tool / curl", "longest stall ms", "TIME_WAIT");
    for (int k : counts) {
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            const bool curlFirst = round % 2 == 0;
            CurlResult curl;
            if (!toolOnly && curlFirst)
                curl = runCurl(curlConfig, k);
            const ToolResult tool = runTool(list, lines, k);
            if (!toolOnly && !curlFirst)
                curl = runCurl(curlConfig, k);
            ratios.push_back(curl.seconds / tool.seconds);
            std::printf("%4d %15.0f %15.0f %6.2f %11s %13.1f %6.1f /%6.1f %16lld %10d\n", k,
                        lines / tool.seconds, toolOnly ? 0.0 : lines / curl.seconds, ratios.back(), "",
                        tool.uiCpuSeconds * 1e6 / lines, tool.toolCpuSeconds * 1e6 / lines,
                        curl.cpuSeconds * 1e6 / lines, static_cast<long long>(tool.longestStallMs),
                        timeWaitAround(port).clientSide);
            std::fflush(stdout);
        }
        if (!toolOnly && rounds > 1) {
            std::sort(ratios.begin(), ratios.end());
            const auto mid = ratios.size() / 2;
            const double median = ratios.size() % 2 ? ratios[mid] : (ratios[mid - 1] + ratios[mid]) / 2;
            std::printf("%4d median ratio of %d rounds: %.2f\n", k, rounds, median);
        }
    }
    std::printf("peak memory: tool %ld MB, curl %ld MB\n", peakRssKb(RUSAGE_SELF) / 1024,
                peakRssKb(RUSAGE_CHILDREN) / 1024);

    rankd.terminate();
    rankd.waitForFinished(5000);
    return 0;
}
