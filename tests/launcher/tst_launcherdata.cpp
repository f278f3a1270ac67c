// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's offer of current rank data and its care of the service, driven offscreen against
// the real service and a loopback mirror of the list archives.
#include "archives.h"
#include "childprocess.h"
#include "launcher/dataoffer.h"
#include "launcher/offerplacement.h"
#include "launcher/rankservice.h"
#include "launcher/servicelines.h"
#include "launcher/startfailure.h"
#include "launcher/updatedialog.h"
#include "mirror.h"
#include "testclient.h"

#include "curlglobal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <cstdio>

// Checks the launcher's data code at three levels: pure functions fed from tables, dialogs that
// run the real updater or a scripted one, and a real service process that is queried over HTTP.
// Before each case or table row, init() builds a new home folder, a new mirror and a settings file
// naming that mirror. Child processes find these through environment variables, so all of it must
// stand before a case starts a process. Output of the children reaches the launcher objects only
// while the event loop runs, hence the signal spies and the QTRY macros with timeouts. Comparing
// process ids before and after a download tells a reload from a restart.
Q_DECLARE_METATYPE(Offer)

namespace {

const QString rankd = QStringLiteral(RANKD_EXECUTABLE);

const std::string tranco = "1,google.com\n2,baidu.com\n3,amazon.de\n4,example.com\n";
const std::string cruxCn = "origin,rank\nhttps://www.baidu.com,1000\nhttps://www.google.com,5000\n";
const std::string cruxDe = "origin,rank\nhttps://www.amazon.de,1000\n";

// The current UTC month as six digits, for example 202612 for December 2026. The mirror's paths
// carry it because the updater asks for a list by month.
std::string month()
{
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day ymd{today};
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02u", int(ymd.year()), unsigned(ymd.month()));
    return text;
}

// Builds a set with only the kind of lists and their age in days; the other fields keep their
// defaults, so use it where just these two matter.
ServedSet set(const char* lists, int age)
{
    ServedSet s;
    s.lists = QString::fromLatin1(lists);
    s.age = age;
    return s;
}

// Finds a button by its object name, not by its Chinese caption. The result is null when no child
// has that name, and callers use it without a check, so the names here must match those set in the
// dialogs.
QPushButton* button(QWidget& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

// The service's country rank for a domain, as the window would cut it; empty when none.
std::string chinaRank(const QString& address, const std::string& domain)
{
    const auto body =
        rankdtest::httpGet(std::uint16_t(address.section(':', -1).toUInt()), "/data?url=" + domain).body;
    // The searched text is 38 characters long, hence the offsets below: found at 100, the rank
    // starts at 138, and with its closing quote at 139 the cut is one character, "1". Changing the
    // text means changing both uses of 38.
    const auto at = body.find("<COUNTRY CODE=\"CN\" NAME=\"China\" RANK=\"");
    return at == std::string::npos ? std::string() : body.substr(at + 38, body.find('"', at + 38) - at - 38);
}

} // namespace

// QTest runs the private slots as tests, calls init() before every one and before every row of its
// table, and takes the rows from the slot of the same name ending in _data. A helper such as
// writeSettings() must stay outside the slots section, or it would run as a test.
class TestLauncherData : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void servingLines_data();
    void servingLines();
    void progressLines_data();
    void progressLines();
    void offer_data();
    void offer();
    void neverAgainIsRemembered();
    void offerStandsBesideTheWindow_data();
    void offerStandsBesideTheWindow();
    void failureReasons_data();
    void failureReasons();
    void downloadIsServedByTheRunningService();
    void cancelKeepsThePreviousSet();
    void failedDownloadSaysWhy();
    void doneIsServedHoweverTheUpdaterEnds_data();
    void doneIsServedHoweverTheUpdaterEnds();
    void endedServiceIsStartedAgainOnItsPort();
    void startFailureOffersWhatFixesIt_data();
    void startFailureOffersWhatFixesIt();
    void desktopActionReachesTheOpenWindow();
    void downloadWhileOnTheBundledListsByChoice();

private:
    void writeSettings() const;

    CurlGlobal curl;
    // Replaced by init() for each case; dropping the old object deletes its folder, so nothing
    // downloaded or remembered carries over to the next case.
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<rankdtest::Mirror> mirror;
};

// The mirror must exist before writeSettings(), which writes its URLs into the settings file.
void TestLauncherData::init()
{
    // Each case its own data and settings folders, which the service and the updater inherit.
    home = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", home->filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", home->filePath("config").toUtf8());
    mirror = std::make_unique<rankdtest::Mirror>();
    // The world list is zipped with one member, the country lists are plain gzip, so a full update
    // reads both formats and fetches three files: world, CN and DE.
    mirror->serve("/tranco/top-1m.csv.zip", rankdtest::zip({{"top-1m.csv", tranco}}));
    mirror->serve("/crux/country/cn/" + month() + ".csv.gz", rankdtest::gzip(cruxCn));
    mirror->serve("/crux/country/de/" + month() + ".csv.gz", rankdtest::gzip(cruxDe));
    writeSettings();
}

// Where a menu user's service downloads from: the settings file, here pointing at the mirror.
void TestLauncherData::writeSettings() const
{
    // Opening a file for writing does not create its parent folders, and the home folder starts
    // empty.
    QDir().mkpath(home->filePath("config/quorvane"));
    QFile file(home->filePath("config/quorvane/rankd.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(("countries = CN,DE\ntranco-url = " + mirror->url("/tranco/top-1m.csv.zip") +
                "\ncrux-url = " + mirror->url("/crux") + "\n")
                   .c_str());
}

// In the rows with valid set to false the remaining columns are fillers: the test returns before
// it fetches them.
void TestLauncherData::servingLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("lists");
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("age");
    QTest::addColumn<QString>("countries");

    // Ends in a newline, as a line read from a process does, while the next row has none; both
    // must parse. The world and preferred fields are present but not compared.
    QTest::newRow("downloaded") << QByteArray("serving lists=downloaded date=2026-11-30 age=15 world=1000000 "
                                              "countries=CN,DE preferred=CN\n")
                                << true << "downloaded"
                                << "2026-11-30" << 15 << "CN,DE";
    // "unknown" is a legal value: the date stays unset and the age becomes -1. Likewise "none"
    // must give an empty country list, not a country of that name.
    QTest::newRow("given, no date") << QByteArray("serving lists=given date=unknown age=unknown world=2 "
                                                  "countries=none preferred=any")
                                    << true << "given"
                                    << "" << -1 << "";
    QTest::newRow("not a status line") << QByteArray("listening on 127.0.0.1:1") << false << ""
                                       << "" << -1 << "";
    // Month 13 rejects the whole line, unlike "unknown", which only leaves the date unset.
    QTest::newRow("bad date") << QByteArray("serving lists=bundled date=2026-13-01 age=3") << false << ""
                              << "" << -1 << "";
    QTest::newRow("no lists") << QByteArray("serving date=2026-11-30 age=15") << false << ""
                              << "" << -1 << "";
}

void TestLauncherData::servingLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    const auto got = parseServingLine(line);
    QCOMPARE(got.has_value(), valid);
    if (!got)
        return;
    QFETCH(QString, lists);
    QFETCH(QString, date);
    QFETCH(int, age);
    QFETCH(QString, countries);
    QCOMPARE(got->lists, lists);
    // An unset date is compared as an empty string, so one text column covers both cases.
    QCOMPARE(got->date ? got->date->toString(Qt::ISODate) : QString(), date);
    QCOMPARE(got->age, age);
    QCOMPARE(got->countries.join(','), countries);
}

// The kind travels as an int so that the enum needs no metatype of its own. Fields that a line
// does not carry are expected at their defaults: 0 for index, count and soFar, -1 for total, and
// empty text.
void TestLauncherData::progressLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("soFar");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");

    using Kind = UpdateProgress::Kind;
    QTest::newRow("file") << QByteArray("file 2 11 https://a.example/x.csv.gz\n") << true << int(Kind::file)
                          << 2 << 11 << qint64(0) << qint64(-1) << "https://a.example/x.csv.gz";
    QTest::newRow("bytes") << QByteArray("bytes 2 11 1024 4096") << true << int(Kind::bytes) << 2 << 11
                           << qint64(1024) << qint64(4096) << "";
    // An unknown total reads as -1, the same value as on lines that have no total, so -1 must
    // never be taken for a size.
    QTest::newRow("bytes, total unknown") << QByteArray("bytes 1 3 5 unknown") << true << int(Kind::bytes)
                                          << 1 << 3 << qint64(5) << qint64(-1) << "";
    QTest::newRow("checking") << QByteArray("checking") << true << int(Kind::checking) << 0 << 0 << qint64(0)
                              << qint64(-1) << "";
    QTest::newRow("indexing") << QByteArray("indexing") << true << int(Kind::indexing) << 0 << 0 << qint64(0)
                              << qint64(-1) << "";
    QTest::newRow("done") << QByteArray("done /home/u/.local/share/quorvane/lists") << true << int(Kind::done)
                          << 0 << 0 << qint64(0) << qint64(-1) << "/home/u/.local/share/quorvane/lists";
    // Everything after the keyword is kept as the text, including its colons and spaces, since
    // failureReason() and the detail view work on the full message.
    QTest::newRow("failed") << QByteArray("failed https://x: the server answered HTTP 500") << true
                            << int(Kind::failed) << 0 << 0 << qint64(0) << qint64(-1)
                            << "https://x: the server answered HTTP 500";
    QTest::newRow("bytes, not numbers")
        << QByteArray("bytes a b c d") << false << 0 << 0 << 0 << qint64(0) << qint64(-1) << "";
    QTest::newRow("something else") << QByteArray("quorvane-rankd: hello") << false << 0 << 0 << 0
                                    << qint64(0) << qint64(-1) << "";
}

void TestLauncherData::progressLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    const auto got = parseProgressLine(line);
    QCOMPARE(got.has_value(), valid);
    if (!got)
        return;
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(qint64, soFar);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    QCOMPARE(int(got->kind), kind);
    QCOMPARE(got->index, index);
    QCOMPARE(got->count, count);
    QCOMPARE(got->soFar, soFar);
    QCOMPARE(got->total, total);
    QCOMPARE(got->text, text);
}

void TestLauncherData::offer_data()
{
    QTest::addColumn<QString>("lists");
    QTest::addColumn<int>("age");
    QTest::addColumn<int>("remindInDays"); // from today; 0: never held back
    // Offer can be a column type only because it is declared as a metatype at the top.
    QTest::addColumn<Offer>("offer");

    QTest::newRow("bundled lists") << "bundled" << 489 << 0 << Offer::bundled;
    QTest::newRow("fresh downloaded set") << "downloaded" << 3 << 0 << Offer::none;
    // This row and the next fix the limit: a downloaded set may be 45 days old without an offer,
    // and the offer starts at 46.
    QTest::newRow("downloaded set, 45 days") << "downloaded" << 45 << 0 << Offer::none;
    QTest::newRow("downloaded set, 46 days") << "downloaded" << 46 << 0 << Offer::stale;
    // Lists named by the user bring no offer however old they are.
    QTest::newRow("lists given on the command line") << "given" << 400 << 0 << Offer::none;
    // Ten days from the test's today of 2026-12-15 is 2026-12-25, still ahead, so even the bundled
    // lists bring no offer.
    QTest::newRow("held back") << "bundled" << 489 << 10 << Offer::none;
    // The reminder date itself no longer holds the offer back: with both dates at 2026-12-15 the
    // stale offer is due.
    QTest::newRow("held back until today") << "downloaded" << 90 << -0 << Offer::stale;
    QTest::newRow("held back until yesterday") << "downloaded" << 90 << -1 << Offer::stale;
}

void TestLauncherData::offer()
{
    QFETCH(QString, lists);
    QFETCH(int, age);
    QFETCH(int, remindInDays);
    QFETCH(Offer, offer);
    // A fixed date keeps the table independent of the clock.
    const QDate today(2026, 12, 15);
    // The row's name decides whether a reminder date is passed at all, because 0 in the column
    // means "no reminder" in most rows but "today" in one. A new row with a reminder must
    // therefore have a name that starts with "held back".
    const auto remind = QByteArray(QTest::currentDataTag()).startsWith("held back")
                            ? std::optional<QDate>(today.addDays(remindInDays))
                            : std::nullopt;
    QCOMPARE(offerFor(set(lists.toLatin1().constData(), age), today, remind), offer);
}

// "不再提示" holds the offer back until the data is 45 days older, across starts.
void TestLauncherData::neverAgainIsRemembered()
{
    // A new settings folder holds no reminder yet; this also shows that nothing leaked in from
    // another case.
    QCOMPARE(remindAfter(), std::nullopt);
    UpdateDialog dialog(set("bundled", 489), rankd, nullptr);
    dialog.show();
    QTest::mouseClick(button(dialog, "never"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    const QDate today = QDate::currentDate();
    QCOMPARE(remindAfter(), std::optional<QDate>(today.addDays(45)));
    QVERIFY(QFile::exists(home->filePath("config/quorvane/launcher.ini")));
    QCOMPARE(offerFor(set("bundled", 489), today, remindAfter()), Offer::none);
    // 45 days later the bundled lists are 489 + 45 = 534 days old, and the reminder date equals
    // that day, so the offer comes back.
    QCOMPARE(offerFor(set("bundled", 534), today.addDays(45), remindAfter()), Offer::bundled);
}

void TestLauncherData::offerStandsBesideTheWindow_data()
{
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QPoint>("place");
    // The window (700 x 500 with its frame) is centred: on 1280 x 800 it spans x 290 to 989.
    QTest::newRow("right of it") << QRect(0, 0, 1280, 800) << QPoint(998, 150);
    // The gap to the window is 8 pixels. On 3200 wide the window starts at (3200 - 700) / 2 =
    // 1250, so the dialog goes to 1250 + 700 + 8 = 1958, with its top level with the window's at
    // (1080 - 500) / 2 = 290.
    QTest::newRow("right of it, second screen to the right") << QRect(0, 0, 3200, 1080) << QPoint(1958, 290);
    // The window spans x 162 to 861, so beside it the dialog would end at 870 + 262 = 1132, past
    // 1024. Below, it starts at 400 + 500 + 8 = 908 and ends at 1258, within 1300; x 600 lines up
    // the right edges, 862 - 262.
    QTest::newRow("no room beside: below") << QRect(0, 0, 1024, 1300) << QPoint(600, 908);
    // Below the window it would end at 134 + 508 + 350 = 992, past 768. It then takes the bottom
    // right corner, 1024 - 262 = 762 and 768 - 350 = 418, and covers part of the window.
    QTest::newRow("no room at all: the corner") << QRect(0, 0, 1024, 768) << QPoint(762, 418);
}

void TestLauncherData::offerStandsBesideTheWindow()
{
    QFETCH(QRect, desktop);
    QFETCH(QPoint, place);
    const QSize window(700, 500);
    const QSize dialog(262, 350);
    const QPoint got = offerPlace(desktop, window, dialog);
    QCOMPARE(got, place);
    // Whatever place is chosen, the whole dialog must lie on the desktop, not just its top left
    // corner.
    QVERIFY(desktop.contains(QRect(got, dialog)));
}

// Paths, URLs and hosts in the messages vary, so the reason has to come from a telling phrase
// within the message. These rows tie the launcher to the updater's wording: rewording a message
// there can turn its reason into the general one.
void TestLauncherData::failureReasons_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");
    QTest::newRow("busy")
        << "/x/lists: another quorvane-rankd --update is running; try again when it has finished"
        << "另一个下载正在进行，请等它结束后再试。";
    QTest::newRow("full disk") << "/x: cannot write the download: no space left on device"
                               << "磁盘空间不足。";
    // This message also mentions an HTTP status, yet it must give the missing list as the reason,
    // not a server error.
    QTest::newRow("no list")
        << "https://x/de/202606.csv.gz: no DE list for this month or the 5 before it (HTTP "
           "404 for each)"
        << "服务器上找不到排名列表。";
    QTest::newRow("server error") << "https://x: the server answered HTTP 503"
                                  << "下载服务器出错。";
    QTest::newRow("offline") << "https://x: Could not resolve host: x"
                             << "无法连接到下载服务器，请检查网络。";
    QTest::newRow("bad file") << "https://x: the download is not a usable list: this is a web page"
                              << "下载到的文件不是可用的排名列表。";
    QTest::newRow("anything else") << "something new"
                                   << "下载未能完成。";
}

void TestLauncherData::failureReasons()
{
    QFETCH(QString, message);
    QFETCH(QString, reason);
    QCOMPARE(failureReason(message), reason);
}

// 下载 with the service running: progress, then the same service process answers from the new set.
void TestLauncherData::downloadIsServedByTheRunningService()
{
    RankService service(rankd, {});
    QSignalSpy status(&service, &RankService::statusChanged);
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 20000);
    // Taking the entry out leaves the spy empty, and the set is the one handed to the dialog
    // below.
    const auto first = status.takeFirst().at(0).value<ServedSet>();
    QCOMPARE(first.lists, QStringLiteral("bundled"));
    QCOMPARE(offerFor(first, QDate::currentDate(), remindAfter()), Offer::bundled);
    const auto pid = service.pid();
    // The bundled lists give baidu.com no rank in China, so the "1" found after the download can
    // only come from the mirror's list.
    QCOMPARE(chinaRank(service.address(), "baidu.com"), std::string());

    UpdateDialog dialog(first, rankd, &service);
    dialog.show();
    QVERIFY(dialog.findChild<QWidget*>("inUse")->property("text").toString().contains("只有前 500 个网站"));
    QSignalSpy ended(&dialog, &UpdateDialog::finishedUpdate);
    QTest::mouseClick(button(dialog, "download"), Qt::LeftButton);
    QVERIFY(button(dialog, "cancel")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 30000);
    QVERIFY2(ended.first().at(0).toBool(), qPrintable(dialog.statusText()));
    QCOMPARE(dialog.statusText(),
             QStringLiteral("已更新：现在使用数据日期 %1 的 Tranco 世界排名和 CrUX 国家排名（CN、DE），"
                            "下一次查询即用新数据。")
                 .arg(QDate::currentDate().toString(Qt::ISODate)));
    QCOMPARE(dialog.findChild<QProgressBar*>("progress")->value(), 1000);
    // The same process id shows that the service reloaded its lists in place; a restart would have
    // served the new set too.
    QCOMPARE(service.pid(), pid);
    QCOMPARE(chinaRank(service.address(), "baidu.com"), std::string("1"));
    QCOMPARE(service.served()->lists, QStringLiteral("downloaded"));
}

// 取消 stops the updater, which removes its folder; the previous set stays in use.
void TestLauncherData::cancelKeepsThePreviousSet()
{
    // A complete update first, run without the dialog, so that there is a previous set which the
    // cancelled download could damage.
    QProcess first;
    first.start(rankd, {"--update"});
    QVERIFY(first.waitForFinished(30000) && first.exitCode() == 0);
    const QString lists = home->filePath("data/quorvane/lists");
    QFile info(lists + "/info.txt");
    QVERIFY(info.open(QIODevice::ReadOnly));
    const auto before = info.readAll();

    // The DE list is the third file, so slowing it leaves time to press cancel in mid-download,
    // with two files already fetched.
    mirror->serveSlowly("/crux/country/de/" + month() + ".csv.gz");
    UpdateDialog dialog(std::nullopt, rankd, nullptr);
    dialog.show();
    QSignalSpy ended(&dialog, &UpdateDialog::finishedUpdate);
    QTest::mouseClick(button(dialog, "download"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.statusText().startsWith("正在下载第 3 个文件（共 3 个）："), 20000);
    // With two of three files in, the bar must be well past half of the 1000 it ends at.
    QVERIFY(dialog.findChild<QProgressBar*>("progress")->value() >= 600);
    QTest::mouseClick(button(dialog, "cancel"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 10000);
    QCOMPARE(dialog.statusText(), QStringLiteral("已取消下载，仍在使用原来的排名数据。"));
    // Nothing of the unfinished download may remain beside the set in use; the lock file is
    // expected to stay.
    QCOMPARE(QDir(home->filePath("data/quorvane")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"lists", "lists.lock"}));
    info.seek(0);
    QCOMPARE(info.readAll(), before);
}

void TestLauncherData::failedDownloadSaysWhy()
{
    // Replaces the good answer that init() registered for this path, so the update fails at the
    // world list.
    mirror->serve("/tranco/top-1m.csv.zip", "busy", 503);
    UpdateDialog dialog(std::nullopt, rankd, nullptr);
    dialog.show();
    QSignalSpy ended(&dialog, &UpdateDialog::finishedUpdate);
    QTest::mouseClick(button(dialog, "download"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 20000);
    QCOMPARE(ended.first().at(0).toBool(), false);
    // The Chinese text alone; the updater's own words behind 详细信息.
    QCOMPARE(dialog.statusText(), QStringLiteral("下载失败，仍在使用原来的排名数据。下载服务器出错。"));
    QCOMPARE(dialog.detailText(), QString::fromStdString(mirror->url("/tranco/top-1m.csv.zip")) +
                                      ": the server answered HTTP 503");
    // The download button has to come back after a failure, so that the user can try again in the
    // same dialog.
    QVERIFY(button(dialog, "download")->isVisible());
    QVERIFY(!dialog.findChild<QWidget*>("detail")->isVisible());
    QTest::mouseClick(button(dialog, "showDetail"), Qt::LeftButton);
    QVERIFY(dialog.findChild<QWidget*>("detail")->isVisible());
}

void TestLauncherData::doneIsServedHoweverTheUpdaterEnds_data()
{
    QTest::addColumn<QString>("end"); // what the updater does after "done"
    QTest::addColumn<bool>("cancel"); // 取消 is pressed once it said done
    // 143 is 128 + 15, the shell's way of reporting an end by SIGTERM. The next row ends by a
    // signal, so there is no exit code at all.
    QTest::newRow("exit code 143") << "exit 143" << false;
    QTest::newRow("killed") << "kill -9 $$" << false;
    // This updater ends only when it is told to. The shell runs its trap once the current sleep is
    // over, so the short sleeps let it react to the cancel quickly.
    QTest::newRow("取消 after done") << "trap 'exit 143' TERM; while :; do sleep 0.05; done" << true;
}

// Once the updater says done, the new set is in place: the running service reloads it, whatever the
// updater's exit code, also when 取消 came too late to stop it.
void TestLauncherData::doneIsServedHoweverTheUpdaterEnds()
{
    QFETCH(QString, end);
    QFETCH(bool, cancel);
    const QString updater = home->filePath("updater");
    {
        // The braces close the file before the dialog runs it: that flushes the text, and Linux
        // refuses to execute a file still open for writing. The script hides the real updater's
        // output, so the dialog sees only the echoed lines, and it exits with 9 before "done" if
        // the real update fails.
        QFile script(updater);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // A real update puts the new set in place; the stand-in then says done and ends as the row says.
        script.write(("#!/bin/sh\n'" + rankd + "' --update >/dev/null 2>&1 || exit 9\n" +
                      "echo 'file 1 1 http://127.0.0.1:9/x'\necho checking\necho 'done " +
                      home->filePath("data/quorvane/lists") + "'\ntouch '" + home->filePath("said") + "'\n" +
                      end + "\n")
                         .toUtf8());
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    }
    RankService service(rankd, {});
    QSignalSpy status(&service, &RankService::statusChanged);
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 20000);
    UpdateDialog dialog(status.first().at(0).value<ServedSet>(), updater, &service);
    dialog.show();
    QSignalSpy ended(&dialog, &UpdateDialog::finishedUpdate);
    QTest::mouseClick(button(dialog, "download"), Qt::LeftButton);
    if (cancel) {
        // The script creates this file after its "done" line, so the cancel is sure to come after
        // the updater's announcement.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home->filePath("said")), 20000);
        QTest::mouseClick(button(dialog, "cancel"), Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 30000);
    QVERIFY2(ended.first().at(0).toBool(), qPrintable(dialog.statusText()));
    QVERIFY2(dialog.statusText().startsWith(QStringLiteral("已更新：")), qPrintable(dialog.statusText()));
    // The service may also have taken the set by itself, on seeing it put in place.
    QVERIFY(status.size() >= 2);
    QCOMPARE(status.last().at(0).value<ServedSet>().lists, QStringLiteral("downloaded"));
}

// A service that dies is started again on the same address, a few times a minute at most.
void TestLauncherData::endedServiceIsStartedAgainOnItsPort()
{
    RankService service(rankd, {});
    QSignalSpy listening(&service, &RankService::listening);
    QSignalSpy restarted(&service, &RankService::restarted);
    QSignalSpy lost(&service, &RankService::lost);
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(!listening.isEmpty(), 20000);
    const QString address = service.address();
    for (int round = 1; round <= RankService::maxRestartsPerMinute; ++round) {
        const auto pid = service.pid();
        QVERIFY(signalOnly(pid, SIGKILL));
        // The next round reads the process id anew, so the restart has to be complete before going
        // on.
        QTRY_COMPARE_WITH_TIMEOUT(restarted.size(), round, 20000);
        QCOMPARE(service.address(), address);
        QVERIFY(service.pid() != pid);
        // Asks for a domain that the bundled lists rank in China, to prove that the restarted
        // process answers on the old port and is not merely running.
        QVERIFY(rankdtest::httpGet(std::uint16_t(address.section(':', -1).toUInt()), "/data?url=miit.gov.cn")
                    .body.find("<COUNTRY CODE=\"CN\"") != std::string::npos);
    }
    // Later starts are reported by restarted() alone. A listener that reacts to listening()
    // therefore acts once, not after each crash.
    QCOMPARE(listening.size(), 1);
    // One kill more than the limit allows. The rounds above must fit into a minute for this one to
    // count against it, and then the service is reported lost instead of being started again.
    QVERIFY(signalOnly(service.pid(), SIGKILL));
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 20000);
    QCOMPARE(lost.first().at(1).toBool(), false);
    QCOMPARE(restarted.size(), RankService::maxRestartsPerMinute);
}

void TestLauncherData::startFailureOffersWhatFixesIt_data()
{
    // Object names of the buttons to click, in order, separated by commas.
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("outcome"); // "bundled": the service serves them; "gave up 2"; "opened"
    QTest::newRow("使用附带数据") << "useBundled"
                                  << "bundled";
    QTest::newRow("退出") << "quit"
                          << "gave up 2";
    // The outcome's text is not compared: whatever is neither "bundled" nor starts with "gave up"
    // is checked as the mended settings file.
    QTest::newRow("打开设置文件, then 重试 once mended") << "openSettings,retry"
                                                         << "downloaded settings";
}

// A bad settings line stops the service before the window opens: the dialog says which line and
// what is wrong with it, and each of its choices does what it says.
void TestLauncherData::startFailureOffersWhatFixesIt()
{
    QFETCH(QString, choice);
    QFETCH(QString, outcome);
    QFile conf(home->filePath("config/quorvane/rankd.conf"));
    QVERIFY(conf.open(QIODevice::Append));
    conf.write("prefer-country = China\n");
    conf.close();
    RankService service(rankd, {});
    QStringList opened;
    // Takes the place of opening an editor. It mends the file before it returns, so the retry
    // clicked next already finds good settings. Truncating drops the mirror's URLs as well, which
    // does no harm because nothing is downloaded in this case.
    StartFailure failure(service, [&](const QString& file) {
        opened << file;
        // The user mends the line in the editor.
        QFile mended(file);
        QVERIFY(mended.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mended.write("prefer-country = DE\n");
    });
    QSignalSpy lost(&service, &RankService::lost);
    QSignalSpy status(&service, &RankService::statusChanged);
    QSignalSpy gaveUp(&failure, &StartFailure::gaveUp);
    // The exit code goes on to the dialog, and giving up reports the same code, 2, through
    // gaveUp().
    QObject::connect(&service, &RankService::lost, &failure, [&](int code, bool) { failure.offer(code); });
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(!lost.isEmpty(), 20000);
    QCOMPARE(lost.first().at(0).toInt(), 2);
    QVERIFY(failure.dialog() && failure.dialog()->isVisible());
    const auto summary = failure.dialog()->findChild<QLabel*>("summary")->text();
    QVERIFY2(summary.startsWith("设置文件 ") && summary.contains(" 第 4 行有误：“China”不是国家代码"),
             qPrintable(summary));
    // The dialog is asked for again before each click, and it must still be there after
    // openSettings for the retry to have a button.
    for (const auto& name : choice.split(','))
        QTest::mouseClick(button(*failure.dialog(), name.toLatin1().constData()), Qt::LeftButton);
    if (outcome.startsWith("gave up")) {
        QCOMPARE(gaveUp.size(), 1);
        QCOMPARE(gaveUp.first().at(0).toInt(), 2);
        // Polled, because the dialog may go away only once the event loop has run.
        QTRY_VERIFY(!failure.dialog());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 20000);
    QVERIFY(gaveUp.isEmpty());
    const auto served = status.first().at(0).value<ServedSet>();
    QCOMPARE(served.lists, QStringLiteral("bundled"));
    // Without the settings file, or with the mended one: the preferred country says which.
    QCOMPARE(served.preferred, outcome == "bundled" ? QStringLiteral("CN") : QStringLiteral("DE"));
    QCOMPARE(opened, outcome == "bundled" ? QStringList() : QStringList{conf.fileName()});
    QVERIFY(!service.address().isEmpty());
}

// The desktop action (quorvane-launch --update-data, the dialog alone, no service of its own) while
// a window is open: the window's service takes the new set by itself, in the same process.
void TestLauncherData::desktopActionReachesTheOpenWindow()
{
    RankService window(rankd, {});
    QSignalSpy status(&window, &RankService::statusChanged);
    window.start();
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 20000);
    // Emptying the spy here lets the later wait catch the next status, the one that follows the
    // download.
    QCOMPARE(status.takeFirst().at(0).value<ServedSet>().lists, QStringLiteral("bundled"));
    const auto pid = window.pid();

    // With neither a set nor a service, the dialog cannot say which data is in use or ask for a
    // reload, hence its different closing text.
    UpdateDialog action(std::nullopt, rankd, nullptr);
    action.show();
    QSignalSpy ended(&action, &UpdateDialog::finishedUpdate);
    QTest::mouseClick(button(action, "download"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 30000);
    QVERIFY2(ended.first().at(0).toBool(), qPrintable(action.statusText()));
    QCOMPARE(action.statusText(),
             QStringLiteral("新的排名数据已下载。已打开的 Quorvane 窗口会自动换用新数据，"
                            "以后打开时也使用它。"));
    // A second wait is needed, since the end of the dialog's download and the service's own
    // discovery of the new set are separate events.
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 20000);
    QCOMPARE(status.first().at(0).value<ServedSet>().lists, QStringLiteral("downloaded"));
    QCOMPARE(window.pid(), pid);
    QCOMPARE(chinaRank(window.address(), "baidu.com"), std::string("1"));
}

// After 使用附带数据 the service serves the bundled lists whatever is downloaded; a download then says
// that the new set comes at the next start instead of claiming it is in use.
void TestLauncherData::downloadWhileOnTheBundledListsByChoice()
{
    RankService service(rankd, {});
    // These arguments must be set before start() and bind only the service. The updater is a
    // process of its own that still reads the settings file, so it downloads from the mirror.
    service.setStartArgs({"--bundled", "--no-settings"});
    QSignalSpy status(&service, &RankService::statusChanged);
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 20000);
    UpdateDialog dialog(status.takeFirst().at(0).value<ServedSet>(), rankd, &service);
    dialog.show();
    QSignalSpy ended(&dialog, &UpdateDialog::finishedUpdate);
    QTest::mouseClick(button(dialog, "download"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 30000);
    QCOMPARE(dialog.statusText(),
             QStringLiteral("新的排名数据已下载。这次启动使用的不是下载的数据，下次打开 Quorvane "
                            "时使用新数据。"));
    // The service must not have moved to the new set, or the message above would be untrue.
    QCOMPARE(service.served()->lists, QStringLiteral("bundled"));
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The spies store signal arguments as variants, so the type has to be registered before a
    // signal carrying a ServedSet is recorded.
    qRegisterMetaType<ServedSet>();
    TestLauncherData test;
    // The result is the number of failed tests, so the process exits with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_launcherdata.moc"
