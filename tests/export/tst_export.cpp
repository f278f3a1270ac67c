// SPDX-License-Identifier: GPL-3.0-or-later
// quorvane-export as a user runs it: lists of lines in, a table out, read back as cells (the XLSX
// by Python's openpyxl, a reader that is not ours), with the window's own reading of the service's
// reply as the measure of what it would show.
#include "archives.h"
#include "mirror.h"

#include "childprocess.h"

#include "countrynames.h"
#include "domain.h"
#include "listset.h"
#include "lookup/rankcut.h"
#include "options.h"
#include "reply.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

using rankdtest::Mirror;

namespace {

// The build compiles in the path of each program, so the tests start the built executables as
// child processes and judge them by exit code, output and files.
const QString exporter = QStringLiteral(EXPORT_EXECUTABLE);
const QString rankdProgram = QStringLiteral(RANKD_EXECUTABLE);

const QByteArray world =
    "1,google.com\n2,baidu.com\n3,example.com\n4,xn--fiqs8s.cn\n5,qq.com\n6,onlyworld.com\n";
// The second column is a bucket, not a position, and several origins share one. The exact CSV
// below expects China rank 1 for baidu.com, 2 for qq.com and 4 for google.com, whose bucket is
// 5000.
const QByteArray cruxCn =
    "origin,rank\nhttps://www.baidu.com,1000\nhttps://m.baidu.com,1000\n"
    "https://www.qq.com,1000\nhttps://www.google.com,5000\nhttps://news.example.com,5000\n"
    "https://xn--fiqs8s.cn,10000\n";
// google.com is in bucket 1000 here and 5000 in the CN list, so a swap of the two country columns
// would show in the cells.
const QByteArray cruxDe = "origin,rank\nhttps://www.google.com,1000\nhttps://www.example.com,5000\n";

// What one finished child process left behind.
struct Run
{
    // Stays -1 when the program did not start, ran out of time or died from a signal. No test
    // expects -1, so such a run cannot pass as a proper failure code.
    int exitCode = -1;
    QString errors;
    QString output;
};

// A folder with the fixture lists and private XDG folders, so no downloaded set or settings of the
// machine's user reach a run.
class Home
{
public:
    Home()
    {
        // Written on construction, so each test and each data row starts from the same three lists
        // in a folder of its own.
        write("world.csv", world);
        write("cn.csv", cruxCn);
        write("de.csv", cruxDe);
        QDir(dir.path()).mkpath("data");
        // write() creates no folders, and the history test later puts rankd.conf in here.
        QDir(dir.path()).mkpath("config/quorvane");
    }
    // Only joins the names. The file need not exist, which the tests of missing lists and folders
    // rely on.
    QString path(const QString& name) const { return dir.filePath(name); }
    // Replaces the whole file and returns its path, so a call can stand directly in an argument
    // list.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        // A fixture cut short would make later failures misleading, so the test program aborts at
        // once. The destructor of QFile flushes and closes on return, before any child can read
        // the file.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write a fixture");
        return file.fileName();
    }
    // Options that point a run at the fixtures. Tests that leave them out make the export use the
    // set downloaded into the private data folder.
    QStringList lists() const
    {
        return {"--world",   path("world.csv"),     "--country", "CN=" + path("cn.csv"),
                "--country", "DE=" + path("de.csv")};
    }
    // Starts from the system's environment, so that PATH still finds sh, mount and unshare, and
    // replaces just the two XDG folders.
    QProcessEnvironment environment() const
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        return env;
    }
    // Everything in the folder of `file` but the fixtures: an export leaves its table or nothing.
    QStringList outputsBeside(const QString& file) const
    {
        // Hidden files count too, so a temporary file with a leading dot would be noticed. Folders
        // such as data and config are not listed.
        auto names = QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden);
        // Other inputs, such as good.txt in badInput, stay in the result; that test therefore
        // compares the listing before and after its run.
        for (const char* fixture : {"world.csv", "cn.csv", "de.csv", "in.txt"})
            names.removeAll(fixture);
        return names;
    }

    // Deletes the folder and all its contents when the Home goes out of scope, so a Home has to
    // outlive the runs and reads that use it.
    QTemporaryDir dir;
};

// Runs a program to its end and collects its result. inChild runs in the forked child just before
// the program replaces it, so it may only make calls that are allowed between fork and exec.
Run runProgram(const Home& home, const QString& program, const QStringList& args,
               std::function<void()> inChild = {})
{
    QProcess process;
    process.setProcessEnvironment(home.environment());
    // The kernel kills the child if the test process dies first, so an aborted test leaves no
    // export running. A fork clears this setting, so it covers the direct child but not what a
    // shell starts in turn.
    process.setChildProcessModifier([inChild] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (inChild)
            inChild();
    });
    process.start(program, args);
    // After two minutes the default Run with exit code -1 is returned, and the destructor of
    // QProcess kills the program that is still running.
    if (!process.waitForFinished(120000))
        return {};
    // exitCode() means something only after a normal exit, so death by a signal is turned into -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError()),
            QString::fromUtf8(process.readAllStandardOutput())};
}

Run runExport(const Home& home, const QStringList& args, std::function<void()> inChild = {})
{
    return runProgram(home, exporter, args, std::move(inChild));
}

QByteArray readFile(const QString& path)
{
    // A file that cannot be opened reads as empty, so a missing table fails the comparison that
    // follows instead of needing a check of its own.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The cells of a CSV as the export writes it (a mark, CR LF, quotes doubled).
QList<QStringList> parseCsv(QByteArray bytes)
{
    // The mark is dropped without being demanded here. csvBytesExact is the test that insists on
    // it.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    // While this is true, commas and line breaks are text of the cell and do not end it.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // The doubled quote has to be tested before the single one. In \"\"\"q\"\".com\"
            // without the backslashes, the first quote opens the cell, each pair after it gives
            // one quote, and the last one closes it, which leaves "q".com.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << cell;
            cell.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            // Only CR followed by LF ends a row, and the last cell has no comma after it, so it is
            // added here. A lone CR or LF falls through to the cell's text.
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            // Steps over the LF, which would otherwise begin the next row's first cell.
            ++i;
        } else {
            cell += c;
        }
    }
    // Text after the last CR LF is dropped, so a final row without its line break shows up as a
    // missing row in the size checks.
    return rows;
}

// Cells by header, so that a test names the columns it checks.
QString cellOf(const QList<QStringList>& rows, int row, const QString& header)
{
    // Row 0 holds the headers. When no lines are left out, row n is therefore line n of the list,
    // counted from 1.
    const auto column = rows.at(0).indexOf(header);
    // An absent column gives a text that no test expects, so it cannot pass for an empty cell. A
    // row that is too short does read as empty.
    return column < 0 ? QStringLiteral("<no column %1>").arg(header) : rows.at(row).value(column);
}

// "202612" for this month, "202611" for `back` = 1 ...
std::string monthText(int back)
{
    // The system clock counts in UTC, so the month changes at midnight UTC and not at local
    // midnight.
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day ymd{today};
    // The subtraction works on year and month alone, so it crosses a year and never meets a day
    // the month lacks: January 2026 with back = 1 gives 202512. The tests here pass 0.
    const auto ym = std::chrono::year_month{ymd.year(), ymd.month()} - std::chrono::months(back);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02u", int(ym.year()), unsigned(ym.month()));
    return text;
}

QString httpDate(int daysAgo)
{
    // The Last-Modified form of HTTP. The C locale gives English day and month names whatever the
    // machine's language, and the time has to be in UTC because the text says GMT.
    return QLocale::c().toString(QDateTime::currentDateTimeUtc().addDays(-daysAgo),
                                 QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

// What the window's result line shows for `line` against the same lists: its world and China rank.
std::pair<QString, QString> windowShows(const Home& home, const QString& line)
{
    // Builds the reply in this process from the same list files the export gets, then reads it
    // with the functions the window uses. The expected ranks thus come from a second path and not
    // from the export.
    rankd::Options options;
    options.world = home.path("world.csv").toStdString();
    options.countries = {{"CN", home.path("cn.csv").toStdString()},
                         {"DE", home.path("de.csv").toStdString()}};
    // Loaded once for the whole test program, since the names do not depend on a Home's fixtures.
    static const auto names = rankd::CountryNames::load();
    const auto served = rankd::loadServedLists(options, names, rankd::Fallback::none);
    // A line that is no domain gives no value. The reply is then made for an empty name with a
    // default Ranking, and nothing is looked up.
    const auto domain = rankd::normaliseDomain(line.toStdString());
    const auto reply =
        rankd::formatReply(domain.value_or(""), domain ? served.store->lookup(*domain) : rankd::Ranking{});
    // When the window's result line carries no world rank label, the function returns two empty
    // texts, which equal the empty cells of an unranked row.
    const QString text = QString::fromStdString(reply);
    if (!resultLine(line, text).contains(QStringLiteral("世界排名:")))
        return {};
    // The window's world text keeps the blank before SOURCE=; a number cell has none.
    return {worldText(text).trimmed(), countryText(text).trimmed()};
}

bool canMountTmpfs()
{
    // Tries the real thing instead of asking for the system's settings. The new user namespace
    // makes the caller root inside it, and the new mount namespace keeps the mount over /tmp
    // private, so it disappears with the process. A missing unshare, a refusal or ten seconds
    // without an end all count as no.
    QProcess probe;
    probe.start("unshare", {"-rm", "sh", "-c", "mount -t tmpfs -o size=64k none /tmp"});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

} // namespace

// Qt Test calls the private slots in the order of their declaration and runs a test once for each
// row of the _data slot with the same name. Every test makes its own Home, so none depends on what
// another left behind.
class TestExport : public QObject
{
    Q_OBJECT

private slots:
    void cellsOfLines_data();
    void cellsOfLines();
    void csvBytesExact_data();
    void csvBytesExact();
    void xlsxReadBackByOpenpyxl();
    void rankedOnlyAndProgress();
    void badInput_data();
    void badInput();
    void fullDisk_data();
    void fullDisk();
    void readOnlyOutputFolder();
    void stoppedExportLeavesNothing();
    void historyAcrossThreeUpdates();
    void damagedHistoryIsNamed();
};

void TestExport::cellsOfLines_data()
{
    QTest::addColumn<QString>("line");
    // The name the ranks were looked up under: empty when the line is no host name, and the
    // registrable domain when the export fell back to it.
    QTest::addColumn<QString>("domain");
    // Holds 是 only in rows where the typed name had no rank and the registrable domain's ranks are
    // given instead.
    QTest::addColumn<QString>("byRegistrable");
    QTest::addColumn<QString>("tranco");
    QTest::addColumn<QString>("cnBucket");
    QTest::addColumn<QString>("deBucket");
    // The world and China rank are checked against the window's own reading of the reply.
    QTest::newRow("ranked in every list") << "google.com"
                                          << "google.com"
                                          << ""
                                          << "1"
                                          << "5000"
                                          << "1000";
    // The www form gets the ranks of baidu.com but keeps its own spelling as the looked-up name,
    // and this does not count as a fallback to the registrable domain.
    QTest::newRow("www form") << "www.baidu.com"
                              << "www.baidu.com"
                              << ""
                              << "2"
                              << "1000"
                              << "";
    QTest::newRow("world list only") << "onlyworld.com"
                                     << "onlyworld.com"
                                     << ""
                                     << "6"
                                     << ""
                                     << "";
    QTest::newRow("country rank through a subdomain's origin") << "example.com"
                                                               << "example.com"
                                                               << ""
                                                               << "3"
                                                               << "5000"
                                                               << "5000";
    // The CN list holds this very name, so there is no fallback. The Tranco cell stays empty
    // although example.com has world rank 3.
    QTest::newRow("subdomain a list holds") << "news.example.com"
                                            << "news.example.com"
                                            << ""
                                            << ""
                                            << "5000"
                                            << "";
    // No list holds blog.qq.com, so the looked-up name becomes qq.com and the cells show that
    // domain's ranks: 5 in the world list and bucket 1000 in China.
    QTest::newRow("subdomain to registrable domain") << "blog.qq.com"
                                                     << "qq.com"
                                                     << "是"
                                                     << "5"
                                                     << "1000"
                                                     << "";
    QTest::newRow("deep subdomain") << "a.b.baidu.com"
                                    << "baidu.com"
                                    << "是"
                                    << "2"
                                    << "1000"
                                    << "";
    // An unranked name still appears as the looked-up domain, which tells it apart from a line
    // that is no host name at all.
    QTest::newRow("unranked") << "nosuch.example"
                              << "nosuch.example"
                              << ""
                              << ""
                              << ""
                              << "";
    // The lists hold the ASCII form, so the name is converted before the lookup and the converted
    // form goes into the domain column.
    QTest::newRow("Chinese name") << "中国.cn"
                                  << "xn--fiqs8s.cn"
                                  << ""
                                  << "4"
                                  << "10000"
                                  << "";
    QTest::newRow("Chinese subdomain") << "新闻.中国.cn"
                                       << "xn--fiqs8s.cn"
                                       << "是"
                                       << "4"
                                       << "10000"
                                       << "";
    // Scheme, path, query and blanks are cut off for the lookup only. The input column has to
    // return the line with its blanks, since the test compares it with the text as typed.
    QTest::newRow("address with path and blanks") << "  https://www.google.com/a?b  "
                                                  << "www.google.com"
                                                  << ""
                                                  << "1"
                                                  << "5000"
                                                  << "1000";
    QTest::newRow("upper case") << "BAIDU.COM"
                                << "baidu.com"
                                << ""
                                << "2"
                                << "1000"
                                << "";
    // An empty line still gets a row, so the table stays in step with the list line by line.
    QTest::newRow("blank") << ""
                           << ""
                           << ""
                           << ""
                           << ""
                           << "";
    QTest::newRow("only blanks") << "   "
                                 << ""
                                 << ""
                                 << ""
                                 << ""
                                 << "";
    QTest::newRow("not a host name") << "not a domain"
                                     << ""
                                     << ""
                                     << ""
                                     << ""
                                     << "";
    // com.cn passes as a name but has no registrable domain to fall back to, so it stays as typed,
    // without ranks and without 是.
    QTest::newRow("public suffix alone") << "com.cn"
                                         << "com.cn"
                                         << ""
                                         << ""
                                         << ""
                                         << "";
}

// Each line alone, then all of them in one list twice over (duplicates stay, in order).
void TestExport::cellsOfLines()
{
    QFETCH(QString, line);
    QFETCH(QString, domain);
    QFETCH(QString, byRegistrable);
    QFETCH(QString, tranco);
    QFETCH(QString, cnBucket);
    QFETCH(QString, deBucket);
    Home home;
    // The line under test stands twice between two fixed lines, so a dropped duplicate, a changed
    // order or a shift by one row shows up at once.
    const QString list =
        home.write("in.txt", ("first.example\r\n" + line + "\r\n" + line + "\r\nlast.example\r\n").toUtf8());
    const QString out = home.path("out.csv");
    const auto run = runExport(home, QStringList{list, "-o", out} + home.lists());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const auto rows = parseCsv(readFile(out));
    // One header row and four lines.
    QCOMPARE(rows.size(), 5);
    // One bucket column for each country passed. The private data folder holds no earlier set, so
    // the columns for the previous, best and worst ranks are absent.
    QCOMPARE(rows[0], (QStringList{"输入行", "查询域名", "按注册域名", "世界排名", "中国排名", "Tranco 排名",
                                   "CN CrUX 分档", "DE CrUX 分档", "Tranco 日期", "CrUX 月份"}));
    QCOMPARE(cellOf(rows, 1, "输入行"), QString("first.example"));
    QCOMPARE(cellOf(rows, 4, "输入行"), QString("last.example"));
    const auto shown = windowShows(home, line);
    // Rows 2 and 3 are the two copies of the line, and both must carry the same cells.
    for (int row : {2, 3}) {
        QCOMPARE(cellOf(rows, row, "输入行"), line);
        QCOMPARE(cellOf(rows, row, "查询域名"), domain);
        QCOMPARE(cellOf(rows, row, "按注册域名"), byRegistrable);
        QCOMPARE(cellOf(rows, row, "Tranco 排名"), tranco);
        QCOMPARE(cellOf(rows, row, "CN CrUX 分档"), cnBucket);
        QCOMPARE(cellOf(rows, row, "DE CrUX 分档"), deBucket);
        if (byRegistrable.isEmpty()) {
            // What the window's line would say for the same line against the same lists.
            QCOMPARE(cellOf(rows, row, "世界排名"), shown.first);
            QCOMPARE(cellOf(rows, row, "中国排名"), shown.second);
        } else {
            // The window looks up the name only; the registrable domain's ranks are the export's.
            QCOMPARE(windowShows(home, line), (std::pair<QString, QString>{}));
            // For blog.qq.com the export's ranks must equal what the window shows for qq.com:
            // world 5, China 2.
            QCOMPARE(cellOf(rows, row, "世界排名"), windowShows(home, domain).first);
            QCOMPARE(cellOf(rows, row, "中国排名"), windowShows(home, domain).second);
        }
    }
}

void TestExport::csvBytesExact_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("csv");
    // The expected files all begin with the UTF-8 mark, and each row ends in CR LF, whatever line
    // breaks the list used.
    const QByteArray header =
        "\xEF\xBB\xBFLine,Domain,By registrable domain,World rank,China rank,Tranco rank,"
        "CN CrUX bucket,DE CrUX bucket,Tranco date,CrUX month\r\n";
    // The mark must not end up in the first cell, and the last line counts although no break
    // follows it. Lists passed as files bring no date or month here, so those two cells are empty.
    QTest::newRow("UTF-8 with mark, CR LF, last line without a break")
        << QByteArray("\xEF\xBB\xBFgoogle.com\r\nblog.qq.com\r\nnosuch.example") << QStringList{"--english"}
        << header + "google.com,google.com,,1,4,1,5000,1000,,\r\n"
                    "blog.qq.com,qq.com,yes,5,2,5,1000,,,\r\n"
                    "nosuch.example,nosuch.example,,,,,,,,\r\n";
    // The length 18 is given because the text contains zero bytes: 2 for the mark, 12 for qq.com
    // and 4 for the breaks. LF ends the first line, the CR after it ends an empty second one, and
    // that makes the row of nine commas.
    QTest::newRow("UTF-16 LE, LF CR is two breaks")
        << QByteArray("\xFF\xFEq\0q\0.\0c\0o\0m\0\n\0\r\0", 18) << QStringList{"--english"}
        << header + "qq.com,qq.com,,5,2,5,1000,,,\r\n,,,,,,,,,\r\n";
    // A cell that starts with =, - or @ gets an apostrophe in front and is quoted, so a
    // spreadsheet shows it as text instead of evaluating it. -x passes as a domain name, so its
    // second cell needs the same treatment; =1+2 does not, so its domain cell is empty.
    QTest::newRow("quotes, commas and what a spreadsheet would run")
        << QByteArray("a,b.com\n\"q\".com\n=1+2\n-x\n@SUM(A1)\n") << QStringList{"--english"}
        << header + "\"a,b.com\",,,,,,,,,\r\n\"\"\"q\"\".com\",,,,,,,,,\r\n\"'=1+2\",,,,,,,,,\r\n"
                    "\"'-x\",\"'-x\",,,,,,,,\r\n"
                    "\"'@SUM(A1)\",,,,,,,,,\r\n";
    // Both the unranked line and the blank line are dropped, which leaves one row out of three
    // lines. Without --english the headers are Chinese.
    QTest::newRow("ranked only, Chinese headers")
        << QByteArray("nosuch.example\nbaidu.com\n\n") << QStringList{"--ranked-only"}
        << QByteArray("\xEF\xBB\xBF输入行,查询域名,按注册域名,世界排名,中国排名,Tranco 排名,CN CrUX 分档,DE "
                      "CrUX 分档,"
                      "Tranco 日期,CrUX 月份\r\nbaidu.com,baidu.com,,2,1,2,1000,,,\r\n");
    // An empty list is no error: the run succeeds and the table has just its header row.
    QTest::newRow("empty list") << QByteArray() << QStringList{"--english"} << header;
}

void TestExport::csvBytesExact()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, csv);
    Home home;
    const QString out = home.path("out.csv");
    const auto run =
        runExport(home, QStringList{home.write("in.txt", list), "-o", out} + options + home.lists());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // Compares raw bytes, because parseCsv would hide a missing mark or a difference in quoting.
    QCOMPARE(readFile(out), csv);
    // Nothing but the table may remain, so a temporary file left in the folder fails the test.
    QCOMPARE(home.outputsBeside(out), QStringList{"out.csv"});
}

// The same lines as XLSX, read by openpyxl: the same cells as the CSV, numbers typed as numbers, the
// header frozen, the filter over every row, and the sources on a second sheet.
void TestExport::xlsxReadBackByOpenpyxl()
{
    Home home;
    // Six lines, among them a blank one, an unranked one and one that looks like a formula, so
    // that empty, number and text cells all occur.
    const QString list = home.write("in.txt", "google.com\nblog.qq.com\n\nnosuch.example\n中国.cn\n=1+2\n");
    // The CSV of the same list is the measure for the XLSX below. Its own bytes are checked in
    // csvBytesExact.
    const auto csvRun = runExport(home, QStringList{list, "-o", home.path("out.csv")} + home.lists());
    QVERIFY2(csvRun.exitCode == 0, qPrintable(csvRun.errors));
    const auto xlsxRun = runExport(home, QStringList{list, "-o", home.path("out.xlsx")} + home.lists());
    QVERIFY2(xlsxRun.exitCode == 0, qPrintable(xlsxRun.errors));

    QProcess python;
    // Prints each sheet as JSON. An empty cell becomes null, and any other cell its openpyxl type
    // and value, so the test can tell the number 5 from the text "5".
    python.start("/usr/bin/python3", {"-c", R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheets = []
for sheet in book.worksheets:
    sheets.append({"title": sheet.title, "frozen": sheet.freeze_panes, "filter": sheet.auto_filter.ref,
                   "rows": [[None if c.value is None else {"type": c.data_type, "value": c.value} for c in row]
                            for row in sheet.iter_rows()]})
print(json.dumps(sheets))
)",
                                      home.path("out.xlsx")});
    // Also false when python3 cannot be started, so a machine without it fails this test and does
    // not skip it.
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const auto sheets = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QCOMPARE(sheets.size(), 2);
    const auto ranks = sheets[0].toObject();
    QCOMPARE(ranks["title"].toString(), QString("排名"));
    // openpyxl names the first cell that still scrolls, so A2 means that row 1 alone is frozen.
    QCOMPARE(ranks["frozen"].toString(), QString("A2"));
    // Ten columns, A to J, and seven rows: the header and the six lines.
    QCOMPARE(ranks["filter"].toString(), QString("A1:J7"));
    const auto csv = parseCsv(readFile(home.path("out.csv")));
    const auto rows = ranks["rows"].toArray();
    QCOMPARE(rows.size(), csv.size());
    // Only rank and bucket columns hold numbers. The date and month columns are not among them.
    const QSet<QString> numbers = {"世界排名", "中国排名", "Tranco 排名", "CN CrUX 分档", "DE CrUX 分档"};
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const auto cells = rows[r].toArray();
        QCOMPARE(cells.size(), csv[0].size());
        for (qsizetype c = 0; c < cells.size(); ++c) {
            const auto cell = cells[c].toObject();
            const QString header = csv[0][c];
            // The XLSX keeps text as it is: no formula, so no apostrophe either.
            const QString expected = csv[r][c].startsWith("'=") ? csv[r][c].mid(1) : csv[r][c];
            // A cell that is empty in the CSV must hold no value at all in the XLSX, not an empty
            // text.
            if (expected.isEmpty()) {
                QVERIFY2(cells[c].isNull(), qPrintable(QStringLiteral("row %1 %2").arg(r).arg(header)));
                continue;
            }
            // Headers are text even above number columns, hence the test for row 0.
            const bool number = r > 0 && numbers.contains(header);
            // openpyxl reports a formula as type f, so the s demanded for the line =1+2 proves
            // that it was stored as plain text.
            QCOMPARE(cell["type"].toString(), number ? QString("n") : QString("s"));
            QCOMPARE(number ? QString::number(cell["value"].toInteger()) : cell["value"].toString(),
                     expected);
        }
    }
    const auto sources = sheets[1].toObject();
    QCOMPARE(sources["title"].toString(), QString("数据来源"));
    // Searches the whole second sheet as JSON text, so the test does not depend on which cell
    // holds which source. toJson leaves Chinese characters unescaped, so they can be found.
    const QString text = QJsonDocument(sources["rows"].toArray()).toJson();
    QVERIFY2(text.contains("world.csv") && text.contains("cn.csv") && text.contains("世界排名数"),
             qPrintable(text));
}

void TestExport::rankedOnlyAndProgress()
{
    Home home;
    // m.baidu.com is an origin of the CN list, so it counts as ranked in its own right. That is
    // why the summary below says 2 ranked and 0 by registrable domain.
    const QString list = home.write("in.txt", "baidu.com\nnosuch.example\n\nm.baidu.com\n");
    const QString out = home.path("out.xlsx");
    const auto run =
        runExport(home, QStringList{list, "-o", out, "--ranked-only", "--progress=lines"} + home.lists());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // Progress counts lines of the list, not rows written: all 4 lines are reported although 2
    // rows were kept. Standard output carries just these progress lines, and the summary goes to
    // standard error.
    QCOMPARE(run.output, "rows 4 4\ndone " + out + "\n");
    QCOMPARE(run.errors,
             "quorvane-export: wrote 2 rows (2 ranked, 0 by registrable domain) of 4 lines to " + out + "\n");
}

void TestExport::badInput_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("exitCode");
    // %1 stands for the temporary folder, whose path is known only when the test runs. The exit
    // codes in the rows fall into groups: 2 for the command line, 3 for a list that cannot be
    // read, 4 for its content and 5 for the output's place.
    QTest::addColumn<QString>("message");
    QTest::newRow("missing list") << "missing" << 3
                                  << "cannot read %1/missing.txt: No such file or directory";
    QTest::newRow("a folder as list") << "folder" << 3 << "cannot read %1/folder.txt: it is a folder";
    QTest::newRow("a pipe as list") << "pipe" << 3 << "cannot read %1/pipe.txt: not a regular file";
    QTest::newRow("unreadable list") << "no permission" << 3
                                     << "cannot read %1/secret.txt: Permission denied";
    QTest::newRow("binary list") << "binary" << 4 << "%1/binary.txt is not a text file";
    QTest::newRow("invalid UTF-8 under a mark") << "invalid utf-8" << 4 << "its content is not valid UTF-8";
    QTest::newRow("output folder missing") << "no folder" << 5 << "cannot write into %1/none: no such folder";
    QTest::newRow("output is a folder") << "output folder" << 5 << "%1/out.csv is a folder";
    QTest::newRow("output of no format") << "no format" << 2 << "the name must end in .xlsx or .csv";
    QTest::newRow("no output") << "no output" << 2 << "no output given";
    QTest::newRow("unknown option") << "unknown option" << 2 << "unknown option --bogus";
    QTest::newRow("bad service option") << "bad country" << 2 << "--prefer-country China";
}

// Every failure has its exit code and a message naming what to change, and leaves nothing behind.
void TestExport::badInput()
{
    QFETCH(QString, situation);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    Home home;
    // Each case starts from a valid list and a valid output and spoils one thing, so the message
    // can only be about that one.
    const QString good = home.write("good.txt", "baidu.com\n");
    QString list = good;
    QString out = home.path("out.csv");
    QStringList extra;
    if (situation == "missing") {
        list = home.path("missing.txt");
    } else if (situation == "folder") {
        list = home.path("folder.txt");
        QVERIFY(QDir(home.dir.path()).mkdir("folder.txt"));
    } else if (situation == "pipe") {
        list = home.path("pipe.txt");
        // Opening a pipe for reading blocks until a writer comes, and none does. An export that
        // opened it without looking would hang until runProgram gives up and returns -1.
        QCOMPARE(::mkfifo(QFile::encodeName(list).constData(), 0600), 0);
    } else if (situation == "no permission") {
        // Permissions do not hold root back, so the read would succeed and the expected error
        // could not occur.
        if (::geteuid() == 0)
            QSKIP("root reads any file");
        list = home.write("secret.txt", "baidu.com\n");
        QVERIFY(QFile::setPermissions(list, QFileDevice::WriteOwner));
    } else if (situation == "binary") {
        // The length 16 is given because zero bytes in the middle would otherwise end the text
        // early.
        list = home.write("binary.txt", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    } else if (situation == "invalid utf-8") {
        // The text is split after the mark because the b of baidu is a hex digit and would be read
        // as part of the last escape. C3 opens a two-byte sequence that 28 cannot continue, so the
        // content is invalid UTF-8.
        list = home.write("bad.txt", "\xEF\xBB\xBF"
                                     "baidu.com\n\xC3\x28\n");
    } else if (situation == "no folder") {
        out = home.path("none/out.csv");
    } else if (situation == "output folder") {
        QVERIFY(QDir(home.dir.path()).mkdir("out.csv"));
    } else if (situation == "no format") {
        out = home.path("out.txt");
    } else if (situation == "unknown option") {
        extra = {"--bogus"};
    } else if (situation == "bad country") {
        extra = {"--prefer-country", "China"};
    }
    QStringList args = QStringList{list} + extra + home.lists();
    // Leaving out -o is the whole case for a missing output.
    if (situation != "no output")
        args += {"-o", out};
    // The listing holds the inputs of this case as well, so it is taken before the run and must be
    // the same after it.
    const auto before = home.outputsBeside(home.path("out.csv"));
    const auto run = runExport(home, args);
    QCOMPARE(run.exitCode, exitCode);
    // arg() prints a warning when the text has no place marker, so it is called only for messages
    // that have one.
    if (message.contains("%1"))
        message = message.arg(home.dir.path());
    QVERIFY2(run.errors.startsWith("quorvane-export: ") && run.errors.contains(message),
             qPrintable(run.errors));
    QCOMPARE(home.outputsBeside(home.path("out.csv")), before);
}

void TestExport::fullDisk_data()
{
    QTest::addColumn<QString>("name");
    // Chooses between the two ways to run out of room. The rows with false need no namespaces and
    // run everywhere.
    QTest::addColumn<bool>("tmpfs");
    QTest::newRow("CSV, file size limit") << "out.csv" << false;
    QTest::newRow("XLSX, file size limit") << "out.xlsx" << false;
    QTest::newRow("CSV, full tmpfs") << "out.csv" << true;
    QTest::newRow("XLSX, full tmpfs") << "out.xlsx" << true;
}

// A disk that fills up: the write fails with ENOSPC on a small tmpfs mounted in a private mount
// namespace of an unprivileged user namespace (where the system allows one), and with EFBIG under
// a file size limit (everywhere). Either way exit code 6 and nothing under the output's name.
void TestExport::fullDisk()
{
    QFETCH(QString, name);
    QFETCH(bool, tmpfs);
    Home home;
    QByteArray lines;
    // Each line takes at least 22 bytes, so 20000 of them make at least 440000 bytes. The CSV
    // repeats every line, which puts it far beyond both the 16 KiB limit and the 128 KiB disk.
    for (int i = 0; i < 20000; ++i)
        lines += "www.site" + QByteArray::number(i) + ".example.com\n";
    const QString list = home.write("in.txt", lines);
    Run run;
    QString listing;
    if (tmpfs) {
        // Checked first, so that a refused mount is a skip and not mistaken for a failed export.
        if (!canMountTmpfs())
            QSKIP("no unprivileged user and mount namespaces here");
        const QString disk = home.path("disk");
        QVERIFY(QDir(home.dir.path()).mkdir("disk"));
        // The mount exists only inside this shell's namespace, so the listing has to be taken by
        // the same script before it ends. The export's code is saved before ls would overwrite it
        // and handed on by exit. Its messages go to a file outside the small disk, which leaves
        // standard output to the listing.
        const QString script =
            QStringLiteral("mount -t tmpfs -o size=128k none \"$1\" && \"$2\" \"$3\" -o \"$1/$4\" "
                           "--world \"$5\" 2>\"$6\"; code=$?; ls -A \"$1\"; exit $code");
        // The argument after the script fills $0, so the disk's path is $1 and the file for the
        // messages is $6.
        run = runProgram(home, "unshare",
                         {"-rm", "sh", "-c", script, "sh", disk, exporter, list, name, home.path("world.csv"),
                          home.path("errors.txt")});
        listing = run.output;
        run.errors = QString::fromUtf8(readFile(home.path("errors.txt")));
    } else {
        const QString out = home.path(name);
        run = runExport(home, {list, "-o", out, "--world", home.path("world.csv")}, [] {
            // Past 16 KiB a write fails with EFBIG instead of the process being killed.
            std::signal(SIGXFSZ, SIG_IGN);
            // 16 << 10 is 16384 bytes. The limit and the ignored signal are set in the child alone
            // and survive exec, so the export starts with both while the test itself can still
            // write. Reading the much larger list is not limited.
            const rlimit limit{16 << 10, 16 << 10};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        listing = home.outputsBeside(out).join('\n');
    }
    QCOMPARE(run.exitCode, 6);
    QVERIFY2(run.errors.contains("磁盘空间不足") &&
                 run.errors.contains("nothing was written under the output's name"),
             qPrintable(run.errors));
    // Covers the table and any temporary file, since ls -A and outputsBeside both list hidden
    // names.
    QCOMPARE(listing.trimmed(), QString());
}

// A folder that refuses files, on a read-only mount, since root writes into any folder.
void TestExport::readOnlyOutputFolder()
{
    if (!canMountTmpfs())
        QSKIP("no unprivileged user and mount namespaces here");
    Home home;
    const QString list = home.write("in.txt", "baidu.com\n");
    QVERIFY(QDir(home.dir.path()).mkdir("ro"));
    // Standard error is merged into standard output, so the message is looked for in run.output.
    // No lists are passed and none were downloaded, yet the answer expected is code 5 for the
    // folder.
    const auto run = runProgram(home, "unshare",
                                {"-rm", "sh", "-c",
                                 "mount -t tmpfs -o ro none \"$1\" && \"$2\" \"$3\" -o \"$1/out.xlsx\" 2>&1",
                                 "sh", home.path("ro"), exporter, list});
    QCOMPARE(run.exitCode, 5);
    QVERIFY2(run.output.contains("cannot write into " + home.path("ro") + ": Read-only file system"),
             qPrintable(run.output));
}

// SIGTERM during an export (as the launcher's 取消 sends it): exit 143, and neither the table nor its
// temporary file is left.
void TestExport::stoppedExportLeavesNothing()
{
    Home home;
    QByteArray lines;
    // Enough lines that the export is still at work when the signal arrives after its first
    // progress line.
    for (int i = 0; i < 400000; ++i)
        lines += "www.site" + QByteArray::number(i) + ".example.com\n";
    const QString list = home.write("in.txt", lines);
    const QString out = home.path("out.xlsx");
    // runExport waits for the end, but this test has to act while the export runs, so it handles
    // the process itself.
    QProcess process;
    process.setProcessEnvironment(home.environment());
    startTiedToParent(process, exporter,
                      {list, "-o", out, "--progress=lines", "--world", home.path("world.csv")});
    // Waits for the first progress line, which shows that the work has begun. Checking for an
    // early end as well keeps a failed start from using up the whole minute.
    QVERIFY(QTest::qWaitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; },
                            60000));
    QVERIFY2(process.readLine().startsWith("rows "), "no progress line before the end");
    QVERIFY(signalOnly(process, SIGTERM));
    QVERIFY(process.waitForFinished(60000));
    // 143 is 128 + 15, the number of SIGTERM, the way a shell reports a program ended by that
    // signal.
    QCOMPARE(process.exitCode(), 143);
    // Further rows lines may have come between the first line and the signal, so only the end of
    // the output is fixed.
    QVERIFY(process.readAllStandardOutput().endsWith("failed stopped\n"));
    QCOMPARE(home.outputsBeside(out), QStringList());
}

// Three updates from a loopback mirror, each set of another day with other ranks: the export shows
// the previous set's ranks, the change and the best and worst over the sets kept; with history = 2
// in the settings a fourth update keeps two.
void TestExport::historyAcrossThreeUpdates()
{
    Home home;
    Mirror mirror;
    // World ranks over the four sets: alpha.com 1, 2, 3, 4; beta.com 2, 1, 2, 3; gamma.com 3, 3,
    // 1, 2; delta.com none, none, 4, 1. The expected cells below follow from these.
    const std::vector<std::string> worlds = {"1,alpha.com\n2,beta.com\n3,gamma.com\n",
                                             "1,beta.com\n2,alpha.com\n3,gamma.com\n",
                                             "1,gamma.com\n2,beta.com\n3,alpha.com\n4,delta.com\n",
                                             "1,delta.com\n2,gamma.com\n3,beta.com\n4,alpha.com\n"};
    // alpha.com is in bucket 1000 and then three times in 5000. gamma.com rises to 1000 in the
    // third set and is missing from the fourth, which the last check needs.
    const std::vector<std::string> china = {
        "origin,rank\nhttps://www.alpha.com,1000\nhttps://www.beta.com,1000\nhttps://www.gamma.com,5000\n",
        "origin,rank\nhttps://www.beta.com,1000\nhttps://www.alpha.com,5000\nhttps://www.gamma.com,5000\n",
        "origin,rank\nhttps://www.gamma.com,1000\nhttps://www.alpha.com,5000\n",
        "origin,rank\nhttps://www.delta.com,1000\nhttps://www.alpha.com,5000\n"};
    // Puts set 0 to 3 on the mirror and lets rankd download it into the Home's data folder, from
    // where the next export takes it.
    const auto update = [&](int set) {
        mirror.serve("/top-1m.csv.zip", rankdtest::zip({{"top-1m.csv", worlds[set]}}));
        // The sets are dated 40, 30, 20 and 10 days ago, so each is newer than the one before. The
        // month of the CrUX list stays the same for all four.
        mirror.setLastModified("/top-1m.csv.zip", httpDate(40 - 10 * set).toStdString());
        mirror.serve("/crux/country/cn/" + monthText(0) + ".csv.gz", rankdtest::gzip(china[set]));
        return runProgram(home, rankdProgram,
                          {"--update", "--tranco-url", QString::fromStdString(mirror.url("/top-1m.csv.zip")),
                           "--crux-url", QString::fromStdString(mirror.url("/crux")), "--countries", "CN"});
    };
    const QString list = home.write("in.txt", "alpha.com\nbeta.com\ngamma.com\ndelta.com\nwww.alpha.com\n");
    // Passes no --world or --country, so the export reads the downloaded set and the history kept
    // with it.
    const auto exportRows = [&] {
        const auto run = runExport(home, {list, "-o", home.path("out.csv")});
        if (run.exitCode != 0)
            qWarning("%s", qPrintable(run.errors));
        return parseCsv(readFile(home.path("out.csv")));
    };

    auto run = update(0);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // With a single set there is nothing to compare with, so the columns for the previous ranks
    // are missing altogether instead of being empty.
    auto rows = exportRows();
    QVERIFY2(!rows[0].contains("上期 Tranco 排名"), qPrintable(rows[0].join(',')));
    // The Tranco date comes from the Last-Modified header the mirror sent, 40 days ago for set 0.
    // The first ten characters of the ISO form are the date without the time.
    QCOMPARE(cellOf(rows, 1, "Tranco 日期"),
             QDateTime::currentDateTimeUtc().addDays(-40).toString(Qt::ISODate).left(10));
    // monthText gives six digits and the table writes the month with a dash, so 202612 becomes
    // 2026-12.
    QCOMPARE(cellOf(rows, 1, "CrUX 月份"), QString::fromStdString(monthText(0)).insert(4, '-'));

    QVERIFY(update(1).exitCode == 0);
    rows = exportRows();
    // alpha.com: Tranco 1 then 2, China 1 then 2 (buckets 1000 then 5000).
    QCOMPARE(cellOf(rows, 1, "上期 Tranco 排名"), QString("1"));
    // The change is the previous rank minus the current one: 1 - 2 = -1 for a fall. beta.com,
    // checked below, goes from 2 to 1 and gets 1.
    QCOMPARE(cellOf(rows, 1, "Tranco 排名升降"), QString("-1"));
    QCOMPARE(cellOf(rows, 1, "上期中国排名"), QString("1"));
    QCOMPARE(cellOf(rows, 1, "中国排名升降"), QString("-1"));
    QCOMPARE(cellOf(rows, 2, "Tranco 排名升降"), QString("1"));
    QCOMPARE(cellOf(rows, 1, "CN CrUX 分档"), QString("5000"));

    QVERIFY(update(2).exitCode == 0);
    rows = exportRows();
    // alpha.com over three sets: Tranco 1, 2, 3; China 1, 2, 2.
    QCOMPARE(cellOf(rows, 1, "Tranco 排名"), QString("3"));
    QCOMPARE(cellOf(rows, 1, "上期 Tranco 排名"), QString("2"));
    QCOMPARE(cellOf(rows, 1, "最佳 Tranco 排名"), QString("1"));
    // The worst rank is the largest number, and the current set counts too: 3 is alpha.com's rank
    // of today.
    QCOMPARE(cellOf(rows, 1, "最差 Tranco 排名"), QString("3"));
    QCOMPARE(cellOf(rows, 1, "最佳中国排名"), QString("1"));
    QCOMPARE(cellOf(rows, 1, "最差中国排名"), QString("2"));
    // The www form finds the history of the name the lists hold.
    QCOMPARE(cellOf(rows, 5, "最佳 Tranco 排名"), QString("1"));
    // gamma.com: 3, 3, 1; delta.com is new, with no earlier rank.
    QCOMPARE(cellOf(rows, 3, "Tranco 排名升降"), QString("2"));
    QCOMPARE(cellOf(rows, 3, "最差 Tranco 排名"), QString("3"));
    // No earlier rank gives empty cells, not 0, which would read as no change.
    QCOMPARE(cellOf(rows, 4, "上期 Tranco 排名"), QString());
    QCOMPARE(cellOf(rows, 4, "Tranco 排名升降"), QString());

    // Another preferred country: the world ranks still compare, the kept China ranks are not its.
    const auto otherCountry = runExport(home, {list, "-o", home.path("other.csv"), "--prefer-country", "DE"});
    QVERIFY2(otherCountry.exitCode == 0, qPrintable(otherCountry.errors));
    const auto deRows = parseCsv(readFile(home.path("other.csv")));
    QCOMPARE(cellOf(deRows, 1, "上期 Tranco 排名"), QString("2"));
    QCOMPARE(cellOf(deRows, 1, "上期中国排名"), QString());
    QCOMPARE(cellOf(deRows, 1, "最佳中国排名"), QString());

    // The same data fetched again takes the newest set's place rather than pushing out the oldest.
    QVERIFY(update(2).exitCode == 0);
    // Had the repeated set been added as a fourth, the previous rank of alpha.com would now be 3.
    // It is still 2, from set 1, and the best is still 1, from set 0.
    rows = exportRows();
    QCOMPARE(cellOf(rows, 1, "最佳 Tranco 排名"), QString("1"));
    QCOMPARE(cellOf(rows, 1, "上期 Tranco 排名"), QString("2"));

    // Written only now, so the updates before it ran without this setting and kept all three sets.
    home.write("config/quorvane/rankd.conf", "history = 2\n");
    QVERIFY(update(3).exitCode == 0);
    rows = exportRows();
    // alpha.com: 3 then 4; the first two sets are gone.
    QCOMPARE(cellOf(rows, 1, "上期 Tranco 排名"), QString("3"));
    // Sets 2 and 3 are left, with ranks 3 and 4 for alpha.com. Its rank 1 from set 0 no longer
    // counts.
    QCOMPARE(cellOf(rows, 1, "最佳 Tranco 排名"), QString("3"));
    QCOMPARE(cellOf(rows, 1, "最差 Tranco 排名"), QString("4"));
    // gamma.com left the China list: its previous China rank stays.
    QCOMPARE(cellOf(rows, 3, "上期中国排名"), QString("1"));
    // Dropping out of the current list empties the current rank only; the cell for the previous
    // one, checked above, keeps its value.
    QCOMPARE(cellOf(rows, 3, "中国排名"), QString());
}

// A damaged history is named, by the export (which shows no change) and by the next update (which
// starts the history again from its set).
void TestExport::damagedHistoryIsNamed()
{
    Home home;
    Mirror mirror;
    mirror.serve("/top-1m.csv.zip", rankdtest::zip({{"top-1m.csv", "1,alpha.com\n2,beta.com\n"}}));
    mirror.serve("/crux/country/cn/" + monthText(0) + ".csv.gz",
                 rankdtest::gzip("origin,rank\nhttps://www.alpha.com,1000\n"));
    const QStringList updateArgs = {"--update",
                                    "--tranco-url",
                                    QString::fromStdString(mirror.url("/top-1m.csv.zip")),
                                    "--crux-url",
                                    QString::fromStdString(mirror.url("/crux")),
                                    "--countries",
                                    "CN"};
    // Two updates with different dates but the same ranks, so the history holds an earlier set and
    // the columns for it would appear if the file were intact.
    for (int days : {20, 10}) {
        mirror.setLastModified("/top-1m.csv.zip", httpDate(days).toStdString());
        QVERIFY(runProgram(home, rankdProgram, updateArgs).exitCode == 0);
    }
    const QString history = home.path("data/quorvane/lists/history.bin");
    QByteArray bytes = readFile(history);
    QVERIFY(bytes.size() > 100);
    // Turns over one bit near the end and keeps the file's length, so only a check of the content
    // can notice it. XOR with 0x40 changes the byte whatever its value was.
    bytes[bytes.size() - 5] = char(bytes[bytes.size() - 5] ^ 0x40);
    home.write("data/quorvane/lists/history.bin", bytes);

    const QString list = home.write("in.txt", "alpha.com\n");
    // A damaged history does not stop the export: it succeeds, and the table comes without the
    // columns for earlier ranks.
    const auto run = runExport(home, {list, "-o", home.path("out.csv")});
    QCOMPARE(run.exitCode, 0);
    const auto rows = parseCsv(readFile(home.path("out.csv")));
    QVERIFY(!rows[0].contains("上期 Tranco 排名"));
    QVERIFY(!readFile(home.path("out.csv")).isEmpty());
    const auto xlsx = runExport(home, {list, "-o", home.path("out.xlsx"), "--english"});
    QCOMPARE(xlsx.exitCode, 0);

    // A third date, so that this update brings a new set and has to read the damaged history to
    // extend it.
    mirror.setLastModified("/top-1m.csv.zip", httpDate(5).toStdString());
    const auto again = runProgram(home, rankdProgram, updateArgs);
    QCOMPARE(again.exitCode, 0);
    // The message must name the full path and the reason, while the exit code stays 0 because the
    // new set itself was stored.
    QVERIFY2(again.errors.contains(history +
                                   " is damaged (its checksum does not match); the rank history starts "
                                   "again from this set"),
             qPrintable(again.errors));
}

// Runs with a QCoreApplication, which QProcess can work with and which needs no display. The moc
// file is included below because the Q_OBJECT class is declared in a .cpp file and not in a
// header.
QTEST_GUILESS_MAIN(TestExport)
#include "tst_export.moc"
