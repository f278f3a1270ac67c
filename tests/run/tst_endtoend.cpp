// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's own lookup run against the real bundled rank service, end to end.

#include "childprocess.h"
#include "platform/application.h"
#include "platform/memo.h"
#include "platform/uisync.h"
#include "testapplication.h"
#include "unit1.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bundledLists();

private:
    QProcess m_rankd;
    const RecordingBoxes::Shown& m_shown = TestApplication::instance()->shown();
};

void TestEndToEnd::initTestCase()
{
    startTiedToParent(m_rankd, QStringLiteral(QUORVANE_RANKD), {"--listen", "127.0.0.1:0"});
    QVERIFY(m_rankd.waitForReadyRead(30000));
    const QString first = QString::fromUtf8(m_rankd.readLine()).trimmed();
    QVERIFY2(first.startsWith(QLatin1String("listening on 127.0.0.1:")), qPrintable(first));
    qputenv("QUORVANE_RANK_DATA_HOST", first.mid(int(strlen("listening on "))).toUtf8());
}

void TestEndToEnd::cleanupTestCase()
{
    m_rankd.terminate();
    QVERIFY(m_rankd.waitForFinished(10000));
}

void TestEndToEnd::bundledLists()
{
    TForm1 form;
    auto* log = form.findChild<TMemo*>(QStringLiteral("Memo_Log"));
    form.findChild<TMemo*>(QStringLiteral("Memo_UrlList"))
        ->setPlainText(QStringLiteral("amazon.de\nBBC.co.uk\nGoogle.com\nnothing-here.example\n例子.测试"));
    form.findChild<QLineEdit*>(QStringLiteral("XianCheng"))->setText(QStringLiteral("2"));
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button3")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(log->LinesCount(), 5, 20000);
    QTRY_COMPARE(Application::instance()->uiSync()->liveWorkers(), 0);

    QStringList lines = log->toPlainText().split(QLatin1Char('\n'));
    lines.sort();
    QCOMPARE(lines, (QStringList{
                        "BBC.co.uk  世界排名:58   中国排名:1",
                        // Ranked in the world list only: without a country element the line is unranked.
                        "Google.com  暂无排行信息",
                        "amazon.de  世界排名:161   中国排名:2",
                        "nothing-here.example  暂无排行信息",
                        "例子.测试  暂无排行信息",
                    }));
    QCOMPARE(form.StatusPanel0->text(), QStringLiteral("查询完成"));
    QVERIFY(m_shown.errors.isEmpty());
}

int main(int argc, char* argv[])
{
    TestApplication app(argc, argv);
    TestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endtoend.moc"
