// SPDX-License-Identifier: GPL-3.0-or-later
#include "weblinks.h"

// Builds a plain http address from four caller-supplied strings.
QString webLink(const QString& host, const QString& prefix, const QString& softName, const QString& version)
{
    // No separator is added, so prefix must bring its own slashes.
    return QStringLiteral("http://") + host + prefix + softName + version;
}
