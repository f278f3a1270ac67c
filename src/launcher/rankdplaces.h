// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where quorvane-rankd keeps its settings and its data, as the service finds them itself:
// $XDG_CONFIG_HOME/quorvane/rankd.conf and $XDG_DATA_HOME/quorvane; on Windows
// %LOCALAPPDATA%\Quorvane for both.
QString rankdSettingsFile();
QString rankdDataFolder();

// Whether the settings file is Windows' INI form, its lines under [rankd].
bool rankdSettingsHaveSection();

// Where the launcher finds the iso-codes country names: Debian's, or beside the programs.
QString isoCodesJson();
// The Chinese names' catalogue of iso-codes (gettext), when there is one.
QString isoCodesChineseCatalogue();
