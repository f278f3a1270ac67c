// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/listmemo.h"

#include <QFont>
#include <QString>
#include <QTextOption>

// What the text engine behind a TListMemo holds, read from the engine itself, so that a test sees
// what the box really draws rather than what the widget was told.
namespace listmemoprobe {

using Sci = QsciScintillaBase;

// The font the text is drawn in.
inline QFont textFont(const TListMemo* memo)
{
    char family[128] = {};
    memo->SendScintilla(Sci::SCI_STYLEGETFONT, Sci::STYLE_DEFAULT, static_cast<void*>(family));
    QFont f(QString::fromUtf8(family));
    f.setPointSizeF(memo->SendScintilla(Sci::SCI_STYLEGETSIZEFRACTIONAL, Sci::STYLE_DEFAULT) / 100.0);
    if (memo->SendScintilla(Sci::SCI_GETFONTQUALITY) == Sci::SC_EFF_QUALITY_NON_ANTIALIASED)
        f.setStyleStrategy(QFont::NoAntialias);
    f.setWeight(QFont::Weight(memo->SendScintilla(Sci::SCI_STYLEGETWEIGHT, Sci::STYLE_DEFAULT)));
    f.setItalic(memo->SendScintilla(Sci::SCI_STYLEGETITALIC, Sci::STYLE_DEFAULT) != 0);
    return f;
}

// Lines longer than the width fold at word boundaries, or anywhere within a longer word.
inline QTextOption::WrapMode wordWrapMode(const TListMemo* memo)
{
    return memo->SendScintilla(Sci::SCI_GETWRAPMODE) == Sci::SC_WRAP_WORD
               ? QTextOption::WrapAtWordBoundaryOrAnywhere
               : QTextOption::NoWrap;
}

} // namespace listmemoprobe
