// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Text of the error box: a full stop is added when the message's last character sorts above '.'.
QString errorBoxText(const QString& message);
