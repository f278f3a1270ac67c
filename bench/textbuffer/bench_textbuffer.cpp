// SPDX-License-Identifier: GPL-3.0-or-later
// The text box's storage and row index on a 1,000,000-line list: taking the text in, typing at its
// end and at its start, reading lines, and the row queries and edits a paint, a scroll and a keystroke
// make, and the memory the text takes. Each figure is the median of several runs. Build in Release or
// RelWithDebInfo:
//   bench_textbuffer [runs] [lines]      defaults: 7 runs, 1000000 lines
// The list is realistic: domains of 20 to 35 characters, one in fifty with Chinese characters, its
// breaks already "\n" as the import leaves them.
#include "realisticlist.h"
#include "textview/layout/rowindex.h"
#include "textview/model/textbuffer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// xorshift32: the same offsets on every run and machine.
class Random
{
public:
    quint32 operator()()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

private:
    quint32 m_state = 2463534242u;
};

// Runs `work` `runs` times, each after `prepare` (not timed), and gives the median time in ms.
double medianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Resident memory now, in MB.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * 4096 / 1e6 : -1;
}

// The time of one of `operations` in `unit` (ms, us or ns), from the time of them all in ms.
void report(const char* what, double ms, int operations, const char* unit)
{
    const double scale = unit[0] == 'n' ? 1e6 : unit[0] == 'u' ? 1e3 : 1;
    std::printf("%-62s %9.2f %s\n", what, ms * scale / operations, unit);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int lines = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000000;
    const QString list = realisticlist::lines(lines).join(u'\n');
    Random random;
    // Keeps results alive so that the compiler does not drop the work.
    qint64 sink = 0;
    std::printf("%d lines, %lld UTF-16 units (%.1f MB), median of %d runs\n", lines, qint64(list.size()),
                double(list.size()) * 2 / 1e6, runs);

    TextBuffer buffer;
    {
        const double before = residentMb();
        buffer.setText(QString(list.constData(), list.size()));
        const double taken = residentMb();
        buffer.replace(buffer.size(), 0, u"x");
        buffer.replace(0, 0, u"x");
        std::printf(
            "memory for the text and its index: %.1f MB after setText, %.1f MB after typing at both ends\n",
            taken - before, residentMb() - before);
    }
    const auto clear = [&] {
        buffer = {};
    };
    const auto setShared = [&] {
        buffer.setText(list);
    };
    // As the import hands its text over: moved in, held by no one else.
    const auto setOwn = [&] {
        buffer.setText(QString(list.constData(), list.size()));
    };
    const auto typeAtEnd = [&] {
        buffer.replace(buffer.size(), 0, u"x");
    };
    const auto typeAtStart = [&] {
        buffer.replace(0, 0, u"x");
    };
    const auto thousandAtEnd = [&] {
        for (int i = 0; i < 1000; ++i)
            typeAtEnd();
    };
    const auto thousandAtStart = [&] {
        for (int i = 0; i < 1000; ++i)
            typeAtStart();
    };
    // Typing goes on where an earlier character made room.
    const auto typedAtEnd = [&] {
        setOwn();
        typeAtEnd();
    };
    const auto typedAtStart = [&] {
        setOwn();
        typeAtStart();
    };
    report("setText", medianMs(runs, clear, setShared), 1, "ms");
    report("first character after setText, at the end", medianMs(runs, setOwn, typeAtEnd), 1, "ms");
    report("first character after setText, at the start", medianMs(runs, setOwn, typeAtStart), 1, "ms");
    report("first character at the end, the text shared with the caller",
           medianMs(runs, setShared, typeAtEnd), 1, "ms");
    report("1,000 characters typed at the end, the first included", medianMs(runs, setOwn, thousandAtEnd), 1,
           "ms");
    report("1,000 characters typed at the start, the first included", medianMs(runs, setOwn, thousandAtStart),
           1, "ms");
    report("a character typed on at the end, each", medianMs(runs, typedAtEnd, thousandAtEnd), 1000, "us");
    report("a character typed on at the start, each", medianMs(runs, typedAtStart, thousandAtStart), 1000,
           "us");

    // Reads, and Enter, with the gap in the middle, as after an edit there.
    const auto gapInMiddle = [&] {
        setOwn();
        buffer.replace(buffer.lineStart(lines / 2), 0, u"x");
    };
    const auto enterInMiddle = [&] {
        const int at = buffer.lineStart(lines / 2);
        for (int i = 0; i < 100; ++i)
            buffer.replace(at, 0, u"\n");
    };
    constexpr int reads = 1000000;
    const auto lineAtRandom = [&] {
        const quint32 size = quint32(buffer.size());
        for (int i = 0; i < reads; ++i)
            sink += buffer.lineAt(int(random() % size));
    };
    const auto lineOfRandom = [&] {
        for (int i = 0; i < reads; ++i)
            sink += buffer.line(int(random() % quint32(lines))).size();
    };
    const auto lineViewOfRandom = [&] {
        QString scratch;
        for (int i = 0; i < reads; ++i)
            sink += buffer.lineView(int(random() % quint32(lines)), scratch).size();
    };
    report("Enter typed in the middle, each", medianMs(runs, gapInMiddle, enterInMiddle), 100, "us");
    report("lineAt() at a random offset, each", medianMs(runs, gapInMiddle, lineAtRandom), reads, "ns");
    report("line() of a random line, each", medianMs(runs, gapInMiddle, lineOfRandom), reads, "ns");
    report("lineView() of a random line, each", medianMs(runs, gapInMiddle, lineViewOfRandom), reads, "ns");

    RowIndex rows;
    const auto unwrapped = [&] {
        rows.reset(lines, 1);
    };
    // One line in ten wraps to two or three rows.
    const auto wrapped = [&] {
        rows.reset(lines, 1);
        for (int line = 0; line < lines; line += 10)
            rows.setRows(line, 2 + line % 2);
    };
    const auto setEveryLine = [&] {
        for (int line = 0; line < lines; ++line)
            rows.setRows(line, 1 + line % 3);
    };
    constexpr int queries = 100000;
    const auto lineOfRandomRow = [&] {
        const quint64 total = quint64(rows.rowCount());
        for (int i = 0; i < queries; ++i)
            sink += rows.lineOfRow(qint64(random() % total)).first;
    };
    const auto firstRowOfRandom = [&] {
        for (int i = 0; i < queries; ++i)
            sink += rows.firstRow(int(random() % quint32(lines)));
    };
    const auto splitAndJoinFirst = [&] {
        for (int i = 0; i < 100; ++i) {
            rows.replaceLines(0, 1, 2);
            rows.replaceLines(0, 2, 1);
        }
    };
    const auto replaceOne = [&] {
        for (int i = 0; i < 1000; ++i)
            rows.replaceLines(lines / 2, 1, 1, 2);
    };
    report("RowIndex reset",
           medianMs(
               runs, [] {}, unwrapped),
           1, "ms");
    report("RowIndex setRows() of every line, all", medianMs(runs, unwrapped, setEveryLine), 1, "ms");
    report("RowIndex lineOfRow() of a random row, each", medianMs(runs, wrapped, lineOfRandomRow), queries,
           "ns");
    report("RowIndex firstRow() of a random line, each", medianMs(runs, wrapped, firstRowOfRandom), queries,
           "ns");
    report("RowIndex replaceLines() at the start, a line split or joined",
           medianMs(runs, wrapped, splitAndJoinFirst), 200, "us");
    report("RowIndex replaceLines() of one line by one", medianMs(runs, wrapped, replaceOne), 1000, "us");

    std::printf("(checksum %lld)\n", sink);
    return 0;
}
