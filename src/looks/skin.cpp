// SPDX-License-Identifier: GPL-3.0-or-later
#include "looks/skin.h"

#include <QApplication>
#include <QFile>

// Reads the style sheet from the resources once, at construction; setActive applies that kept
// text, or an empty one.
SkinData::SkinData(QObject* parent) : QObject(parent)
{
    QFile file(QStringLiteral(":/skin/quorvane.qss"));
    if (file.open(QIODevice::ReadOnly))
        m_styleSheet = QString::fromUtf8(file.readAll());
}

void SkinData::setActive(bool active)
{
    qApp->setStyleSheet(active ? m_styleSheet : QString());
}
