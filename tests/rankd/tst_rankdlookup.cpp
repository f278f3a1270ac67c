// SPDX-License-Identifier: GPL-3.0-or-later
#include "countrynames.h"
#include "domain.h"
#include "lookup/rankcut.h"
#include "ranklist.h"
#include "rankstore.h"
#include "reply.h"

#include <QTest>
#include <QXmlStreamReader>

#include <memory>

using namespace rankd;

namespace {

// The build must define RANKD_FIXTURES as the directory that holds world.csv and the country
// folder.
const std::filesystem::path fixtures = RANKD_FIXTURES;

// The desktop tool cuts the ranks out of the reply as plain text, by position of keywords;
// checking replies through the tool's own cut is what tells whether the layout really works.
struct ToolCut
{
    // Stays false, with both texts empty, when the tool shows the line for a site without ranks.
    bool ranked = false;
    // Kept exactly as cut, so a rank of 6 is "6 " with the blank that stood before SOURCE=.
    std::string world;
    std::string country;
};

// The tool's result line for the reply (with an empty domain), taken apart again.
ToolCut cutLikeTheTool(const std::string& reply)
{
    // Both labels must match those of resultLine() to the character, leading blanks included;
    // otherwise every ranked line would pass for an unranked one.
    const QString worldLabel = QStringLiteral("  世界排名:");
    const QString countryLabel = QStringLiteral("  中国排名:");
    // With an empty domain the line begins with the label itself, which makes the test for a
    // ranked line a plain prefix check.
    const QString line = resultLine(QString(), QString::fromStdString(reply));
    ToolCut cut;
    if (!line.startsWith(worldLabel))
        return cut;
    // For a world rank of 6 and a country rank of 1, the world label fills places 0 to 6, "6 "
    // follows at 7 and the country label starts at 9. The world text is then the two characters
    // from 7, and the country text is what follows place 15.
    const qsizetype at = line.indexOf(countryLabel, worldLabel.size());
    cut.ranked = true;
    cut.world = line.mid(worldLabel.size(), at - worldLabel.size()).toStdString();
    cut.country = line.mid(at + countryLabel.size()).toStdString();
    return cut;
}

bool wellFormed(const std::string& xml)
{
    // The reader checks as it goes, so the document has to be read to its end. atEnd() also turns
    // true on an error, which ends the loop on broken input, and hasError() then tells the two
    // endings apart.
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

} // namespace

// Takes queries through the whole path of the server: normaliseDomain() makes a host of the query,
// the store looks up its ranks, formatReply() writes the XML, and the tool's own cut reads it
// back. The other slots test single parts: the exact bytes of a reply, every country name, and the
// order of the countries. lookup() and replyBytes() share the store made in initTestCase(), while
// countryOrder() builds one for each row.
class TestRankdLookup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lookup_data();
    void lookup();
    void replyBytes_data();
    void replyBytes();
    void everyCountryNameSurvivesTheCut();
    void countryOrder_data();
    void countryOrder();

private:
    // Built with the any-country rule, so a site is ranked here as soon as one of the three lists
    // knows it.
    std::unique_ptr<RankStore> store;
    std::unique_ptr<CountryNames> names;
};

// Qt Test runs this once before the other slots. The names have to be loaded first, since each
// country list is given its name from them.
void TestRankdLookup::initTestCase()
{
    names = std::make_unique<CountryNames>(CountryNames::load());
    std::vector<CountryList> countries;
    for (const char* cc : {"us", "de", "jp"}) {
        std::string code = QByteArray(cc).toUpper().toStdString();
        // The files have lower-case names but the codes are upper-case: "us" reads us.csv and is
        // stored as US. The name is dereferenced unchecked, so the three codes must be in the
        // country table.
        countries.push_back(
            {code, *names->find(code), RankList::load(fixtures / "country" / (std::string(cc) + ".csv"))});
    }
    // Any country: these cases are about names and the reply's layout, and the fixtures hold no CN list.
    store = std::make_unique<RankStore>(RankList::load(fixtures / "world.csv"), std::move(countries),
                                        CountryRule{"CN", true});
}

void TestRankdLookup::lookup_data()
{
    QTest::addColumn<QByteArray>("query"); // the url parameter, percent-decoded
    QTest::addColumn<QByteArray>("host");  // as echoed; empty when nothing usable
    QTest::addColumn<QByteArray>("world"); // the world rank as the tool shows it; empty when unranked
    QTest::addColumn<QByteArray>("country");

    QTest::newRow("known, best of three countries")
        << QByteArray("amazon.de") << QByteArray("amazon.de") << QByteArray("6 ") << QByteArray("1");
    QTest::newRow("best country is not the first")
        << QByteArray("youtube.com") << QByteArray("youtube.com") << QByteArray("2 ") << QByteArray("3");
    QTest::newRow("tie goes to the first code")
        << QByteArray("example.com") << QByteArray("example.com") << QByteArray("3 ") << QByteArray("4");
    QTest::newRow("unknown") << QByteArray("nowhere.example") << QByteArray("nowhere.example") << QByteArray()
                             << QByteArray();
    // The reply does carry a world rank of 4, but without a COUNTRY element the tool shows no
    // rank, so both columns are empty.
    QTest::newRow("world rank only: tool shows unranked")
        << QByteArray("www.example.org") << QByteArray("www.example.org") << QByteArray() << QByteArray();
    // TEXT="" SOURCE= shrinks to the one blank between them, hence " " and not an empty text.
    QTest::newRow("country rank only: empty world text")
        << QByteArray("only-in-germany.de") << QByteArray("only-in-germany.de") << QByteArray(" ")
        << QByteArray("3");
    // The ranks come from the www form of the name, while the host echoed in the reply stays as it
    // was asked for.
    QTest::newRow("bare falls back to www")
        << QByteArray("google.com") << QByteArray("google.com") << QByteArray("1 ") << QByteArray("1");
    QTest::newRow("www falls back to bare")
        << QByteArray("www.amazon.co.jp") << QByteArray("www.amazon.co.jp") << QByteArray("7 ")
        << QByteArray("1");
    QTest::newRow("upper case") << QByteArray("AMAZON.De") << QByteArray("amazon.de") << QByteArray("6 ")
                                << QByteArray("1");
    QTest::newRow("upper case and trailing dot in the list")
        << QByteArray("example.net") << QByteArray("example.net") << QByteArray() << QByteArray();
    // This row and the next two spell one name in three ways, and all must reach the same Punycode
    // host and ranks.
    QTest::newRow("IDN in UTF-8") << QByteArray("bücher.de") << QByteArray("xn--bcher-kva.de")
                                  << QByteArray("5 ") << QByteArray("2");
    QTest::newRow("IDN upper case") << QByteArray("BÜCHER.DE") << QByteArray("xn--bcher-kva.de")
                                    << QByteArray("5 ") << QByteArray("2");
    QTest::newRow("punycode as given") << QByteArray("XN--BCHER-KVA.DE") << QByteArray("xn--bcher-kva.de")
                                       << QByteArray("5 ") << QByteArray("2");
    QTest::newRow("trailing dot") << QByteArray("amazon.de.") << QByteArray("amazon.de") << QByteArray("6 ")
                                  << QByteArray("1");
    QTest::newRow("trailing slash") << QByteArray("amazon.de/") << QByteArray("amazon.de") << QByteArray("6 ")
                                    << QByteArray("1");
    QTest::newRow("scheme, port, path and query")
        << QByteArray("HTTPS://user@amazon.de:443/gp/x?y=1#z") << QByteArray("amazon.de") << QByteArray("6 ")
        << QByteArray("1");
    QTest::newRow("blanks around") << QByteArray("  amazon.de \t") << QByteArray("amazon.de")
                                   << QByteArray("6 ") << QByteArray("1");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("scheme only") << QByteArray("http://") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("blank inside") << QByteArray("amazon .de") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("empty label") << QByteArray("amazon..de") << QByteArray() << QByteArray() << QByteArray();
    // Echoed as it stands, this would close the attribute and put a COUNTRY element of its own
    // ahead of the real ones. It yields no host, so nothing of it appears in the reply.
    QTest::newRow("markup") << QByteArray("\"/><COUNTRY CODE=\"US\" RANK=\"1\"/>") << QByteArray()
                            << QByteArray() << QByteArray();
    // The ? begins a query string, so the host is just b: a valid name that no list has, unlike
    // the rejected queries around it.
    QTest::newRow("the tool's ? for non-ASCII")
        << QByteArray("b?cher.de") << QByteArray("b") << QByteArray() << QByteArray();
    QTest::newRow("invalid UTF-8") << QByteArray("b\xff\xfe.de") << QByteArray() << QByteArray()
                                   << QByteArray();
    // The length of 11 is needed: without it QByteArray would stop at the NUL, and the row would
    // test plain amazon.de.
    QTest::newRow("NUL byte") << QByteArray("amazon.de\0x", 11) << QByteArray() << QByteArray()
                              << QByteArray();
    // Far beyond the 253 characters a DNS name may have.
    QTest::newRow("huge") << QByteArray(100000, 'a') << QByteArray() << QByteArray() << QByteArray();
}

void TestRankdLookup::lookup()
{
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, world);
    QFETCH(QByteArray, country);

    // Passing the size keeps bytes after a NUL in the view; a plain C string would lose them.
    const auto domain = normaliseDomain(std::string_view(query.constData(), std::size_t(query.size())));
    QCOMPARE(QByteArray::fromStdString(domain.value_or(std::string())), host);
    // A rejected query is still answered, with an empty host and no ranks, and that reply must be
    // well-formed too. The store is asked only when there is a domain.
    const auto reply =
        formatReply(domain.value_or(std::string()), domain ? store->lookup(*domain) : Ranking{});
    QVERIFY2(wellFormed(reply), reply.c_str());
    const auto cut = cutLikeTheTool(reply);
    // The country column doubles as the flag: the tool shows a site as ranked exactly when the
    // reply has a COUNTRY element.
    QCOMPARE(cut.ranked, !country.isEmpty());
    QCOMPARE(QByteArray::fromStdString(cut.world), world);
    QCOMPARE(QByteArray::fromStdString(cut.country), country);
}

void TestRankdLookup::replyBytes_data()
{
    QTest::addColumn<QByteArray>("domain");
    QTest::addColumn<QByteArray>("reply");

    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RANKDATA VER=\"1\">";
    // Countries come in order of rank, 1, 2 and 9, although the lists were loaded as US, DE, JP.
    // REACH repeats the world rank.
    QTest::newRow("world and country")
        << QByteArray("amazon.de")
        << head + "<SITE HOST=\"amazon.de\"><POPULARITY URL=\"amazon.de/\" TEXT=\"6\" SOURCE=\"list\"/>"
                  "<REACH RANK=\"6\"/><COUNTRY CODE=\"DE\" NAME=\"Germany\" RANK=\"1\"/>"
                  "<COUNTRY CODE=\"JP\" NAME=\"Japan\" RANK=\"2\"/>"
                  "<COUNTRY CODE=\"US\" NAME=\"United States\" RANK=\"9\"/></SITE></RANKDATA>\n";
    QTest::newRow("world only")
        << QByteArray("www.example.org")
        << head + "<SITE HOST=\"www.example.org\"><POPULARITY URL=\"www.example.org/\" TEXT=\"4\" "
                  "SOURCE=\"list\"/><REACH RANK=\"4\"/></SITE></RANKDATA>\n";
    // Without a world rank, POPULARITY stays with an empty TEXT but REACH is dropped. The tool
    // finds an empty world rank and still gets its country rank.
    QTest::newRow("country only")
        << QByteArray("only-in-germany.de")
        << head + "<SITE HOST=\"only-in-germany.de\"><POPULARITY URL=\"only-in-germany.de/\" TEXT=\"\" "
                  "SOURCE=\"list\"/><COUNTRY CODE=\"DE\" NAME=\"Germany\" RANK=\"3\"/></SITE></RANKDATA>\n";
    QTest::newRow("unranked") << QByteArray("nowhere.example")
                              << head + "<SITE HOST=\"nowhere.example\"></SITE></RANKDATA>\n";
}

void TestRankdLookup::replyBytes()
{
    QFETCH(QByteArray, domain);
    QFETCH(QByteArray, reply);
    // The domain skips normaliseDomain() here, so rows must give it in the form the lists use. The
    // comparison covers every byte, the final newline included.
    QCOMPARE(
        QByteArray::fromStdString(formatReply(domain.toStdString(), store->lookup(domain.toStdString()))),
        reply);
}

// Country names carry commas, apostrophes and brackets; none may disturb the tool's cut.
void TestRankdLookup::everyCountryNameSurvivesTheCut()
{
    int checked = 0;
    // Tries all 676 pairs of letters and skips those without a name, so the test needs no list of
    // codes.
    for (char a = 'A'; a <= 'Z'; ++a) {
        for (char b = 'A'; b <= 'Z'; ++b) {
            const std::string code{a, b};
            const auto* name = names->find(code);
            if (!name)
                continue;
            Ranking ranking;
            ranking.world = 1234;
            // The ranking is made by hand, as the fixtures have lists for three countries only.
            // The same country is entered twice with different ranks to show that the cut stops at
            // the first: 567, not 890.
            ranking.countries = {{code, *name, 567}, {code, *name, 890}};
            const auto reply = formatReply("site.example", ranking);
            QVERIFY2(wellFormed(reply), reply.c_str());
            const auto cut = cutLikeTheTool(reply);
            QCOMPARE(cut.world, std::string("1234 "));
            QCOMPARE(cut.country, std::string("567"));
            ++checked;
        }
    }
    // Guards against a pass in which no name was found and the loop compared nothing.
    QVERIFY(checked > 200); // iso-codes really was read
    QCOMPARE(*names->find("CI"), std::string("Côte d'Ivoire"));
}

void TestRankdLookup::countryOrder_data()
{
    QTest::addColumn<QString>("preferred");
    QTest::addColumn<bool>("anyCountry");
    QTest::addColumn<QByteArray>("domain");
    QTest::addColumn<QString>("countries"); // in reply order

    // The fixtures: amazon.de is DE 1, JP 2, US 9; youtube.com JP 5, US 3; example.com DE 4, US 4.
    // By default only the preferred country's rank may come first, or none at all: the tool labels
    // the first one China's.
    QTest::newRow("no list for the preferred country: none")
        << "CN" << false << QByteArray("amazon.de") << "";
    QTest::newRow("preferred list lacks the domain: none")
        << "DE" << false << QByteArray("youtube.com") << "";
    // The preferred country moves to the front and the others keep their order by rank: JP 2, then
    // DE 1 and US 9.
    QTest::newRow("preferred first though it ranks worse")
        << "JP" << false << QByteArray("amazon.de") << "JP 2, DE 1, US 9";
    QTest::newRow("preferred and best") << "DE" << false << QByteArray("amazon.de") << "DE 1, JP 2, US 9";
    QTest::newRow("preferred third by rank")
        << "US" << false << QByteArray("amazon.de") << "US 9, DE 1, JP 2";
    QTest::newRow("tie broken by preference") << "US" << false << QByteArray("example.com") << "US 4, DE 4";
    QTest::newRow("unknown everywhere") << "US" << false << QByteArray("nowhere.example") << "";
    // --any-country: the best country when the preferred one does not know the domain.
    QTest::newRow("any: no list for the preferred country, best first")
        << "CN" << true << QByteArray("amazon.de") << "DE 1, JP 2, US 9";
    QTest::newRow("any: preferred list lacks the domain")
        << "DE" << true << QByteArray("youtube.com") << "US 3, JP 5";
    QTest::newRow("any: preferred still first")
        << "JP" << true << QByteArray("amazon.de") << "JP 2, DE 1, US 9";
    QTest::newRow("any: ties by code") << "CN" << true << QByteArray("example.com") << "DE 4, US 4";
}

void TestRankdLookup::countryOrder()
{
    QFETCH(QString, preferred);
    QFETCH(bool, anyCountry);
    QFETCH(QByteArray, domain);
    QFETCH(QString, countries);

    // The rule is given to the store when it is built and the lists are moved into it, so each row
    // loads them afresh.
    std::vector<CountryList> lists;
    for (const char* cc : {"us", "de", "jp"}) {
        const std::string code = QByteArray(cc).toUpper().toStdString();
        lists.push_back(
            {code, *names->find(code), RankList::load(fixtures / "country" / (std::string(cc) + ".csv"))});
    }
    const RankStore preferring(RankList::load(fixtures / "world.csv"), std::move(lists),
                               CountryRule{preferred.toStdString(), anyCountry});
    const auto ranking = preferring.lookup(domain.toStdString());
    QStringList got;
    for (const auto& [code, name, rank] : ranking.countries)
        got << QString::fromStdString(std::string(code)) + " " + QString::number(rank);
    // An empty list joins to an empty text, which is what the rows without countries expect.
    QCOMPARE(got.join(", "), countries);

    // The tool reads only the first COUNTRY element, and shows a line without one as unranked.
    const auto cut = cutLikeTheTool(formatReply(domain.toStdString(), ranking));
    QCOMPARE(cut.ranked, !countries.isEmpty());
    // Takes the rank of the first country from the expected text: "JP 2, DE 1, US 9" gives "JP 2"
    // and then "2". An empty text stays empty, like the cut of an unranked line.
    QCOMPARE(QString::fromStdString(cut.country), countries.section(", ", 0, 0).section(' ', 1));
}

QTEST_APPLESS_MAIN(TestRankdLookup)
#include "tst_rankdlookup.moc"
