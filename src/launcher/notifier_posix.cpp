// SPDX-License-Identifier: GPL-3.0-or-later
#include "notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <cstdio>

// Sends one Notify call over the session bus and returns true only when a proper reply comes back.
// With no bus, an error or no answer in time, the text goes to standard error and the result is
// false.
bool notifyUser(const QString& summary, const QString& body)
{
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // Id 0 asks for a new notification instead of replacing one; -1 leaves the expiry to the
        // desktop.
        call << QStringLiteral("Quorvane") << 0u << QStringLiteral("org.harrowmint.Quorvane") << summary
             << body << QStringList() << QVariantMap() << -1;
        // Answered at once by a notification daemon; none at all must not hold the launcher up long.
        const auto reply = bus.call(call, QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    std::fprintf(stderr, "quorvane-launch: %s %s\n", qPrintable(summary), qPrintable(body));
    return false;
}
