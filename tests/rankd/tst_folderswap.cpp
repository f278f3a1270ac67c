// SPDX-License-Identifier: GPL-3.0-or-later
// Putting a downloaded set in place of the previous one, with and without an atomic exchange.
#include "folderswap.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <iterator>

using namespace rankd;
namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    // The unnamed stream closes at the end of the statement, so the text is in the file before the
    // folders are swapped.
    std::ofstream(file) << text;
}

std::string readText(const fs::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Puts a newly built folder in the place of a target and checks where the new files are and which
// path comes back for the old set. The rows choose whether a previous set exists and whether the
// swap is one exchange or two renames. Each row works in its own temporary folder.
class TestFolderSwap : public QObject
{
    Q_OBJECT

private slots:
    void swap_data();
    void swap();
};

void TestFolderSwap::swap_data()
{
    QTest::addColumn<bool>("previous");
    QTest::addColumn<int>("exchange");
    QTest::newRow("first set") << false << int(Exchange::atomic);
    QTest::newRow("exchanged") << true << int(Exchange::atomic);
    QTest::newRow("by two renames") << true << int(Exchange::renamesOnly);
    QTest::newRow("by two renames, a set aside from before")
        << true << int(Exchange::renamesOnly); // aside() already holds a stale set
}

void TestFolderSwap::swap()
{
    QFETCH(bool, previous);
    QFETCH(int, exchange);
    QTemporaryDir dir;
    const fs::path base = dir.path().toStdString();
    const auto target = base / "lists";
    const auto built = base / "lists.new-x";
    // A file one level down shows that the whole tree moves, not just the files at the top.
    writeText(built / "country" / "cn.csv", "1,new.example\n");
    writeText(built / "info.txt", "date=2026-12-01\n");
    if (previous)
        writeText(target / "info.txt", "date=2026-11-01\n");
    if (QByteArray(QTest::currentDataTag()).contains("stale"))
        writeText(aside(target) / "info.txt", "stale\n");

    const auto old = swapFolder(built, target, Exchange(exchange));
    QCOMPARE(readText(target / "info.txt"), std::string("date=2026-12-01\n"));
    QCOMPARE(readText(target / "country" / "cn.csv"), std::string("1,new.example\n"));
    // The new set must be gone from where it was built; only an exchange leaves something there,
    // namely the old set.
    QVERIFY(!fs::exists(built) || old == built);
    if (previous) {
        QCOMPARE(readText(old / "info.txt"), std::string("date=2026-11-01\n"));
        QCOMPARE(old, exchange == int(Exchange::atomic) ? built : aside(target));
    } else {
        // With nothing to replace, the returned path is empty, so there is no old set to clean up.
        QVERIFY(old.empty());
    }
}

QTEST_APPLESS_MAIN(TestFolderSwap)
#include "tst_folderswap.moc"
