// SPDX-License-Identifier: GPL-3.0-or-later
#include "looks/fonts.h"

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
    // SimSun draws its small sizes from hand-tuned bitmaps, crisp and without smoothing; the Song
    // fallbacks smoothed at these sizes are grey and blur "l" into "1". Drawn without anti-aliasing
    // (as Debian's own setting for AR PL UMing does) they look like SimSun, with the same metrics.
    if (pixelSize <= 16)
        font.setStyleStrategy(QFont::NoAntialias);
    return font;
}
