// SPDX-License-Identifier: GPL-3.0-or-later
#include "archives.h"
#include "ranklist.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <functional>
#include <memory>
#include <tuple>

using namespace rankd;
using rankdtest::gzip;
using rankdtest::zip;

namespace {

// The plain layout without a header: rank first, then domain, in rank order.
const std::string tranco = "1,google.com\n2,youtube.com\n3,baidu.com\n";
// Origins come first here and the rank is a bucket shared by many sites. Two baidu.com hosts sit
// in different buckets, and the last origin has a port that is not part of the name.
const std::string crux = "origin,rank\nhttps://www.google.com,1000\nhttps://m.baidu.com,1000\n"
                         "https://www.baidu.com,5000\nhttp://news.bbc.co.uk:8080,10000\n";

// Many short rows pack a hundred times smaller and more.
std::string bigList(std::size_t rows)
{
    // The rows differ only in their number, and all name one domain, so the text grows without new
    // names. A row is its digits plus 11 bytes; 100,000 rows come to 1,588,895 bytes.
    std::string text;
    for (std::size_t i = 1; i <= rows; ++i)
        text += std::to_string(i) + ",a.example\n";
    return text;
}

// Widens each byte to a low-byte-first unit by adding a zero, which is right for ASCII only. The
// mark FF FE is optional, because UTF-16 has to be recognised without it too.
std::string utf16le(std::string_view ascii, bool mark)
{
    std::string out = mark ? std::string("\xFF\xFE") : std::string();
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

} // namespace

// Feeds lists to the parser and the file loader and checks either the ranks found or the error
// text. The early tests cover row layouts, bad rows, packings and damaged downloads; the later
// ones cover ranking inside buckets, www forms, registrable domains, a name table shared by
// several lists, and the caps. Parsing from memory is used where only the text matters, and a
// temporary file where opening, unpacking or limits do. A failed read has to throw ListError with
// a message that names the list.
class TestRankdLists : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs a slot ending in _data with the test of the same name and runs that test once
    // per row.
    void badList_data();
    void badList();
    void acceptedForms_data();
    void acceptedForms();
    void unreadableFile();
    void largeListIsFoundThroughout_data();
    void largeListIsFoundThroughout();
    void listFiles_data();
    void listFiles();
    void bucketOrder_data();
    void bucketOrder();
    void bucketOrderThroughWwwForms_data();
    void bucketOrderThroughWwwForms();
    void originsCountForTheirRegistrableDomain_data();
    void originsCountForTheirRegistrableDomain();
    void listsSharingNamesStayApart();
    void rowsPerListAreCapped_data();
    void rowsPerListAreCapped();
    void linesCutBetweenPieces_data();
    void linesCutBetweenPieces();
};

void TestRankdLists::badList_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message"); // the whole message, file name "f.csv"

    QTest::newRow("rank not a number")
        << QByteArray("1,a.example\nten,b.example\n") << "f.csv:2: rank \"ten\" is not a whole number";
    QTest::newRow("negative rank") << QByteArray("-3,a.example\n")
                                   << "f.csv:1: rank \"-3\" is not a whole number";
    // Comment and blank lines are skipped as rows but still counted, so the number in the message
    // matches what an editor shows.
    QTest::newRow("rank 0") << QByteArray("# c\n\n0,a.example\n") << "f.csv:3: rank 0: ranks start at 1";
    // Ranks are 32-bit and stop at 4,294,967,295; this one has to be refused, not wrapped into a
    // small, good-looking rank.
    QTest::newRow("rank too large") << QByteArray("99999999999,a.example\n")
                                    << "f.csv:1: rank 99999999999 is too large";
    // The quoted row has no CR at its end: the whole line end is taken off before the row goes
    // into the message.
    QTest::newRow("missing comma") << QByteArray("1,a.example\r\n2 b.example\r\n")
                                   << "f.csv:2: missing comma: expected \"rank,domain\", got \"2 b.example\"";
    QTest::newRow("empty domain") << QByteArray("1,a.example\n2,\n") << "f.csv:2: empty domain";
    QTest::newRow("empty rank") << QByteArray(",a.example\n") << "f.csv:1: rank \"\" is not a whole number";
    QTest::newRow("not a domain") << QByteArray("1,a example\n")
                                  << "f.csv:1: \"a example\" is not a domain name";
    QTest::newRow("URL instead of domain")
        << QByteArray("1,https://a.example/\n") << "f.csv:1: \"https://a.example/\" is not a domain name";
    // A header with further columns does not excuse a row without a comma; that still gets the
    // missing-comma message.
    QTest::newRow("row without comma after a header")
        << QByteArray("Rank,Domain,Extra\n1\n")
        << "f.csv:2: missing comma: expected \"rank,domain\", got \"1\"";
    // The header puts Domain third, so a row of two fields has a comma but no domain. That is why
    // it gets another message than a row without any comma.
    QTest::newRow("too few fields for the header")
        << QByteArray("GlobalRank,TldRank,Domain\n1,1\n")
        << "f.csv:2: too few fields: expected rank and domain, got \"1,1\"";
    // The fault belongs to the list as a whole, so the message has no line number.
    QTest::newRow("no rows") << QByteArray("rank,domain\n# nothing yet\n")
                             << "f.csv: no ranked domains in the list";
    QTest::newRow("empty file") << QByteArray() << "f.csv: no ranked domains in the list";
    // The length is given so that all five bytes count, control bytes included. They appear in the
    // message as \x01\x02 and not raw.
    QTest::newRow("control bytes are escaped")
        << QByteArray("\x01\x02,\x03\n", 5) << "f.csv:1: rank \"\\x01\\x02\" is not a whole number";
    // The header decides how the first column is read: under "origin" a bare host is refused,
    // while in a domain list it is the URL that is refused.
    QTest::newRow("origin without scheme")
        << QByteArray("origin,rank\nwww.a.example,1000\n")
        << "f.csv:2: \"www.a.example\" is not an origin such as https://www.example.com";
}

void TestRankdLists::badList()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    try {
        // The result is dropped on purpose: getting past this line at all is the failure.
        RankList::parse(text.toStdString(), "f.csv");
        QFAIL("the list was accepted");
    } catch (const ListError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void TestRankdLists::acceptedForms_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("domain");
    // Ranks start at 1, so 0 is free to mean that the name is not in the list.
    QTest::addColumn<int>("rank"); // 0: not listed

    // The last row has no line end and must still be read.
    QTest::newRow("Tranco: no header")
        << QByteArray("1,google.com\n2,a.example") << QByteArray("a.example") << 2;
    // The byte-order mark must not stick to the first header name, and the blanks around both
    // fields are cut away, which leaves 7 and a.example.
    QTest::newRow("header, comments, blank lines, CRLF")
        << QByteArray("\xEF\xBB\xBFrank,domain\r\n# note\r\n\r\n  7 , a.example \r\n")
        << QByteArray("a.example") << 7;
    // a.example has TldRank 1 and GlobalRank 2; the expected 2 shows that the global column is the
    // one used.
    QTest::newRow("Majestic columns")
        << QByteArray(
               "GlobalRank,TldRank,Domain,TLD,RefSubNets\n1,1,google.com,com,1\n2,1,a.example,example,1\n")
        << QByteArray("a.example") << 2;
    QTest::newRow("quoted fields") << QByteArray("\"3\",\"a.example\"\n") << QByteArray("a.example") << 3;
    // The best rank is in the middle row, so keeping the first (9) or the last (6) would both
    // fail. That row also differs in case and has a trailing dot, yet counts as the same name.
    QTest::newRow("duplicates keep the best rank")
        << QByteArray("9,a.example\n4,A.Example.\n6,a.example\n") << QByteArray("a.example") << 4;
    QTest::newRow("upper case and trailing dot stored as normal")
        << QByteArray("5,WWW.A.EXAMPLE.\n") << QByteArray("www.a.example") << 5;
    // Both spellings become one stored name, so ranks 8 and 3 meet and the better one, 3, stays.
    QTest::newRow("IDN in UTF-8 stored as punycode")
        << QByteArray("1,a.example\n8,bücher.de\n3,xn--bcher-kva.de\n") << QByteArray("xn--bcher-kva.de")
        << 3;
    QTest::newRow("IDN alone") << QByteArray("8,Bücher.de\n") << QByteArray("xn--bcher-kva.de") << 8;
    // A lookup has to compare the full length; matching only the leading characters would find
    // this name.
    QTest::newRow("prefix of a listed name") << QByteArray("1,a.example\n") << QByteArray("a.exampl") << 0;
}

void TestRankdLists::acceptedForms()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, domain);
    QFETCH(int, rank);
    const auto list = RankList::parse(text.toStdString(), "f.csv");
    const auto found = list.find(domain.toStdString());
    QCOMPARE(found.value_or(0), std::uint32_t(rank));
}

void TestRankdLists::unreadableFile()
{
    QTemporaryDir dir;
    const std::filesystem::path missing = dir.filePath("missing.csv").toStdString();
    try {
        RankList::load(missing);
        QFAIL("a missing file was accepted");
    } catch (const ListError& e) {
        // The system's reason follows the path, so the user can tell a missing file from one
        // without permission.
        QCOMPARE(QString::fromUtf8(e.what()),
                 QString::fromStdString(missing.string()) + ": cannot open: No such file or directory");
    }
    try {
        RankList::load(dir.path().toStdString());
        QFAIL("a directory was accepted");
    } catch (const ListError& e) {
        // Only the start is compared, since it depends on the platform whether opening the
        // directory fails or reading from it.
        QVERIFY2(QByteArray(e.what()).startsWith(dir.path().toUtf8() + ": cannot"), e.what());
    }
}

void TestRankdLists::largeListIsFoundThroughout_data()
{
    QTest::addColumn<bool>("packed");
    QTest::newRow("plain") << false;
    QTest::newRow("gzip") << true;
}

// Enough rows that the index wraps and collides, and that the file is read in many pieces with
// rows cut between them; every row must still be found with its own rank.
void TestRankdLists::largeListIsFoundThroughout()
{
    QFETCH(bool, packed);
    QTemporaryDir dir;
    const auto path = dir.filePath(packed ? "big.csv.gz" : "big.csv").toStdString();
    constexpr std::uint32_t rows = 50000;
    {
        // The block ends before the list is loaded, which frees the big text; the unnamed stream
        // has closed the file by then.
        std::string text;
        for (std::uint32_t i = 1; i <= rows; ++i)
            text += std::to_string(i) + ",site" + std::to_string(i) + ".example\n";
        std::ofstream(path, std::ios::binary) << (packed ? gzip(text) : text);
    }
    const auto list = RankList::load(path);
    QCOMPARE(list.size(), std::size_t(rows));
    for (std::uint32_t i = 1; i <= rows; ++i) {
        const auto rank = list.find("site" + std::to_string(i) + ".example");
        // An empty optional also differs from i, so this catches a missing row as well as a wrong
        // rank; the message shows a missing one as 0.
        if (rank != i)
            QFAIL(qPrintable(QStringLiteral("row %1 found as %2").arg(i).arg(rank.value_or(0))));
    }
    // The numbers just outside the range on both sides: near misses of real names that must not be
    // found.
    QVERIFY(!list.find("site0.example"));
    QVERIFY(!list.find("site50001.example"));
}

// Every layout in every packing, and the ways a download goes wrong, read from a real file. A
// message names the file, says what is wrong and never carries a raw byte.
void TestRankdLists::listFiles_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("domain"); // looked up when the list loads
    QTest::addColumn<int>("rank");          // its rank there; 0: not listed
    QTest::addColumn<QString>("message");   // the error after "FILE: "; empty when the list loads

    // Keeps the full length, so zero bytes in archives and UTF-16 text survive the conversion.
    const auto b = [](const std::string& s) {
        return QByteArray::fromStdString(s);
    };
    QTest::newRow("plain Tranco") << "top-1m.csv" << b(tranco) << QByteArray("youtube.com") << 2 << "";
    QTest::newRow("gzip Tranco") << "top-1m.csv.gz" << b(gzip(tranco)) << QByteArray("baidu.com") << 3 << "";
    QTest::newRow("zip Tranco") << "top-1m.csv.zip" << b(zip({{"top-1m.csv", tranco}}))
                                << QByteArray("google.com") << 1 << "";
    // The member is chosen by its ending in any letter case, wherever it stands; the text file and
    // the folder entry before it are passed over.
    QTest::newRow("zip: the csv after other members")
        << "list.zip" << b(zip({{"README", "about"}, {"data/", ""}, {"Top-1M.CSV", tranco}}))
        << QByteArray("youtube.com") << 2 << "";
    // The packing is told from the content: a gzip file named .csv still loads.
    QTest::newRow("gzip whatever the name")
        << "list.csv" << b(gzip(tranco)) << QByteArray("google.com") << 1 << "";
    QTest::newRow("Majestic in zip") << "majestic.zip"
                                     << b(zip({{"majestic_million.csv",
                                                "GlobalRank,TldRank,Domain,TLD,RefSubNets\n1,1,google.com,"
                                                "com,1\n2,1,a.example,example,1\n"}}))
                                     << QByteArray("a.example") << 2 << "";
    // google.com and baidu.com share bucket 1000, and that number comes back unchanged until the
    // list is ranked within its buckets. baidu.com also has an origin at 5000; the better one
    // wins.
    QTest::newRow("CrUX gzip: buckets as read")
        << "202411.csv.gz" << b(gzip(crux)) << QByteArray("baidu.com") << 1000 << "";
    QTest::newRow("CrUX: host with a port")
        << "c.csv" << b(crux) << QByteArray("news.bbc.co.uk") << 10000 << "";
    // An archive of nothing is valid gzip, so the complaint is about the list and not about
    // damage.
    QTest::newRow("empty gzip") << "e.csv.gz" << b(gzip("")) << QByteArray() << 0
                                << "no ranked domains in the list";

    // The message lists the members, so a user sees at once that the wrong archive was downloaded.
    QTest::newRow("zip without a csv")
        << "x.zip" << b(zip({{"top-1m.xlsx", "PK\x03\x04"}, {"notes", "x"}})) << QByteArray() << 0
        << "the zip archive holds no .csv file (it holds \"top-1m.xlsx\", \"notes\")";
    // The overwritten bytes lie past the fixed 30-byte header and the ten-letter name, so the file
    // still starts as a zip and the fault is met further in. The pattern is computed, so the
    // damage is the same on each run.
    auto damaged = zip({{"top-1m.csv", bigList(2000)}});
    for (std::size_t i = 60; i < 200; ++i)
        damaged[i] = char(i * 7);
    QTest::newRow("damaged zip") << "d.zip" << b(damaged) << QByteArray() << 0
                                 << "the zip archive is damaged or cut short";
    const auto packed = zip({{"top-1m.csv", bigList(2000)}});
    // Half of the file is missing, and with it the central directory, which a zip keeps at its
    // end.
    QTest::newRow("cut-short zip") << "c.zip" << b(packed.substr(0, packed.size() / 2)) << QByteArray() << 0
                                   << "the zip archive is damaged or cut short";
    const auto gz = gzip(bigList(2000));
    // The gzip trailer is 8 bytes, so cutting 20 also takes the end of the packed data. The rows
    // unpacked up to there must not be accepted as a shorter list.
    QTest::newRow("cut-short gzip") << "t.csv.gz" << b(gz.substr(0, gz.size() - 20)) << QByteArray() << 0
                                    << "the gzip data is damaged or cut short";
    QTest::newRow("UTF-16 with a mark") << "u.csv" << b(utf16le(tranco, true)) << QByteArray() << 0
                                        << "the text is UTF-16; save the list as UTF-8 (or plain ASCII) CSV";
    // Without a mark only the zero bytes between the letters give the encoding away.
    QTest::newRow("UTF-16 without a mark")
        << "u.csv" << b(utf16le(tranco, false)) << QByteArray() << 0
        << "the text is UTF-16; save the list as UTF-8 (or plain ASCII) CSV";
    // The check has to look at the unpacked text, since the bytes in the file are gzip.
    QTest::newRow("UTF-16 in gzip") << "u.csv.gz" << b(gzip(utf16le(tranco, true))) << QByteArray() << 0
                                    << "the text is UTF-16; save the list as UTF-8 (or plain ASCII) CSV";
    // The page starts after a blank line, so the test for markup has to skip leading white space.
    QTest::newRow("HTML page saved as csv")
        << "top-1m.csv" << QByteArray("\r\n<!DOCTYPE html>\n<html><body>Rate limited</body></html>\n")
        << QByteArray() << 0
        << "this is a web page (HTML or XML), not a CSV list; was an error page saved in place of the list?";
    // The length is explicit because the data holds zero bytes, at which a plain literal would
    // end.
    QTest::newRow("binary") << "b.csv" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << QByteArray() << 0
                            << "holds binary data, not CSV text (a damaged or unsupported archive?)";
    // The test's limits: 1 MB of text at most, 100 times the packed size past 64 KB.
    QTest::newRow("gzip bomb") << "bomb.csv.gz" << b(gzip(std::string(900000, '\n'))) << QByteArray() << 0
                               << "refused: it unpacks to more than";
    // 900,000 bytes are below the cap of 1,048,576, so it is the ratio to the packed size that
    // must refuse this one.
    QTest::newRow("zip bomb") << "bomb.zip" << b(zip({{"top-1m.csv", std::string(900000, '\n')}}))
                              << QByteArray() << 0 << "refused: it unpacks to more than";
    // 120,000 rows make 1,928,895 bytes, above the cap; the expected text names 1 MB, so the size
    // limit has to be the one that reports.
    QTest::newRow("zip bomb past the size cap")
        << "bomb.zip" << b(zip({{"top-1m.csv", bigList(120000)}})) << QByteArray() << 0
        << "refused: it unpacks to more than 1 MB from";
    // An unpacked file has no ratio to check, only a size, and gets its own wording.
    QTest::newRow("plain file too large") << "big.csv" << b(bigList(100000)) << QByteArray() << 0
                                          << "too large: more than 1 MB, far more than any top-site list";
}

void TestRankdLists::listFiles()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, domain);
    QFETCH(int, rank);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const auto path = dir.filePath(fileName);
    {
        std::ofstream out(path.toStdString(), std::ios::binary);
        // write() with a length, since the content may hold zero bytes.
        out.write(bytes.constData(), bytes.size());
    }
    ReadLimits limits;
    // Far below what real lists need, so that the oversized rows stay small and quick; the limits
    // not set here keep their defaults.
    limits.maxBytes = 1 << 20;
    limits.ratioFloor = 64 << 10;
    try {
        const auto list = RankList::load(path.toStdString(), limits);
        // A row with a message must not get this far. QVERIFY2 leaves the function, so the lookup
        // runs only for lists that should load.
        QVERIFY2(message.isEmpty(), "the list was accepted");
        QCOMPARE(list.find(domain.toStdString()).value_or(0), std::uint32_t(rank));
    } catch (const ListError& e) {
        const auto what = QString::fromUtf8(e.what());
        QVERIFY2(!message.isEmpty(), e.what());
        // A prefix is enough: some messages go on with sizes that depend on how well the data
        // packed.
        QVERIFY2(what.startsWith(path + ": " + message), e.what());
        // The upper bound and the lower one together refuse bytes from 0x80 up whether char is
        // signed or not: they are either negative or above 0x7E.
        for (const char c : std::string_view(e.what()))
            QVERIFY2(c >= 0x20 && c < 0x7F, e.what());
    }
}

// The service reads its lists into one table of names; a list read on its own has its own.
void TestRankdLists::bucketOrder_data()
{
    QTest::addColumn<bool>("sharedNames");
    QTest::newRow("own tables") << false;
    QTest::newRow("one table") << true;
}

// Every domain of a better bucket before every domain of a worse one; within a bucket the world
// list's order where it knows the domain, then the file's.
void TestRankdLists::bucketOrder()
{
    QFETCH(bool, sharedNames);
    // With a null pointer each parse call makes its own table, so the same site has unrelated ids
    // in the two lists and has to be matched by name.
    const auto names = sharedNames ? std::make_shared<NameTable>() : nullptr;
    const auto world = RankList::parse("1,z.example\n2,y.example\n3,x.example\n", "world", names);
    auto list = RankList::parse("origin,rank\n"
                                "https://b.example,5000\n"
                                "https://x.example,1000\n"
                                "https://a.example,1000\n"
                                "https://www.z.example,1000\n"
                                "https://c.example,1000\n"
                                "https://y.example,5000\n",
                                "crux", names);
    // Ranks read under an "origin,rank" header count as buckets until rankWithinBuckets() turns
    // them into places 1, 2, 3 and so on.
    QVERIFY(list.bucketed());
    list.rankWithinBuckets(&world);
    QVERIFY(!list.bucketed());
    // Bucket 1000 holds x, a, z and c: z (world 1) and x (world 3) come first, then a and c in
    // file order, which gives 1 to 4. In bucket 5000, y is second in the world but still comes
    // after all of those, and b is last.
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"www.z.example", 1}, {"z.example", 1}, {"x.example", 2}, {"a.example", 3},
        {"c.example", 4},     {"y.example", 5}, {"b.example", 6}};
    // The www form has no row of its own; findWithWww() reaches z.example from it, so both get
    // rank 1.
    for (const auto& [domain, rank] : expected)
        QCOMPARE(std::pair(domain, findWithWww(list, domain).value_or(0)), std::pair(domain, rank));
}

void TestRankdLists::bucketOrderThroughWwwForms_data()
{
    // The same two rows apply, so the table is filled by the other data function.
    bucketOrder_data();
}

// A world list may hold a site as www.example.com where the country list has example.com, and
// the other way round; the world rank counts either way.
void TestRankdLists::bucketOrderThroughWwwForms()
{
    QFETCH(bool, sharedNames);
    const auto names = sharedNames ? std::make_shared<NameTable>() : nullptr;
    const auto world = RankList::parse("1,www.c.example\n2,a.example\n3,co.uk\n", "world", names);
    auto list = RankList::parse("origin,rank\n"
                                "https://d.example,1000\n"
                                "https://www.co.uk,1000\n" // kept as www.co.uk: co.uk is a public suffix
                                "https://a.example,1000\n"
                                "https://c.example,1000\n",
                                "crux", names);
    list.rankWithinBuckets(&world);
    // All four share one bucket, so world ranks 1, 2 and 3 decide the order. d.example is first in
    // the file but unknown to the world list, and so comes last.
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"c.example", 1}, {"a.example", 2}, {"www.co.uk", 3}, {"d.example", 4}};
    for (const auto& [domain, rank] : expected)
        QCOMPARE(std::pair(domain, list.find(domain).value_or(0)), std::pair(domain, rank));
}

void TestRankdLists::originsCountForTheirRegistrableDomain_data()
{
    QTest::addColumn<bool>("askedBefore");
    QTest::newRow("first time") << false;
    // The public suffix list's answers are kept with the names: a second list meets them there.
    QTest::newRow("answers kept from another list") << true;
}

void TestRankdLists::originsCountForTheirRegistrableDomain()
{
    QFETCH(bool, askedBefore);
    const std::string text = "origin,rank\n"
                             "https://m.baidu.com,5000\n"
                             "https://www.baidu.com,1000\n"
                             "https://news.bbc.co.uk,1000\n"
                             "https://xn--bcher-kva.de,10000\n"
                             "https://WWW.Bücher.DE,1000\n"
                             "https://user.github.io,5000\n";
    const auto names = std::make_shared<NameTable>();
    // Only the effect on the shared table matters; the list itself is dropped at once.
    if (askedBefore)
        RankList::parse(text, "earlier", names);
    auto list = RankList::parse(text, "crux", names);
    // An origin counts for its host and for its registrable domain. m.baidu.com stays at 5000,
    // while baidu.com gets the better of 5000 and 1000. A public suffix such as co.uk or github.io
    // gets no rank, or unrelated sites would be counted together.
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"m.baidu.com", 5000},
        {"baidu.com", 1000}, // its best
        {"www.baidu.com", 1000},
        {"bbc.co.uk", 1000}, // co.uk is a public suffix
        {"co.uk", 0},
        {"xn--bcher-kva.de", 1000}, // from the IDN origin
        {"www.xn--bcher-kva.de", 1000},
        {"user.github.io", 5000}, // github.io is a public suffix too
        {"github.io", 0},
    };
    for (const auto& [domain, rank] : expected)
        QCOMPARE(std::pair(domain, findWithWww(list, domain).value_or(0)), std::pair(domain, rank));
    // A plain find() does not try the other form, so this shows that the 1000 found above for the
    // www name came from the baidu.com row.
    QVERIFY(!list.find("www.baidu.com")); // kept once, as baidu.com
}

// Lists that share a table of names hold only their own rows.
void TestRankdLists::listsSharingNamesStayApart()
{
    const auto names = std::make_shared<NameTable>();
    const auto world = RankList::parse("1,a.example\n2,shared.example\n", "world", names);
    const auto country = RankList::parse(
        "origin,rank\nhttps://m.b.example,1000\nhttps://shared.example,5000\n", "crux", names);
    // Each row gives a domain, its rank in the world list and its rank in the country list, with 0
    // for not listed. shared.example is in both and must keep 2 and 5000 apart.
    const std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> expected = {
        {"a.example", 1, 0},
        {"shared.example", 2, 5000},
        {"m.b.example", 0, 1000},
        {"b.example", 0, 1000},
    };
    for (const auto& [domain, inWorld, inCountry] : expected) {
        QCOMPARE(std::tuple(domain, world.find(domain).value_or(0), country.find(domain).value_or(0)),
                 std::tuple(domain, inWorld, inCountry));
    }
    // Still 2 after the second list has added its names to the same table.
    QCOMPARE(world.size(), std::size_t(2));
    // Two origins give three rows: m.b.example, its registrable domain b.example, and
    // shared.example, which is its own registrable domain.
    QCOMPARE(country.size(), std::size_t(3));
}

// Memory grows with the rows, not with the bytes: a list of many short rows packs small and
// unpacks under the text cap, and only caps on rows and on the names of a set bound it, however
// the list is packed.
void TestRankdLists::rowsPerListAreCapped_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("packed");
    QTest::addColumn<std::uint64_t>("maxRows");
    QTest::addColumn<std::uint64_t>("maxNames");
    QTest::addColumn<QString>("message"); // after the file name; empty: accepted

    // The caps are inclusive: three rows pass a limit of 3, and the comment line in the file is
    // not counted.
    QTest::newRow("plain, at the caps") << "w.csv" << false << std::uint64_t(3) << std::uint64_t(6) << "";
    QTest::newRow("plain, over the row cap") << "w.csv" << false << std::uint64_t(2) << std::uint64_t(6)
                                             << ": more than 2 rows, the limit for one list (--max-rows)";
    // Unpacking must not change the count, so the message is the same as for the plain file.
    QTest::newRow("gzip, over the row cap") << "w.csv.gz" << true << std::uint64_t(2) << std::uint64_t(6)
                                            << ": more than 2 rows, the limit for one list (--max-rows)";
    // Three origins, each counting for its host and its registrable domain, after the two names of
    // a list read before into the same table.
    QTest::newRow("origins past the names of a set")
        << "c.csv" << false << std::uint64_t(3) << std::uint64_t(7)
        << ": the lists hold more than 7 domains together, the limit for a set of lists (12 times "
           "--max-rows)";
}

void TestRankdLists::rowsPerListAreCapped()
{
    QFETCH(QString, file);
    QFETCH(bool, packed);
    QFETCH(std::uint64_t, maxRows);
    QFETCH(std::uint64_t, maxNames);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const std::filesystem::path path = dir.filePath(file).toStdString();
    // The first letter of the file name picks the content: c for origins, w for ranked domains.
    const bool origins = file.startsWith('c');
    const std::string text = origins ? "origin,rank\nhttps://m.a.example,1000\nhttps://m.b.example,1000\n"
                                       "https://m.c.example,5000\n"
                                     : "# three rows\n1,a.example\n2,b.example\n3,c.example\n";
    std::ofstream(path, std::ios::binary) << (packed ? gzip(text) : text);
    const auto table = std::make_shared<NameTable>();
    // These two names use up part of the cap before the file is read. The three origins add two
    // each, which makes 8 against a limit of 7, although neither list has too many rows.
    if (origins)
        RankList::parse("1,x.example\n2,y.example\n", "w.csv", table);
    ReadLimits limits;
    limits.maxRows = maxRows;
    limits.maxNames = maxNames;
    try {
        // The table is passed in because the cap on names counts what the whole set has put there,
        // not just this list.
        const auto list = RankList::load(path, limits, table);
        QVERIFY2(message.isEmpty(), "the list was accepted");
        QCOMPARE(list.size(), std::size_t(3));
    } catch (const ListError& e) {
        // The whole message is compared, with the path in front, so the option a user can raise
        // has to be named exactly.
        QCOMPARE(QString::fromUtf8(e.what()), QString::fromStdString(path.string()) + message);
    }
}

void TestRankdLists::linesCutBetweenPieces_data()
{
    QTest::addColumn<QByteArray>("text");
    // CR and LF can fall into different pieces, and the last row has no line end to close it.
    QTest::newRow("rank,domain with CR LF") << QByteArray("1,a.example\r\n2,b.example\r\n3,c.example");
    QTest::newRow("CrUX origins") << QByteArray(
        "origin,rank\nhttps://www.a.example,1000\nhttps://m.b.co.uk,5000\n");
    // The mark is three bytes, so a cut after the first or second leaves it incomplete in the
    // first piece.
    QTest::newRow("byte-order mark and a comment")
        << QByteArray("\xef\xbb\xbf# top sites\nRank,Domain\n1,a.example\n2,b.example\n");
}

// A file unpacks in pieces that may cut a line, a line end or a mark anywhere: cut at every place,
// the text gives the list it gives whole.
void TestRankdLists::linesCutBetweenPieces()
{
    QFETCH(QByteArray, text);
    const std::string whole = text.toStdString();
    // The reference comes from the same parser given the text in one piece, so the test is about
    // the cuts and not about the ranks themselves.
    const auto expected = RankList::parse(whole, "f.csv");
    // Both ends are included, so the first piece is empty once and the last piece is empty once;
    // an empty piece must not count as the end of the text.
    for (std::size_t at = 0; at <= whole.size(); ++at) {
        const std::string_view view(whole);
        const std::string_view pieces[] = {view.substr(0, at), view.substr(at)};
        const auto list = RankList::parse(pieces, "f.csv");
        // Equal sizes, together with finding each expected name at its rank, show that the lists
        // are the same and that no half row was added as a name.
        QCOMPARE(list.size(), expected.size());
        expected.forEach([&](std::string_view domain, std::uint32_t rank) {
            // Inside a lambda a failed check leaves only the lambda; the failure is recorded and
            // the walk goes on.
            QVERIFY2(list.find(domain) == rank, std::string(domain).c_str());
        });
    }
}

// Makes a main() without an application object, which these tests do not need. The .moc file is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_APPLESS_MAIN(TestRankdLists)
#include "tst_rankdlists.moc"
