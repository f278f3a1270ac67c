// SPDX-License-Identifier: GPL-3.0-or-later
#include "nametable.h"

#include <QTest>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace rankd;

class TestNameTable : public QObject
{
    Q_OBJECT

private slots:
    void batchesAndSingleNamesAgree();
    void factsStayWithTheName();
    void threadsFillingAtOnce_data();
    void threadsFillingAtOnce();
};

namespace {

std::string siteName(int i)
{
    return "site" + std::to_string(i) + ".example";
}

} // namespace

// A name given twice in one batch, or once in a batch and once alone, is one name.
void TestNameTable::batchesAndSingleNamesAgree()
{
    NameTable names;
    const auto single = names.intern("b.example");
    std::vector<std::string> text = {"a.example", "b.example", "a.example", "c.example"};
    std::vector<NameTable::Request> batch(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        batch[i].name = text[i];
    names.intern(batch);
    QCOMPARE(batch[0].result.id, batch[2].result.id);
    QCOMPARE(batch[1].result.id, single.id);
    QVERIFY(batch[0].result.id != batch[3].result.id);
    QCOMPARE(names.size(), std::size_t(3));
    for (const auto& r : batch) {
        QCOMPARE(names.find(r.name), std::optional(r.result.id));
        QCOMPARE(names.name(r.result.id), r.name);
    }
    QVERIFY(!names.find("d.example"));
    QVERIFY(!names.find("a.exampl"));
}

// What the public suffix list said about a name comes back with it, in batches too.
void TestNameTable::factsStayWithTheName()
{
    NameTable names;
    const auto host = names.intern("m.example.com");
    QVERIFY(!host.registrableKnown);
    QCOMPARE(host.wwwParent, NameTable::Answer::unknown);
    const auto parent = names.intern("example.com");
    const auto suffix = names.intern("co.uk");
    // Facts given one at a time and together, and a www answer alone, which keeps what is known.
    names.setFacts(std::vector<NameTable::Fact>{{host.id, true, parent.id, NameTable::Answer::unknown}});
    names.setFacts(
        std::vector<NameTable::Fact>{{parent.id, false, NameTable::none, NameTable::Answer::yes},
                                     {suffix.id, true, NameTable::none, NameTable::Answer::unknown},
                                     {suffix.id, false, NameTable::none, NameTable::Answer::no}});

    std::vector<NameTable::Request> batch(3);
    batch[0].name = "m.example.com";
    batch[1].name = "example.com";
    batch[2].name = "co.uk";
    names.intern(batch);
    QVERIFY(batch[0].result.registrableKnown);
    QCOMPARE(batch[0].result.registrable, parent.id);
    QVERIFY(!batch[1].result.registrableKnown);
    QCOMPARE(batch[1].result.wwwParent, NameTable::Answer::yes);
    QVERIFY(batch[2].result.registrableKnown);
    QCOMPARE(batch[2].result.registrable, NameTable::none);
    QCOMPARE(batch[2].result.wwwParent, NameTable::Answer::no);
}

void TestNameTable::threadsFillingAtOnce_data()
{
    QTest::addColumn<int>("perThread");
    QTest::addColumn<bool>("secondBlocks");
    QTest::newRow("first blocks") << 6000 << false;
    // Some 2,000 of these names fill a shard's first block: every shard opens a second one while
    // other threads read the names of the first without a lock.
    QTest::newRow("second blocks") << 60000 << true;
}

// Lists load side by side into one table: threads that meet the same names must agree on their
// ids while others look names up. Run under ThreadSanitizer too.
void TestNameTable::threadsFillingAtOnce()
{
    QFETCH(int, perThread);
    QFETCH(bool, secondBlocks);
    NameTable names;
    constexpr int threads = 4;
    std::vector<std::map<std::string, std::uint32_t>> seen(threads);
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&names, &seen, t, perThread] {
                // Overlapping ranges; half in batches, half one by one.
                std::vector<std::string> text;
                for (int i = t * perThread / 2; i < t * perThread / 2 + perThread; ++i)
                    text.push_back(siteName(i));
                std::vector<NameTable::Request> batch(text.size() / 2);
                for (std::size_t i = 0; i < batch.size(); ++i)
                    batch[i].name = text[i];
                names.intern(batch);
                for (const auto& r : batch)
                    seen[t][std::string(r.name)] = r.result.id;
                for (std::size_t i = batch.size(); i < text.size(); ++i) {
                    const auto id = names.intern(text[i]).id;
                    seen[t][text[i]] = id;
                    if (names.name(id) != text[i] || names.find(text[i]) != id)
                        seen[t].clear(); // checked below
                }
            });
        }
    }
    std::map<std::string, std::uint32_t> all;
    for (const auto& s : seen) {
        QCOMPARE(s.size(), std::size_t(perThread));
        for (const auto& [name, id] : s) {
            const auto [it, inserted] = all.emplace(name, id);
            QCOMPARE(it->second, id);
        }
    }
    QCOMPARE(names.size(), all.size());
    std::uint32_t idsOred = 0;
    for (const auto& [name, id] : all) {
        QCOMPARE(names.find(name), std::optional(id));
        QCOMPARE(names.name(id), std::string_view(name));
        idsOred |= id;
    }

    // A sort key is the shard above the name's place in it; a place past the first block's units
    // (8192 headers, three or four each for these names) lies in a second block.
    const unsigned placeBits = NameTable::placeBits(idsOred);
    std::set<std::uint32_t> shards;
    std::set<std::uint32_t> shardsPastFirstBlock;
    for (const auto& [name, id] : all) {
        const std::uint32_t key = NameTable::sortKey(id, placeBits);
        const std::uint32_t shard = key >> placeBits;
        shards.insert(shard);
        if ((key & ((std::uint32_t{1} << placeBits) - 1)) >= 8192)
            shardsPastFirstBlock.insert(shard);
    }
    QCOMPARE(shards.size(), std::size_t(64));
    QCOMPARE(shardsPastFirstBlock.size(), secondBlocks ? shards.size() : std::size_t(0));
}

QTEST_APPLESS_MAIN(TestNameTable)
#include "tst_nametable.moc"
