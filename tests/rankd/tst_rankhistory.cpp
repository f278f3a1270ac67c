// SPDX-License-Identifier: GPL-3.0-or-later
// The rank history's file: what is written is read back, and a damaged, cut or foreign file is
// refused with its reason, never read past its end.
#include "rankhistory.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fstream>

using rankd::HistorySet;
using rankd::RankHistory;

namespace {

// The date goes into the info under world.date, and the preferred country is CN for every set.
// Names are stored as the keys that historyKey() gives, not as text.
HistorySet setOf(std::initializer_list<std::pair<const char*, std::uint32_t>> world,
                 std::initializer_list<std::pair<const char*, std::uint32_t>> preferred, const char* date)
{
    HistorySet set;
    set.info = {{"world.date", date}, {"preferred", "CN"}};
    for (const auto& [name, rank] : world)
        set.world.push_back({rankd::historyKey(name), rank});
    for (const auto& [name, rank] : preferred)
        set.preferred.push_back({rankd::historyKey(name), rank});
    const auto byKey = [](const HistorySet::Ranked& a, const HistorySet::Ranked& b) {
        return a.key < b.key;
    };
    // Key order need not be the order in which the names are listed. Both lists are sorted because
    // roundTrip() compares the world lists position by position with what sets() returns.
    std::sort(set.world.begin(), set.world.end(), byKey);
    std::sort(set.preferred.begin(), set.preferred.end(), byKey);
    return set;
}

std::string readAll(const std::string& file)
{
    // Binary mode keeps the bytes as they are on every platform, which matters because refused()
    // changes them by offset.
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& file, const std::string& bytes)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file, so the read that follows sees all the bytes.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot with a _data partner runs
// once for each row that partner adds. The tests that need a file make their own temporary
// directory, so they share no state.
class TestRankHistory : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void refused_data();
    void refused();
    void buckets_data();
    void buckets();
};

void TestRankHistory::roundTrip()
{
    QTemporaryDir dir;
    const auto file = dir.filePath("history.bin").toStdString();
    const std::vector<HistorySet> sets = {
        setOf({{"a.com", 1}, {"b.com", 2}, {"www.c.com", 900000}}, {{"a.com", 3}}, "2026-12-01"),
        setOf({{"b.com", 1}, {"d.com", 4000000000u}}, {{"d.com", 1}, {"a.com", 2}}, "2026-11-01")};
    RankHistory::write(file, sets);
    const auto history = RankHistory::read(file);
    QCOMPARE(history.size(), std::size_t(2));
    QCOMPARE(history.info(1).at("world.date"), std::string("2026-11-01"));
    // One place found for a name serves all sets, and the set is chosen only when the ranks are
    // read. An unknown name gives 0 and 0, just as a known name without ranks in that set would,
    // so absence is checked with find() itself further down.
    const auto ranks = [&](const char* name, std::size_t set) {
        const auto place = history.find(name);
        return place ? std::pair{history.ranks(set, *place).world, history.ranks(set, *place).preferred}
                     : std::pair<std::uint32_t, std::uint32_t>{};
    };
    QCOMPARE(ranks("a.com", 0), (std::pair<std::uint32_t, std::uint32_t>{1, 3}));
    // In the second set a.com is only in the preferred list, so its world rank reads 0, meaning
    // none, beside its preferred rank 2.
    QCOMPARE(ranks("a.com", 1), (std::pair<std::uint32_t, std::uint32_t>{0, 2}));
    QCOMPARE(ranks("www.c.com", 0), (std::pair<std::uint32_t, std::uint32_t>{900000, 0}));
    QCOMPARE(ranks("d.com", 1), (std::pair<std::uint32_t, std::uint32_t>{4000000000u, 1}));
    QVERIFY(!history.find("c.com"));
    QVERIFY(!history.find("e.com"));
    // What the next update keeps is what was written.
    const auto again = history.sets();
    // A failed QCOMPARE returns from the test, so checking the sizes first keeps the loops below
    // from indexing past the end of a shorter result.
    QCOMPARE(again.size(), sets.size());
    for (std::size_t s = 0; s < sets.size(); ++s) {
        QCOMPARE(again[s].info, sets[s].info);
        QCOMPARE(again[s].world.size(), sets[s].world.size());
        for (std::size_t i = 0; i < sets[s].world.size(); ++i)
            QVERIFY(again[s].world[i].key == sets[s].world[i].key &&
                    again[s].world[i].rank == sets[s].world[i].rank);
        // The length is enough here, since the three preferred ranks written (3 and 2 for a.com, 1
        // for d.com) were looked up above.
        QCOMPARE(again[s].preferred.size(), sets[s].preferred.size());
    }
}

void TestRankHistory::refused_data()
{
    // The word picks a branch in refused() and must match it exactly; an unmatched word would
    // leave the file whole. The reason is the full text of the exception, not a part of it.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << "empty"
                           << "is cut short";
    QTest::newRow("cut short") << "cut"
                               << "is cut short";
    QTest::newRow("a byte flipped in a rank") << "flip body"
                                              << "is damaged (its checksum does not match)";
    QTest::newRow("a byte flipped in the header") << "flip header"
                                                  << "is damaged (its checksum does not match)";
    QTest::newRow("another file") << "magic"
                                  << "is not a rank history of quorvane-rankd";
    QTest::newRow("another format") << "version"
                                    << "has format 2, this version reads format 1";
    // Extra bytes get another reason than missing ones: a file shorter than its header says is cut
    // short, a longer one has a damaged header.
    QTest::newRow("longer than it says") << "longer"
                                         << "has a damaged header";
}

void TestRankHistory::refused()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const auto file = dir.filePath("history.bin").toStdString();
    RankHistory::write(
        file, std::vector<HistorySet>{setOf({{"a.com", 1}, {"b.com", 2}}, {{"a.com", 1}}, "2026-12-01")});
    // Each row starts from a valid file, so the one change made below is the only cause of the
    // refusal.
    auto bytes = readAll(file);
    // Flipping a bit with ^ 1 changes the byte whatever its value was. The changed key count is
    // expected to be reported as a checksum mismatch, not as a wrong length, so the checksum has
    // to be tested before the count is relied on. Offset 8 is where the format number starts.
    if (damage == "empty")
        bytes.clear();
    else if (damage == "cut")
        bytes.resize(bytes.size() - 3);
    else if (damage == "flip body")
        bytes[bytes.size() - 2] = char(bytes[bytes.size() - 2] ^ 1);
    else if (damage == "flip header")
        bytes[36] = char(bytes[36] ^ 1); // the key count
    else if (damage == "magic")
        bytes[0] = 'X';
    else if (damage == "version")
        bytes[8] = 2;
    else if (damage == "longer")
        bytes += "more";
    writeAll(file, bytes);
    // QFAIL returns from the test, so the catch handles only what read() throws. An exception of
    // another type is not caught here and fails the test as well.
    try {
        RankHistory::read(file);
        QFAIL("read a damaged history");
    } catch (const rankd::HistoryError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), reason);
    }
}

void TestRankHistory::buckets_data()
{
    // Each pair is a bucket and the last whole rank in it: 1000:523,5000:2810 puts ranks 1 to 523
    // in bucket 1000 and 524 to 2810 in bucket 5000.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("good");
    QTest::newRow("CrUX buckets") << "1000:523,5000:2810,10000:4000" << true;
    QTest::newRow("one bucket") << "1000:1" << true;
    // Empty text is valid and gives no bounds, so an empty result alone does not tell bad text
    // from none.
    QTest::newRow("empty") << "" << true;
    QTest::newRow("ranks going down") << "1000:523,5000:100" << false;
    QTest::newRow("no colon") << "1000" << false;
    QTest::newRow("not a number") << "1000:x" << false;
    QTest::newRow("trailing comma") << "1000:5," << true;
}

// The bucket of a whole rank comes back from the text the history keeps.
void TestRankHistory::buckets()
{
    QFETCH(QString, text);
    QFETCH(bool, good);
    const auto bounds = rankd::parseBuckets(text.toStdString());
    if (!good) {
        QVERIFY(bounds.empty());
        return;
    }
    // One trailing comma is accepted when parsing but not written back, so 1000:5, returns as
    // 1000:5.
    QCOMPARE(QString::fromStdString(rankd::formatBuckets(bounds)),
             text.endsWith(',') ? text.chopped(1) : text);
    // Of the rows that get this far, only the first starts this way; the one with ranks going down
    // has already returned above.
    if (text.startsWith("1000:523")) {
        QCOMPARE(rankd::bucketOf(bounds, 1), 1000u);
        QCOMPARE(rankd::bucketOf(bounds, 523), 1000u);
        // The upper bound belongs to its bucket: 523 is still in 1000, and 524 is the first in
        // 5000.
        QCOMPARE(rankd::bucketOf(bounds, 524), 5000u);
        QCOMPARE(rankd::bucketOf(bounds, 4000), 10000u);
        // 0 stands for no bucket, both past the last bound of 4000 and for rank 0, which means
        // unranked.
        QCOMPARE(rankd::bucketOf(bounds, 4001), 0u);
        QCOMPARE(rankd::bucketOf(bounds, 0), 0u);
    }
}

// The class with Q_OBJECT is declared in this source file, so the generated moc file has to be
// included after it.
QTEST_GUILESS_MAIN(TestRankHistory)
#include "tst_rankhistory.moc"
