// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/rankdconf.h"

#include "rankddefaults.h"
#include "rankdplaces.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>

#include <map>

namespace {

// Only these keys are rewritten by withRankdSettings. Their order here is the order in which
// settings new to the file are added. Keys are compared with case, so "Proxy" is not one of them.
const QStringList ownedKeys{QStringLiteral("countries"), QStringLiteral("prefer-country"),
                            QStringLiteral("proxy"), QStringLiteral("tranco-url"),
                            QStringLiteral("crux-url")};

bool isUtf16(const QByteArray& text)
{
    return text.startsWith("\xFF\xFE");
}

// The file's lines as text: UTF-16 with its mark, else UTF-8 (or, on Windows, the ANSI code page:
// the owned lines are ASCII either way, and other lines go back as their own bytes).
QList<QByteArray> linesOf(const QByteArray& text)
{
    QByteArray bytes = text;
    // UTF-16 text becomes UTF-8 here, so that the rest can work on bytes; withRankdSettings turns
    // it back when it writes.
    if (isUtf16(text))
        bytes = QStringDecoder(QStringDecoder::Utf16LE).decode(text.mid(2)).operator QString().toUtf8();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // A newline at the end leaves an empty last piece, which is no line: "a\nb\n" gives two lines,
    // and an empty file none. A carriage return stays at the end of its line, which is how
    // withRankdSettings recognises CRLF files.
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// "key = value" of one line: the key, or nothing for a comment, a blank or a section.
QByteArray keyOf(const QByteArray& line, QByteArray* value = nullptr)
{
    const QByteArray text = line.trimmed();
    if (text.isEmpty() || text.startsWith('#') || text.startsWith(';') || text.startsWith('['))
        return {};
    // The first equals sign divides the line, so a URL value may hold more of them. A line without
    // one, or with nothing before it, has no key, and value is then left untouched.
    const auto eq = text.indexOf('=');
    if (eq <= 0)
        return {};
    if (value)
        *value = text.mid(eq + 1).trimmed();
    return text.left(eq).trimmed();
}

// The section's name in lower case, so "[RankD]" counts as rankd; empty for a line that is no
// section header.
QString sectionOf(const QByteArray& line)
{
    const QByteArray text = line.trimmed();
    if (!text.startsWith('[') || !text.endsWith(']'))
        return {};
    return QString::fromUtf8(text.mid(1, text.size() - 2)).trimmed().toLower();
}

// The lines that a key takes in the file: one for a single value, one per URL for the address
// keys. An empty value gives no line at all, and so removes the key from the file.
QList<QByteArray> settingLines(const QString& key, const RankdSettings& s)
{
    const auto line = [&](const QString& value) {
        return (key + QStringLiteral(" = ") + value).toUtf8();
    };
    QList<QByteArray> lines;
    if (key == QLatin1String("countries") && !s.countries.isEmpty())
        lines << line(s.countries.join(QLatin1Char(',')));
    else if (key == QLatin1String("prefer-country") && !s.preferCountry.isEmpty())
        lines << line(s.preferCountry);
    else if (key == QLatin1String("proxy") && !s.proxy.isEmpty())
        lines << line(s.proxy);
    for (const auto& url : key == QLatin1String("tranco-url") ? s.trancoUrls
                           : key == QLatin1String("crux-url") ? s.cruxUrls
                                                              : QStringList())
        lines << line(url);
    return lines;
}

QStringList fromList(const char* list)
{
    return QString::fromLatin1(list).split(QLatin1Char(','));
}

} // namespace

QStringList defaultCountries()
{
    return fromList(common::rankdCountries);
}

QStringList defaultTrancoUrls()
{
    return {QString::fromLatin1(common::rankdTrancoUrl)};
}

QStringList defaultCruxUrls()
{
    return {QString::fromLatin1(common::rankdCruxUrl), QString::fromLatin1(common::rankdSecondCruxUrl)};
}

// Without sections every line counts; with them, only those under [rankd], and lines before the
// first header are passed over. A repeated countries, prefer-country or proxy line replaces the
// earlier one, while URL lines add up in file order.
RankdSettings parseRankdSettings(const QByteArray& text, bool withSection)
{
    RankdSettings settings;
    bool inSection = !withSection;
    for (const QByteArray& line : linesOf(text)) {
        if (withSection && line.trimmed().startsWith('[')) {
            inSection = sectionOf(line) == QLatin1String("rankd");
            continue;
        }
        QByteArray raw;
        const QString key = QString::fromUtf8(keyOf(line, &raw));
        const QString value = QString::fromUtf8(raw);
        if (!inSection || key.isEmpty())
            continue;
        if (key == QLatin1String("countries"))
            settings.countries = value.toUpper().split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (key == QLatin1String("prefer-country"))
            settings.preferCountry = value.toUpper();
        else if (key == QLatin1String("proxy"))
            settings.proxy = value;
        else if (key == QLatin1String("tranco-url"))
            settings.trancoUrls << value;
        else if (key == QLatin1String("crux-url"))
            settings.cruxUrls << value;
    }
    // Splitting at commas keeps the blanks around a code: "cn, us" gives "CN" and " US" until this
    // trims them.
    for (auto& code : settings.countries)
        code = code.trimmed();
    return settings;
}

// Copies the file line by line. The first line of an owned key is replaced by all the lines that
// key now needs, and its later lines are dropped; otherwise several URLs would be written again
// for each old one. Lines it does not own keep their place, and owned keys not met on the way are
// added afterwards.
QByteArray withRankdSettings(const QByteArray& text, const RankdSettings& settings, bool withSection)
{
    const QList<QByteArray> lines = linesOf(text);
    QList<QByteArray> out;
    QStringList written;
    bool inSection = !withSection;
    // An index into out, not into lines, as the two differ once lines are replaced. -1 means that
    // no [rankd] header has been met.
    qsizetype sectionEnd = withSection ? -1 : 0; // where settings not yet in the file go
    for (const QByteArray& line : lines) {
        if (withSection && line.trimmed().startsWith('[')) {
            inSection = sectionOf(line) == QLatin1String("rankd");
            out << line;
            if (inSection)
                sectionEnd = out.size();
            continue;
        }
        const QString key = QString::fromUtf8(keyOf(line));
        if (inSection && ownedKeys.contains(key)) {
            if (!written.contains(key))
                out << settingLines(key, settings);
            written << key;
        } else {
            out << line;
        }
        // Blank lines do not move the end, so new settings join the section's last line instead of
        // following the gap before the next header. With "[rankd]", "proxy = x", a blank and
        // "[other]", it stays at 2.
        if (inSection && !line.trimmed().isEmpty())
            sectionEnd = out.size();
    }
    QList<QByteArray> missing;
    for (const auto& key : ownedKeys) {
        if (!written.contains(key))
            missing << settingLines(key, settings);
    }
    if (sectionEnd < 0) {
        // Windows' reader sees only a section's keys: the first line says which.
        out.prepend(QByteArray());
        // The empty line put in front separates the new section from the old lines; in a file that
        // had none it is the only one left, and is taken out again.
        out = QList<QByteArray>{"[rankd]"} + missing + out;
        if (lines.isEmpty())
            out.removeLast();
    } else {
        // Without sections, new settings go to the very end, after any blank lines there.
        if (!withSection)
            sectionEnd = out.size();
        for (qsizetype i = 0; i < missing.size(); ++i)
            out.insert(sectionEnd + i, missing[i]);
    }
    // Lines written afresh end as the file's other lines do.
    const bool crlf = linesOf(text).value(0).endsWith('\r');
    // The first line decides for the whole file. Lines that already end in a carriage return are
    // skipped, so none gets two.
    for (auto& line : out) {
        if (crlf && !line.endsWith('\r'))
            line += '\r';
    }
    // The empty last piece makes join end the file with a newline. Nothing in and nothing out
    // stays an empty file.
    if (!text.isEmpty() || !out.isEmpty())
        out << QByteArray();
    QByteArray joined = out.join('\n');
    if (text.startsWith("\xEF\xBB\xBF"))
        joined.prepend("\xEF\xBB\xBF");
    // linesOf took the mark off and the encoder writes none by default, so it is put back by hand;
    // without it the next read would take the file for UTF-8.
    if (isUtf16(text))
        return "\xFF\xFE" + QStringEncoder(QStringEncoder::Utf16LE).encode(QString::fromUtf8(joined));
    return joined;
}

RankdSettings readRankdSettings()
{
    QFile file(rankdSettingsFile());
    // A file that cannot be opened reads as empty text, which gives settings with nothing set.
    return parseRankdSettings(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(),
                              rankdSettingsHaveSection());
}

bool writeRankdSettings(const RankdSettings& settings, QString* error)
{
    const QString path = rankdSettingsFile();
    QFile old(path);
    // Read again at each save, so that lines changed in the file since the settings were loaded
    // are kept, apart from the owned keys.
    const QByteArray text = old.open(QIODevice::ReadOnly) ? old.readAll() : QByteArray();
    QDir().mkpath(QFileInfo(path).path());
    // Written beside and put in place: a crash halfway leaves the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(withRankdSettings(text, settings, rankdSettingsHaveSection())) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString countryCodeProblem(const QString& code)
{
    // The size is tested before the letters are indexed. isLetter accepts letters of any script,
    // so the limit of 128 is what refuses "中国".
    const bool letters = code.size() == 2 && code[0].isLetter() && code[1].isLetter() &&
                         code[0].unicode() < 128 && code[1].unicode() < 128;
    return letters ? QString() : QStringLiteral("“%1”不是两个字母的国家代码").arg(code);
}

// Gives the message to show, or an empty string when the value is usable. An empty proxy is fine,
// as it means that none is set.
QString proxyProblem(const QString& proxy)
{
    if (proxy.isEmpty())
        return {};
    const QUrl url(proxy, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || proxy.contains(QLatin1Char(' ')) ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
         scheme != QLatin1String("socks5h")))
        return QStringLiteral("代理地址应写成 http://主机:端口、https://主机:端口 或 socks5h://主机:端口，"
                              "例如 http://127.0.0.1:7890");
    return {};
}

// As proxyProblem, but without socks5h, and an empty address is a problem here since it has no
// host.
QString urlProblem(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || url.contains(QLatin1Char(' ')) ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("“%1”不是 https:// 或 http:// 开头的网址").arg(url);
    return {};
}
