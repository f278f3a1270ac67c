// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/textimport.h"

#include <QTest>

using namespace textimport;

// Decoding and strictness under a mark, without a window: the charset is passed in, so
// legacy code pages are covered whatever locales the machine has.
class TestTextImport : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void openFailure_data();
    void openFailure();
};

void TestTextImport::decode_data()
{
    // Rows stream their values in this column order, and the types must match exactly. That is why
    // byte literals are wrapped in QByteArray and texts carry _qs, except in the last column,
    // where Qt Test turns a plain literal into a QString.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoding");

    const QByteArray utf8 = "\xEF\xBB\xBF";
    const QByteArray le = "\xFF\xFE";
    const QByteArray be = "\xFE\xFF";

    // The mark decides, whatever the locale says.
    QTest::newRow("utf-8 mark") << utf8 + "b\xC3\xBC\r\nx" << QByteArray("GBK") << true << u"bü\nx"_qs
                                << "UTF-8";
    // One mark is taken off and no more, so the second EF BB BF decodes as an ordinary U+FEFF.
    QTest::newRow("utf-8 mark twice: the second is text")
        << utf8 + utf8 + "a" << QByteArray("UTF-8") << true << u"\uFEFFa"_qs << "UTF-8";
    // The length is given because the literal contains NULs, at which a plain conversion would
    // stop. 61 00 is "a"; 3D D8 and 00 DE are the units D83D and DE00, which together make
    // U+1F600.
    QTest::newRow("utf-16le pair") << le + QByteArray("a\0\x3D\xD8\x00\xDE", 6) << QByteArray("GBK") << true
                                   << u"a\U0001F600"_qs << "UTF-16LE";
    QTest::newRow("utf-16be crlf") << be + QByteArray("\0a\0\r\0\n\0b", 8) << QByteArray() << true
                                   << u"a\nb"_qs << "UTF-16BE";
    // FF FE is tried first; the FE FF after it is content, U+FFFE read little-endian.
    QTest::newRow("le mark then be mark") << le + be << QByteArray() << true << u"\uFFFE"_qs << "UTF-16LE";

    // Under a UTF-8 mark, content that does not decode is refused as a whole.
    QTest::newRow("utf-8 cut at end") << utf8 + "a\xC3" << QByteArray() << false << QString() << "UTF-8";
    // C0 AF would be "/" spelt in two bytes, a longer form than needed, which UTF-8 forbids.
    QTest::newRow("utf-8 overlong") << utf8 + "\xC0\xAF" << QByteArray() << false << QString() << "UTF-8";
    // ED A0 80 is the three-byte pattern for U+D800, a surrogate, which is not a character UTF-8
    // may carry.
    QTest::newRow("utf-8 encoded surrogate")
        << utf8 + "\xED\xA0\x80" << QByteArray() << false << QString() << "UTF-8";

    // UTF-16 never fails: a stray byte or a lone surrogate becomes U+FFFD and the rest is kept.
    QTest::newRow("utf-16le odd count")
        << le + QByteArray("a\0b", 3) << QByteArray() << true << u"a\uFFFD"_qs << "UTF-16LE";
    QTest::newRow("utf-16be odd count")
        << be + QByteArray("\0a\0", 3) << QByteArray() << true << u"a\uFFFD"_qs << "UTF-16BE";
    // There is not even one whole unit here: the single byte after the mark gives a single U+FFFD.
    QTest::newRow("utf-16le mark and one byte")
        << le + QByteArray("a", 1) << QByteArray() << true << u"\uFFFD"_qs << "UTF-16LE";
    QTest::newRow("utf-16le lone high at end")
        << le + QByteArray("a\0\x3D\xD8", 4) << QByteArray() << true << u"a\uFFFD"_qs << "UTF-16LE";
    // The literal is split because a hex escape takes in as many hex digits as follow: unsplit,
    // "\xD8" and "b" would be read as one escape.
    QTest::newRow("utf-16le lone high before a letter")
        << le + QByteArray("\x3D\xD8"
                           "b\0",
                           4)
        << QByteArray() << true << u"\uFFFDb"_qs << "UTF-16LE";
    QTest::newRow("utf-16be lone low")
        << be + QByteArray("\xDC\x00\0a", 4) << QByteArray() << true << u"\uFFFDa"_qs << "UTF-16BE";
    // D83D D83D DE00: the first high surrogate has no partner and is replaced, while the second
    // still pairs with the low one. Replacing must therefore not consume the unit that follows.
    QTest::newRow("utf-16be two highs, then a low")
        << be + QByteArray("\xD8\x3D\xD8\x3D\xDE\x00", 6) << QByteArray() << true << u"\uFFFD\U0001F600"_qs
        << "UTF-16BE";
    // The unit DC00 is replaced, and the CR LF after it still counts as one break.
    QTest::newRow("utf-16le lone surrogate before a break")
        << le + QByteArray("\x00\xDC\r\0\n\0z\0", 8) << QByteArray() << true << u"\uFFFD\nz"_qs << "UTF-16LE";

    // Without a mark: the charset given, nothing refused, nothing skipped.
    QTest::newRow("gb18030") << QByteArray("\xD6\xD0\xCE\xC4.cn") << QByteArray("GB18030") << true
                             << u"中文.cn"_qs << "GB18030";
    // The "c" is written as \x63 because a plain one, being a hex digit, would join the escape
    // before it.
    QTest::newRow("latin-1") << QByteArray("b\xFC\x63her") << QByteArray("ISO-8859-1") << true << u"bücher"_qs
                             << "ISO-8859-1";
    // C3 BC would be "ü" in UTF-8. With no mark the charset passed in wins, so the bytes become
    // two characters and UTF-8 is not guessed.
    QTest::newRow("utf-8 bytes in latin-1")
        << QByteArray("b\xC3\xBC") << QByteArray("ISO-8859-1") << true << u"bÃ¼"_qs << "ISO-8859-1";
    // A lead byte without its trail is replaced; the blank after it is kept, not swallowed.
    QTest::newRow("gbk broken pair replaced")
        << QByteArray("a\x81 b") << QByteArray("GBK") << true << u"a\uFFFD b"_qs << "GBK";
    // The same bad bytes that are refused under a mark are replaced here: FF in the middle and the
    // unfinished C3 at the end each become U+FFFD, and ok stays true.
    QTest::newRow("utf-8 locale replaces") << QByteArray("a\xFF"
                                                         "b\xC3")
                                           << QByteArray("UTF-8") << true << u"a\uFFFDb\uFFFD"_qs << "UTF-8";
    // The encoding reported is the fallback really used, not the name asked for. Byte 80 is the
    // euro sign in windows-1252.
    QTest::newRow("unknown charset: windows-1252")
        << QByteArray("\x80") << QByteArray("no-such-charset") << true << u"€"_qs << "windows-1252";
    QTest::newRow("mark bytes not at the start")
        << QByteArray("a\xEF\xBB\xBF") << QByteArray("UTF-8") << true << u"a\uFEFF"_qs << "UTF-8";

    // NULs are dropped after the breaks are normalised.
    QTest::newRow("nul dropped") << QByteArray("a\0b\r\0\nc", 7) << QByteArray("UTF-8") << true
                                 << u"ab\n\nc"_qs << "UTF-8";
    // Here the NUL is a whole unit, 00 00, so it goes after decoding; removing zero bytes
    // beforehand would destroy the UTF-16 units.
    QTest::newRow("nul in utf-16") << le + QByteArray("a\0\0\0b\0", 6) << QByteArray() << true << u"ab"_qs
                                   << "UTF-16LE";
}

// All three results are compared on refused rows too: the text must then be empty, and the
// encoding still names the mark that was found.
void TestTextImport::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, charset);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(QString, encoding);

    // The namespace is spelt out because a bare decode inside this class would find the test slot
    // of that name.
    const Decoded decoded = textimport::decode(bytes, charset);
    QCOMPARE(decoded.ok, ok);
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.encoding, encoding);
}

void TestTextImport::openFailure_data()
{
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<QString>("message");

    QTest::newRow("plain") << u"No such file or directory"_qs
                           << u"Cannot open file \"/d/a b.txt\". No such file or directory"_qs;
    QTest::newRow("full stop, blanks, breaks trimmed")
        << u"Access is denied. \r\n"_qs << u"Cannot open file \"/d/a b.txt\". Access is denied"_qs;
    QTest::newRow("inner stops kept")
        << u"Bad e.g. name..."_qs << u"Cannot open file \"/d/a b.txt\". Bad e.g. name"_qs;
    QTest::newRow("only stops") << u". ."_qs << u"Cannot open file \"/d/a b.txt\". "_qs;
    // A Chinese Windows ends its texts with an ideographic full stop.
    QTest::newRow("ideographic full stop trimmed")
        << u"系统找不到指定的文件。\r\n"_qs << u"Cannot open file \"/d/a b.txt\". 系统找不到指定的文件"_qs;
    QTest::newRow("mixed stops trimmed")
        << u"找不到文件。."_qs << u"Cannot open file \"/d/a b.txt\". 找不到文件"_qs;
}

// The path is the same for each row, and its blank shows that the name is quoted but otherwise
// left as it is.
void TestTextImport::openFailure()
{
    QFETCH(QString, systemText);
    QFETCH(QString, message);
    QCOMPARE(openFailureMessage(u"/d/a b.txt"_qs, systemText), message);
}

// No window is needed, so this main creates a QCoreApplication and runs without a display.
QTEST_GUILESS_MAIN(TestTextImport)
#include "tst_textimport.moc"
