// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The service's settings that the launcher's settings page owns, as they stand in rankd.conf.
// Empty means the service's default.
struct RankdSettings
{
    QStringList countries; // upper-case codes
    QString preferCountry;
    QString proxy;
    QStringList trancoUrls;
    QStringList cruxUrls;

    bool operator==(const RankdSettings&) const = default;
};

// The service's defaults (common/rankddefaults.h), for what the file does not say.
QStringList defaultCountries();
QStringList defaultTrancoUrls();
QStringList defaultCruxUrls();

// The owned settings of `text`, a settings file's bytes; `withSection`: Windows' form, the
// settings under [rankd]. Lines it cannot read are passed over: the service names them.
RankdSettings parseRankdSettings(const QByteArray& text, bool withSection);

// `text` with the owned settings replaced by `settings`: each key where it stood first (or, when it
// did not stand there, at the end of the settings), its other lines gone, and every other line
// (comments, other keys) kept as it was. UTF-16 text (a byte-order mark) stays UTF-16.
QByteArray withRankdSettings(const QByteArray& text, const RankdSettings& settings, bool withSection);

// The same, for the file rankdplaces.h names; false, with `error` set, when it cannot be written.
RankdSettings readRankdSettings();
bool writeRankdSettings(const RankdSettings& settings, QString* error);

// Why a value cannot be used, in Chinese; empty when it can (the service's own rules).
QString countryCodeProblem(const QString& code);
QString proxyProblem(const QString& proxy);
QString urlProblem(const QString& url);
