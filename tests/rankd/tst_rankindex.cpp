// SPDX-License-Identifier: GPL-3.0-or-later
// The prepared index of a downloaded set: it answers as the parsed lists do, and a damaged one is
// refused with a reason instead of being read.
#include "countrynames.h"
#include "indexfile.h"
#include "rankindex.h"
#include "rankstore.h"
#include "reply.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <iterator>

using namespace rankd;

namespace {

// The directory must hold world.csv and country/de.csv, jp.csv and us.csv, which parsedStore()
// loads.
const std::filesystem::path fixtures = RANKD_FIXTURES;

std::string readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes)
{
    // Inserting a std::string writes its full length, null bytes included. The stream closes at
    // the end of the statement, so the file can be opened straight afterwards.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The fixtures as a start parses them, in one table of names as a downloaded set's lists are.
std::unique_ptr<RankStore> parsedStore(const CountryNames& names, CountryRule rule)
{
    // Every list is loaded with this same table, so a name found in several lists is shared
    // between them.
    const auto table = std::make_shared<NameTable>();
    auto world = RankList::load(fixtures / "world.csv", {}, table);
    std::vector<CountryList> countries;
    for (const char* cc : {"de", "jp", "us"}) {
        // The files are named in lower case while the store and the country names use upper case:
        // de gives the code DE and the file de.csv. The result of find() is dereferenced
        // unchecked, so a code added to this loop must be one that CountryNames knows.
        const std::string code = QByteArray(cc).toUpper().toStdString();
        countries.push_back({code, *names.find(code),
                             RankList::load(fixtures / "country" / (std::string(cc) + ".csv"), {}, table)});
    }
    return std::make_unique<RankStore>(std::move(world), std::move(countries), std::move(rule));
}

} // namespace

// The index is written once, by initTestCase(), which Qt Test runs before the other slots. The
// tests only read it and put their altered files under other names in the same directory, so they
// do not depend on each other's order.
class TestRankIndex : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answersAsTheParsedLists_data();
    void answersAsTheParsedLists();
    void damagedIndexIsRefused_data();
    void damagedIndexIsRefused();
    void everyCheckIsMadeWhenOpened_data();
    void everyCheckIsMadeWhenOpened();

private:
    std::unique_ptr<CountryNames> names;
    QTemporaryDir dir;
    std::filesystem::path index;
};

void TestRankIndex::initTestCase()
{
    names = std::make_unique<CountryNames>(CountryNames::load());
    index = std::filesystem::path(dir.path().toStdString()) / indexFileName;
    // The index is written from a store with a default rule. The rule under test is given later to
    // open(), so one file serves all the rows.
    writeIndex(*parsedStore(*names, {}), index);
}

void TestRankIndex::answersAsTheParsedLists_data()
{
    QTest::addColumn<QString>("preferred");
    QTest::addColumn<bool>("anyCountry");
    // China has no list among the fixtures, which are de, jp and us, so these rows cover a
    // preferred country without ranks. Germany and the United States do have one.
    QTest::newRow("China, strict") << "CN" << false;
    QTest::newRow("Germany, strict") << "DE" << false;
    QTest::newRow("United States, any") << "US" << true;
    QTest::newRow("China, any") << "CN" << true;
}

// Every listed name, its www form and a few unknown ones give the same reply bytes from the index
// as from the parsed lists, and the start-up figures agree.
void TestRankIndex::answersAsTheParsedLists()
{
    QFETCH(QString, preferred);
    QFETCH(bool, anyCountry);
    const CountryRule rule{preferred.toStdString(), anyCountry};
    const auto parsed = parsedStore(*names, rule);
    const auto indexed = IndexedStore::open(index, *names, rule);

    // Names at the edges of the lookup: unlisted ones, www with nothing after it, a single letter,
    // a bare country code, a name of exactly the table's maximum length and one of 300 characters.
    std::vector<std::string> domains{"nowhere.example",
                                     "www.nowhere.example",
                                     "www",
                                     "www.",
                                     "a",
                                     "de",
                                     std::string(NameTable::maxLength, 'a'),
                                     std::string(300, 'b')};
    const auto add = [&](std::string_view name, std::uint32_t) {
        domains.emplace_back(name);
        domains.push_back("www." + std::string(name));
        if (name.starts_with("www."))
            domains.emplace_back(name.substr(4));
    };
    parsed->world().forEach(add);
    for (const auto& country : parsed->countries())
        country.list.forEach(add);
    for (const auto& domain : domains) {
        QCOMPARE(formatReply(domain, indexed->lookup(domain)), formatReply(domain, parsed->lookup(domain)));
    }
    QCOMPARE(indexed->worldSize(), parsed->worldSize());
    QCOMPARE(indexed->countryCodes(), parsed->countryCodes());
    // The counts run from none through a small part to 1000, the figure that
    // everyCheckIsMadeWhenOpened() shows a large index must hold.
    for (std::size_t first : {0, 1, 3, 1000})
        QCOMPARE(indexed->countryCoverage(first), parsed->countryCoverage(first));
}

void TestRankIndex::damagedIndexIsRefused_data()
{
    QTest::addColumn<int>("at");      // where to change a byte; -1: none
    QTest::addColumn<qint64>("keep"); // how many bytes to keep; -1: all
    QTest::addColumn<int>("version"); // the format version to write; 0: as it is
    QTest::addColumn<QString>("error");

    QTest::newRow("cut in the header") << -1 << qint64(20) << 0 << "is cut short";
    QTest::newRow("cut in the lists") << -1 << qint64(200) << 0 << "is cut short";
    // As -1 already means all, -2 means one byte less than all; see the resize in
    // damagedIndexIsRefused().
    QTest::newRow("one byte short") << -1 << qint64(-2) << 0 << "is cut short";
    QTest::newRow("a byte of a name changed")
        << 90 << qint64(-1) << 0 << "is damaged (its checksum does not match)";
    // A negative offset other than -1 counts from the end, so -2 is the last byte but one.
    QTest::newRow("a byte of the last rank changed")
        << -2 << qint64(-1) << 0 << "is damaged (its checksum does not match)";
    QTest::newRow("the magic changed") << 0 << qint64(-1) << 0 << "is not an index of quorvane-rankd";
    // 0x7fffffff is 2147483647, the number in the expected text. The format is to be named as the
    // reason, not the checksum.
    QTest::newRow("an older format") << -1 << qint64(-1) << 0x7fffffff
                                     << "has format 2147483647, this version reads format 1";
    QTest::newRow("empty") << -1 << qint64(0) << 0 << "is cut short";
}

void TestRankIndex::damagedIndexIsRefused()
{
    QFETCH(int, at);
    QFETCH(qint64, keep);
    QFETCH(int, version);
    QFETCH(QString, error);
    auto bytes = readBytes(index);
    // Flipping one bit always changes the byte, so no row can leave the file as it was by chance.
    if (at != -1)
        bytes[std::size_t(at >= 0 ? at : qint64(bytes.size()) + at)] ^= 0x20;
    if (keep >= 0)
        bytes.resize(std::size_t(keep));
    // For -2 the added value is -1 converted to std::size_t. Unsigned addition wraps round, so the
    // new size is the old one minus 1.
    if (keep < -1)
        bytes.resize(bytes.size() + std::size_t(keep + 1));
    // The format number is four bytes at offset 8. The copy needs at least 12 bytes, which holds
    // because the only row with a version keeps the whole file.
    if (version != 0)
        std::memcpy(bytes.data() + 8, &version, 4);
    // The damaged bytes go to a file of their own, so the index that the other rows and tests read
    // stays intact.
    const auto damaged = std::filesystem::path(dir.path().toStdString()) / "damaged.bin";
    writeBytes(damaged, bytes);
    try {
        // The returned store is dropped: the refusal has to come from open() itself, before any
        // lookup.
        IndexedStore::open(damaged, *names, {});
        QFAIL("a damaged index was opened");
    } catch (const IndexError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

void TestRankIndex::everyCheckIsMadeWhenOpened_data()
{
    QTest::addColumn<int>("worldSize");
    QTest::addColumn<int>("topCount");  // what the header is made to say, checksum and all
    QTest::addColumn<QString>("error"); // empty: it opens

    // The rule behind the rows is that the figure must cover the best 1000 domains, or all of them
    // when there are fewer: 1000 of 1500, and 20 of 20.
    QTest::newRow("1,500 domains, figure of the best 1,000") << 1500 << 1000 << "";
    QTest::newRow("1,500 domains, figure of the best 999")
        << 1500 << 999 << "holds the start-up figure for the best 999 of its 1500 domains only";
    QTest::newRow("1,500 domains, figure of the best 10")
        << 1500 << 10 << "holds the start-up figure for the best 10 of its 1500 domains only";
    QTest::newRow("20 domains, figure of all") << 20 << 20 << "";
    QTest::newRow("20 domains, figure of 19")
        << 20 << 19 << "holds the start-up figure for the best 19 of its 20 domains only";
    // A figure for 21 domains out of 20 is impossible rather than too small, so it is reported as
    // a damaged header.
    QTest::newRow("20 domains, figure of 21") << 20 << 21 << "has a damaged header";
}

// What opens serves: an index that passes its checksum but could not give the start-up line is
// refused when it is opened, where a start falls back to the lists, and never later.
void TestRankIndex::everyCheckIsMadeWhenOpened()
{
    QFETCH(int, worldSize);
    QFETCH(int, topCount);
    QFETCH(QString, error);
    std::vector<std::string> domains;
    for (int i = 0; i < worldSize; ++i)
        domains.push_back("site" + std::to_string(i) + ".example");
    // These views point into the strings of domains, which is why that vector is filled completely
    // first. A later push_back could move the strings and leave the views dangling.
    std::vector<std::pair<std::string_view, std::uint32_t>> ranks;
    for (int i = 0; i < worldSize; ++i)
        ranks.emplace_back(domains[std::size_t(i)], std::uint32_t(i + 1));
    const auto table = std::make_shared<NameTable>();
    std::vector<CountryList> countries;
    // The country list holds the best half of the world list, 750 of 1500 or 10 of 20, so there is
    // a coverage figure to compare.
    countries.push_back(
        {"CN", "China", RankList::fromRanks({ranks.begin(), ranks.begin() + worldSize / 2}, table)});
    const RankStore store(RankList::fromRanks(ranks, table), std::move(countries));
    const auto file = std::filesystem::path(dir.path().toStdString()) / "checked.bin";
    writeIndex(store, file);
    // The header is changed after a valid index has been written, and the checksum is made to
    // match again. Otherwise the rows would be refused for the checksum and never reach the check
    // on the count.
    writeBytes(file, rankdtest::withTopCount(readBytes(file), std::uint32_t(topCount)));
    try {
        const auto opened = IndexedStore::open(file, *names, {});
        // A row that expects a refusal fails here if the index opens.
        QVERIFY2(error.isEmpty(), "opened");
        QCOMPARE(opened->countryCoverage(1000), store.countryCoverage(1000));
    } catch (const IndexError& e) {
        // For a row that should open, the expected text is empty, so a refusal fails the
        // comparison and its reason is shown.
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

// No application object is created, as these tests need neither an event loop nor a GUI.
QTEST_APPLESS_MAIN(TestRankIndex)
#include "tst_rankindex.moc"
