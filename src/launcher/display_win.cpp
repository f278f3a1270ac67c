// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/display.h"

// Answers yes without looking at anything, since Windows needs no display variable.
bool displayAvailable()
{
    return true;
}
