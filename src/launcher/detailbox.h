// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

// The box behind a dialog's 详细信息 button: the technical text of a failure, read-only, five lines
// high, hidden until asked for.
inline QPlainTextEdit* makeDetailBox(QWidget* dialog, const QString& text = {})
{
    auto* box = new QPlainTextEdit(text, dialog);
    box->setObjectName(QStringLiteral("detail"));
    box->setReadOnly(true);
    // Addresses and paths are long words: broken anywhere rather than scrolled.
    box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setFixedHeight(dialog->fontMetrics().lineSpacing() * 5 + 12);
    box->hide();
    return box;
}
