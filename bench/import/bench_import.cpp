// SPDX-License-Identifier: GPL-3.0-or-later
// Importing a 1,000,000-line domain list through the real window: the time until the window has
// painted it, the CPU time and memory growth until the program is idle again (rows the list had to
// guess are counted in idle time) with the longest stall of the event loop meanwhile, and the cost
// of one typed character in such a list. Build in Release; run offscreen and under an X server:
//   QT_QPA_PLATFORM=offscreen bench_import [--accessible] [--short] [lines]
//   xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb bench_import [...]
// The list is realistic by default: domains of 20 to 35 characters, 2% of them with Chinese
// characters, UTF-8 with a byte-order mark, CR LF breaks (about 30 MB). --short: the earlier list of
// about 15 bytes a line.
#include "realisticlist.h"
#include "runtime/application.h"
#include "runtime/messagebox.h"
#include "textview/widget/listmemo.h"
#include "widgets/opendialog.h"
#include "window/unit1.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {
// A box during a benchmark means the run is void; say so instead of blocking.
class PrintedBoxes : public MessageBoxes
{
public:
    void showError(QWidget*, const QString&, const QString& text) override
    {
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
    }
    void showNotice(QWidget*, const QString&, const QString& text) override
    {
        std::fprintf(stderr, "notice box: %s\n", qPrintable(text));
    }
};

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Time this thread has spent ready to run but waiting for a processor. On a busy machine a quiet
// half second may only mean the program got no turn; idle is little CPU and little waiting.
double waitingMs()
{
    QFile schedstat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!schedstat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = schedstat.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) / 1e6 : 0;
}

long peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Domains of varied length, about 15 bytes a line with CR LF.
QByteArray shortList(int lines)
{
    QByteArray text;
    text.reserve(qsizetype(lines) * 16);
    for (int i = 0; i < lines; ++i) {
        text += "site";
        text += QByteArray::number(qint64(i) * 7919 % 1000003);
        text += (i % 3 == 0) ? ".com\r\n" : (i % 3 == 1) ? ".cn\r\n" : ".net\r\n";
    }
    return text;
}

// Resident memory now, not at its peak.
long rssMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? long(fields[1].toLongLong() * 4096 / (1024 * 1024)) : -1;
}

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    Application app(argc, argv);
    app.Title = QStringLiteral("Quorvane");
    app.setMessageBoxes(std::make_unique<PrintedBoxes>());
    // --accessible: as with a screen reader running, accessibility events are made and handed on.
    int arg = 1;
    if (argc > arg && QByteArray(argv[arg]) == "--accessible") {
        ++arg;
        QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    }
    bool realistic = true;
    if (argc > arg && QByteArray(argv[arg]) == "--short") {
        ++arg;
        realistic = false;
    }
    const int lines = argc > arg ? QByteArray(argv[arg]).toInt() : 1000000;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("domains.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(realistic ? realisticlist::file(lines) : shortList(lines)) < 0)
            return 1;
    }

    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    form.setTestSeams({.chooseFile = [&path](QWidget*, const OpenDialog&) {
        return std::optional<QString>(path);
    }});
    auto* list = form.findChild<TListMemo*>(QStringLiteral("Memo_UrlList"));
    auto* box = form.findChild<QGroupBox*>(QStringLiteral("GroupBox1"));
    auto* button = form.findChild<QPushButton*>(QStringLiteral("Button2"));
    QCoreApplication::processEvents();
    const long rssBefore = peakRssMiB();
    const long rssNowBefore = rssMiB();
    // The event loop's longest stall: the largest gap between the ticks of a 5 ms timer.
    QElapsedTimer sinceTick;
    double longestStall = 0;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, ms(sinceTick));
        sinceTick.restart();
    });

    QElapsedTimer total;
    const double cpuStart = cpuMs();
    total.start();
    QTest::mouseClick(button, Qt::LeftButton);
    const double imported = ms(total);
    // Everything queued by the import, then a synchronous paint of the whole window.
    QCoreApplication::processEvents();
    const QPixmap shot = form.grab();
    const double painted = ms(total);
    const double cpu = cpuMs() - cpuStart;
    // CPU time as well: on a shared machine the wall time also counts other processes' turns.
    std::printf(
        "import %d lines (%.1f MB): %.0f ms to replace, %.0f ms until painted (CPU %.0f ms); caption %s\n",
        lines, double(QFile(path).size()) / 1e6, imported, painted, cpu, qPrintable(box->title()));
    std::printf("peak RSS: %ld MiB (window alone %ld MiB)\n", peakRssMiB(), rssBefore);

    // From the click until the program is idle: half a second with under 25 ms of CPU and under
    // 25 ms of waiting for a turn. The stalls
    // are those of the work after the first paint; the import until then is one step of its own.
    sinceTick.start();
    heartbeat.start();
    double idleCpu = cpuMs() - cpuStart;
    for (;;) {
        const double before = cpuMs();
        const double waitedBefore = waitingMs();
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        if ((cpuMs() - before < 25 && waitingMs() - waitedBefore < 25) || total.elapsed() > 300000)
            break;
        idleCpu = cpuMs() - cpuStart;
    }
    heartbeat.stop();
    std::printf("until idle: CPU %.0f ms, RSS +%ld MiB (peak +%ld MiB), longest stall after the first paint "
                "%.0f ms, scroll bar maximum %d\n",
                idleCpu, rssMiB() - rssNowBefore, peakRssMiB() - rssBefore, longestStall,
                list->verticalScrollBar()->maximum());

    total.restart();
    QTest::mouseClick(button, Qt::LeftButton);
    std::printf("same file again (no change): %.0f ms\n", ms(total));

    // Typing at the end of the list, each key followed by a paint of the list.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
    std::vector<double> keys;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_A, Qt::Key_B, Qt::Key_C, Qt::Key_Return, Qt::Key_D,
                        Qt::Key_Backspace, Qt::Key_E, Qt::Key_F, Qt::Key_G}) {
        QElapsedTimer t;
        t.start();
        QTest::keyClick(list, key);
        QCoreApplication::processEvents();
        list->viewport()->repaint();
        keys.push_back(ms(t));
    }
    std::sort(keys.begin(), keys.end());
    std::printf("one typed character at the end: median %.2f ms, worst %.2f ms (%zu keys); caption %s\n",
                keys[keys.size() / 2], keys.back(), keys.size(), qPrintable(box->title()));

    // The same at the top of the list.
    QTest::keyClick(list, Qt::Key_Home, Qt::ControlModifier);
    keys.clear();
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        QTest::keyClick(list, Qt::Key_X);
        QCoreApplication::processEvents();
        list->viewport()->repaint();
        keys.push_back(ms(t));
    }
    std::sort(keys.begin(), keys.end());
    std::printf("one typed character at the top: median %.2f ms, worst %.2f ms\n", keys[keys.size() / 2],
                keys.back());

    // Work the list still does in idle time after the typing (counting guessed rows, for one), until
    // the event loop goes quiet: half a second with under 25 ms of CPU.
    QElapsedTimer quiet;
    quiet.start();
    const double cpuQuiet = cpuMs();
    for (;;) {
        const double before = cpuMs();
        const double waitedBefore = waitingMs();
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        if ((cpuMs() - before < 25 && waitingMs() - waitedBefore < 25) || quiet.elapsed() > 120000)
            break;
    }
    std::printf("idle work after the first paint: CPU %.0f ms over %.1f s; peak RSS now %ld MiB\n",
                cpuMs() - cpuQuiet, double(quiet.elapsed()) / 1e3, peakRssMiB());
    return shot.isNull() ? 1 : 0;
}
