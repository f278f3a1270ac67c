// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's service killed three times during a long lookup run through the window, while
// another local user's program lies in wait for its port: the launcher keeps the port, look-ups
// made while the service restarts wait for the next one, and none is answered by the other user.
#include "childprocess.h"
#include "launcher/rankservice.h"
#include "runtime/uisync.h"
#include "testapplication.h"
#include "testclient.h"
#include "textview/widget/listmemo.h"
#include "widgets/memo.h"
#include "window/unit1.h"

#include "curlglobal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <future>

namespace {

const QString rankd = QStringLiteral(RANKD_EXECUTABLE);
constexpr int lines = 20000;
constexpr int lookupsAtOnce = 16;
constexpr int kills = RankService::maxRestartsPerMinute;

QString domain(int i)
{
    return QString::asprintf("site%05d.example", i);
}

// Every domain ranks, in the world and in China, from 2 on: rank 1 is the other user's answer.
int rankOf(int i)
{
    return i + 2;
}

bool writeList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (int i = 0; i < lines; ++i)
        file.write((QString::number(rankOf(i)) + ',' + domain(i) + '\n').toUtf8());
    return true;
}

// The next line of `process`'s standard output, waited for; empty when none came.
QByteArray nextLine(QProcess& process)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(20000))
            return {};
    }
    return process.readLine().trimmed();
}

} // namespace

class TestLauncherRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedDuringARun_data();
    void killedDuringARun();

private:
    CurlGlobal curl;
    QTemporaryDir dir;
    QString otherUsersProgram;
};

void TestLauncherRestart::initTestCase()
{
    QVERIFY(writeList(dir.filePath("world.csv")));
    QVERIFY(writeList(dir.filePath("cn.csv")));
    // Where the other user can run it from.
    QVERIFY(QFile::setPermissions(dir.path(),
                                  QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther));
    otherUsersProgram = dir.filePath("porttaker");
    QVERIFY(QFile::copy(QStringLiteral(PORTTAKER), otherUsersProgram));
    QVERIFY(QFile::setPermissions(otherUsersProgram, QFile::permissions(otherUsersProgram) | QFile::ExeOther |
                                                         QFile::ReadOther));
}

void TestLauncherRestart::killedDuringARun_data()
{
    QTest::addColumn<int>("signal");
    // Killed outright, the service loses at most the look-ups it had taken and not yet answered.
    QTest::newRow("SIGKILL") << int(SIGKILL);
    // Asked to stop, it answers those first: nothing is lost.
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestLauncherRestart::killedDuringARun()
{
    QFETCH(int, signal);
    if (const auto why = cannotRunAsOtherUser(); !why.isEmpty())
        QSKIP(qPrintable("another user must lie in wait for the port: " + why));

    RankService service(rankd,
                        {"--world", dir.filePath("world.csv"), "--country", "CN=" + dir.filePath("cn.csv")});
    QSignalSpy listening(&service, &RankService::listening);
    QSignalSpy restarted(&service, &RankService::restarted);
    QSignalSpy lost(&service, &RankService::lost);
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(!listening.isEmpty(), 30000);
    const QString address = service.address();
    const auto port = std::uint16_t(address.section(':', -1).toUInt());

    QProcess other;
    other.start(QStringLiteral("setpriv"),
                asOtherUser(otherUsersProgram, {"127.0.0.1", QString::number(port), "300"}));
    QCOMPARE(nextLine(other), "waiting for " + address.toUtf8());

    qputenv("QUORVANE_RANK_DATA_HOST", address.toUtf8());
    TForm1 form;
    auto* log = form.findChild<TMemo*>(QStringLiteral("Memo_Log"));
    QStringList list;
    for (int i = 0; i < lines; ++i)
        list << domain(i);
    form.findChild<TListMemo*>(QStringLiteral("Memo_UrlList"))->setPlainText(list.join('\n'));
    form.findChild<QLineEdit*>(QStringLiteral("XianCheng"))->setText(QString::number(lookupsAtOnce));
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button3")), Qt::LeftButton);

    // A kill once each quarter of the lines is in, each after the service is back from the last;
    // a look-up made right after each kill times the wait for the next answer.
    std::vector<std::future<qint64>> nextAnswer;
    QElapsedTimer run;
    run.start();
    while (log->LinesCount() < lines && run.elapsed() < 240000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const int done = int(nextAnswer.size());
        if (done < kills && log->LinesCount() >= (done + 1) * lines / (kills + 1) &&
            restarted.size() == done && signalOnly(service.pid(), signal)) {
            nextAnswer.push_back(std::async(std::launch::async, [port] {
                QElapsedTimer wait;
                wait.start();
                const auto reply = rankdtest::httpGet(port, "/data?url=" + domain(0).toStdString());
                return reply.status == 200 ? wait.elapsed() : -1;
            }));
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(Application::instance()->uiSync()->liveWorkers(), 0, 60000);
    other.kill();
    other.waitForFinished();
    const auto said = other.readAllStandardOutput();
    QVERIFY2(!said.contains("bound"), said.constData());
    QCOMPARE(log->LinesCount(), lines);
    QCOMPARE(int(nextAnswer.size()), kills);
    QCOMPARE(restarted.size(), kills);
    QCOMPARE(lost.size(), 0);
    QCOMPARE(service.address(), address);

    const QRegularExpression ranked(
        QStringLiteral("^site(\\d{5})\\.example  世界排名:(\\d+) +中国排名:(\\d+)$"));
    int unranked = 0;
    QStringList wrong;
    for (const auto& line : log->toPlainText().split('\n')) {
        const auto match = ranked.match(line);
        const int i = match.hasMatch() ? match.captured(1).toInt() : -1;
        if (line.endsWith(QStringLiteral("  暂无排行信息")))
            ++unranked;
        else if (i < 0 || match.captured(2).toInt() != rankOf(i) || match.captured(3).toInt() != rankOf(i))
            wrong << line;
    }
    QStringList waits;
    for (auto& wait : nextAnswer)
        waits << QString::number(wait.get()) + " ms";
    qInfo("%s three times: %d of %d lines unranked; from each kill to the next answer: %s",
          QTest::currentDataTag(), unranked, lines, qPrintable(waits.join(", ")));
    QVERIFY2(!waits.contains("-1 ms"), "a look-up made after a kill was not answered");

    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 5).join('\n')));
    // What was in flight when the service was killed outright: at most a look-up a worker.
    QVERIFY2(unranked <= (signal == SIGKILL ? kills * lookupsAtOnce : 0),
             qPrintable(QString::number(unranked)));
}

int main(int argc, char* argv[])
{
    TestApplication app(argc, argv);
    TestLauncherRestart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_launcherrestart.moc"
