// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/display.h"

#include <cstdlib>
#include <initializer_list>

// Reports a display when one of three environment variables is set and not empty, without trying
// to connect.
bool displayAvailable()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}
