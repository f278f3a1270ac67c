// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <iterator>

// A domain list as one gathered from the web would be: domains of 20 to 35 characters, one in fifty
// with Chinese characters; the same lines on every run and machine.
namespace realisticlist {

// Calls `each` with every line, UTF-8, without its break.
template <typename Each> void generate(int lines, Each each)
{
    static const char* const tlds[] = {".com", ".cn", ".net", ".org", ".com.cn", ".info", ".co.uk", ".de"};
    static const char* const chinese[] = {"中国", "网站", "北京", "在线", "商城", "科技"};
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < lines; ++i) {
        const int length = 20 + int(next() % 16);
        const QByteArray tld = tlds[next() % std::size(tlds)];
        QByteArray line = (next() % 4 == 0) ? QByteArray("www.") : QByteArray();
        int characters = int(line.size() + tld.size());
        if (next() % 50 == 0) {
            line += chinese[next() % std::size(chinese)];
            characters += 2;
        }
        while (characters < length) {
            const quint32 r = next() % 40;
            line += r < 26 ? char('a' + r) : r < 36 ? char('0' + r - 26) : r < 38 ? '-' : char('a' + r % 26);
            ++characters;
        }
        each(line + tld);
    }
}

// The list as a file holds it: UTF-8 with a byte-order mark, CR LF after every line (about 30 MB
// for a million lines).
inline QByteArray file(int lines)
{
    QByteArray text("\xEF\xBB\xBF");
    text.reserve(qsizetype(lines) * 30);
    generate(lines, [&text](const QByteArray& line) { text += line + "\r\n"; });
    return text;
}

// The lines as the list's text holds them.
inline QStringList lines(int count)
{
    QStringList result;
    result.reserve(count);
    generate(count, [&result](const QByteArray& line) { result << QString::fromUtf8(line); });
    return result;
}

} // namespace realisticlist
