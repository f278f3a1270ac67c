// SPDX-License-Identifier: GPL-3.0-or-later
// A lookup run through the real window (offscreen) against a loopback peer whose every reply
// carries a RANK value of the given length: how long the UI thread's event loop is held at most,
// and how long the run takes.
//
//   bench_reply [--lines N] [--workers K] [RANK_CHARS...]   defaults: 50 lines, 50 workers,
//                                                            RANK_CHARS 1000000, 8000 and 1
//
// A reply is capped in the query; under the cap its whole RANK value is in its result line, and a
// line's layout costs about the square of its length. The layout happens when the window paints, so
// run it under an X server for figures that count it:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" build/bin/bench_reply

#include "loopbackpeer.h"
#include "runtime/application.h"
#include "runtime/uisync.h"
#include "stallmeter.h"
#include "textview/widget/listmemo.h"
#include "widgets/memo.h"
#include "window/unit1.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

testpeer::Reply rankReply(std::size_t rankChars)
{
    return testpeer::LoopbackPeer::reply(
        200, "Content-Type: text/xml\r\n",
        "<?xml version=\"1.0\"?><DATA><SD><POPULARITY TEXT=\"12\" "
        "SOURCE=\"panel\"/><COUNTRY CODE=\"US\" NAME=\"United States\" RANK=\"" +
            std::string(rankChars, '7') + "\"/></SD></DATA>");
}

struct Result
{
    double seconds = 0;
    qint64 longestStallMs = 0;
    int longestLine = 0;
};

Result run(int lines, int workers)
{
    TForm1 form;
    form.show();
    auto* log = form.findChild<TMemo*>(QStringLiteral("Memo_Log"));
    QString list;
    for (int i = 0; i < lines; ++i)
        list += QStringLiteral("d%1.example\n").arg(i);
    form.findChild<TListMemo*>(QStringLiteral("Memo_UrlList"))->setPlainText(list);
    form.findChild<QLineEdit*>(QStringLiteral("XianCheng"))->setText(QString::number(workers));

    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    stalls.start();
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button3")), Qt::LeftButton);
    while (log->LinesCount() < lines)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The lines are laid out when the window paints: a few more frames.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = clock.nsecsElapsed() / 1e9;
    stalls.stop();
    int longestLine = 0;
    for (int i = 0; i < lines; ++i)
        longestLine = std::max(longestLine, int(log->Line(i).size()));
    while (Application::instance()->uiSync()->liveWorkers() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return {seconds, stalls.longestMs(), longestLine};
}

} // namespace

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    app.Title = QStringLiteral("Quorvane");
    app.setQuitOnLastWindowClosed(false);
    QStringList args = app.arguments();
    args.removeFirst();
    const auto take = [&](const QString& name, int fallback) {
        const auto at = args.indexOf(name);
        if (at < 0 || at + 1 >= args.size())
            return fallback;
        const int value = std::max(1, args[at + 1].toInt());
        args.remove(at, 2);
        return value;
    };
    const int lines = take(QStringLiteral("--lines"), 50);
    const int workers = take(QStringLiteral("--workers"), 50);
    QList<int> sizes;
    for (const auto& arg : args)
        sizes << arg.toInt();
    if (sizes.isEmpty())
        sizes = {1000000, 8000, 1};

    std::printf("%12s %8s %8s %10s %18s %16s\n", "RANK chars", "lines", "workers", "seconds",
                "longest stall ms", "longest line");
    for (const int size : sizes) {
        testpeer::LoopbackPeer peer(
            [size](const testpeer::Request&) { return rankReply(std::size_t(size)); });
        qputenv("QUORVANE_RANK_DATA_HOST", QByteArray::fromStdString(peer.hostPort()));
        const auto result = run(lines, workers);
        std::printf("%12d %8d %8d %10.2f %18lld %16d\n", size, lines, workers, result.seconds,
                    static_cast<long long>(result.longestStallMs), result.longestLine);
        std::fflush(stdout);
    }
    return 0;
}
