// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "textview/widget/listmemo.h"

#include <QCoreApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>

// What a TListMemo shows, read from the screen rather than from what the widget was told: its rows,
// and whether it draws as Qt's plain text box (Memo_Log's kind) draws the same text.
namespace listmemoprobe {

// The screen rows line `line` is drawn on: the distinct heights of its caret positions.
inline int rowsOf(const TListMemo* memo, int line)
{
    const QString text = memo->toPlainText();
    int start = 0;
    for (int i = 0; i < line; ++i)
        start = int(text.indexOf(u'\n', start)) + 1;
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0)
        end = text.size();
    QSet<int> tops;
    for (int offset = start; offset <= end; ++offset)
        tops.insert(memo->cursorRect(offset).top());
    return int(tops.size());
}

// The memo's visible text as Qt's plain text box draws it: a QPlainTextEdit of the same size, font,
// palette, frame and scroll bars, holding the same text, shown (a hidden one sizes its scroll bar
// otherwise) and scrolled to the top. Neither has the focus.
inline QImage plainTextBoxShot(const TListMemo* memo)
{
    QPlainTextEdit plain;
    plain.setFont(memo->font());
    plain.setPalette(memo->palette());
    plain.setFrameStyle(memo->frameStyle());
    plain.setLineWidth(memo->lineWidth());
    plain.setVerticalScrollBarPolicy(memo->verticalScrollBarPolicy());
    plain.setHorizontalScrollBarPolicy(memo->horizontalScrollBarPolicy());
    plain.setStyleSheet(memo->styleSheet());
    plain.setPlainText(memo->toPlainText());
    plain.resize(memo->size());
    plain.setAttribute(Qt::WA_DontShowOnScreen);
    plain.show();
    QCoreApplication::processEvents();
    plain.verticalScrollBar()->setValue(0);
    return plain.viewport()->grab().toImage();
}

// Takes the focus from the memo, so that neither draws a caret.
inline bool drawsAsPlainTextBox(TListMemo* memo)
{
    memo->clearFocus();
    return memo->viewport()->grab().toImage() == plainTextBoxShot(memo);
}

} // namespace listmemoprobe
