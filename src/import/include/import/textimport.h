// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Turning the bytes of a domain list file into the list's text.
//
// The text comes out in the memo's own form: lines joined by "\n" (CR LF, a lone CR and a lone LF
// each give one break, so LF CR gives two), no byte-order mark, no NUL characters.
namespace textimport {

struct Decoded
{
    // Empty when `ok` is false.
    QString text;
    // Name of the encoding the bytes were read in: "UTF-8", "UTF-16LE", "UTF-16BE" or the charset's.
    QString encoding;
    // False when content under a UTF-8 mark is not valid UTF-8.
    bool ok = true;
};

// Character set of the user's locale (LC_ALL, LC_CTYPE, LANG), as the C library names it, e.g.
// "UTF-8", "GBK" or "ISO-8859-1". The C locale and a locale that is not installed give "UTF-8". On
// Windows the system's ANSI code page, e.g. "CP936".
QByteArray localeCharset();

// Decodes a whole file. A byte-order mark (UTF-8, UTF-16 LE, UTF-16 BE, tried in that order) picks
// the encoding and is dropped. Content under a UTF-8 mark must decode strictly; UTF-16 never fails:
// a stray last byte and each lone surrogate become U+FFFD. Without a mark the bytes
// are read in `charset` (a charset name; empty means localeCharset()), bytes it cannot map are
// replaced and none is skipped. Line breaks are normalised and NULs dropped.
Decoded decode(QByteArrayView bytes, const QByteArray& charset = {});

// "Cannot open file "<path>". <system text>", the system text without trailing blanks, control
// characters and full stops (ASCII and ideographic). Both messages write the path as the system does
// (C:\Users\... on Windows), whatever separators it comes with.
QString openFailureMessage(const QString& path, const QString& systemText);

// Names the file and the encoding its content failed to decode in.
QString decodeFailureMessage(const QString& path, const QString& encoding);

} // namespace textimport
