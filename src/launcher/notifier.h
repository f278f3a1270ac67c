// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Tells the user something once, through the desktop's notifications
// (org.freedesktop.Notifications) when the session bus is there, else on standard error. On
// Windows from an icon in the notification area. Returns whether the desktop took it.
bool notifyUser(const QString& summary, const QString& body);
