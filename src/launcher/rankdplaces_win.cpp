// SPDX-License-Identifier: GPL-3.0-or-later
#include "rankdplaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {

// %LOCALAPPDATA%\Quorvane, as the service's own places say.
QDir localAppFolder()
{
    // On Windows GenericDataLocation is the local, not roaming, AppData folder, without an
    // application name added.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Quorvane"));
}

} // namespace

QString rankdSettingsFile()
{
    return localAppFolder().filePath(QStringLiteral("rankd.conf"));
}

QString rankdDataFolder()
{
    // The data folder is the same folder that holds rankd.conf.
    return localAppFolder().path();
}

bool rankdSettingsHaveSection()
{
    return true;
}

QString isoCodesJson()
{
    // applicationDirPath() needs the application object, so ask for this only once that exists.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("iso-codes/iso_3166-1.json"));
}

QString isoCodesChineseCatalogue()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("iso-codes/iso_3166-1.zh_CN.mo"));
}
