// SPDX-License-Identifier: GPL-3.0-or-later
#include "fonts.h"

QStringList songFamilies()
{
    // The first family present wins for every character it covers. Both fallbacks carry Latin too:
    // AR PL UMing (fonts-arphic-uming) and Noto Serif CJK (fonts-noto-cjk).
    return {QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("AR PL UMing CN"),
            QStringLiteral("Noto Serif CJK SC")};
}

QFont songFont(int pixelSize)
{
    QFont font;
    font.setFamilies(songFamilies());
    font.setPixelSize(pixelSize);
    return font;
}
