// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

// Text in a named character set, decoded by the system's own means: ICU on Linux; on Windows, which
// has no ICU, Qt for the Unicode forms and Latin-1 and the system's code pages for the rest.

// One converter, opened by charset name and closed with the object.
class CharsetConverter
{
public:
    // Invalid when the system knows no charset of that name, or the name is empty.
    explicit CharsetConverter(const char* name);
    ~CharsetConverter();
    CharsetConverter(CharsetConverter&&) noexcept;
    CharsetConverter& operator=(CharsetConverter&&) noexcept;

    bool isValid() const;
    // The charset's canonical name, "US-ASCII" for ASCII under any of its names (ICU's names on
    // Linux; on Windows "CP" and the code page for a code page); empty when invalid.
    const char* name() const;

    // Decodes all of `bytes`, with a substitute for every sequence the charset cannot map. Falls back
    // to Latin-1 should the decoder fail otherwise.
    QString toUnicode(QByteArrayView bytes);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// The charset of text files without a byte-order mark: on Linux the user's locale's (LC_ALL,
// LC_CTYPE, LANG), as the C library names it, e.g. "UTF-8", "GBK" or "ISO-8859-1", where the C
// locale and a locale that is not installed give "UTF-8"; on Windows the system's ANSI code page,
// e.g. "CP936".
QByteArray systemCharset();

// Whether `name` is one of UTF-8's names.
bool isUtf8Charset(const QByteArray& name);
