// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDate>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// What the rank service says on standard output, for the launcher: which set it serves
// ("serving lists=... date=... age=... world=... countries=... preferred=...") and, during
// --update --progress=lines, how far the download is.

struct ServedSet
{
    QString lists;             // given, downloaded or bundled
    std::optional<QDate> date; // of the set's oldest data
    int age = -1;              // in days; -1 when unknown
    qint64 world = 0;
    QStringList countries;
    QString preferred; // a country code, or "any"
};

Q_DECLARE_METATYPE(ServedSet)

// The set of a "serving ..." line; nothing for any other line.
std::optional<ServedSet> parseServingLine(const QByteArray& line);

struct UpdateProgress
{
    enum class Kind
    {
        file,  // a file starts: index of count, from url
        bytes, // so far of total (-1: not said) of file index
        checking,
        indexing,
        done,   // text: the folder
        failed, // text: the updater's message
    };
    Kind kind = Kind::file;
    int index = 0;
    int count = 0;
    qint64 soFar = 0;
    qint64 total = -1;
    QString text;
};

// One line of --progress=lines; nothing for a line it does not know.
std::optional<UpdateProgress> parseProgressLine(const QByteArray& line);
