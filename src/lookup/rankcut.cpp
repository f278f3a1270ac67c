// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/rankcut.h"

#include "lookup/textrules.h"

using namespace textrules;

namespace {
// Cuts from `start` to the end, then the piece from `from` up to `to`, then strips quotes and `drop`.
QString cut(const QString& reply, const QString& start, const QString& from, const QString& to,
            const QString& drop)
{
    const QString tail = rest(reply, pos(start, reply));
    const int p = pos(from, tail);
    const int q = pos(to, tail);
    return removeAll(removeAll(copy(tail, p, q - p), QStringLiteral("\"")), drop);
}
} // namespace

QString worldText(const QString& reply)
{
    // A reply with a country but no popularity element shows an empty world rank, not the whole reply.
    if (pos(QStringLiteral("POPULARITY"), reply) == 0)
        return {};
    return cut(reply, QStringLiteral("POPULARITY"), QStringLiteral("TEXT"), QStringLiteral("SOURCE="),
               QStringLiteral("TEXT="));
}

QString countryText(const QString& reply)
{
    return cut(reply, QStringLiteral("COUNTRY CODE="), QStringLiteral("RANK="), QStringLiteral("/>"),
               QStringLiteral("RANK="));
}

QString resultLine(const QString& domain, const QString& reply)
{
    if (pos(QStringLiteral("COUNTRY CODE="), reply) == 0)
        return domain + QStringLiteral("  暂无排行信息");
    return domain + QStringLiteral("  世界排名:") + worldText(reply) + QStringLiteral("  中国排名:") +
           countryText(reply);
}
