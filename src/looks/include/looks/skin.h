// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

// Draws every window of the application with one skin: a style sheet applied application-wide.
class SkinData : public QObject
{
    Q_OBJECT

public:
    explicit SkinData(QObject* parent = nullptr);

    // Applies the skin (or removes it) for the whole application.
    void setActive(bool active);

private:
    QString m_styleSheet;
};
