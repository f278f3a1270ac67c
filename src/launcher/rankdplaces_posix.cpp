// SPDX-License-Identifier: GPL-3.0-or-later
#include "rankdplaces.h"

#include <QDir>
#include <QStandardPaths>

// Builds the service's settings and data paths on the XDG base folders, for which Qt falls back to
// ~/.config and ~/.local/share when the variables are unset. The iso-codes paths are fixed, and no
// path is checked for existence.
QString rankdSettingsFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("quorvane/rankd.conf"));
}

QString rankdDataFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("quorvane"));
}

bool rankdSettingsHaveSection()
{
    return false;
}

QString isoCodesJson()
{
    return QStringLiteral("/usr/share/iso-codes/json/iso_3166-1.json");
}

QString isoCodesChineseCatalogue()
{
    return QStringLiteral("/usr/share/locale/zh_CN/LC_MESSAGES/iso_3166-1.mo");
}
