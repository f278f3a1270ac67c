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
        done,       // text: the folder
        failed,     // text: the updater's message
        proxy,      // text: the proxy's address or "none"; from: where it was found
        kept,       // text: a country code; from: the month of the list kept from the set in use
        leftOut,    // text: a country code the source has not published
        shortWorld, // soFar: the new world list's domains, total: those of the one in use
    };
    Kind kind = Kind::file;
    int index = 0;
    int count = 0;
    qint64 soFar = 0;
    qint64 total = -1;
    QString text;
    QString from;
};

// One line of --progress=lines; nothing for a line it does not know.
std::optional<UpdateProgress> parseProgressLine(const QByteArray& line);

// What the service says besides its status, one word and percent-encoded fields:
//   not-serving reason=usage|settings|lists|other [file=] [line=] [key=] detail=   (it exits)
//   fallback reason=damaged-set file= detail=          (it serves the bundled lists instead)
//   update-failed at= detail= [world= in-use=]          (the last --update failed)
struct ServiceNotice
{
    QString word; // "not-serving", "fallback" or "update-failed"
    QString reason;
    QString file;
    int line = 0; // 0: not said
    QString key;
    QString detail;
    QString at;
    qint64 world = -1; // of a refused short world list, and of the one in use
    qint64 inUse = -1;
};

Q_DECLARE_METATYPE(ServiceNotice)

std::optional<ServiceNotice> parseNoticeLine(const QByteArray& line);
