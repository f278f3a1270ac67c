// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/dataoffer.h"

#include "rankdplaces.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace {

const QString remindKey = QStringLiteral("dataOffer/remindAfter");
const QString toldKey = QStringLiteral("updateFailure/told");

QSettings launcherSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quorvane"),
                     QStringLiteral("launcher"));
}

} // namespace

Offer offerFor(const ServedSet& set, const QDate& today, const std::optional<QDate>& remindAfter)
{
    // On the remembered day itself the offer is no longer held back.
    if (remindAfter && today < *remindAfter)
        return Offer::none;
    if (set.lists == QLatin1String("bundled"))
        return Offer::bundled;
    // An age of 45 days is still fresh, 46 is stale.
    if (set.lists == QLatin1String("downloaded") && set.age > staleAfterDays)
        return Offer::stale;
    // Lists named on the command line are the user's own choice.
    return Offer::none;
}

std::optional<QDate> remindAfter()
{
    const QDate date = QDate::fromString(launcherSettings().value(remindKey).toString(), Qt::ISODate);
    // A missing or unreadable entry parses to an invalid date and holds nothing back.
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

void holdOfferBack(const QDate& today)
{
    auto settings = launcherSettings();
    settings.setValue(remindKey, today.addDays(staleAfterDays).toString(Qt::ISODate));
}

bool updateFailureTold(const QString& at)
{
    return !at.isEmpty() && launcherSettings().value(toldKey).toString() == at;
}

void rememberUpdateFailureTold(const QString& at)
{
    auto settings = launcherSettings();
    settings.setValue(toldKey, at);
}

void rememberUpdateFailureSeen()
{
    QFile record(QDir(rankdDataFolder()).filePath(QStringLiteral("update-failed.txt")));
    if (!record.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : record.readAll().split('\n')) {
        if (line.startsWith("at="))
            rememberUpdateFailureTold(QString::fromUtf8(line.mid(3).trimmed()));
    }
}
