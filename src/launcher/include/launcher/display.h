// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether there is a display for the launcher's windows: Qt would otherwise end the program with a
// fatal error (and a core) on its first line. On Linux a display named by DISPLAY or
// WAYLAND_DISPLAY, or a platform chosen with QT_QPA_PLATFORM; on Windows always.
bool displayAvailable();
