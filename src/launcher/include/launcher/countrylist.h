// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QString>

// The countries a user may pick lists for, with their names in Chinese: the ISO 3166-1 codes and
// names of iso-codes, translated by iso-codes' own Chinese catalogue (gettext .mo) where it has
// the name, in English otherwise.
class CountryList
{
public:
    struct Country
    {
        QString code; // "CN"
        QString name; // "中国"
    };

    // Empty when the names cannot be read.
    static CountryList load(const QString& isoJson, const QString& chineseCatalogue);
    // From the places the programs find them (rankdplaces.h).
    static CountryList installed();

    const QList<Country>& countries() const { return m_countries; }
    // The name of `code`, or the code itself when unknown.
    QString name(const QString& code) const;
    bool knows(const QString& code) const { return m_index.contains(code); }

private:
    QList<Country> m_countries; // in the order of their Chinese names
    QHash<QString, qsizetype> m_index;
};

// The translations of a gettext catalogue (.mo), original to translated; empty when it is not one.
QHash<QByteArray, QString> readCatalogue(const QByteArray& mo);
