// SPDX-License-Identifier: GPL-3.0-or-later
#include "notifier.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <windows.h>

#include <cstdio>

namespace {

// The program's own icon resource (dist/windows), as Explorer shows it.
QIcon programIcon()
{
    const HICON icon = LoadIconW(GetModuleHandleW(nullptr), L"IDI_ICON1");
    return icon ? QIcon(QPixmap::fromImage(QImage::fromHICON(icon))) : QIcon();
}

} // namespace

bool notifyUser(const QString& summary, const QString& body)
{
    // Windows shows a program's notices from its icon in the notification area. The icon comes with
    // the first notice and stays, owned by the application object, while the launcher runs.
    const auto name = QStringLiteral("quorvaneNotices");
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    auto* tray = app ? app->findChild<QSystemTrayIcon*>(name, Qt::FindDirectChildrenOnly) : nullptr;
    if (!tray && app && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray = new QSystemTrayIcon(programIcon(), app);
        tray->setObjectName(name);
        tray->setToolTip(QStringLiteral("Quorvane"));
        tray->show();
    }
    if (!tray || !tray->isVisible()) {
        std::fprintf(stderr, "quorvane-launch: %s %s\n", qPrintable(summary), qPrintable(body));
        return false;
    }
    tray->showMessage(summary, body, QSystemTrayIcon::Information);
    return true;
}
