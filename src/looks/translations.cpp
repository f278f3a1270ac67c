// SPDX-License-Identifier: GPL-3.0-or-later
#include "looks/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

bool installQtChinese(QCoreApplication& app)
{
    // Dates and sizes in the file dialog follow the same language as its texts.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // From here the application object owns it, and it outlives every window.
    translator->setParent(&app);
    return QCoreApplication::installTranslator(translator.release());
}
