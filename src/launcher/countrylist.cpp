// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/countrylist.h"

#include "rankdplaces.h"

#include <QCollator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QtEndian>

#include <algorithm>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QHash<QByteArray, QString> readCatalogue(const QByteArray& mo)
{
    QHash<QByteArray, QString> strings;
    if (mo.size() < 28)
        return strings;
    const auto word = [&](qsizetype at, bool big) -> quint32 {
        if (at < 0 || at + 4 > mo.size())
            return 0;
        const auto* p = reinterpret_cast<const uchar*>(mo.constData() + at);
        return big ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    };
    const bool big = word(0, true) == 0x950412deU;
    if (!big && word(0, false) != 0x950412deU)
        return strings;
    const quint32 count = word(8, big);
    const quint32 originals = word(12, big);
    const quint32 translations = word(16, big);
    // Every length and offset is checked: the file is data from outside.
    const auto text = [&](quint32 table, quint32 i) -> std::optional<QByteArray> {
        const qint64 entry = qint64(table) + qint64(i) * 8;
        const quint32 length = word(entry, big);
        const quint32 offset = word(entry + 4, big);
        if (entry + 8 > mo.size() || qint64(offset) + qint64(length) > mo.size())
            return std::nullopt;
        return mo.mid(offset, length);
    };
    for (quint32 i = 0; i < count && qint64(i) * 8 < mo.size(); ++i) {
        const auto original = text(originals, i);
        const auto translated = text(translations, i);
        if (!original || !translated)
            return {};
        // Plural forms stand NUL-separated: the first is the one.
        const auto nul = translated->indexOf('\0');
        if (!original->isEmpty())
            strings.insert(*original, QString::fromUtf8(nul < 0 ? *translated : translated->left(nul)));
    }
    return strings;
}

CountryList CountryList::load(const QString& isoJson, const QString& chineseCatalogue)
{
    CountryList list;
    const auto doc = QJsonDocument::fromJson(readAll(isoJson));
    const auto chinese = readCatalogue(readAll(chineseCatalogue));
    const auto translated = [&](const QString& english) {
        const auto it = chinese.find(english.toUtf8());
        return it == chinese.end() || it->isEmpty() ? QString() : *it;
    };
    for (const auto& value : doc.object().value(QLatin1String("3166-1")).toArray()) {
        const auto country = value.toObject();
        const QString code = country.value(QLatin1String("alpha_2")).toString();
        const QString common = country.value(QLatin1String("common_name")).toString();
        const QString name = country.value(QLatin1String("name")).toString();
        if (code.size() != 2 || name.isEmpty())
            continue;
        QString shown = common.isEmpty() ? QString() : translated(common);
        if (shown.isEmpty())
            shown = translated(name);
        if (shown.isEmpty())
            shown = common.isEmpty() ? name : common;
        list.m_countries.append({code, shown});
    }
    if (list.m_countries.isEmpty())
        return list;
    // CrUX publishes a list for Kosovo, which ISO 3166-1 has not assigned; the service knows it too.
    list.m_countries.append({QStringLiteral("XK"), QStringLiteral("科索沃")});
    QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    std::stable_sort(
        list.m_countries.begin(), list.m_countries.end(),
        [&](const Country& a, const Country& b) { return collator.compare(a.name, b.name) < 0; });
    for (qsizetype i = 0; i < list.m_countries.size(); ++i)
        list.m_index.insert(list.m_countries[i].code, i);
    return list;
}

CountryList CountryList::installed()
{
    return load(isoCodesJson(), isoCodesChineseCatalogue());
}

QString CountryList::name(const QString& code) const
{
    const auto it = m_index.find(code);
    return it == m_index.end() ? code : m_countries[*it].name;
}
