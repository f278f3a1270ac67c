// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runtime/messagebox.h"

#include <QString>
#include <QStringList>

// Records what the error and notice boxes would show instead of opening modal boxes.
class RecordingBoxes : public MessageBoxes
{
public:
    struct Shown
    {
        QStringList errors;
        QStringList notices;
        QString lastCaption;
    };

    explicit RecordingBoxes(Shown& shown) : m_shown(shown) {}

    void showError(QWidget*, const QString& caption, const QString& text) override
    {
        m_shown.lastCaption = caption;
        m_shown.errors << text;
    }
    void showNotice(QWidget*, const QString& caption, const QString& text) override
    {
        m_shown.lastCaption = caption;
        m_shown.notices << text;
    }

private:
    Shown& m_shown;
};
