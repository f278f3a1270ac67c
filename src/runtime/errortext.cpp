// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/errortext.h"

QString errorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}
