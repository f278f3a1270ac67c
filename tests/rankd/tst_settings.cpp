// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: defaults for what a menu user cannot give on a command line.
#include "options.h"
#include "settings.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>

using namespace rankd;

namespace {

// Checks the path from the text of a settings file to the options the program runs with. Settings
// text goes into a fresh temporary rankd.conf, and readSettings turns it into arguments spelled as
// on a command line or throws a UsageError that names file and line. parseOptions then reads those
// arguments as the base that the real command line is laid over. Built-in defaults, a missing file
// and the warning about listening beyond loopback are checked apart from that path.
std::filesystem::path writeSettings(const QTemporaryDir& dir, const QByteArray& text)
{
    const std::filesystem::path file = dir.filePath("rankd.conf").toStdString();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed to the reader. Binary mode keeps line ends and a byte-order
    // mark as given.
    std::ofstream(file, std::ios::binary) << text.toStdString();
    return file;
}

// An empty list gives an empty string, which is what rows with no expected arguments compare
// against.
QString joined(const std::vector<std::string>& items)
{
    QStringList list;
    for (const auto& item : items)
        list << QString::fromStdString(item);
    return list.join(' ');
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void commandLineWins();
    void defaults();
    void noFile();
    void exposureWarning_data();
    void exposureWarning();
};

void TestSettings::read_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("args");  // as the command line would give them
    QTest::addColumn<QString>("error"); // after "FILE:"; empty when the file is good

    // A switch that is on becomes a bare --any-country without its value. The repeated tranco-url
    // stays two arguments in file order, and country codes keep their case at this stage.
    QTest::newRow("every setting, with comments and blanks")
        << QByteArray("# mine\ncountries = cn,de\n\nprefer-country=DE\n; and\nany-country = yes\n"
                      "tranco-url = https://a.example/t.zip\ntranco-url = https://b.example/t.zip\n"
                      "crux-url = https://c.example/crux/\nproxy = socks5h://127.0.0.1:1080\n")
        << "--countries=cn,de --prefer-country=DE --any-country --tranco-url=https://a.example/t.zip "
           "--tranco-url=https://b.example/t.zip --crux-url=https://c.example/crux/ "
           "--proxy=socks5h://127.0.0.1:1080"
        << "";
    // The literal is split because a hex escape takes every hex digit that follows: the "a" of
    // "any-country" would otherwise join \xBF. A switch that is off yields no argument at all.
    QTest::newRow("byte-order mark, any-country off") << QByteArray("\xEF\xBB\xBF"
                                                                    "any-country = false\n")
                                                      << ""
                                                      << "";
    QTest::newRow("unknown key") << QByteArray("countries = cn\nlisten = 0.0.0.0:80\n") << ""
                                 << "2: unknown setting \"listen\"";
    QTest::newRow("section") << QByteArray("[rankd]\ncountries = cn\n") << ""
                             << "2: sections are not used; put \"countries = ...\" at the top";
    // Blank lines count towards the line number, hence 3. Only the bad item of the list is named,
    // not "cn".
    QTest::newRow("bad country code") << QByteArray("\n\ncountries = cn,china\n") << ""
                                      << "3: countries china: expected an ISO 3166-1 alpha-2 country code "
                                         "such as CN";
    QTest::newRow("bad switch") << QByteArray("any-country = sometimes\n") << ""
                                << "1: any-country: expected true or false";
    QTest::newRow("not key = value") << QByteArray("countries\n") << ""
                                     << "1: expected \"key = value\"";
}

void TestSettings::read()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, args);
    QFETCH(QString, error);
    // Declared before the file is written, since its destructor deletes the directory.
    QTemporaryDir dir;
    const auto file = writeSettings(dir, text);
    try {
        const auto got = readSettings(file);
        // Reached only when nothing was thrown, so a row that expects an error fails here.
        QVERIFY2(error.isEmpty(), "no error");
        QCOMPARE(joined(got), args);
    } catch (const UsageError& e) {
        // For a good row the expected text is just the path and a colon, so an unexpected error
        // fails with its message shown.
        QCOMPARE(QString::fromUtf8(e.what()), QString::fromStdString(file.string()) + ":" + error);
    }
}

// A list given on the command line replaces the file's; what it does not give comes from the file.
void TestSettings::commandLineWins()
{
    QTemporaryDir dir;
    const auto file =
        writeSettings(dir, "countries = jp\nprefer-country = JP\ntranco-url = https://a.example/t.zip\n"
                           "tranco-url = https://b.example/t.zip\ncrux-url = https://c.example/crux\n");
    // The file's options are parsed first and passed as the starting values of the second parse.
    const auto options =
        parseOptions({"--update", "--tranco-url", "https://d.example/t.zip", "--countries", "kr"},
                     parseOptions(readSettings(file)));
    QCOMPARE(options.trancoUrls, std::vector<std::string>{"https://d.example/t.zip"});
    QCOMPARE(options.cruxUrls, std::vector<std::string>{"https://c.example/crux"});
    // "kr" comes out as "KR": parsing the options puts codes in upper case.
    QCOMPARE(options.updateCountries, std::vector<std::string>{"KR"});
    QCOMPARE(options.preferCountry, std::string("JP"));
    QVERIFY(options.update);
}

// Without settings the CrUX lists come from GitHub, or through a CDN where GitHub cannot be reached.
void TestSettings::defaults()
{
    const auto options = parseOptions({});
    // The extra parentheses keep the comma between the two addresses from splitting the macro's
    // arguments.
    QCOMPARE(options.cruxUrls,
             (std::vector<std::string>{"https://raw.githubusercontent.com/zakird/crux-top-lists/main/data",
                                       "https://cdn.jsdelivr.net/gh/zakird/crux-top-lists@main/data"}));
    QVERIFY(!options.proxy);
    // One address given replaces both defaults, and its trailing slash is dropped.
    QCOMPARE(parseOptions({"--crux-url", "https://m.example/crux/"}).cruxUrls,
             std::vector<std::string>{"https://m.example/crux"});
}

void TestSettings::noFile()
{
    QTemporaryDir dir;
    // A missing file counts as no settings, not as an error.
    QCOMPARE(readSettings(dir.filePath("none.conf").toStdString()), std::vector<std::string>{});
    // Only the end of the path is compared, as its start depends on the user's configuration
    // directory.
    QVERIFY(settingsFile().string().ends_with("/quorvane/rankd.conf"));
}

QTEST_APPLESS_MAIN(TestSettings)
void TestSettings::exposureWarning_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<bool>("warns");
    QTest::newRow("127.0.0.1") << "127.0.0.1:47380" << false;
    QTest::newRow("elsewhere in 127/8") << "127.3.2.1:0" << false;
    QTest::newRow("::1") << "[::1]:0" << false;
    // An IPv4 loopback address written in its IPv6-mapped form must count as loopback too.
    QTest::newRow("::ffff:127.0.0.1") << "[::ffff:127.0.0.1]:0" << false;
    QTest::newRow("every address") << "0.0.0.0:0" << true;
    QTest::newRow("a LAN address") << "192.168.1.20:47380" << true;
    QTest::newRow("every IPv6 address") << "[::]:0" << true;
}

// The service has no access control: listening beyond this machine is allowed, and said.
void TestSettings::exposureWarning()
{
    QFETCH(QString, listen);
    QFETCH(bool, warns);
    const auto address = rankd::parseListenAddress(listen.toStdString());
    const auto warning = rankd::exposureWarning(address);
    // Compared before the wording, so a missing or surplus warning fails here; rows without a
    // warning end after this check.
    QCOMPARE(warning.has_value(), warns);
    if (warning)
        QCOMPARE(QString::fromStdString(*warning),
                 "warning: listening on " + QString::fromStdString(address.host) +
                     ", which other machines may reach: the service has no access control, and the tool "
                     "sends the domains it looks up in plain HTTP; listen on 127.0.0.1 unless others must "
                     "reach it");
}

#include "tst_settings.moc"
