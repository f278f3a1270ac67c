// SPDX-License-Identifier: GPL-3.0-or-later
// Lookup runs through the real window against a loopback peer that holds each reply until the test
// releases that domain, so the order in which queries end is the test's choice.

#include "loopbackpeer.h"
#include "runtime/application.h"
#include "runtime/thread.h"
#include "runtime/uisync.h"
#include "testapplication.h"
#include "textview/widget/listmemo.h"
#include "widgets/memo.h"
#include "widgets/opendialog.h"
#include "widgets/progressbar.h"
#include "window/unit1.h"
#include "window/unit2.h"
#include "windowtest.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

// "/data?cli=10&dat=snba&url=a.example" -> "a.example"
std::string domainOf(const std::string& target)
{
    // The result stays percent-encoded: a line with one blank gives "%20", and that is the form to
    // release. A target without "url=" gives an empty string.
    const auto at = target.find("url=");
    return at == std::string::npos ? std::string() : target.substr(at + 4);
}

testpeer::Reply rankReply(const std::string& domain)
{
    // The service knows no rank for an empty name.
    if (domain.empty())
        return testpeer::LoopbackPeer::reply(200, "Content-Type: text/xml\r\n",
                                             "<?xml version=\"1.0\"?><DATA/>");
    // The ranks are fixed at 12 and 3, and ranked() builds the line they lead to, so the two must
    // be changed together.
    return testpeer::LoopbackPeer::reply(
        200, "Content-Type: text/xml; charset=UTF-8\r\n",
        "<?xml version=\"1.0\"?><DATA><SD><POPULARITY URL=\"" + domain +
            "/\" TEXT=\"12\" SOURCE=\"panel\"/><REACH RANK=\"12\"/>"
            "<COUNTRY CODE=\"US\" NAME=\"United States\" RANK=\"3\"/></SD></DATA>");
}

QString ranked(const QString& domain)
{
    return domain + QStringLiteral("  世界排名:12   中国排名:3");
}

} // namespace

class TestRun : public WindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fiveLinesTwoWorkers();
    void queryLine_data();
    void queryLine();
    void workerCount_data();
    void workerCount();
    void emptyInputsOnlyNotify_data();
    void emptyInputsOnlyNotify();
    void notEmptyForStart_data();
    void notEmptyForStart();
    void oneLineOneWorker();
    void countAtLeastLines();
    void blankLinesAndFinalBreak();
    void linesInCompletionOrder();
    void lineReadWhenQueryBegins_data();
    void lineReadWhenQueryBegins();
    void captionCountsEveryResultLine();
    void linesAddedDuringRun();
    void linesRemovedHoldRunOpen();
    void stopDuringRun();
    void stopWithoutOpenRun();
    void startWhileEarlierRunQueries();
    void earlierRunFinishesNothing();
    void refillThreadFailure();
    void startThreadFailure();
    void clearDuringRun();
    void failedFetchesGiveUnrankedLines_data();
    void failedFetchesGiveUnrankedLines();
    void oversizedRepliesGiveUnrankedLines_data();
    void oversizedRepliesGiveUnrankedLines();
    void silentPeerGivesUnrankedLine();
    void lineAppendedBeforeItsEndNotice_data();
    void lineAppendedBeforeItsEndNotice();
    void resultListGoneBeforeAppend();
    void importDuringRun();
    void typingDuringRun();
    void captionCountTakenAtHandOut();
    void roundOfResultLines_data();
    void roundOfResultLines();

private:
    void start(const QString& lines, const QString& count);
    void release(const char* domain) { m_peer->release(domain); }
    TListMemo* list() const { return control<TListMemo>("Memo_UrlList"); }
    TMemo* log() const { return control<TMemo>("Memo_Log"); }
    TProgressBar* bar() const { return control<TProgressBar>("ProgressBar1"); }
    void click(const char* button) { QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton); }
    QString panel() const { return m_form->StatusPanel0->text(); }
    QString resultCaption() const { return control<QGroupBox>("GroupBox2")->title(); }
    // Splitting an empty text gives one empty string, not none, so an empty log is handled apart
    // to make its size 0.
    QStringList results() const
    {
        const QString text = log()->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    // This counts the queries that have reached the peer, those it still holds included.
    std::size_t requests() const { return m_peer->requests().size(); }
    static int liveWorkers() { return Application::instance()->uiSync()->liveWorkers(); }
    // Proves that nothing more is handed out: once only the workers still held at the peer are left,
    // no end notice can come, and the queries seen so far are all there will be.
    void expectNoMoreRequests(std::size_t count, int held = 0)
    {
        // The order matters: comparing the count before the workers have settled could miss a
        // request still on its way. With two requests made and one released, held is 1.
        QTRY_COMPARE(liveWorkers(), held);
        QCOMPARE(requests(), count);
    }

    std::unique_ptr<testpeer::LoopbackPeer> m_peer;
};

void TestRun::init()
{
    // The handler blocks until the test releases the domain it was asked for. When awaitRelease
    // gives up instead, an empty reply goes back.
    m_peer = std::make_unique<testpeer::LoopbackPeer>(
        [](testpeer::LoopbackPeer& peer, const testpeer::Request& request) {
            const std::string domain = domainOf(request.target);
            if (!peer.awaitRelease(domain))
                return testpeer::Reply{};
            return rankReply(domain);
        },
        60s);
    // The address must be set before a run starts, as the workers send their queries there. Tests
    // with a peer of their own set it again.
    qputenv("QUORVANE_RANK_DATA_HOST", QByteArray::fromStdString(m_peer->hostPort()));
    createForm(false);
    m_form->show();
}

void TestRun::cleanup()
{
    // Nothing may still reach the window once it is gone: stop, let the peer go, wait for every worker.
    m_form->AlexaExit();
    // Some tests, such as workerCount, end with queries still held. Without this step those
    // workers would not end and the wait below would run out.
    m_peer.reset();
    QTRY_COMPARE_WITH_TIMEOUT(Application::instance()->uiSync()->liveWorkers(), 0, 20000);
    destroyForm();
}

// The click is handled before this returns, so the panel, the index and the bar's range can be
// compared at once. The requests arrive later from the workers and have to be waited for.
void TestRun::start(const QString& lines, const QString& count)
{
    list()->setPlainText(lines);
    control<QLineEdit>("XianCheng")->setText(count);
    click("Button3");
}

void TestRun::fiveLinesTwoWorkers()
{
    start(QStringLiteral("a.example\nb.example\nc.example\nd.example\ne.example"), QStringLiteral("2"));
    // The panel counts lines handed out, not lines answered: with two workers it says 2 before any
    // reply has come.
    QCOMPARE(panel(), QStringLiteral("已经查询完2个网址"));
    QCOMPARE(resultCaption(), QStringLiteral("得到0个有排名网址"));
    QCOMPARE(m_form->AlexaIndex, 2);
    QTRY_COMPARE(requests(), std::size_t(2));
    QCOMPARE(bar()->maximum(), 5);
    QCOMPARE(bar()->value(), 0);

    // The end of a.example hands out c.example. The panel goes to 3, and the caption to 1, the
    // number of result lines at that moment.
    release("a.example");
    QTRY_COMPARE(panel(), QStringLiteral("已经查询完3个网址"));
    QCOMPARE(resultCaption(), QStringLiteral("得到1个有排名网址"));
    QCOMPARE(results(), QStringList{ranked("a.example")});
    QCOMPARE(bar()->value(), 1);

    release("b.example");
    QTRY_COMPARE(panel(), QStringLiteral("已经查询完4个网址"));
    QCOMPARE(resultCaption(), QStringLiteral("得到2个有排名网址"));

    release("c.example");
    QTRY_COMPARE(panel(), QStringLiteral("已经查询完5个网址"));
    QCOMPARE(resultCaption(), QStringLiteral("得到3个有排名网址"));

    // e.example is already handed out, so this end notice finds no line left and closes the run
    // while e.example is still being queried.
    release("d.example");
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
    QVERIFY(!m_form->Alexalist);
    QVERIFY(AlexaDone);

    // The run is closed, yet the last line must still be appended and the bar must still take its
    // last step.
    release("e.example");
    QTRY_COMPARE(results().size(), 5);
    QCOMPARE(results(), (QStringList{ranked("a.example"), ranked("b.example"), ranked("c.example"),
                                     ranked("d.example"), ranked("e.example")}));
    // Closing the run takes no new count, so the caption stays at 3 although there are five lines.
    QCOMPARE(resultCaption(), QStringLiteral("得到3个有排名网址"));
    QCOMPARE(panel(), QStringLiteral("查询完成"));
    // One step per query: the bar fills exactly once.
    QTRY_COMPARE(bar()->value(), 5);
    QCOMPARE(requests(), std::size_t(5));
}

// The target is what goes over the wire and the result is what the user sees: blanks and non-ASCII
// characters are encoded in the first and left as typed in the second.
void TestRun::queryLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("result");
    QTest::newRow("plain") << "a.example" << QByteArray("/data?cli=10&dat=snba&url=a.example")
                           << ranked("a.example");
    QTest::newRow("blanks kept") << " a.example " << QByteArray("/data?cli=10&dat=snba&url=%20a.example%20")
                                 << ranked(" a.example ");
    // Each Chinese character is three bytes in UTF-8, so the two of them become six escapes.
    QTest::newRow("non-ASCII shown as typed")
        << "例子.example" << QByteArray("/data?cli=10&dat=snba&url=%E4%BE%8B%E5%AD%90.example")
        << ranked("例子.example");
}

void TestRun::queryLine()
{
    QFETCH(QString, line);
    QFETCH(QByteArray, target);
    QFETCH(QString, result);
    start(line, QStringLiteral("1"));
    QTRY_COMPARE(requests(), std::size_t(1));
    QCOMPARE(QByteArray::fromStdString(m_peer->requests().at(0).target), target);
    // The peer knows the query by its encoded domain, so that is released, not the text of the
    // line.
    m_peer->release(domainOf(target.toStdString()));
    QTRY_COMPARE(results(), QStringList{result});
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
}

// The list has 12 lines, so the expected number of workers is the smaller of 12 and the count.
// Rows with 0 workers either ask for none or give a count that is refused.
void TestRun::workerCount_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("workers");
    QTest::addColumn<QString>("error");
    QTest::newRow("one") << "1" << 1 << "";
    QTest::newRow("leading blank") << " 2" << 2 << "";
    // A blank is accepted before the number but not after it.
    QTest::newRow("trailing blank") << "2 " << 0 << "''2 '' is not a valid integer value.";
    QTest::newRow("blanks only") << "   " << 0 << "''   '' is not a valid integer value.";
    QTest::newRow("dollar hex") << "$A" << 10 << "";
    // 0x10 is 16, and 12 lines are there to hand out.
    QTest::newRow("0x hex, above the line count") << "0x10" << 12 << "";
    QTest::newRow("zero") << "0" << 0 << "";
    // The text is a valid number here, so it passes the conversion and fails the range check after
    // it. That is why the message differs from the one for "abc".
    QTest::newRow("negative") << "-1" << 0 << "Range check error.";
    QTest::newRow("letters") << "abc" << 0 << "''abc'' is not a valid integer value.";
    // This is one more than 2147483647, the highest signed 32-bit value.
    QTest::newRow("out of range") << "2147483648" << 0 << "''2147483648'' is not a valid integer value.";
    QTest::newRow("lowest") << "-2147483648" << 0 << "Range check error.";
    QTest::newRow("below the lowest")
        << "-2147483649" << 0 << "''-2147483649'' is not a valid integer value.";
    // Hexadecimal counts must fit the signed range as well; the 32-bit pattern does not wrap.
    QTest::newRow("hex highest") << "$7FFFFFFF" << 12 << "";
    QTest::newRow("hex above the highest")
        << "$80000000" << 0 << "''$80000000'' is not a valid integer value.";
    QTest::newRow("hex all ones") << "$FFFFFFFF" << 0 << "''$FFFFFFFF'' is not a valid integer value.";
    QTest::newRow("0x all ones") << "0xFFFFFFFF" << 0 << "''0xFFFFFFFF'' is not a valid integer value.";
    QTest::newRow("negative hex all ones")
        << "-$FFFFFFFF" << 0 << "''-$FFFFFFFF'' is not a valid integer value.";
    // This is -2147483648, which still fits, so it gets as far as the range check. One lower, in
    // the next row, is refused by the conversion.
    QTest::newRow("negative hex lowest") << "-$80000000" << 0 << "Range check error.";
    QTest::newRow("negative hex below the lowest")
        << "-$80000001" << 0 << "''-$80000001'' is not a valid integer value.";
    // Cut to 32 bits this would be 1 and start one worker, so it shows that the upper digits are
    // not dropped.
    QTest::newRow("hex beyond 32 bits")
        << "$100000001" << 0 << "''$100000001'' is not a valid integer value.";
}

void TestRun::workerCount()
{
    QFETCH(QString, count);
    QFETCH(int, workers);
    QFETCH(QString, error);

    QStringList lines;
    for (int i = 0; i < 12; ++i)
        lines << QStringLiteral("w%1.example").arg(i);
    // The old text and panel are there to show what Start touches: the log is emptied even when
    // the count is refused, while the panel changes only when workers are made.
    log()->setPlainText(QStringLiteral("from before"));
    m_form->StatusPanel0->setText(QStringLiteral("panel before"));
    start(lines.join(QLatin1Char('\n')), count);

    QCOMPARE(m_shown.errors, error.isEmpty() ? QStringList() : QStringList{error});
    // The reset happens before the count is converted.
    QVERIFY(log()->toPlainText().isEmpty());
    QCOMPARE(bar()->maximum(), 12);
    // Start opens the run before it converts the count, so a refused count leaves an open run
    // without workers.
    QVERIFY(m_form->Alexalist.has_value());
    QCOMPARE(m_form->AlexaIndex, workers);
    if (workers == 0) {
        QCOMPARE(panel(), QStringLiteral("panel before"));
        expectNoMoreRequests(0);
        return;
    }
    QCOMPARE(panel(), QStringLiteral("已经查询完%1个网址").arg(workers));
    QTRY_COMPARE(requests(), std::size_t(std::size_t(workers)));
    // No domain is released here, so all the workers made are still held, and cleanup lets them
    // go.
    expectNoMoreRequests(std::size_t(workers), workers);
}

void TestRun::emptyInputsOnlyNotify_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("count");
    QTest::newRow("empty list") << ""
                                << "2";
    QTest::newRow("empty count") << "a.example"
                                 << "";
}

// Empty input must stop Start before its reset. The log keeps its text and no run is opened,
// unlike with a count that cannot be converted.
void TestRun::emptyInputsOnlyNotify()
{
    QFETCH(QString, lines);
    QFETCH(QString, count);
    log()->setPlainText(QStringLiteral("kept"));
    start(lines, count);
    QCOMPARE(m_shown.notices, QStringList{"请输入查询内容,线程不能为空..."});
    QVERIFY(m_shown.errors.isEmpty());
    QCOMPARE(log()->toPlainText(), QStringLiteral("kept"));
    QVERIFY(!m_form->Alexalist);
    expectNoMoreRequests(0);
}

// Only a list without any text counts as empty. Two blanks are one line, sent as %20%20; two line
// breaks are two empty lines, each sent with an empty name.
void TestRun::notEmptyForStart_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<int>("handedOut");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("blanks only") << "  " << 1 << QByteArray("/data?cli=10&dat=snba&url=%20%20");
    QTest::newRow("line breaks only") << "\n\n" << 2 << QByteArray("/data?cli=10&dat=snba&url=");
}

void TestRun::notEmptyForStart()
{
    QFETCH(QString, lines);
    QFETCH(int, handedOut);
    QFETCH(QByteArray, target);
    // Five workers are more than either row has lines, so the lines alone decide how many are
    // handed out.
    start(lines, QStringLiteral("5"));
    QVERIFY(m_shown.notices.isEmpty());
    QCOMPARE(m_form->AlexaIndex, handedOut);
    QTRY_COMPARE(requests(), std::size_t(handedOut));
    for (const testpeer::Request& request : m_peer->requests())
        QCOMPARE(QByteArray::fromStdString(request.target), target);
}

// In the shortest run the first end notice is also the last: nothing is left to hand out and the
// run closes.
void TestRun::oneLineOneWorker()
{
    start(QStringLiteral("a.example"), QStringLiteral("1"));
    QCOMPARE(panel(), QStringLiteral("已经查询完1个网址"));
    release("a.example");
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
    QCOMPARE(results(), QStringList{ranked("a.example")});
}

void TestRun::countAtLeastLines()
{
    start(QStringLiteral("a.example\nb.example\nc.example"), QStringLiteral("8"));
    // Eight workers are asked for and three lines are there, so three workers are made and the
    // index stands behind the last line.
    QCOMPARE(m_form->AlexaIndex, 3);
    QCOMPARE(AlexaThreads.size(), std::size_t(3));
    QTRY_COMPARE(requests(), std::size_t(3));
    release("b.example");
    // The first end notice finds every line handed out.
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
    release("a.example");
    release("c.example");
    QTRY_COMPARE(results().size(), 3);
}

void TestRun::blankLinesAndFinalBreak()
{
    // Blank lines are domains too; the empty line after the final break is not a line.
    start(QStringLiteral("a.example\n\n \n"), QStringLiteral("5"));
    QCOMPARE(m_form->AlexaIndex, 3);
    QTRY_COMPARE(requests(), std::size_t(3));
    // The releases use the encoded forms: an empty name for the empty line and %20 for the line
    // with one blank.
    for (const char* d : {"a.example", "", "%20"})
        release(d);
    QTRY_COMPARE(results().size(), 3);
    QVERIFY(results().contains(QStringLiteral("  暂无排行信息")));
    // The result starts with the line as typed, so its own blank and the two blanks of the
    // separator make three.
    QVERIFY(results().contains(QStringLiteral("   世界排名:12   中国排名:3")));
    expectNoMoreRequests(3);
}

// Results are appended as queries end. Releasing the second line first puts it on top, whatever
// its place in the list.
void TestRun::linesInCompletionOrder()
{
    start(QStringLiteral("a.example\nb.example"), QStringLiteral("2"));
    QTRY_COMPARE(requests(), std::size_t(2));
    release("b.example");
    QTRY_COMPARE(results(), QStringList{ranked("b.example")});
    release("a.example");
    QTRY_COMPARE(results(), (QStringList{ranked("b.example"), ranked("a.example")}));
}

void TestRun::lineReadWhenQueryBegins_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("result");
    QTest::newRow("line changed after hand-out")
        << "a.example" << 1 << "b.example" << QByteArray("/data?cli=10&dat=snba&url=b.example")
        << ranked("b.example");
    QTest::newRow("index past the end") << "a.example\nb.example" << 2 << "a.example"
                                        << QByteArray("/data?cli=10&dat=snba&url=") << "  暂无排行信息";
}

void TestRun::lineReadWhenQueryBegins()
{
    QFETCH(QString, lines);
    QFETCH(int, count);
    QFETCH(QString, edited);
    QFETCH(QByteArray, target);
    QFETCH(QString, result);
    // Start hands the lines out; the workers read them only once the UI thread serves them, after this.
    start(lines, QString::number(count));
    QCOMPARE(m_form->AlexaIndex, count);
    // No events may be processed between the click and this edit, or the workers could read the
    // old lines first. A waiting check placed above would break the test.
    list()->setPlainText(edited);

    QTRY_COMPARE(requests(), std::size_t(count));
    const std::vector<testpeer::Request> seen = m_peer->requests();
    // With two workers the requests arrive in no fixed order, so the target may be any of them.
    QVERIFY(std::any_of(seen.begin(), seen.end(), [&](const testpeer::Request& r) {
        return QByteArray::fromStdString(r.target) == target;
    }));
    // The domains to release are taken from the requests, as the edit has changed what is asked
    // for.
    for (const testpeer::Request& r : seen)
        m_peer->release(domainOf(r.target));
    QTRY_COMPARE(results().size(), count);
    QVERIFY2(results().contains(result), qPrintable(results().join(u'|')));
}

void TestRun::captionCountsEveryResultLine()
{
    // The empty line gets the unranked line; the caption counts it all the same.
    start(QStringLiteral("a.example\n\nb.example\nc.example"), QStringLiteral("1"));
    // With one worker the lines end in list order and each hand-out finds one more result line, so
    // the caption goes 1, 2, 3 while the panel goes 2, 3, 4.
    release("a.example");
    QTRY_COMPARE(panel(), QStringLiteral("已经查询完2个网址"));
    QCOMPARE(resultCaption(), QStringLiteral("得到1个有排名网址"));
    release("");
    QTRY_COMPARE(panel(), QStringLiteral("已经查询完3个网址"));
    QCOMPARE(results(), (QStringList{ranked("a.example"), QStringLiteral("  暂无排行信息")}));
    QCOMPARE(resultCaption(), QStringLiteral("得到2个有排名网址"));
    release("b.example");
    QTRY_COMPARE(panel(), QStringLiteral("已经查询完4个网址"));
    QCOMPARE(resultCaption(), QStringLiteral("得到3个有排名网址"));
    release("c.example");
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
}

void TestRun::linesAddedDuringRun()
{
    start(QStringLiteral("a.example\nb.example"), QStringLiteral("1"));
    QCOMPARE(bar()->maximum(), 2);
    // The line is added before the first end notice. Each notice looks at the list as it is then,
    // so the third line is handed out in its turn.
    list()->appendPlainText(QStringLiteral("c.example"));
    release("a.example");
    QTRY_COMPARE(panel(), QStringLiteral("已经查询完2个网址"));
    QCOMPARE(bar()->value(), 1);
    release("b.example");
    QTRY_COMPARE(panel(), QStringLiteral("已经查询完3个网址"));
    QCOMPARE(bar()->value(), 2);
    release("c.example");
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
    QCOMPARE(results().size(), 3);
    // The range stays the one Start set; the step past its maximum starts the bar over.
    QCOMPARE(bar()->maximum(), 2);
    // The bar stands at 2 of 2 when the third step comes. The step starts over and counts, so it
    // ends at 1 and not at 0.
    QCOMPARE(bar()->value(), 1);
}

void TestRun::linesRemovedHoldRunOpen()
{
    start(QStringLiteral("a.example\nb.example\nc.example"), QStringLiteral("2"));
    QTRY_COMPARE(requests(), std::size_t(2));
    // Two lines are handed out and one is left, so the index is past the end of the list. The end
    // notice must take this as a pause, not as the end of the run.
    list()->setPlainText(QStringLiteral("a.example"));
    release("a.example");
    QTRY_COMPARE(results().size(), 1);
    // Fewer lines than handed out: nothing is handed out and the run is not finished.
    expectNoMoreRequests(2, 1);
    QVERIFY(m_form->Alexalist.has_value());
    QCOMPARE(panel(), QStringLiteral("已经查询完2个网址"));

    // Lines added again are handed out by the next end notice.
    list()->setPlainText(QStringLiteral("a.example\nb.example\nc.example"));
    // The index is still 2, so the line handed out now is c.example and nothing is queried twice.
    release("b.example");
    QTRY_COMPARE(panel(), QStringLiteral("已经查询完3个网址"));
    release("c.example");
    QTRY_COMPARE(results().size(), 3);
}

void TestRun::stopDuringRun()
{
    start(QStringLiteral("a.example\nb.example\nc.example\nd.example"), QStringLiteral("2"));
    QTRY_COMPARE(requests(), std::size_t(2));
    // Stop is handled within the click, so the run is closed at once although both queries are
    // still held at the peer.
    click("Button4");
    QVERIFY(!m_form->Alexalist);
    QVERIFY(AlexaDone);
    // A second Stop on a closed run must do nothing, and the check for messages at the end covers
    // it.
    click("Button4");

    // Queries under way still finish and append; nothing more is handed out.
    release("a.example");
    release("b.example");
    QTRY_COMPARE(results().size(), 2);
    // The panel keeps the last hand-out count: the end notices of a stopped run do not report it
    // as finished.
    QCOMPARE(panel(), QStringLiteral("已经查询完2个网址"));
    expectNoMoreRequests(2);
    QVERIFY(m_shown.errors.isEmpty() && m_shown.notices.isEmpty());
}

void TestRun::stopWithoutOpenRun()
{
    // Stop before any run must leave things as they are.
    click("Button4");
    QVERIFY(!m_form->Alexalist);

    start(QStringLiteral("a.example"), QStringLiteral("1"));
    release("a.example");
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
    // Stop after a finished run must not replace the panel's closing text or clear the done flag.
    click("Button4");
    QCOMPARE(panel(), QStringLiteral("查询完成"));
    QVERIFY(AlexaDone);
}

void TestRun::startWhileEarlierRunQueries()
{
    start(QStringLiteral("a.example\nb.example\nc.example"), QStringLiteral("1"));
    QTRY_COMPARE(requests(), std::size_t(1));
    // The second Start replaces the run while the worker for a.example is still held. The peer
    // then holds two queries, one from each run.
    start(QStringLiteral("x.example\ny.example\nz.example"), QStringLiteral("1"));
    QTRY_COMPARE(requests(), std::size_t(2));
    QCOMPARE(panel(), QStringLiteral("已经查询完1个网址"));

    // The earlier run's worker appends its line but hands out nothing.
    release("a.example");
    QTRY_COMPARE(results().size(), 1);
    // The worker of x.example is the one still held. If the end of a.example counted for the new
    // run, y.example would be requested here and the index would be 2.
    expectNoMoreRequests(2, 1);
    QCOMPARE(m_form->AlexaIndex, 1);

    release("x.example");
    QTRY_COMPARE(panel(), QStringLiteral("已经查询完2个网址"));
    QTRY_COMPARE(requests(), std::size_t(3));
    // The newest request is y.example, so the new run goes on from its own list and its own index.
    QCOMPARE(QByteArray::fromStdString(m_peer->requests().back().target),
             QByteArray("/data?cli=10&dat=snba&url=y.example"));
}

void TestRun::earlierRunFinishesNothing()
{
    // The new run has handed out its last line when the earlier run's worker ends: its end notice
    // neither hands out nor finishes; the new run's own first end notice finishes it.
    start(QStringLiteral("a.example\nb.example"), QStringLiteral("1"));
    QTRY_COMPARE(requests(), std::size_t(1));
    start(QStringLiteral("x.example\ny.example"), QStringLiteral("2"));
    QTRY_COMPARE(requests(), std::size_t(3));
    QCOMPARE(panel(), QStringLiteral("已经查询完2个网址"));

    release("a.example");
    QTRY_COMPARE(results().size(), 1);
    // Its end notice has run once the worker is gone.
    QTRY_COMPARE(liveWorkers(), 2);
    QCOMPARE(panel(), QStringLiteral("已经查询完2个网址"));
    QVERIFY(m_form->Alexalist.has_value());
    QCOMPARE(m_form->Alexalist->size(), std::size_t(2));
    QVERIFY(!AlexaDone);
    QCOMPARE(m_form->AlexaIndex, 2);

    release("x.example");
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
    QVERIFY(AlexaDone);
    release("y.example");
    QTRY_COMPARE(results().size(), 3);
    expectNoMoreRequests(3);
}

void TestRun::refillThreadFailure()
{
    // The third worker cannot be created: its line stays next in line for the following end notice.
    int made = 0;
    m_form->setTestSeams({.newWorker = [&made](TListMemo* m1, TMemo* m2, int num) -> std::weak_ptr<T1> {
        if (++made == 3)
            throw EThread("Resource temporarily unavailable");
        return T1::Create(m1, m2, num);
    }});
    start(QStringLiteral("a.example\nb.example\nc.example\nd.example"), QStringLiteral("2"));
    QTRY_COMPARE(requests(), std::size_t(2));

    release("a.example");
    QTRY_COMPARE(results().size(), 1);
    expectNoMoreRequests(2, 1);
    QCOMPARE(m_form->AlexaIndex, 2);
    QCOMPARE(panel(), QStringLiteral("已经查询完2个网址"));
    QVERIFY(m_shown.errors.isEmpty());

    release("b.example");
    QTRY_COMPARE(panel(), QStringLiteral("已经查询完3个网址"));
    QTRY_COMPARE(requests(), std::size_t(3));
    QCOMPARE(QByteArray::fromStdString(m_peer->requests().back().target),
             QByteArray("/data?cli=10&dat=snba&url=c.example"));
    release("c.example");
    QTRY_COMPARE(panel(), QStringLiteral("已经查询完4个网址"));
    release("d.example");
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
    QCOMPARE(results().size(), 4);
}

void TestRun::startThreadFailure()
{
    int made = 0;
    m_form->setTestSeams({.newWorker = [&made](TListMemo* m1, TMemo* m2, int num) -> std::weak_ptr<T1> {
        if (++made >= 2)
            throw EThread("Resource temporarily unavailable");
        return T1::Create(m1, m2, num);
    }});
    start(QStringLiteral("a.example\nb.example\nc.example"), QStringLiteral("3"));
    QCOMPARE(m_shown.errors, QStringList{"Thread creation error: Resource temporarily unavailable."});
    QCOMPARE(m_form->AlexaIndex, 1);
    QCOMPARE(m_form->Alexalist->size(), std::size_t(1));

    // With no worker of the run left after a failed refill, the panel says why the run stands still.
    release("a.example");
    QTRY_COMPARE(panel(), QStringLiteral("无法创建查询线程,查询已暂停: Resource temporarily unavailable"));
    QVERIFY(m_form->Alexalist.has_value());
}

void TestRun::clearDuringRun()
{
    start(QStringLiteral("a.example\nb.example"), QStringLiteral("2"));
    QTRY_COMPARE(requests(), std::size_t(2));
    release("a.example");
    QTRY_COMPARE(results().size(), 1);
    // Button1 empties the results only. The run stays open, so b.example is still appended to the
    // emptied log and the run closes as usual.
    click("Button1");
    QVERIFY(results().isEmpty());
    release("b.example");
    QTRY_COMPARE(results(), QStringList{ranked("b.example")});
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
}

// "refused" and "peer" are keys: the ports are known only when the test runs, so the addresses are
// put in there. The third value is used as it stands.
void TestRun::failedFetchesGiveUnrankedLines_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("connection refused") << "refused";
    QTest::newRow("server error") << "peer";
    QTest::newRow("setting that is not host:port") << "no such host:port";
}

void TestRun::failedFetchesGiveUnrankedLines()
{
    QFETCH(QString, endpoint);
    testpeer::RefusingPort refusing;
    // The error reply carries a country rank in its body, and none of it may appear in the result
    // line.
    testpeer::LoopbackPeer failing([](const testpeer::Request&) {
        return testpeer::LoopbackPeer::reply(500, "Content-Type: text/xml\r\n",
                                             "<COUNTRY CODE=\"US\" RANK=\"1\"/>");
    });
    if (endpoint == "refused")
        endpoint = QStringLiteral("127.0.0.1:%1").arg(refusing.port());
    else if (endpoint == "peer")
        endpoint = QString::fromStdString(failing.hostPort());
    // This replaces the address set by init, so the held peer gets no query and nothing has to be
    // released.
    qputenv("QUORVANE_RANK_DATA_HOST", endpoint.toUtf8());

    // Every query ends in exactly one line, and the run goes on to its end.
    start(QStringLiteral("a.example\nb.example\nc.example"), QStringLiteral("2"));
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
    QTRY_COMPARE(results().size(), 3);
    QStringList sorted = results();
    sorted.sort();
    QCOMPARE(sorted,
             (QStringList{"a.example  暂无排行信息", "b.example  暂无排行信息", "c.example  暂无排行信息"}));
    // Failed queries step the bar as well, so it still reaches its maximum of 3.
    QTRY_COMPARE(bar()->value(), 3);
    QTRY_COMPARE(Application::instance()->uiSync()->liveWorkers(), 0);
    QVERIFY(m_shown.errors.isEmpty());
}

void TestRun::oversizedRepliesGiveUnrankedLines_data()
{
    // The caps the query itself sets: a body of 8 KiB, ample for a rank reply of under 1 KB, and a
    // header block of 64 KiB. Under the cap the line is the cut's, however long.
    constexpr int cap = 8 * 1024;
    const std::string element = "<POPULARITY TEXT=\"12\" SOURCE=\"panel\"/><COUNTRY CODE=\"US\" RANK=\"3\"/>";
    const auto rankOf = [](std::size_t chars) {
        return "<POPULARITY TEXT=\"12\" SOURCE=\"panel\"/><COUNTRY CODE=\"US\" RANK=\"" +
               std::string(chars, '7') + "\"/>";
    };
    // The frame around the digits is 66 characters, so 8126 digits bring the body to exactly 8192
    // bytes.
    const std::size_t filling = cap - rankOf(0).size();
    const std::string fill(64 * 1024, ' ');
    const QString unranked = QStringLiteral("big.example  暂无排行信息");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");
    // The element has 67 characters and is padded with 8125 blanks to 8192 bytes, which is still
    // accepted.
    QTest::newRow("body at the cap") << QByteArray()
                                     << QByteArray::fromStdString(element +
                                                                  std::string(cap - element.size(), ' '))
                                     << QStringLiteral("big.example  世界排名:12   中国排名:3");
    QTest::newRow("RANK value filling the body to the cap")
        << QByteArray() << QByteArray::fromStdString(rankOf(filling))
        << QStringLiteral("big.example  世界排名:12   中国排名:") +
               QString(qsizetype(filling), QLatin1Char('7'));
    // One more blank than in the first row makes 8193 bytes. The ranks at the front are complete,
    // yet the whole reply is dropped.
    QTest::newRow("body over the cap")
        << QByteArray() << QByteArray::fromStdString(element + std::string(cap - element.size() + 1, ' '))
        << unranked;
    QTest::newRow("RANK value of a million characters")
        << QByteArray() << QByteArray::fromStdString(rankOf(1000000)) << unranked;
    // The value alone has 65536 blanks, so the field name takes the block over the limit. The body
    // is small and valid, so only the headers can be the reason for the unranked line.
    QTest::newRow("headers over the cap") << QByteArray::fromStdString("X-Fill: " + fill + "\r\n")
                                          << QByteArray::fromStdString(element) << unranked;
}

void TestRun::oversizedRepliesGiveUnrankedLines()
{
    QFETCH(QByteArray, headers);
    QFETCH(QByteArray, body);
    QFETCH(QString, line);
    // This peer answers at once, without a release. The handler refers to headers and body, which
    // are declared before it and so outlive it.
    testpeer::LoopbackPeer large([&](const testpeer::Request&) {
        return testpeer::LoopbackPeer::reply(200, "Content-Type: text/xml\r\n" + headers.toStdString(),
                                             body.toStdString());
    });
    qputenv("QUORVANE_RANK_DATA_HOST", QByteArray::fromStdString(large.hostPort()));
    start(QStringLiteral("big.example"), QStringLiteral("1"));
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
    QCOMPARE(results().size(), 1);
    QCOMPARE(results().at(0), line);
}

void TestRun::silentPeerGivesUnrankedLine()
{
    // The wait depends on the query's own time-out and cannot be shortened from here, so the test
    // runs only when asked for.
    if (!qEnvironmentVariableIsSet("QUORVANE_SLOW_TESTS"))
        QSKIP("waits for the query's own time-out; registered as the slow test run_silent_peer");
    // The peer accepts the query and never answers: the query's time-out ends it in the unranked line.
    start(QStringLiteral("silent.example"), QStringLiteral("1"));
    QTRY_COMPARE(requests(), std::size_t(1));
    // Nothing releases this domain, so the line can only come from the query giving up. The limit
    // leaves room beyond the default wait of a few seconds.
    QTRY_COMPARE_WITH_TIMEOUT(results(), QStringList{"silent.example  暂无排行信息"}, 45000);
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
}

void TestRun::lineAppendedBeforeItsEndNotice_data()
{
    // One at a time, each end notice has its own round; released together, the appends and end
    // notices of several workers can share one.
    QTest::addColumn<bool>("together");
    QTest::newRow("one at a time") << false;
    QTest::newRow("together") << true;
}

void TestRun::lineAppendedBeforeItsEndNotice()
{
    QFETCH(bool, together);
    const QStringList domains{"a.example", "b.example", "c.example", "d.example"};
    start(domains.join(QLatin1Char('\n')), QStringLiteral("4"));
    QTRY_COMPARE(requests(), std::size_t(4));

    // Start lists worker i for line i. Each end notice records the result list as the program reads
    // it, line by line.
    QList<QStringList> seenAtEndNotice(domains.size());
    int endNotices = 0;
    for (qsizetype i = 0; i < domains.size(); ++i) {
        // No domain has been released yet, so each worker is still alive and its weak pointer can
        // be locked.
        const auto worker = m_form->Alexalist->at(std::size_t(i)).lock();
        QVERIFY(worker);
        // The handler already set is kept in notice and called after the recording. Without that
        // call the run would not hear of the end and the panel would not reach its closing text.
        worker->OnTerminate = [this, i, &seenAtEndNotice, &endNotices,
                               notice = worker->OnTerminate](TThread* sender) {
            // The list is read before the old handler runs, so it shows what was there when the
            // notice arrived.
            const TMemo* log = this->log();
            for (int n = 0; n < log->LinesCount(); ++n)
                seenAtEndNotice[i] << log->Line(n);
            ++endNotices;
            notice(sender);
        };
    }

    const std::array order{"c.example", "a.example", "d.example", "b.example"};
    for (std::size_t n = 0; n < order.size(); ++n) {
        release(order[n]);
        // Waiting here gives each worker's end a round of its own. In the other row all four are
        // released at once, so their order is open and only the presence of each line is compared.
        if (!together)
            QTRY_COMPARE(endNotices, int(n) + 1);
    }
    QTRY_COMPARE(endNotices, 4);
    for (qsizetype i = 0; i < domains.size(); ++i)
        QVERIFY2(seenAtEndNotice[i].contains(ranked(domains[i])), qPrintable(domains[i]));
    if (!together) {
        // One at a time, each worker's line is the newest when its own end notice runs.
        QCOMPARE(seenAtEndNotice[2], QStringList{ranked("c.example")});
        // b.example is released last, so its notice sees all four lines in the order of release,
        // while that of c.example sees one.
        QCOMPARE(seenAtEndNotice[1], (QStringList{ranked("c.example"), ranked("a.example"),
                                                  ranked("d.example"), ranked("b.example")}));
    }
    QCOMPARE(panel(), QStringLiteral("查询完成"));
    QCOMPARE(results().size(), 4);
}

void TestRun::resultListGoneBeforeAppend()
{
    // A worker whose result list is destroyed while it queries must not append to it afterwards.
    TListMemo lines;
    lines.setPlainText(QStringLiteral("a.example"));
    auto log = std::make_unique<TMemo>();
    bool ended = false;
    {
        const auto worker = T1::Create(&lines, log.get(), 0).lock();
        QVERIFY(worker);
        worker->OnTerminate = [&ended](TThread*) {
            ended = true;
        };
    }
    QTRY_COMPARE(requests(), std::size_t(1));
    // The list goes while the peer holds the query, so it is certain that the append would come
    // after its destruction.
    log.reset();
    release("a.example");
    // The end notice must still come when the append has nowhere to go. The two checks below show
    // that neither the source list nor the window's own log received the line.
    QTRY_VERIFY(ended);
    QCOMPARE(lines.toPlainText(), QStringLiteral("a.example"));
    QVERIFY(results().isEmpty());
}

void TestRun::importDuringRun()
{
    // Nothing blocks the import while a run is active; the run reads whatever the list then holds.
    start(QStringLiteral("a.example\nb.example\nc.example"), QStringLiteral("1"));
    QTRY_COMPARE(requests(), std::size_t(1));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("new.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x.example\r\ny.example\r\n");
    file.close();
    m_form->setTestSeams({.chooseFile = [path](QWidget*, const OpenDialog&) {
        return std::optional<QString>(path);
    }});
    click("Button2");
    QCOMPARE(list()->toPlainText(), QStringLiteral("x.example\ny.example\n"));
    QCOMPARE(control<QGroupBox>("GroupBox1")->title(), QStringLiteral("共查询2网址"));
    QVERIFY(m_shown.errors.isEmpty());

    release("a.example");
    QTRY_COMPARE(requests(), std::size_t(2));
    QCOMPARE(domainOf(m_peer->requests().back().target), std::string("y.example"));
    release("y.example");
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
}

void TestRun::typingDuringRun()
{
    // The list stays open to the keyboard during a run, and a line typed then is handed out.
    start(QStringLiteral("a.example\nb.example"), QStringLiteral("1"));
    QTRY_COMPARE(requests(), std::size_t(1));
    QVERIFY(list()->isEnabled());
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(list(), Qt::Key_Return);
    QTest::keyClicks(list(), QStringLiteral("c.example"));
    QCOMPARE(list()->LinesCount(), 3);
    QCOMPARE(list()->Line(2), QStringLiteral("c.example"));
    QCOMPARE(control<QGroupBox>("GroupBox1")->title(), QStringLiteral("共查询3网址"));

    release("a.example");
    QTRY_COMPARE(requests(), std::size_t(2));
    release("b.example");
    QTRY_COMPARE(requests(), std::size_t(3));
    QCOMPARE(domainOf(m_peer->requests().back().target), std::string("c.example"));
    release("c.example");
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
}

void TestRun::captionCountTakenAtHandOut()
{
    // 得到n个 is the number of result lines at the moment of each hand-out, though it is shown at
    // the end of the round: a result line that comes later in the same round is not in it. Both
    // calls below, posted from another thread, are queued before the UI thread wakes, so they are
    // served in one round.
    list()->setPlainText(QStringLiteral("a.example\nb.example\nc.example"));
    control<QLineEdit>("XianCheng")->setText(QStringLiteral("2"));
    const auto sync = Application::instance()->uiSync();
    // The counter is raised on the other thread and read here. It shows that both calls were
    // accepted.
    std::atomic<int> posted = 0;
    std::thread worker([&] {
        posted += sync->post([this] { click("Button3"); });
        posted += sync->post([this] { log()->AppendLine(ranked(QStringLiteral("late.example"))); });
    });
    // Joining blocks the UI thread, so it cannot serve the first call before the second has been
    // queued.
    worker.join();
    QCOMPARE(posted.load(), 2);
    QTRY_COMPARE(panel(), QStringLiteral("已经查询完2个网址"));
    // Start empties the log and the late line follows it, so one line is there, while the caption
    // still shows the 0 counted at the hand-out.
    QCOMPARE(results(), QStringList{ranked(QStringLiteral("late.example"))});
    QCOMPARE(resultCaption(), QStringLiteral("得到0个有排名网址"));

    // The same at a refill: line 0's end notice hands out line 2 and takes the count then.
    QTRY_COMPARE(requests(), std::size_t(2));
    release("a.example");
    QTRY_COMPARE(panel(), QStringLiteral("已经查询完3个网址"));
    // The late line and the one for a.example make two.
    QCOMPARE(resultCaption(), QStringLiteral("得到2个有排名网址"));
    release("b.example");
    release("c.example");
    QTRY_COMPARE(panel(), QStringLiteral("查询完成"));
}

void TestRun::roundOfResultLines_data()
{
    QTest::addColumn<QString>("calls");
    QTest::addColumn<int>("positionInRound");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("lines");
    // The bar runs from 0 to 2 and stands at 1. "l" is a result line appended, "0" a Start with
    // worker count 0, which empties the list and sets the bar to 0.
    QTest::newRow("one line") << "l" << 1 << 2 << 1;
    // From 1 the four steps give 2, 1, 2, 1. While the round is still open the bar shows the old
    // 1.
    QTest::newRow("steps past the maximum start over") << "llll" << 1 << 1 << 4;
    // Start drops the first line and its step and sets the bar to 0 at once. The two later steps
    // then take it to 2, and two lines remain.
    QTest::newRow("steps before a Start are dropped") << "l0ll" << 0 << 2 << 2;
    QTest::newRow("a Start last") << "lll0" << 0 << 0 << 0;
}

// The result lines and bar steps of one round of worker calls reach the window together when the
// round ends, in order with a Start among them.
void TestRun::roundOfResultLines()
{
    QFETCH(QString, calls);
    QFETCH(int, positionInRound);
    QFETCH(int, position);
    QFETCH(int, lines);
    // A count of 0 sets the bar's range to 0 to 2 and makes no worker, so no query of its own can
    // add a line or a step.
    start(QStringLiteral("a.example\nb.example"), QStringLiteral("0"));
    bar()->setValue(1);

    const auto sync = Application::instance()->uiSync();
    // -1 is not a bar position, so the wait below cannot pass before the last call has run.
    int seenInRound = -1;
    QString textInRound;
    std::thread worker([&] {
        for (const QChar call : calls) {
            if (call == u'l')
                sync->post([this] { log()->AppendLine(ranked(QStringLiteral("x.example"))); });
            else
                sync->post([this] { click("Button3"); });
        }
        // This call is queued last, so it sees the window after all the others have run but before
        // the round's results are shown.
        sync->post([&] {
            seenInRound = bar()->value();
            textInRound = log()->toPlainText();
        });
    });
    // Everything is queued before the UI thread serves any of it.
    worker.join();
    QTRY_COMPARE(seenInRound, positionInRound);
    // The text must still be empty inside the round, even after four appended lines.
    QCOMPARE(textInRound, QString());
    QCOMPARE(bar()->value(), position);
    QCOMPARE(results().size(), lines);
    // The line count and the text are two ways to read the log and must agree after the round.
    QCOMPARE(log()->LinesCount(), lines);
}

// The application is made first, as the test builds windows and reads the message boxes it
// records.
int main(int argc, char* argv[])
{
    TestApplication app(argc, argv);
    TestRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_run.moc"
