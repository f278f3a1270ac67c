// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "launcher/servicelines.h"

#include <QDate>
#include <QString>

#include <optional>

// When the launcher offers a download of current rank data: the bundled top-500 lists are in use,
// or a downloaded set whose data is older than this. "不再提示" holds the offer back until the data
// is this much older again.
inline constexpr int staleAfterDays = 45;

enum class Offer
{
    none,
    bundled, // only the bundled lists
    stale,   // a downloaded set, too old
};

Offer offerFor(const ServedSet& set, const QDate& today, const std::optional<QDate>& remindAfter);

// The remembered "不再提示", under the XDG config folder.
std::optional<QDate> remindAfter();
void holdOfferBack(const QDate& today);

// A failed update the user has been told of (by the time of its update-failed line), so that
// the next starts do not tell it again.
bool updateFailureTold(const QString& at);
void rememberUpdateFailureTold(const QString& at);
// The failure the updater just recorded beside the lists, seen in the download dialog as it
// happened.
void rememberUpdateFailureSeen();
