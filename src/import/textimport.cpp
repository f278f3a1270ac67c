// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/textimport.h"

#include <QDir>
#include <QStringDecoder>

#include "charset/charset.h"
#include "textview/model/linerules.h"

#include <utility>

namespace textimport {
namespace {

// Breaks first, then NULs: "\r\0\n" is two breaks, not a CR LF that the NUL hid.
QString tidy(QString text)
{
    text = textview::normaliseLineBreaks(std::move(text));
    if (text.contains(QChar(0)))
        text.remove(QChar(0));
    return text;
}

// Each surrogate without its partner becomes U+FFFD, as a stray byte does.
QString replaceLoneSurrogates(QString text)
{
    const qsizetype size = text.size();
    QChar* const chars = text.data();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = chars[i];
        if (c.isHighSurrogate() && i + 1 < size && chars[i + 1].isLowSurrogate()) {
            i += 2;
            continue;
        }
        if (c.isSurrogate())
            chars[i] = QChar::ReplacementCharacter;
        ++i;
    }
    return text;
}

// Used when the locale names a charset that the system cannot decode; it maps every byte.
constexpr char fallbackCharset[] = "windows-1252";

// Never fails: the converter puts a substitute for every byte it cannot map.
QString decodeLegacy(QByteArrayView bytes, const QByteArray& charset, QString& usedName)
{
    CharsetConverter converter(charset.constData());
    usedName = QString::fromLatin1(charset);
    if (!converter.isValid()) {
        converter = CharsetConverter(fallbackCharset);
        usedName = QString::fromLatin1(fallbackCharset);
    }
    return converter.toUnicode(bytes);
}

} // namespace

QByteArray localeCharset()
{
    return systemCharset();
}

Decoded decode(QByteArrayView bytes, const QByteArray& charset)
{
    using Flag = QStringConverter::Flag;
    // Stateless: a sequence cut off at the end counts as an error. ConvertInitialBom: a second mark
    // after the one we strip is content, as any other character.
    constexpr auto strict = Flag::Stateless | Flag::ConvertInitialBom;

    if (bytes.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder decoder(QStringConverter::Utf8, strict);
        QString text = decoder(bytes.sliced(3));
        if (decoder.hasError())
            return Decoded{QString(), QStringLiteral("UTF-8"), false};
        return Decoded{tidy(std::move(text)), QStringLiteral("UTF-8"), true};
    }
    const auto utf16 = [&](QStringConverter::Encoding encoding, const char* name) {
        const QByteArrayView content = bytes.sliced(2);
        QStringDecoder decoder(encoding, strict);
        QString text = decoder(content.first(content.size() & ~qsizetype(1)));
        if (content.size() % 2)
            text += QChar::ReplacementCharacter;
        return Decoded{tidy(replaceLoneSurrogates(std::move(text))), QString::fromLatin1(name), true};
    };
    if (bytes.startsWith("\xFF\xFE"))
        return utf16(QStringConverter::Utf16LE, "UTF-16LE");
    if (bytes.startsWith("\xFE\xFF"))
        return utf16(QStringConverter::Utf16BE, "UTF-16BE");

    const QByteArray name = charset.isEmpty() ? localeCharset() : charset;
    Decoded result;
    if (isUtf8Charset(name)) {
        // Qt's own decoder is the fast path for the common locale; it replaces what does not decode.
        QStringDecoder decoder(QStringConverter::Utf8, Flag::Stateless | Flag::ConvertInitialBom);
        result.text = decoder(bytes);
        result.encoding = QString::fromLatin1(name);
    } else {
        result.text = decodeLegacy(bytes, name, result.encoding);
    }
    result.text = tidy(std::move(result.text));
    return result;
}

QString openFailureMessage(const QString& path, const QString& systemText)
{
    qsizetype end = systemText.size();
    while (end > 0) {
        const QChar c = systemText.at(end - 1);
        if (c != u'.' && c != u'\u3002' && c != u' ' && c.category() != QChar::Other_Control)
            break;
        --end;
    }
    return QStringLiteral("Cannot open file \"%1\". %2")
        .arg(QDir::toNativeSeparators(path), systemText.left(end));
}

QString decodeFailureMessage(const QString& path, const QString& encoding)
{
    return QStringLiteral("Cannot read file \"%1\": its content is not valid %2")
        .arg(QDir::toNativeSeparators(path), encoding);
}

} // namespace textimport
