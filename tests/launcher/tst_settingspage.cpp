// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's settings page and the lines of rankd.conf it owns: what it reads, what it writes
// back (every other line kept as it was), what it refuses, and the Chinese country names. With
// QUORVANE_SHOTS=DIR the page is saved as a picture.
#include "launcher/countrylist.h"
#include "launcher/rankdconf.h"
#include "launcher/settingspage.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Checks two layers against each other: functions that turn the text of rankd.conf into a
// RankdSettings and back, and the page that shows and edits those settings. The text functions are
// fed byte strings directly, while the file and page tests go through a real file in a temporary
// home. The page test writes the file first, builds the page from it, works the widgets and then
// reads the file back. Since init() points XDG_CONFIG_HOME at an empty directory for each test
// run, no test sees what another wrote. The country tests need the iso-codes data and its zh_CN
// catalogue on the machine.
Q_DECLARE_METATYPE(RankdSettings)

namespace {

// Fills the struct by position, so the argument order must follow the order of its fields:
// countries, preferred country, proxy, Tranco addresses, CrUX addresses. The three lists share one
// type, so the compiler would not notice a swap.
RankdSettings settings(const QStringList& countries, const QString& prefer, const QString& proxy,
                       const QStringList& tranco = {}, const QStringList& crux = {})
{
    return {countries, prefer, proxy, tranco, crux};
}

// The code sits in the item's user data, apart from the shown name, so the search works in
// whatever language the names are. A code that is not listed gives null, and the page test uses
// the result unchecked: ask for codes the list has.
QListWidgetItem* countryItem(QListWidget* list, const QString& code)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toString() == code)
            return list->item(i);
    }
    return nullptr;
}

} // namespace

class TestSettingsPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writeKeepsTheOtherLines_data();
    void writeKeepsTheOtherLines();
    void readsWhatItWrites();
    void problems_data();
    void problems();
    void chineseNames();
    void catalogueOfAnotherKind_data();
    void catalogueOfAnotherKind();
    void pageSavesTheSettings();

private:
    // Assigning a new directory in init() deletes the one before it, with its files.
    std::unique_ptr<QTemporaryDir> home;
};

// Qt Test runs this before each test function and again for each data row, but after the _data
// function. A _data function must therefore not use home: it is null before the first test and
// stale later.
void TestSettingsPage::init()
{
    home = std::make_unique<QTemporaryDir>();
    // Nothing is created below the new directory here, so a write has to make config/quorvane
    // itself.
    qputenv("XDG_CONFIG_HOME", home->filePath("config").toUtf8());
}

void TestSettingsPage::writeKeepsTheOtherLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("withSection"); // Windows' form
    QTest::addColumn<RankdSettings>("settings");
    QTest::addColumn<QByteArray>("after");

    // No Tranco address is given, so the expected texts hold no line for that key. The two CrUX
    // addresses show that a list of addresses becomes one line each, while countries share one
    // line.
    const auto chosen = settings({"CN", "JP"}, "JP", "socks5h://127.0.0.1:1080", {},
                                 {"https://m.example/crux", "https://n.example/crux"});
    QTest::newRow("new file")
        << QByteArray() << false << chosen
        << QByteArray("countries = CN,JP\nprefer-country = JP\nproxy = socks5h://127.0.0.1:1080\n"
                      "crux-url = https://m.example/crux\ncrux-url = https://n.example/crux\n");
    // Both new crux-url lines go where the first old one stood, and the second old one disappears.
    // The commented proxy line does not count as the place of proxy, so proxy and prefer-country,
    // which had no line, are added at the end.
    QTest::newRow("each where it stood, the others kept")
        << QByteArray(
               "# my settings\ncrux-url = https://old.example/a\nfile-time-limit = 600\n"
               "crux-url = https://old.example/b\n; proxy = http://commented.example:1\ncountries = US\n")
        << false << chosen
        << QByteArray("# my settings\ncrux-url = https://m.example/crux\ncrux-url = https://n.example/crux\n"
                      "file-time-limit = 600\n; proxy = http://commented.example:1\ncountries = CN,JP\n"
                      "prefer-country = JP\nproxy = socks5h://127.0.0.1:1080\n");
    // A default value is written as no line at all, so saving an empty RankdSettings removes the
    // owned keys and leaves max-rows.
    QTest::newRow("defaults: their lines go")
        << QByteArray("countries = US\nmax-rows = 100\nproxy = http://a.example:1\n") << false
        << RankdSettings{} << QByteArray("max-rows = 100\n");
    QTest::newRow("Windows: a new file gets its section")
        << QByteArray() << true << settings({}, "", "http://127.0.0.1:7890")
        << QByteArray("[rankd]\nproxy = http://127.0.0.1:7890\n");
    // The proxy has no line yet and must land inside [rankd]: after its last key and before the
    // blank line, not at the end of the file, where it would belong to [other]. The added line
    // takes CR LF as well.
    QTest::newRow("Windows: into the section, CR LF kept")
        << QByteArray("; mine\r\n[rankd]\r\ncountries = US\r\n\r\n[other]\r\nx = 1\r\n") << true
        << settings({"CN"}, "", "http://127.0.0.1:7890")
        << QByteArray("; mine\r\n[rankd]\r\ncountries = CN\r\nproxy = "
                      "http://127.0.0.1:7890\r\n\r\n[other]\r\nx = 1\r\n");
    // The lengths are spelled out because the text holds zero bytes, at which a plain C string
    // would end. Before: a 2-byte mark and 8 characters of 2 bytes, 18 in all. The added line
    // "prefer-country = DE" and its line feed are 20 characters, 40 bytes, which makes 58.
    QTest::newRow("Windows: UTF-16 stays UTF-16")
        << QByteArray("\xFF\xFE[\0r\0a\0n\0k\0d\0]\0\n\0", 18) << true << settings({}, "DE", "")
        << QByteArray("\xFF\xFE[\0r\0a\0n\0k\0d\0]\0\n\0p\0r\0e\0f\0e\0r\0-\0c\0o\0u\0n\0t\0r\0y\0 \0=\0 "
                      "\0D\0E\0\n\0",
                      58);
}

// The page owns five keys; every other line (comments, other keys, other sections) stays as it was.
void TestSettingsPage::writeKeepsTheOtherLines()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, withSection);
    QFETCH(RankdSettings, settings);
    QFETCH(QByteArray, after);
    // The second check reads the expected text back, so a row must describe settings that survive
    // the round trip, defaults included.
    QCOMPARE(withRankdSettings(before, settings, withSection), after);
    QCOMPARE(parseRankdSettings(after, withSection), settings);
}

void TestSettingsPage::readsWhatItWrites()
{
    const auto chosen =
        settings({"CN", "HK"}, "HK", "http://u:p@127.0.0.1:3128", {"https://t.example/t.zip"}, {});
    QString error;
    QVERIFY2(writeRankdSettings(chosen, &error), qPrintable(error));
    // Checks the place as well as the content: a write and a read that agreed on a wrong path
    // would still pass the comparison below.
    QVERIFY(QFile::exists(home->filePath("config/quorvane/rankd.conf")));
    QCOMPARE(readRankdSettings(), chosen);
    // Keys of a section are not the service's on Linux, and lines it cannot read are left to it.
    QCOMPARE(parseRankdSettings("countries = cn, jp\n[x]\nproxy\n", false), settings({"CN", "JP"}, "", ""));
}

void TestSettingsPage::problems_data()
{
    // Each bad row has a single fault and leaves the other column empty, so a refusal can come
    // from one check alone.
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("fine");
    QTest::newRow("none") << ""
                          << "https://m.example/crux" << true;
    QTest::newRow("http proxy with password") << "http://u:p@127.0.0.1:3128"
                                              << "" << true;
    QTest::newRow("socks5h") << "socks5h://127.0.0.1:1080"
                             << "" << true;
    QTest::newRow("socks5, which resolves names here") << "socks5://127.0.0.1:1080"
                                                       << "" << false;
    QTest::newRow("no scheme") << "127.0.0.1:7890"
                               << "" << false;
    QTest::newRow("ftp mirror") << ""
                                << "ftp://m.example/crux" << false;
    QTest::newRow("not an address") << ""
                                    << "mirror" << false;
}

// What the service would refuse is refused before it is written.
void TestSettingsPage::problems()
{
    QFETCH(QString, proxy);
    QFETCH(QString, url);
    QFETCH(bool, fine);
    // An empty address means the row has none to check, so urlProblem is skipped. An empty proxy
    // is passed on, and the rows need it to be accepted, since it stands for no proxy.
    QCOMPARE(proxyProblem(proxy).isEmpty() && (url.isEmpty() || urlProblem(url).isEmpty()), fine);
    QVERIFY(countryCodeProblem("CN").isEmpty());
    QVERIFY(!countryCodeProblem("China").isEmpty());
}

// iso-codes' names in Chinese, from its own catalogue; the short everyday name where it has one.
void TestSettingsPage::chineseNames()
{
    const auto list = CountryList::installed();
    // A missing or half-read country file fails here, ahead of the less telling name comparisons.
    QVERIFY(list.countries().size() > 240);
    QCOMPARE(list.name("CN"), QStringLiteral("中国"));
    QCOMPARE(list.name("KR"), QStringLiteral("韩国"));
    QCOMPARE(list.name("HK"), QStringLiteral("香港"));
    QCOMPARE(list.name("XK"), QStringLiteral("科索沃"));
    // A code without an entry comes back as itself, so there is something to show.
    QCOMPARE(list.name("ZZ"), QStringLiteral("ZZ"));
    // Without the catalogue, the English names.
    const auto english =
        CountryList::load("/usr/share/iso-codes/json/iso_3166-1.json", home->filePath("none.mo"));
    // The everyday name is preferred in English too, over the formal "Korea, Republic of".
    QCOMPARE(english.name("KR"), QStringLiteral("South Korea"));
}

void TestSettingsPage::catalogueOfAnotherKind_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QFile real("/usr/share/locale/zh_CN/LC_MESSAGES/iso_3166-1.mo");
    // The damaged rows are made from the real catalogue. If it cannot be opened, the function
    // returns here before adding a row.
    QVERIFY(real.open(QIODevice::ReadOnly));
    const auto mo = real.readAll();
    QTest::newRow("empty") << QByteArray();
    // Four copies make 88 bytes, more than the 28-byte header of a catalogue, so a check of the
    // length alone would not turn it down.
    QTest::newRow("not a catalogue") << QByteArray("<html>not found</html>").repeated(4);
    QTest::newRow("cut short") << mo.left(mo.size() / 2);
    // The rest of the file stays intact, so its first bytes still mark it as a catalogue. Read as
    // little-endian, the four bytes FF FF FF 7F give 0x7FFFFFFF, or 2147483647 strings, far more
    // than the file can hold.
    QByteArray huge = mo;
    huge[8] = '\xff'; // the count of strings
    huge[9] = '\xff';
    huge[10] = '\xff';
    huge[11] = '\x7f';
    QTest::newRow("count past the end") << huge;
}

// The catalogue is a file from outside: a damaged one gives no names rather than a crash.
void TestSettingsPage::catalogueOfAnotherKind()
{
    QFETCH(QByteArray, bytes);
    const auto strings = readCatalogue(bytes);
    // Two results pass: no strings at all, or strings among which "China" has a translation. A
    // filled map without it fails.
    QVERIFY(strings.isEmpty() || !strings.value("China").isEmpty());
}

// The page shows the file's settings, keeps the preferred country among those chosen, refuses a
// bad proxy in Chinese and writes what it shows.
void TestSettingsPage::pageSavesTheSettings()
{
    QString error;
    QVERIFY(writeRankdSettings(settings({"CN", "US", "JP"}, "", ""), &error));
    QFile conf(home->filePath("config/quorvane/rankd.conf"));
    // Adds a line the page does not own, to be found again after saving. Closing the file flushes
    // it before the page is built.
    QVERIFY(conf.open(QIODevice::Append));
    conf.write("file-time-limit = 600\n");
    conf.close();
    SettingsPage page(CountryList::installed());
    page.show();
    // The widgets are found by object name, so those names are part of what the test relies on:
    // after a renaming findChild gives null.
    auto* countries = page.findChild<QListWidget*>("countries");
    auto* prefer = page.findChild<QComboBox*>("prefer");
    QCOMPARE(countryItem(countries, "JP")->checkState(), Qt::Checked);
    QCOMPARE(countryItem(countries, "DE")->checkState(), Qt::Unchecked);
    QCOMPARE(prefer->count(), 3);
    // The file names no preferred country, yet the box shows one of the chosen three.
    QCOMPARE(prefer->currentData().toString(), QStringLiteral("CN"));
    QCOMPARE(page.findChild<QLabel*>("chosen")->text(),
             QStringLiteral("已选 3 个国家：美国、日本、中国，每个约 5 MB"));
    // With QUORVANE_SHOTS=DIR, the page as it opens, for a look.
    if (const QByteArray dir = qgetenv("QUORVANE_SHOTS"); !dir.isEmpty())
        page.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("settings-page.png"));

    // Hiding a row must not touch its tick: JP is hidden from here on and is still among the
    // countries written at the end.
    page.findChild<QLineEdit*>("filter")->setText("德国");
    QVERIFY(!countryItem(countries, "DE")->isHidden() && countryItem(countries, "JP")->isHidden());
    // DE comes in and CN goes out, so the preferred box again has three entries: 3 + 1 - 1.
    countryItem(countries, "DE")->setCheckState(Qt::Checked);
    countryItem(countries, "CN")->setCheckState(Qt::Unchecked);
    // The preferred country goes with its list; the first chosen takes its place.
    QCOMPARE(prefer->count(), 3);
    QVERIFY(prefer->currentData().toString() != "CN");
    prefer->setCurrentIndex(prefer->findData("DE"));
    // setCurrentIndex does not emit activated, which QComboBox keeps for a choice by the user, so
    // the test emits it to act as one.
    emit prefer->activated(prefer->currentIndex());

    auto* proxy = page.findChild<QLineEdit*>("proxy");
    proxy->setText("127.0.0.1:7890");
    // The spy spans both clicks: still empty after the refused save, and exactly one signal after
    // the good one.
    QSignalSpy saved(&page, &SettingsPage::saved);
    QTest::mouseClick(page.findChild<QPushButton*>("save"), Qt::LeftButton);
    QVERIFY(saved.isEmpty());
    QVERIFY(page.findChild<QLabel*>("problem")->text().startsWith("代理地址应写成"));
    proxy->setText("http://127.0.0.1:7890");
    // The blank line at the end must not become an empty address; a single one is expected back.
    page.findChild<QPlainTextEdit*>("crux")->setPlainText("https://m.example/crux\n\n");
    QTest::mouseClick(page.findChild<QPushButton*>("save"), Qt::LeftButton);
    QCOMPARE(saved.size(), 1);
    QVERIFY(conf.open(QIODevice::ReadOnly));
    const auto text = conf.readAll();
    QVERIFY2(text.contains("file-time-limit = 600\n"), text.constData());
    const auto written = readRankdSettings();
    QCOMPARE(written.preferCountry, QStringLiteral("DE"));
    // The preferred country is written first although it was ticked last. The order of the others
    // is left open, hence the comparison as sets.
    QCOMPARE(written.countries.first(), QStringLiteral("DE"));
    QCOMPARE(QSet<QString>(written.countries.begin(), written.countries.end()),
             (QSet<QString>{"DE", "US", "JP"}));
    QCOMPARE(written.proxy, QStringLiteral("http://127.0.0.1:7890"));
    QCOMPARE(written.cruxUrls, QStringList{"https://m.example/crux"});
    QCOMPARE(written.trancoUrls, QStringList());
}

int main(int argc, char* argv[])
{
    // Widgets need a QApplication that exists before them and outlives them. The test object is
    // declared after it and so is destroyed first, taking the temporary directory along.
    QApplication app(argc, argv);
    TestSettingsPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingspage.moc"
