// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a 1,000,000-line domain list in the window's font at the list's wrap width, counted by
// WrapMetrics, and for comparison the first 20,000 lines laid out by QTextLayout as
// QPlainTextDocumentLayout does; also what calibrating WrapMetrics costs for a few fonts. Build in
// Release or RelWithDebInfo and run offscreen:
//   QT_QPA_PLATFORM=offscreen bench_wrap [lines]
// The lines are bench_import's realistic list: domains of 20 to 35 characters, 2% with Chinese
// characters.
#include "looks/fonts.h"
#include "looks/skin.h"
#include "realisticlist.h"
#include "runtime/application.h"
#include "textview/layout/wrapmetrics.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextLayout>
#include <QTextOption>

#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

int qtRows(const QString& line, const QFont& font, qreal width)
{
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine row = layout.createLine();
        if (!row.isValid())
            break;
        row.setLineWidth(width);
    }
    layout.endLayout();
    return layout.lineCount();
}

double nsSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed());
}

} // namespace

int main(int argc, char** argv)
{
    Application app(argc, argv);
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    const int laidOut = std::min(lines, 20000);

    // The list's wrap width in the window: the box, its frame, the skin's scroll bar, the margins.
    SkinData skin;
    skin.setActive(true);
    QScrollBar bar(Qt::Vertical);
    bar.ensurePolished();
    const qreal width = 221 - 2 - bar.sizeHint().width() - 8;

    const QStringList list = realisticlist::lines(lines);
    const QFont font = songFont(15);

    QElapsedTimer timer;
    timer.start();
    WrapMetrics metrics(font);
    const double calibrationMs = nsSince(timer) / 1e6;

    // The first pass meets the ideographs and measures them; the second is the steady state.
    for (int pass = 1; pass <= 2; ++pass) {
        qint64 rows = 0;
        int declined = 0;
        const double cpuStart = cpuMs();
        timer.restart();
        for (const QString& line : list) {
            const int n = metrics.rows(line, width);
            rows += n;
            declined += n == 0;
        }
        const double ns = nsSince(timer);
        std::printf("WrapMetrics pass %d: %d lines, %.1f ns a line, %.1f ms in all (CPU %.1f ms); %lld rows, "
                    "%d lines declined\n",
                    pass, lines, ns / lines, ns / 1e6, cpuMs() - cpuStart, rows, declined);
    }

    qint64 counted = 0;
    qint64 qtCounted = 0;
    int differ = 0;
    for (int i = 0; i < laidOut; ++i)
        counted += metrics.rows(list[size_t(i)], width);
    timer.restart();
    for (int i = 0; i < laidOut; ++i) {
        const int n = qtRows(list[size_t(i)], font, width);
        qtCounted += n;
        differ += n != metrics.rows(list[size_t(i)], width);
    }
    const double qtNs = nsSince(timer);
    std::printf("QTextLayout: %d lines, %.0f ns a line, %.1f ms in all (%.1f s for %d lines); %lld rows, "
                "WrapMetrics %lld, %d lines differ\n",
                laidOut, qtNs / laidOut, qtNs / 1e6, qtNs / laidOut * lines / 1e9, lines, qtCounted, counted,
                differ);

    std::printf("calibration: song 15 px %.2f ms", calibrationMs);
    QFont monospace(QStringLiteral("Monospace"), 10);
    QFont dejaVu(QStringLiteral("DejaVu Sans"));
    dejaVu.setPixelSize(17);
    const std::pair<const char*, QFont> others[] = {
        {"song 12 px", songFont(12)}, {"monospace 10 pt", monospace}, {"DejaVu Sans 17 px", dejaVu}};
    for (const auto& [name, other] : others) {
        timer.restart();
        const WrapMetrics calibrated(other);
        std::printf(", %s %.2f ms", name, nsSince(timer) / 1e6);
    }
    std::printf(" (width %.0f px)\n", width);
    return differ == 0 ? 0 : 1;
}
