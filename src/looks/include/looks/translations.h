// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QCoreApplication;

// Qt's own texts (the text boxes' context menus, the file dialog, the buttons of standard dialogs) in
// Chinese, whatever the user's locale: the whole window is Chinese. Qt's default locale becomes
// zh_CN too, for the dates and sizes the file dialog shows; the system's charset is left alone. The
// translator lives as long as `app`. Returns false when Qt's translations are not installed (package
// qt6-translations-l10n).
bool installQtChinese(QCoreApplication& app);
