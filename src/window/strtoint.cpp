// SPDX-License-Identifier: GPL-3.0-or-later
#include "strtoint.h"

#include <cstdint>
#include <limits>

namespace {
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

[[noreturn]] void fail(const QString& text)
{
    throw EConvertError(QStringLiteral("''%1'' is not a valid integer value").arg(text).toStdString());
}
} // namespace

int StrToInt(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i == n)
        fail(text);

    // Hexadecimal or decimal, the signed value must fit: "$FFFFFFFF" is out of range, not -1.
    const std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int32_t>::max()) + negative;
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0 || d >= base)
            fail(text);
        value = value * base + d;
        if (value > limit)
            fail(text);
    }
    const auto bits = static_cast<std::uint32_t>(value);
    const auto result = static_cast<std::int32_t>(negative ? 0u - bits : bits);
    return result;
}
