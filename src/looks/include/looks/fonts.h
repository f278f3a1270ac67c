// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QStringList>

// The window's Song-style face: SimSun where the system has it, else a Song face that Linux
// distributions ship, which draws Latin and Chinese alike, so a line never mixes two faces.
QStringList songFamilies();

// The window's font at a character height in pixels; at 16 px and below drawn without
// anti-aliasing, as SimSun's bitmaps are.
QFont songFont(int pixelSize);
