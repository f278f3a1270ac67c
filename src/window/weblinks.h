// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A link to the maker's or partner's site: scheme, host, fixed prefix, product code and version,
// joined as they are (nothing percent-encoded).
QString webLink(const QString& host, const QString& prefix, const QString& softName, const QString& version);
